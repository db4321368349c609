// Records and codes shared with the host. Every record is a sequence of 32-bit
// little-endian words with no gaps; the static_asserts pin the layout.
#pragma once

#include <cstddef>
#include <cstdint>

// Declared ahead so the entry-point typedefs below can name the records before their definitions.
struct HXModuleRecord;
struct HXGUIRecord;
struct HXTimedEvent;

// C linkage and default visibility let the host find exported symbols by their plain names.
#define HX_EXPORT extern "C" __attribute__((visibility("default")))

typedef int32_t (*HXHostCallback)(void* record, int32_t opcode, int32_t index, int32_t value,
                                  void* ptr, float opt);
typedef int32_t (*HXDispatchEntry)(HXModuleRecord* record, int32_t opcode, int32_t index,
                                   int32_t value, void* ptr, float opt);
// A plain function that takes the object as void*; CallableEntry in the module base produces these
// from a member process function.
typedef void (*HXProcessEntry)(void* object, int32_t bufferOffset, int32_t sampleFrames);
typedef void (*HXEventEntry)(void* object, HXTimedEvent* event);
typedef int32_t (*HXGuiDispatchEntry)(HXGUIRecord* record, int32_t opcode, int32_t a, int32_t b,
                                      void* c, float d);

struct HXModuleInfo {
  const char* unique_id;
  const char* name;
  const char* about;
  int32_t flags_a;
  int32_t flags_b;
  int32_t sdk_version;
};

// The words the host reads from a module: its handle, the object and the three entry points for
// dispatch, processing and events. The static_asserts below fix every offset.
struct HXModuleRecord {
  uint32_t magic;
  int32_t version;
  int32_t host_handle;
  void* object;
  int32_t reserved0;
  HXDispatchEntry dispatch_entry;
  HXProcessEntry process_entry;
  HXEventEntry event_entry;
  int32_t reserved[4];
};

struct HXGUIRecord {
  uint32_t magic;
  int32_t version;
  HXGuiDispatchEntry dispatch_entry;
  int32_t host_handle;
  void* object;
  int32_t reserved[5];
};

// QueueEvent takes its arguments in the order of these fields. For EVENT_DEFERRED_CALL, target
// carries the address that CallableAddress returns.
struct HXTimedEvent {
  uint32_t time_stamp;
  int32_t kind;
  int32_t value;
  int32_t extra;
  int32_t target;
  int32_t link;
};

struct HXProcessInfo {
  int32_t version;
  int32_t member_pointer_size;
  int32_t member_pointer;
  int32_t compiler_code;
};

// DescribeFromTable always writes direction, datatype and name, and the variable when a row binds
// one. It writes default_value, datatype_extra and flags only when the row gives them, so any
// other field keeps whatever the caller put there; spare is never written by it.
struct HXPinProperties {
  void* variable;
  int32_t direction;
  int32_t datatype;
  const char* name;
  const char* default_value;
  const char* datatype_extra;
  int32_t flags;
  int32_t spare;
};

struct HXPoint {
  int32_t x;
  int32_t y;
};

// Every pointer field is therefore one word. The offsets asserted below hold only in a 32-bit
// build, and a 64-bit build stops here at compile time.
static_assert(sizeof(void*) == 4, "the host interface is 32-bit");

static_assert(sizeof(HXModuleInfo) == 24, "HXModuleInfo");
static_assert(offsetof(HXModuleInfo, unique_id) == 0 && offsetof(HXModuleInfo, name) == 4 &&
                  offsetof(HXModuleInfo, about) == 8 && offsetof(HXModuleInfo, flags_a) == 12 &&
                  offsetof(HXModuleInfo, flags_b) == 16 &&
                  offsetof(HXModuleInfo, sdk_version) == 20,
              "HXModuleInfo");

// Twelve words: eight one-word fields and reserved[4].
static_assert(sizeof(HXModuleRecord) == 48, "HXModuleRecord");
static_assert(offsetof(HXModuleRecord, magic) == 0 && offsetof(HXModuleRecord, version) == 4 &&
                  offsetof(HXModuleRecord, host_handle) == 8 &&
                  offsetof(HXModuleRecord, object) == 12 &&
                  offsetof(HXModuleRecord, reserved0) == 16 &&
                  offsetof(HXModuleRecord, dispatch_entry) == 20 &&
                  offsetof(HXModuleRecord, process_entry) == 24 &&
                  offsetof(HXModuleRecord, event_entry) == 28 &&
                  offsetof(HXModuleRecord, reserved) == 32,
              "HXModuleRecord");

// Unlike the module record, this one puts dispatch_entry before host_handle, so neither record can
// be read through the other's layout.
static_assert(sizeof(HXGUIRecord) == 40, "HXGUIRecord");
static_assert(offsetof(HXGUIRecord, magic) == 0 && offsetof(HXGUIRecord, version) == 4 &&
                  offsetof(HXGUIRecord, dispatch_entry) == 8 &&
                  offsetof(HXGUIRecord, host_handle) == 12 && offsetof(HXGUIRecord, object) == 16 &&
                  offsetof(HXGUIRecord, reserved) == 20,
              "HXGUIRecord");

