/*
 * Runs plugin module objects block by block and answers their callbacks. A Host owns Instances in
 * the order they were added. Host::RunBlock has each Instance fill its unwired sample inputs from
 * Sources, then alternate process calls with delivery of pending events in time order. Modules
 * call back through Callback and Answer, which log each request and pass status and MIDI outputs
 * to Host::Route, which schedules them into the wired instances' queues. GuiInstance keeps
 * host-side pin values for a GUI object. The expected order is Add, Connect and the Set calls,
 * OpenAll, then Run or RunBlock.
 */
#include "host.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hxhost {
namespace {

// Shared with the exported C functions below, and changed only through SetCtrlHeld,
// SetMilliseconds and UseRealMilliseconds.
bool g_ctrlHeld = false;
bool g_fixedMilliseconds = false;
uint32_t g_milliseconds = 0;

// Keeps the low 32 bits, the width of Request::ptr, so a clock a module passes in the pointer
// argument comes back as the same number.
uint32_t AsClock(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// What a value pin carries on a wire: its member's value as bits, 0 for sample pins
// and pins bound to nothing.
int32_t ValueBits(const PinSlot& pin) {
  // Sample and MIDI pins carry no value on a wire, so their status events carry 0.
  if (pin.datatype == DT_FSAMPLE || pin.datatype == DT_MIDI || pin.variable == nullptr) return 0;
  int32_t bits = 0;
  switch (pin.datatype) {
    case DT_ENUM:
      // Enum members are 16-bit and sign-extended, so an enum member holding -1 travels as -1.
      bits = *static_cast<const int16_t*>(pin.variable);
      break;
    case DT_BOOL:
      bits = *static_cast<const uint8_t*>(pin.variable);
      break;
    default:
      // Int and float members travel as their raw four bytes, so a float keeps its exact bit
      // pattern rather than being rounded to an integer.
      std::memcpy(&bits, pin.variable, 4);
      break;
  }
  return bits;
}

}  // namespace

void SetCtrlHeld(bool held) {
  g_ctrlHeld = held;
}
void SetMilliseconds(uint32_t ms) {
  // The flag is what hx_host_milliseconds checks first; the fixed tick stays until
  // UseRealMilliseconds clears it.
  g_fixedMilliseconds = true;
  g_milliseconds = ms;
}
void UseRealMilliseconds() {
  g_fixedMilliseconds = false;
}

}  // namespace hxhost

