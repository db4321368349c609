/*
 * Implements the DSP object's side of the host protocol. The host calls the static DispatchEntry
 * and EventEntry with the record built in the constructor, whose object field leads back to this
 * object; HostDispatch and DeliverEvent then route each opcode or timed event to virtual hooks. At
 * open the object asks the host for a pin count and attaches HXPin objects from its pin
 * descriptions. The processing routine is a member-function pointer, resolved to a plain function
 * address stored in the record so the host can call it directly, and re-resolved whenever a
 * subclass selects another.
 */
#include "hx_module_base.h"

#include <cmath>
#include <cstring>
#include <new>

#include "hx_clock.h"
#include "hx_platform.h"

#define HX_MODULE_FILE "hx_sdk2\\HXModule_base"

namespace {

// One record per library, refilled for whichever object asks.
HXProcessInfo g_processInfo;

// Two-word member-function pointer layout as the Itanium C++ ABI defines it; the static_asserts
// below stop the build if either pointer type has another size.
struct MemberPointerWords {
  uintptr_t function;  // address, or vtable offset + 1 when virtual
  intptr_t adjustment;
};
static_assert(sizeof(MemberPointerWords) == sizeof(HXProcessFunction), "member-pointer layout");
static_assert(sizeof(MemberPointerWords) == sizeof(HXDeferredFunction), "member-pointer layout");

template <class F>
void* ResolveMemberFunction(F f, const HXModule_base* object) {
  MemberPointerWords w;
  std::memcpy(&w, &f, sizeof w);
  // An even function word is a direct address. Otherwise it is a vtable offset plus 1: with 8-byte
  // pointers a word of 17 reads slot (17 - 1) / 8 = 2 of the adjusted object's vtable, so the
  // override of the object's dynamic type is returned.
  if ((w.function & 1u) == 0) return reinterpret_cast<void*>(w.function);
  const char* self = reinterpret_cast<const char*>(object) + w.adjustment;
  void* const* vtable = *reinterpret_cast<void* const* const*>(self);
  return vtable[(w.function - 1) / sizeof(void*)];
}

}  // namespace

HXModule_base::HXModule_base(HXHostCallback callback, int32_t host_handle)
    : hxaudioMaster(callback),
      m_hostSamplingRate(44100.0f),
      m_hostBlockSize(1024),
      m_pins(nullptr),
      m_processFunction(&HXModule_base::ProcessNothing),
      m_pinCount(0) {
  std::memset(&m_record, 0, sizeof m_record);
  m_record.magic = HX_MODULE_MAGIC;
  m_record.version = 1;
  m_record.host_handle = host_handle;
  m_record.object = this;
  m_record.dispatch_entry = &HXModule_base::DispatchEntry;
  // Until a subclass selects another routine, the host's process calls land in ProcessNothing.
  m_record.process_entry = CallableEntry(m_processFunction);
  m_record.event_entry = &HXModule_base::EventEntry;
}

HXModule_base::~HXModule_base() {
  delete[] m_pins;
}

void HXModule_base::PinStatusChanged(HXPin*) {}

void HXModule_base::DeliverEvent(HXTimedEvent* e) {
  // Events must be delivered exactly at their time stamp's sample.
  HX_ASSERT_AT(e->time_stamp == SampleClock(), "e->time_stamp == SampleClock()", HX_MODULE_FILE,
               276);
  switch (e->kind) {
    case EVENT_PIN_STATUS:
      PinAt(e->target)->ApplyStatus(e->value);
      break;
    case EVENT_MIDI:
      MidiArrived(static_cast<int32_t>(e->time_stamp), e->value, static_cast<int16_t>(e->extra));
      break;
    case EVENT_DEFERRED_CALL:
      // The target holds a plain function address such as CallableAddress produces, called with
      // this object as its only argument.
      reinterpret_cast<void (*)(HXModule_base*)>(static_cast<uintptr_t>(e->target))(this);
      break;
    default:
      break;
  }
}

int32_t HXModule_base::HostDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                    float opt) {
  switch (opcode) {
    case DISPATCH_OPEN:
      OnOpen();
      return 0;
    case DISPATCH_CLOSE:
      OnClose();
      // The object frees itself here; nothing may use it after this returns.
      delete this;
      return 1;
    // Only a usable rate or block size replaces the stored one, so that no module
    // divides by zero or NaN, or reads index -1, when it reads them at open.
    case DISPATCH_SAMPLE_RATE:
      if (std::isfinite(opt) && opt > 0.0f) StoreSamplingRate(opt);
      return 0;
    case DISPATCH_BLOCK_SIZE:
      if (value > 0) StoreBlockSize(value);
      return 0;
    case DISPATCH_DESCRIBE_PIN: {
      HXPinProperties* p = static_cast<HXPinProperties*>(ptr);
      const bool exists = DescribePin(index, p);
      HX_ASSERT_AT((p->flags & IO_PATCH_STORE) == 0 || (p->flags & IO_PRIVATE) != 0 ||
                       p->direction == DR_OUT || (p->flags & IO_UI_COMMUNICATION) != 0,
                   "(((HXPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || "
                   "(((HXPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || "
                   "((HXPinProperties*)ptr)->direction == DR_OUT || "
                   "( ( (HXPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0",
                   HX_MODULE_FILE, 80);
      return exists ? 1 : 0;
    }
    case DISPATCH_WAKE:
      OnWake();
      // The reset hook runs only for a positive index, after the plain wake hook.
      if (index > 0) OnWakeReset(index);
      return 0;
    case DISPATCH_MESSAGE:
      OnHostMessage(value, index, ptr);
      return 0;
    case DISPATCH_PROCESS_INFO:
      // One shared record per library, refilled on each request, so its contents belong to
      // whichever object asked last.
      g_processInfo.version = 1;
      g_processInfo.member_pointer_size = sizeof m_processFunction;
      g_processInfo.member_pointer =
          static_cast<int32_t>(reinterpret_cast<uintptr_t>(&m_processFunction));
      g_processInfo.compiler_code = HX_MEMBER_POINTER_CODE;
      return static_cast<int32_t>(reinterpret_cast<uintptr_t>(&g_processInfo));
    default:
      return 0;
  }
}

