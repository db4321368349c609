// Counts the guest instructions a program runs under qemu-i386, per translated
// block, split into windows at marks the program sets.
//
//   qemu-i386 -L / -plugin libhx_count.so,out=FILE program...
//
// A mark is the 7-byte instruction `nopl 0x4b4d5848(%eax)` ("HXMK"), which the
// benchmark harness executes at the start and end of each measured loop. FILE
// gets, for each window between two marks (and before the first, after the
// last), the start address of every block that ran in it with the number of
// instructions it ran there:
//
//   window 0
//   <block address, hex> <instructions>
//   ...
//   end <total instructions>
//
// Addresses are resolved to functions afterwards, from where the program says
// its objects lie (see host/hx_count.h): the emulator only knows the symbols
// of the main program, not those of libraries opened at run time.
//
// Built with the machine's own (64-bit) compiler: it is loaded by the
// emulator, not by the guest.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// ---- The plug-in interface of the emulator, version 1: only what is used here.
typedef uint64_t qemu_plugin_id_t;
typedef struct {
  const char* target_name;
  struct {
    int min;
    int cur;
  } version;
  bool system_emulation;
  union {
    struct {
      int smp_vcpus;
      int max_vcpus;
    } system;
  };
} qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn* insn,
                                                enum qemu_plugin_op op, void* ptr, uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn* insn,
                                            qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void* userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
const void* qemu_plugin_insn_data(const struct qemu_plugin_insn* insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn* insn);
void qemu_plugin_outs(const char* string);

#define EXPORT __attribute__((visibility("default")))
EXPORT int qemu_plugin_version = 1;

// ---- Counting

// One translation of a block. Its counter is bumped by the emulator's own
// generated code (no call per block), so records never move once handed out.
typedef struct {
  uint64_t vaddr;
  uint64_t count;  // instructions run in this block so far
  uint64_t shown;  // of which already written out
} Block;

enum { kChunk = 1 << 14 };
typedef struct Chunk {
  Block blocks[kChunk];
  size_t used;
  struct Chunk* next;
} Chunk;

static const unsigned char kMark[7] = {0x0f, 0x1f, 0x80, 'H', 'X', 'M', 'K'};

static Chunk* g_first;
static Chunk* g_last;
static FILE* g_out;
static unsigned g_window;

static Block* NewBlock(void) {
  if (g_last == NULL || g_last->used == kChunk) {
    Chunk* c = calloc(1, sizeof(Chunk));
    if (c == NULL) {
      qemu_plugin_outs("hx_count: out of memory\n");
      abort();
    }
    if (g_last != NULL)
      g_last->next = c;
    else
      g_first = c;
    g_last = c;
  }
  return &g_last->blocks[g_last->used++];
}

static uint64_t WriteWindow(void) {
  uint64_t total = 0;
  fprintf(g_out, "window %u\n", g_window++);
  for (Chunk* c = g_first; c != NULL; c = c->next) {
    for (size_t i = 0; i < c->used; ++i) {
      Block* b = &c->blocks[i];
      total += b->count;
      if (b->count == b->shown) continue;
      fprintf(g_out, "%llx %llu\n", (unsigned long long)b->vaddr,
              (unsigned long long)(b->count - b->shown));
      b->shown = b->count;
    }
  }
  return total;
}

static void OnMark(unsigned int vcpu, void* userdata) {
  (void)vcpu;
  (void)userdata;
  WriteWindow();
}

static void OnTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  Block* b = NewBlock();
  b->vaddr = qemu_plugin_tb_vaddr(tb);
  // One add per instruction, not n per block: an instruction that crosses into the
  // next page ends the block before it and starts the next one, but qemu 7.2 still
  // lists it in the block it left, so n would count it twice whenever the code's
  // placement puts a loop's instruction across a page boundary. The per-instruction
  // adds of such an instruction are dropped with its code.
  for (size_t i = 0; i < n; ++i) {
    struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
    qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &b->count, 1);
    if (qemu_plugin_insn_size(insn) == sizeof kMark &&
        memcmp(qemu_plugin_insn_data(insn), kMark, sizeof kMark) == 0)
      qemu_plugin_register_vcpu_insn_exec_cb(insn, OnMark, QEMU_PLUGIN_CB_NO_REGS, NULL);
  }
}

static void OnExit(qemu_plugin_id_t id, void* userdata) {
  (void)id;
  (void)userdata;
  const uint64_t total = WriteWindow();
  fprintf(g_out, "end %llu\n", (unsigned long long)total);
  fclose(g_out);
  g_out = NULL;
}

EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                               char** argv) {
  if (info->system_emulation) {
    qemu_plugin_outs("hx_count: user-mode emulation only\n");
    return -1;
  }
  const char* path = NULL;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0) path = argv[i] + 4;
  }
  if (path == NULL) {
    qemu_plugin_outs("hx_count: usage: -plugin libhx_count.so,out=FILE\n");
    return -1;
  }
  g_out = fopen(path, "w");
  if (g_out == NULL) {
    qemu_plugin_outs("hx_count: cannot write the output file\n");
    return -1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslate);
  qemu_plugin_register_atexit_cb(id, OnExit, NULL);
  return 0;
}
