/*
 * Writes measurement marks and loaded-object records to the file named by the environment, and
 * does nothing when no file could be opened. One State is built on first use and shared by every
 * entry point; it holds the file, the optional perf counter and the executable segments already
 * written. Begin first records newly loaded objects, then reads the counter, runs the marker
 * instruction and advances the mark count. End runs the marker, reads the counter and writes one
 * window line. Begin and End must alternate, since a perf count is End's reading minus the last
 * Begin's.
 */
#include "hx_count.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <linux/perf_event.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace hxcount {
namespace {

struct State {
  FILE* file = nullptr;
  bool perf = false;
  int perfFd = -1;
  uint32_t marks = 0;   // marks passed so far: the index of the open window
  uint64_t opened = 0;  // perf: the counter at Begin
  // Path and start of each executable segment already written, so repeated calls record each
  // segment once.
  std::set<std::pair<std::string, uintptr_t>> noted;
};

State& Get() {
  static State* state = [] {
    // The counter choice and the opening "counter" line are settled only here, once per run.
    State* s = new State;  // lives to the end: marks may come from static destructors
    const char* path = std::getenv("HX_COUNT_MARKS");
    if (path == nullptr || *path == '\0') return s;
    s->file = std::fopen(path, "w");
    if (s->file == nullptr) return s;
    const char* counter = std::getenv("HX_COUNT_COUNTER");
    if (counter != nullptr && std::strcmp(counter, "perf") == 0) {
      perf_event_attr attr;
      std::memset(&attr, 0, sizeof attr);
      attr.size = sizeof attr;
      attr.type = PERF_TYPE_HARDWARE;
      attr.config = PERF_COUNT_HW_INSTRUCTIONS;
      attr.exclude_kernel = 1;
      attr.exclude_hv = 1;
      s->perf = true;
      // Counts this thread's user-space instructions on any CPU; if opening fails, perf stays true
      // with a negative fd, so End writes "-" for the count.
      s->perfFd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
      std::fprintf(s->file, "counter %s\n", s->perfFd >= 0 ? "perf" : "none");
    } else {
      std::fprintf(s->file, "counter qemu\n");
    }
    return s;
  }();
  return *state;
}

// The instruction the counting plug-in looks for: a 7-byte no-op, `nopl 0x4b4d5848(%eax)`.
__attribute__((noinline)) void Mark() {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile(".byte 0x0f, 0x1f, 0x80, 0x48, 0x58, 0x4d, 0x4b" ::: "memory");
#endif
}

uint64_t ReadPerf(const State& s) {
  uint64_t value = 0;
  // A failed or short read yields 0 rather than an error.
  if (s.perfFd < 0 || read(s.perfFd, &value, sizeof value) != sizeof value) return 0;
  return value;
}

std::string ObjectPath(const char* name) {
  std::string path = name != nullptr ? name : "";
  if (path.empty()) {  // the main program
    const char* exe = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    path = exe != nullptr ? exe : "";
  }
  char resolved[PATH_MAX];
  if (!path.empty() && realpath(path.c_str(), resolved) != nullptr) path = resolved;
  return path;
}

int NoteObject(dl_phdr_info* info, size_t, void* data) {
  State& s = *static_cast<State*>(data);
  const std::string path = ObjectPath(info->dlpi_name);
  if (path.empty() || path[0] != '/') return 0;  // the vDSO
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    // Runtime address is the load bias plus the link-time address: bias 0x7f000000 and p_vaddr
    // 0x1000 give 0x7f001000.
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (!s.noted.insert({path, start}).second) continue;
    // The current mark count shows from which window on the object was present.
    std::fprintf(s.file, "object %u %lx %lx %lx %s\n", s.marks, static_cast<unsigned long>(start),
                 static_cast<unsigned long>(start + ph.p_memsz),
                 static_cast<unsigned long>(info->dlpi_addr), path.c_str());
  }
  return 0;
}

}  // namespace

bool Enabled() {
  return Get().file != nullptr;
}

void NoteLoadedObjects() {
  State& s = Get();
  if (s.file == nullptr) return;
  dl_iterate_phdr(&NoteObject, &s);
  std::fflush(s.file);
}

void Begin() {
  State& s = Get();
  if (s.file == nullptr) return;
  NoteLoadedObjects();
  // Objects are noted before the counter is read, so that work stays out of the perf count.
  if (s.perf) s.opened = ReadPerf(s);
  Mark();
  ++s.marks;
}

void End(const std::string& label, int64_t items) {
  State& s = Get();
  if (s.file == nullptr) return;
  const uint32_t window = s.marks;
  Mark();
  const uint64_t closed = s.perf ? ReadPerf(s) : 0;
  ++s.marks;
  // With perf the counter is only read when the window is written.
  if (s.perf && s.perfFd >= 0)
    std::fprintf(s.file, "window %u %lld %llu %s\n", window, static_cast<long long>(items),
                 static_cast<unsigned long long>(closed - s.opened), label.c_str());
  else
    std::fprintf(s.file, "window %u %lld - %s\n", window, static_cast<long long>(items),
                 label.c_str());
  std::fflush(s.file);
}

}  // namespace hxcount