static_assert(sizeof(HXTimedEvent) == 24, "HXTimedEvent");
static_assert(offsetof(HXTimedEvent, time_stamp) == 0 && offsetof(HXTimedEvent, kind) == 4 &&
                  offsetof(HXTimedEvent, value) == 8 && offsetof(HXTimedEvent, extra) == 12 &&
                  offsetof(HXTimedEvent, target) == 16 && offsetof(HXTimedEvent, link) == 20,
              "HXTimedEvent");

static_assert(sizeof(HXProcessInfo) == 16, "HXProcessInfo");
static_assert(offsetof(HXProcessInfo, version) == 0 &&
                  offsetof(HXProcessInfo, member_pointer_size) == 4 &&
                  offsetof(HXProcessInfo, member_pointer) == 8 &&
                  offsetof(HXProcessInfo, compiler_code) == 12,
              "HXProcessInfo");

static_assert(sizeof(HXPinProperties) == 32, "HXPinProperties");
static_assert(offsetof(HXPinProperties, variable) == 0 &&
                  offsetof(HXPinProperties, direction) == 4 &&
                  offsetof(HXPinProperties, datatype) == 8 &&
                  offsetof(HXPinProperties, name) == 12 &&
                  offsetof(HXPinProperties, default_value) == 16 &&
                  offsetof(HXPinProperties, datatype_extra) == 20 &&
                  offsetof(HXPinProperties, flags) == 24 && offsetof(HXPinProperties, spare) == 28,
              "HXPinProperties");

static_assert(sizeof(HXPoint) == 8, "HXPoint");

enum : uint32_t {
  HX_MODULE_MAGIC = 0x4858507B,  // "HXP{"
  HX_GUI_MAGIC = 0x4858504D,     // "HXPM"
};

enum : int32_t { HX_SDK_VERSION = 2240, HX_SDK_VERSION_2230 = 2230 };

// Host to module: opcodes of the record's dispatch entry.
enum : int32_t {
  // The numbers are shared with the host and have gaps, so they must keep these exact values.
  DISPATCH_OPEN = 0,
  DISPATCH_CLOSE = 1,
  DISPATCH_SAMPLE_RATE = 2,
  DISPATCH_BLOCK_SIZE = 3,
  DISPATCH_DESCRIBE_PIN = 6,
  DISPATCH_WAKE = 8,
  DISPATCH_MESSAGE = 12,
  DISPATCH_PROCESS_INFO = 13,
};

// Module to host: requests through the callback.
enum : int32_t {
  // AnnounceStatus sends the pin index as index, the status as value and the sample clock in ptr.
  // REQUEST_MIDI_OUT puts the message in value and the clock in ptr.
  REQUEST_PIN_STATUS = 0,
  REQUEST_PIN_CONNECTED = 1,
  REQUEST_SAMPLE_CLOCK = 3,
  REQUEST_MIDI_OUT = 4,
  REQUEST_PIN_BUFFER = 7,
  REQUEST_BUFFER_CLOCK = 8,
  REQUEST_SLEEP = 10,
  REQUEST_PIN_COUNT = 14,
  REQUEST_QUEUE_EVENT = 19,
  REQUEST_PROCESS_CHANGED = 22,
};

enum : int32_t {
  EVENT_PIN_STATUS = 0,
  EVENT_MIDI = 2,
  EVENT_DEFERRED_CALL = 21,
};

enum : int32_t {
  // Attach gives ENUM, BOOL, FLOAT and INT pins the pin's own storage and FSAMPLE pins a host
  // buffer, and leaves DT_MIDI without storage.
  DT_ENUM = 0,
  DT_MIDI = 2,
  DT_BOOL = 4,
  DT_FSAMPLE = 5,
  DT_FLOAT = 6,
  DT_INT = 8,
};

enum : int32_t { DR_IN = 0, DR_OUT = 1, DR_OPTION = 3 };

enum : int32_t {
  IO_REPEATING = 0x8,
  IO_PRIVATE = 0x100,
  IO_UI_COMMUNICATION = 0x400,
  IO_UI_ALSO_DSP = 0x8000,
  IO_PATCH_STORE = 0x10000,
};

// ApplyStatus turns CHANGED back into STATIC once the handler has run, while STREAMING stays until
// the host sends another status. ReadStaticInput returns its sentinel while a pin streams.
enum : int32_t { STATUS_STATIC = 0, STATUS_CHANGED = 1, STATUS_STREAMING = 2 };

// Host to GUI object: opcodes of the GUI record's dispatch entry.
enum : int32_t {
  GUI_DISPATCH_START = 0,
  GUI_DISPATCH_CLOSE = 1,
  GUI_DISPATCH_PIN_UPDATED = 7,
  GUI_DISPATCH_POLL = 10,
};

// GUI object to host.
enum : int32_t {
  GUI_WRITE_PIN_TEXT = 6,
  GUI_READ_PIN_TEXT = 7,
  GUI_READ_PIN_VALUE = 14,
  GUI_WRITE_PIN_VALUE = 15,
  GUI_READ_PIN_WIDE_TEXT = 17,
  GUI_REQUEST_22 = 22,
};

// A description gives its pin an HXPin object unless it is GUI-only.
inline bool IsDspPin(const HXPinProperties& p) {
  // For example, flags 0x400 give a GUI-only pin with no HXPin object, while 0x8400 or 0 give a
  // DSP pin.
  return (p.flags & IO_UI_COMMUNICATION) == 0 || (p.flags & IO_UI_ALSO_DSP) != 0;
}