void HXModule_base::OnOpen() {
  // With descriptions 0 (DSP), 1 (not DSP) and 2 (DSP, repeating) and a host count of 5, the walk
  // attaches pin 0 from description 0 and pin 1 from description 2, then stops when description 3
  // is missing; the repeat below then attaches pins 2 to 4 with description 2's datatype and no
  // variable.
  const int32_t n = RequestHost(REQUEST_PIN_COUNT);
  if (n > 0) {
    m_pins = new HXPin[n];
    m_pinCount = n;
  }
  int32_t i = 0;
  int32_t j = 0;
  HXPinProperties props;
  for (;;) {
    if (!QueryPinProperties(j, &props)) break;
    if (i >= n) break;
    if (IsDspPin(props)) {
      m_pins[i].Attach(this, i, props.datatype, props.variable);
      ++i;
    }
    ++j;
  }
  QueryPinProperties(j - 1, &props);
  if (IsDspPin(props) && (props.flags & IO_REPEATING) != 0) {
    for (; i < n; ++i) m_pins[i].Attach(this, i, props.datatype, nullptr);
  }
}

void HXModule_base::OnClose() {}
void HXModule_base::SpareHook6(int32_t, int32_t) {}
void HXModule_base::StoreSamplingRate(float rate) {
  m_hostSamplingRate = rate;
}
void HXModule_base::StoreBlockSize(int32_t size) {
  m_hostBlockSize = size;
}
float HXModule_base::CurrentSamplingRate() {
  return m_hostSamplingRate;
}
int32_t HXModule_base::CurrentBlockSize() {
  return m_hostBlockSize;
}
bool HXModule_base::DescribePin(int32_t, HXPinProperties*) {
  return false;
}
bool HXModule_base::SpareQuery12(int32_t) {
  return false;
}
bool HXModule_base::SpareQuery13(int32_t) {
  return false;
}
void HXModule_base::OnWake() {}
void HXModule_base::OnWakeReset(int32_t) {}
void HXModule_base::MidiArrived(int32_t, int32_t, int16_t) {}
void HXModule_base::OnHostMessage(int32_t, int32_t, void*) {}

HXPin* HXModule_base::PinAt(int32_t index) {
  HX_ASSERT_AT(m_pins != nullptr, "m_pins != 0", HX_MODULE_FILE, 150);
  HX_ASSERT_AT(index >= 0 && index < m_pinCount, "index >= 0 && index < m_pinCount", HX_MODULE_FILE,
               151);
  return &m_pins[index];
}

int32_t HXModule_base::RequestHost(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                   float opt) {
  if (hxaudioMaster == nullptr) return 0;
  return hxaudioMaster(&m_record, opcode, index, value, ptr, opt);
}

bool HXModule_base::QueryPinProperties(int32_t index, HXPinProperties* props) {
  // Zeroed first, so fields a DescribePin override leaves unset read as 0.
  std::memset(props, 0, sizeof *props);
  return DescribePin(index, props);
}

void HXModule_base::SelectProcessFunction(HXProcessFunction f) {
  // An unchanged pointer neither rewrites the record nor calls the host.
  if (f == m_processFunction) return;
  m_processFunction = f;
  m_record.process_entry = CallableEntry(f);
  // The host is told so it can take the new process_entry from the record.
  RequestHost(REQUEST_PROCESS_CHANGED);
}

void HXModule_base::ProcessNothing(int32_t, int32_t) {}

void HXModule_base::QueueEvent(uint32_t time_stamp, int32_t kind, int32_t value, int32_t extra,
                               int32_t target) {
  // The comparison wraps with the 32-bit sample clock, so a time stamp just past a wrap still
  // counts as later.
  HX_ASSERT_AT(hx::ClockNotBefore(time_stamp, SampleClock()), "p_time_stamp >= SampleClock()",
               HX_MODULE_FILE, 340);
  HXTimedEvent e = {time_stamp, kind, value, extra, target, 0};
  RequestHost(REQUEST_QUEUE_EVENT, 0, 0, &e);
}

int32_t HXModule_base::CallableAddress(HXDeferredFunction f) const {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(ResolveMemberFunction(f, this)));
}

HXProcessEntry HXModule_base::CallableEntry(HXProcessFunction f) const {
  return reinterpret_cast<HXProcessEntry>(ResolveMemberFunction(f, this));
}

int32_t HXModule_base::DispatchEntry(HXModuleRecord* record, int32_t opcode, int32_t index,
                                     int32_t value, void* ptr, float opt) {
  return static_cast<HXModule_base*>(record->object)->HostDispatch(opcode, index, value, ptr, opt);
}

void HXModule_base::EventEntry(void* object, HXTimedEvent* event) {
  static_cast<HXModule_base*>(object)->DeliverEvent(event);
}