// Looked up by the modules' platform layer in the host process.
extern "C" __attribute__((visibility("default"))) int hx_host_ctrl_held() {
  return hxhost::g_ctrlHeld ? 1 : 0;
}
extern "C" __attribute__((visibility("default"))) uint32_t hx_host_milliseconds() {
  if (hxhost::g_fixedMilliseconds) return hxhost::g_milliseconds;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds of the monotonic clock cut to 32 bits, so the tick wraps roughly every 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

namespace hxhost {

// With the cursor at 0 the next Fill searches the segments from the start, and with m_holding
// false it rewrites a static value even if it is unchanged.
void Source::Forget() {
  m_next = 0;
  m_holding = false;
}

void Source::Fill(float* buffer, Time time, int32_t frames) {
  if (frames <= 0) return;
  const Time end = time + static_cast<uint32_t>(frames);
  // Resets the cursor when the segments shrank or the time went back before the active segment.
  // The loop then leaves active on the last segment starting at or before time. For segments from
  // 0, 100 and 200 and a time of 150, m_next becomes 2 and active is the one from 100. Before the
  // first segment, active is null and the value is 0.
  if (m_next > segments.size() || (m_next > 0 && segments[m_next - 1].from > time)) m_next = 0;
  while (m_next < segments.size() && segments[m_next].from <= time) ++m_next;
  Segment* active = m_next > 0 ? &segments[m_next - 1] : nullptr;

  // No later segment starts inside time .. end, so a single segment covers the whole block.
  if (m_next == segments.size() || segments[m_next].from >= end) {  // one segment throughout
    if (active == nullptr || !active->streaming) {
      const float v = active != nullptr ? active->value : 0.0f;
      // Compared as bits: a NaN or a signed zero is a value like any other.
      if (!m_holding || frames > m_heldFrames || std::memcmp(&v, &m_heldValue, sizeof v) != 0) {
        FillValue(buffer, frames, v);
        m_holding = true;
        m_heldValue = v;
        m_heldFrames = frames;
      }
      // Holds reads this window, so it is recorded even when the buffer was not rewritten.
      m_heldFrom = active != nullptr ? active->from : 0;
      m_heldUntil = m_next < segments.size() ? segments[m_next].from : kForever;
      return;
    }
    m_holding = false;
    if (active->generated)
      active->oscillator.Fill(buffer, active->ClockAt(time), frames);
    else
      FillPiece(active, buffer, time, frames);
    return;
  }

  // A change inside the block: each segment's share from its first sample.
  m_holding = false;
  size_t next = m_next;
  int32_t k = 0;
  while (k < frames) {
    const int32_t stop = next < segments.size() && segments[next].from < end
                             ? static_cast<int32_t>(segments[next].from - time)
                             : frames;
    FillPiece(active, buffer + k, time + static_cast<uint32_t>(k), stop - k);
    k = stop;
    // Several segments may start at one time. Moving past all of them leaves the last one active,
    // which AddSegment places last. m_next stays put here; the next Fill moves it on.
    while (next < segments.size() && segments[next].from <= time + static_cast<uint32_t>(k))
      active = &segments[next++];
  }
}

// Streams see the sample clock, as the module does.
void Source::FillPiece(Segment* s, float* buffer, Time time, int32_t frames) {
  if (s == nullptr || !s->streaming) {
    FillValue(buffer, frames, s != nullptr ? s->value : 0.0f);
    return;
  }
  // ClockAt is fromClock plus the samples elapsed since from, so a stream's function sees the same
  // clock the module does.
  const uint32_t clock = s->ClockAt(time);
  if (s->generated) {
    s->oscillator.Fill(buffer, clock, frames);
  } else {
    for (int32_t k = 0; k < frames; ++k) buffer[k] = s->signal(clock + static_cast<uint32_t>(k));
  }
}

// ---------------------------------------------------------------- Instance

Instance::Instance(Host& host, const Plugin& plugin, int32_t pinCountOverride, bool withCallback)
    : m_host(host) {
  ModuleIdentity id;
  if (plugin.Identity(&id)) m_name = id.uniqueId;
  // This instance travels as the host handle; Callback turns the handle back into the Instance.
  void* rec = plugin.Entry().makeModule(0, 1, withCallback ? &Instance::Callback : nullptr,
                                        static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
  m_record = static_cast<HXModuleRecord*>(rec);
  // With no record the instance stays invalid, and Dispatch, Process, Deliver and RunBlock all
  // return at once.
  if (m_record == nullptr) return;

  // Description numbers start at 0 and end at the first pin the module declines. The name, default
  // and extra strings are copied into std::string.
  for (int32_t i = 0;; ++i) {
    PinDescription d;
    d.number = i;
    if (Dispatch(DISPATCH_DESCRIBE_PIN, i, 0, &d.props) == 0) break;
    if (d.props.name) d.name = d.props.name;
    if (d.props.default_value) d.defaultText = d.props.default_value;
    if (d.props.datatype_extra) d.extraText = d.props.datatype_extra;
    d.dsp = IsDspPin(d.props);
    m_descriptions.push_back(d);
  }

  // Pin objects as the frame numbers them: DSP descriptions in order, then
  // repeats of a last IO_REPEATING description.
  int32_t described = 0;
  for (const PinDescription& d : m_descriptions) described += d.dsp ? 1 : 0;
  const int32_t n = pinCountOverride >= 0 ? pinCountOverride : described;
  m_pins.resize(std::max(n, 0));
  int32_t i = 0;
  size_t j = 0;
  // Example: D0 DSP, D1 not DSP, D2 DSP and repeating, n = 5. Pin 0 takes D0 and pin 1 takes D2.
  // Pins 2 to 4 repeat D2 without a bound variable. When the last description used does not
  // repeat, surplus pins keep description -1 and datatype -1.
  for (; j < m_descriptions.size() && i < n; ++j) {
    const PinDescription& d = m_descriptions[j];
    if (!d.dsp) continue;
    PinSlot& s = m_pins[i++];
    s.description = d.number;
    s.datatype = d.props.datatype;
    s.direction = d.props.direction;
    s.variable = d.props.variable;
  }
  if (j > 0) {
    const PinDescription& last = m_descriptions[j - 1];
    if (last.dsp && (last.props.flags & IO_REPEATING) != 0) {
      for (; i < n; ++i) {
        PinSlot& s = m_pins[i];
        s.description = last.number;
        s.datatype = last.props.datatype;
        s.direction = last.props.direction;
      }
    }
  }
  // Every sample pin, repeated ones included, gets a zeroed host buffer one block long.
  for (PinSlot& s : m_pins) {
    if (s.datatype == DT_FSAMPLE) {
      s.buffer.assign(m_host.BlockSize(), 0.0f);
      s.bufferPtr = s.buffer.data();
    }
  }
  BindBuffers();
}

Instance::~Instance() {
  Close();
}

void Instance::BindBuffers() {
  for (PinSlot& s : m_pins) {
    // Points the module's float* member at the pin's buffer; after Connect that is the sender's
    // buffer.
    if (s.datatype == DT_FSAMPLE && s.variable != nullptr)
      *static_cast<float**>(s.variable) = s.bufferPtr;
  }
}

int32_t Instance::Dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  if (m_record == nullptr) return 0;
  HXModuleRecord* r = m_record;
  // The record is cleared before the close call, so calls made during or after close see a closed
  // instance and return 0.
  if (opcode == DISPATCH_CLOSE) m_record = nullptr;
  return r->dispatch_entry(r, opcode, index, value, ptr, opt);
}

void Instance::Open() {
  // Requests made while opening are stamped with the current block's clock. Sample rate and block
  // size are sent before open.
  m_callClock = m_host.m_clock;
  Dispatch(DISPATCH_SAMPLE_RATE, 0, 0, nullptr, m_host.SampleRate());
  Dispatch(DISPATCH_BLOCK_SIZE, 0, m_host.BlockSize());
  Dispatch(DISPATCH_OPEN);
}

void Instance::Close() {
  Dispatch(DISPATCH_CLOSE);
}

void Instance::Wake(int32_t count) {
  sleeping = false;
  Dispatch(DISPATCH_WAKE, count);
}

void Instance::Process(int32_t bufferOffset, int32_t sampleFrames) {
  if (m_record == nullptr) return;
  m_inProcess = true;
  // Callbacks made during the call are stamped with the clock of its first processed sample.
  m_callClock = m_host.m_clock + static_cast<uint32_t>(bufferOffset);
  m_record->process_entry(m_record->object, bufferOffset, sampleFrames);
  m_inProcess = false;
  m_callClock = m_host.m_clock;
}

void Instance::Deliver(const HXTimedEvent& e) {
  if (m_record == nullptr) return;
  HXTimedEvent copy = e;
  // The saved state is restored afterwards, so an event delivered while the module is inside a
  // process call leaves that call's clock and flags as they were.
  const bool savedProcess = m_inProcess, savedEvent = m_inEvent;
  const uint32_t savedClock = m_callClock;
  m_inProcess = false;
  m_inEvent = true;
  m_callClock = e.time_stamp;
  m_record->event_entry(m_record->object, &copy);
  m_inProcess = savedProcess;
  m_inEvent = savedEvent;
  m_callClock = savedClock;
}

int32_t Instance::MidiInputNumber(int32_t pin) const {
  // Counts the MIDI inputs before pin. With MIDI inputs at pins 0 and 2 and a float at pin 1, pin
  // 2 is number 1.
  int32_t number = 0;
  for (int32_t i = 0; i < pin && i < PinCount(); ++i)
    if (m_pins[i].datatype == DT_MIDI && m_pins[i].direction == DR_IN) ++number;
  return number;
}

void PendingQueue::PushOutOfOrder(const Pending& p) {
  m_heap.push_back(p);
  // Later compares as "greater", so the heap keeps the earliest time at its front, and at equal
  // times the lowest order.
  std::push_heap(m_heap.begin(), m_heap.end(), Later());
}

void PendingQueue::TakeFromHeap(Pending* out) {
  *out = m_heap.front();
  std::pop_heap(m_heap.begin(), m_heap.end(), Later());
  m_heap.pop_back();
}

// Taken events are dropped once they are half the run: a copy per event at most.
void PendingQueue::DropTaken() {
  // Take calls this only once 1024 or more events are taken and they are at least half the run.
  m_run.erase(m_run.begin(), m_run.begin() + static_cast<std::ptrdiff_t>(m_head));
  m_head = 0;
}

void Instance::Schedule(const HXTimedEvent& e, bool writesValue, int32_t valueBits) {
  // A host-scheduled stamp is converted by TimeOf, counted from the start clock, not by TimeSent.
  ScheduleAt(m_host.TimeOf(e.time_stamp), e, writesValue, valueBits);
}

void Instance::WriteValue(int32_t pin, int32_t bits) {
  // at() throws for a pin index out of range.
  PinSlot& s = m_pins.at(pin);
  if (s.variable == nullptr) return;
  switch (s.datatype) {
    case DT_ENUM:
      *static_cast<int16_t*>(s.variable) = static_cast<int16_t>(bits);
      break;
    case DT_BOOL:
      *static_cast<uint8_t*>(s.variable) = bits != 0 ? 1 : 0;
      break;
    case DT_INT:
    case DT_FLOAT:
      std::memcpy(s.variable, &bits, 4);
      break;
    default:
      break;
  }
}

void Instance::FillInputs(Time blockTime, int32_t frames) {
  // Pin() marks the list stale. Rebuilding it and zeroing m_quietUntil forces a full pass over
  // every fed input.
  if (m_fedStale) {
    m_fed.clear();
    for (size_t i = 0; i < m_pins.size(); ++i) {
      const PinSlot& s = m_pins[i];
      if (s.datatype == DT_FSAMPLE && !s.wiredIn && s.direction != DR_OUT &&
          !s.source.segments.empty())
        m_fed.push_back(static_cast<int32_t>(i));
    }
    m_fedStale = false;
    m_quietUntil = 0;
  }
  const Time end = blockTime + static_cast<uint32_t>(frames);
  // The block lies inside the last quiet window and is no longer than the block that set it, so
  // only busy inputs are written.
  if (blockTime >= m_quietFrom && end <= m_quietUntil && frames <= m_quietFrames) {
    for (int32_t i : m_busy) m_pins[i].source.Fill(m_pins[i].buffer.data(), blockTime, frames);
    return;
  }
  m_busy.clear();
  m_quietFrom = blockTime;
  m_quietUntil = kForever;
  m_quietFrames = frames;
  for (int32_t i : m_fed) {
    Source& source = m_pins[i].source;
    if (!source.Holds(blockTime, frames)) source.Fill(m_pins[i].buffer.data(), blockTime, frames);
    // Asks whether the value still holds for a following block of the same length. If it does, the
    // window ends at its next change at the latest. Example: one source static until 1000 with
    // 64-frame blocks gives a window until 1000, and the block 960 .. 1024 takes a full pass
    // again.
    if (source.Holds(end, frames))
      m_quietUntil = std::min(m_quietUntil, source.HeldUntil());
    else
      m_busy.push_back(i);
  }
}

void Instance::RunBlock(Time blockTime, int32_t frames) {
  if (m_record == nullptr) return;
  m_callClock = m_host.m_clock;
  FillInputs(blockTime, frames);
  const Time end = blockTime + static_cast<uint32_t>(frames);
  m_position = blockTime;
  for (;;) {
    const Pending* next = m_pending.Next();
    // An event at exactly end is not due; it waits for the next block.
    const bool due = next != nullptr && next->time < end;
    // A late event is delivered where the instance stands, always inside the block.
    const Time t = due ? std::max(next->time, m_position) : end;
    if (t > m_position) {
      const int32_t offset = static_cast<int32_t>(m_position - blockTime);
      // While the instance sleeps under honourSleep, the stretch is skipped but the position still
      // advances.
      if (!(sleeping && m_host.honourSleep)) Process(offset, static_cast<int32_t>(t - m_position));
      m_position = t;
    }
    if (!due) break;
    // The earliest now: the process call may have scheduled one before `next`.
    Pending p;
    m_pending.Take(&p);
    // The stamp becomes the clock at the position. A late event scheduled for time 100 but taken
    // at a block starting at 128, with a start clock of 0, arrives stamped 128 at offset 0.
    p.event.time_stamp = m_host.m_clock + static_cast<uint32_t>(m_position - blockTime);
    if (sleeping && m_host.honourSleep) {
      sleeping = false;
      if (m_host.wakeOnEvent) Dispatch(DISPATCH_WAKE, 0);
    }
    // The member is written first, so the module's event handler already reads the new value.
    if (p.writesValue) WriteValue(p.event.target, p.valueBits);
    Deliver(p.event);
    // The module may close itself while handling the event.
    if (m_record == nullptr) return;
  }
}

int32_t Instance::Callback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                           float opt) {
  HXModuleRecord* r = static_cast<HXModuleRecord*>(record);
  Instance* self = reinterpret_cast<Instance*>(static_cast<uintptr_t>(r->host_handle));
  return self->Answer(opcode, index, value, ptr, opt);
}

int32_t Instance::Answer(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  // Inside a call the clock is that of its first sample (events: their time stamp);
  // between calls it is the current block's.
  const uint32_t now = m_inProcess || m_inEvent ? m_callClock : m_host.m_clock;
  log.push_back(Request{opcode, index, value, AsClock(ptr), opt, now, m_inProcess});
  // Logs the value the announced pin carries at the moment it is sent.
  if (opcode == REQUEST_PIN_STATUS && index >= 0 && index < PinCount())
    log.back().pinValue = ValueBits(m_pins[index]);
  switch (opcode) {
    case REQUEST_PIN_STATUS:
    case REQUEST_MIDI_OUT:
      m_host.Route(*this, opcode, index, value, AsClock(ptr));
      return 0;
    case REQUEST_PIN_CONNECTED:
      return index >= 0 && index < PinCount() && m_pins[index].connected ? 1 : 0;
    case REQUEST_SAMPLE_CLOCK:
      return static_cast<int32_t>(now);
    case REQUEST_PIN_BUFFER:
      if (index < 0 || index >= PinCount()) return 0;
      // The pointer travels as an int32 return value.
      return static_cast<int32_t>(reinterpret_cast<uintptr_t>(m_pins[index].bufferPtr));
    case REQUEST_BUFFER_CLOCK:
      // Always the clock of the block's first sample, even inside a call that starts later in the
      // block.
      return static_cast<int32_t>(m_host.m_clock);
    case REQUEST_SLEEP:
      ++sleepRequests;
      // Counted in every mode, but sleep takes effect only under honourSleep.
      if (m_host.honourSleep) sleeping = true;
      return 0;
    case REQUEST_PIN_COUNT:
      return PinCount();
    case REQUEST_QUEUE_EVENT:
      if (ptr != nullptr) {
        const HXTimedEvent& e = *static_cast<const HXTimedEvent*>(ptr);
        // A stamp before the block becomes its start. One before the instance's position is then
        // delivered late, at the position, by RunBlock.
        ScheduleAt(m_host.TimeSent(e.time_stamp), e);
      }
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- GuiInstance

GuiInstance::GuiInstance(const Plugin& plugin) : m_descriptions(plugin.Describe()) {
  // Passes the GUI kind, 2, where Instance passes 1, and this instance as the host handle.
  void* rec = plugin.Entry().makeModule(0, 2, &GuiInstance::Callback,
                                        static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
  m_record = static_cast<HXGUIRecord*>(rec);
}

GuiInstance::~GuiInstance() {
  Close();
}

void GuiInstance::Close() {
  if (m_record != nullptr) Dispatch(GUI_DISPATCH_CLOSE);
}

int32_t GuiInstance::Dispatch(int32_t opcode, int32_t a, int32_t b, void* c, float d) {
  if (m_record == nullptr) return 0;
  HXGUIRecord* r = m_record;
  if (opcode == GUI_DISPATCH_CLOSE) m_record = nullptr;
  return r->dispatch_entry(r, opcode, a, b, c, d);
}

int32_t GuiInstance::Callback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                              float opt) {
  HXGUIRecord* r = static_cast<HXGUIRecord*>(record);
  GuiInstance* self = reinterpret_cast<GuiInstance*>(static_cast<uintptr_t>(r->host_handle));
  return self->Answer(opcode, index, value, ptr, opt);
}

int32_t GuiInstance::Answer(int32_t opcode, int32_t a, int32_t b, void* ptr, float opt) {
  log.push_back(Request{opcode, a, b, AsClock(ptr), opt, 0, false});
  // Float pins are read and written as floats; every other index, including unknown ones, as ints.
  const bool isFloat = a >= 0 && a < static_cast<int32_t>(m_descriptions.size()) &&
                       m_descriptions[a].props.datatype == DT_FLOAT;
  // operator[] creates a value entry for any index, even for opcodes that do not use it.
  Value& v = m_values[a];
  switch (opcode) {
    case GUI_READ_PIN_VALUE:
      if (ptr != nullptr) {
        if (isFloat)
          std::memcpy(ptr, &v.f, 4);
        else
          std::memcpy(ptr, &v.i, 4);
      }
      return 0;
    case GUI_WRITE_PIN_VALUE:
      if (isFloat)
        v.f = opt;
      else
        v.i = b;
      return 0;
    case GUI_WRITE_PIN_TEXT:
      v.text = ptr != nullptr ? static_cast<const char*>(ptr) : "";
      return 0;
    case GUI_READ_PIN_TEXT:
      // The pointer stays valid until that pin's text is written again.
      return static_cast<int32_t>(reinterpret_cast<uintptr_t>(v.text.c_str()));
    case GUI_READ_PIN_WIDE_TEXT: {
      // Counts char16_t units including the terminator. For "abc" and b = 2 the call copies two
      // units, terminates after "a", and returns 4.
      const int32_t length = static_cast<int32_t>(v.wide.size()) + 1;
      if (b <= 0 || ptr == nullptr) return length;
      const int32_t n = std::min(b, length);
      std::memcpy(ptr, v.wide.c_str(), static_cast<size_t>(n) * sizeof(char16_t));
      static_cast<char16_t*>(ptr)[n - 1] = 0;
      return length;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- Host

Host::Host(float sampleRate, int32_t blockSize)
    : m_sampleRate(sampleRate), m_blockSize(blockSize) {}

Host::~Host() {
  // Closes every module before any Instance is destroyed; each destructor's Close then finds the
  // record already cleared.
  for (auto& inst : m_instances) inst->Close();
}

Instance& Host::Add(const Plugin& plugin, int32_t pinCount, bool withCallback) {
  // Held by unique_ptr, so references handed out stay valid as more instances are added.
  m_instances.emplace_back(new Instance(*this, plugin, pinCount, withCallback));
  return *m_instances.back();
}

void Host::OpenAll() {
  for (auto& inst : m_instances) inst->Open();
}

void Host::Connect(Instance& from, int32_t outPin, Instance& to, int32_t inPin) {
  // Pin() also makes each instance rebuild its fed inputs, which drops a newly wired sample input
  // from the host-fed list.
  PinSlot& out = from.Pin(outPin);
  PinSlot& in = to.Pin(inPin);
  out.connected = true;
  in.connected = true;
  if (out.datatype == DT_FSAMPLE && in.datatype == DT_FSAMPLE) {
    in.wiredIn = true;
    in.bufferPtr = out.bufferPtr;
    to.BindBuffers();
  }
  // Fixed at connect time from the pins as they are then.
  const int32_t midiInput = in.datatype == DT_MIDI ? to.MidiInputNumber(inPin) : -1;
  m_wires.push_back(Wire{&from, outPin, &to, inPin, midiInput});
}

void Host::Route(Instance& from, int32_t opcode, int32_t pin, int32_t value, uint32_t clock) {
  for (const Wire& w : m_wires) {
    if (w.from != &from || w.outPin != pin) continue;
    if (opcode == REQUEST_MIDI_OUT && w.midiInput < 0) continue;
    Instance& to = *w.to;
    // A loop closed without delay would run for ever at one clock, and an earlier module
    // has processed the sent clock already: both take the event a block later, where a
    // sample wire's buffer still holds what the sender wrote at that clock.
    Time at = TimeSent(clock);
    // Example, block size 64: when B was added before A and A sends at time 200, B has already run
    // to 256, so the event is delivered at 264.
    if (&to == &from || at < to.Position()) at += static_cast<uint32_t>(m_blockSize);
    if (opcode == REQUEST_MIDI_OUT) {
      // The event keeps the sender's clock as its stamp and names the wire's input pin.
      to.ScheduleAt(at, HXTimedEvent{clock, EVENT_MIDI, value, w.midiInput, w.inPin, 0});
      continue;
    }
    const PinSlot& out = from.m_pins.at(pin);
    HXTimedEvent e{clock, EVENT_PIN_STATUS, value, 0, w.inPin, 0};
    if (out.datatype == DT_FSAMPLE || out.variable == nullptr) {
      to.ScheduleAt(at, e);
      continue;
    }
    // Carries the sender member's bits as they are when the status is routed.
    to.ScheduleAt(at, e, true, ValueBits(out));
  }
}

namespace {

// Segments stay in order of their start; of two at one time the later call wins.
void AddSegment(Source& source, Source::Segment segment) {
  auto& segs = source.segments;
  // A stable sort keeps an earlier segment before a later one at the same start, so Fill activates
  // the later one.
  segs.push_back(std::move(segment));
  std::stable_sort(
      segs.begin(), segs.end(),
      [](const Source::Segment& a, const Source::Segment& b) { return a.from < b.from; });
  // Forces the next Fill to rewrite the buffer in full.
  source.Forget();
}

}  // namespace

void Host::SetStatic(Instance& inst, int32_t pin, float value, uint32_t clock) {
  Source::Segment s;
  s.from = TimeOf(clock);
  s.fromClock = clock;
  s.value = value;
  AddSegment(inst.Pin(pin).source, std::move(s));
  SendStatus(inst, pin, STATUS_CHANGED, clock);
}

void Host::SetStreaming(Instance& inst, int32_t pin, std::function<float(uint32_t)> signal,
                        uint32_t clock) {
  Source::Segment s;
  s.from = TimeOf(clock);
  s.fromClock = clock;
  s.streaming = true;
  s.signal = std::move(signal);
  AddSegment(inst.Pin(pin).source, std::move(s));
  SendStatus(inst, pin, STATUS_STREAMING, clock);
}

void Host::SetWaveform(Instance& inst, int32_t pin, Waveform shape, double hz, double amplitude,
                       uint32_t clock) {
  Source::Segment s;
  s.from = TimeOf(clock);
  s.fromClock = clock;
  s.streaming = true;
  s.generated = true;
  // The oscillator takes the sample clock as its phase origin.
  s.oscillator = Oscillator(shape, hz, amplitude, m_sampleRate, clock);
  AddSegment(inst.Pin(pin).source, std::move(s));
  SendStatus(inst, pin, STATUS_STREAMING, clock);
}

void Host::SetValue(Instance& inst, int32_t pin, int32_t value, uint32_t clock) {
  // The value is written into the member just before the status event is delivered.
  inst.Schedule(HXTimedEvent{clock, EVENT_PIN_STATUS, STATUS_CHANGED, 0, pin, 0}, true, value);
}

void Host::SetFloatValue(Instance& inst, int32_t pin, float value, uint32_t clock) {
  int32_t bits;
  std::memcpy(&bits, &value, 4);
  SetValue(inst, pin, bits, clock);
}

void Host::SendStatus(Instance& inst, int32_t pin, int32_t status, uint32_t clock) {
  inst.Schedule(HXTimedEvent{clock, EVENT_PIN_STATUS, status, 0, pin, 0});
}

void Host::SendMidi(Instance& inst, int32_t pin, int32_t message, uint32_t clock) {
  inst.Schedule(HXTimedEvent{clock, EVENT_MIDI, message, inst.MidiInputNumber(pin), pin, 0});
}

void Host::Queue(Instance& inst, const HXTimedEvent& e) {
  inst.Schedule(e);
}

void Host::StartClock(uint32_t clock) {
  m_startClock = clock;
  // Keeps the elapsed time, so the current block's clock moves with the new start.
  m_clock = m_startClock + m_time;
}

void Host::RunBlock() {
  // Every instance runs the same time span, in the order they were added.
  for (auto& inst : m_instances) inst->RunBlock(m_time, m_blockSize);
  m_time += static_cast<uint32_t>(m_blockSize);
  m_clock = m_startClock + m_time;
}

void Host::Run(int64_t samples) {
  // Rounds up to whole blocks: 100 samples at 64 per block runs two blocks, 128 samples. Zero or
  // negative runs nothing.
  for (int64_t done = 0; done < samples; done += m_blockSize) RunBlock();
}

}  // namespace hxhost

namespace hxhost {

void Host::ApplyDefaults(Instance& inst, uint32_t clock) {
  for (int32_t i = 0; i < inst.PinCount(); ++i) {
    const PinSlot& s = inst.Pin(i);
    // A wired input takes its values from the wire, whatever its type.
    if (s.description < 0 || s.direction == DR_OUT || s.wiredIn || s.connected) continue;
    const std::string& text = inst.Descriptions()[s.description].defaultText;
    // Text that strtod cannot parse also yields 0.
    const double v = text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
    switch (s.datatype) {
      case DT_FSAMPLE:
        // Defaults of sample pins are in volts, ten volts to 1.0, so "5" becomes 0.5.
        SetStatic(inst, i, static_cast<float>(v / 10.0), clock);
        break;
      case DT_FLOAT:
        SetFloatValue(inst, i, static_cast<float>(v), clock);
        break;
      case DT_ENUM:
      case DT_INT:
      case DT_BOOL:
        // Truncates toward zero, so "2.7" gives 2.
        SetValue(inst, i, static_cast<int32_t>(v), clock);
        break;
      default:
        break;
    }
  }
}

}  // namespace hxhost
