// The stand-in host: creates module objects, answers their requests, drives
// them block by block with timed events at their exact clocks, carries wires
// between them and honours sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hx_clock.h"
#include "hx_records.h"
#include "plugin.h"
#include "waveform.h"

namespace hxhost {

// Platform stand-ins the modules reach through the host process.
void SetCtrlHeld(bool held);
void SetMilliseconds(uint32_t ms);  // fixes the tick the modules read
void UseRealMilliseconds();         // back to the monotonic clock

// One request a module or GUI object sent, as the host received it.
struct Request {
  int32_t opcode;
  int32_t index;
  int32_t value;
  uint32_t ptr;  // pointers and clocks travel here
  float opt;
  uint32_t clock;  // the host's sample clock when it arrived (events: their time stamp)
  bool inProcess;  // sent from inside a process call
  // A status announcement of a value pin (enum, bool, int, float): the value it carries
  // as it was sent, as bits.
  int32_t pinValue = 0;
};

class Host;

// The host's own time: samples since its start. The modules see the sample clock, the
// start clock plus that time, which wraps past 2^32 wherever the clock started; the
// host orders events and input changes by time, so a run lasts at most 2^32 samples
// (27 hours at 44.1 kHz).
using Time = uint32_t;
constexpr Time kForever = UINT32_MAX;

// How one input sample pin is fed when no wire drives it: a value or a stream
// from each segment's start on, written into the pin's buffer a block at a time.
struct Source {
  struct Segment {
    Time from = 0;
    uint32_t fromClock = 0;  // the sample clock at `from`
    bool streaming = false;
    float value = 0.0f;                           // while static
    std::function<float(uint32_t clock)> signal;  // a stream computed sample by sample
    bool generated = false;  // a stream from `oscillator`, generated a block at a time
    Oscillator oscillator;
    uint32_t ClockAt(Time t) const { return fromClock + static_cast<uint32_t>(t - from); }
  };
  std::vector<Segment> segments;  // sorted by start

  // Writes the samples of times time .. time + frames - 1 into buffer[0 .. frames).
  // A static value is written again only when it changes or after Forget.
  void Fill(float* buffer, Time time, int32_t frames);
  // True when the buffer already holds what Fill would write: a static value, unchanged
  // over these times.
  bool Holds(Time time, int32_t frames) const {
    return m_holding && frames <= m_heldFrames && time >= m_heldFrom &&
           time + static_cast<uint32_t>(frames) <= m_heldUntil;
  }
  // Holding: the time at which its value changes next.
  Time HeldUntil() const { return m_heldUntil; }
  // The segments or the buffer changed behind Fill's back: write everything next time.
  void Forget();

 private:
  void FillPiece(Segment* s, float* buffer, Time time, int32_t frames);
  size_t m_next = 0;  // the first segment that starts after the last Fill's first time
  // The buffer's first m_heldFrames samples hold m_heldValue, the value from m_heldFrom
  // until m_heldUntil.
  bool m_holding = false;
  float m_heldValue = 0.0f;
  int32_t m_heldFrames = 0;
  Time m_heldFrom = 0;
  Time m_heldUntil = 0;
};

// One pin object of a DSP instance.
struct PinSlot {
  int32_t description = -1;  // description number; -1 for an unattached surplus pin
  int32_t datatype = -1;
  int32_t direction = DR_IN;
  void* variable = nullptr;    // the module member bound to the pin, if any
  std::vector<float> buffer;   // sample pins: the host-owned block buffer
  float* bufferPtr = nullptr;  // what the module's member points at (own buffer or a wire's)
  Source source;
  bool wiredIn = false;
  bool connected = false;
};

// An event waiting for delivery to an instance.
struct Pending {
  HXTimedEvent event;
  Time time;  // when it is delivered
  uint64_t order;
  // value to write into the pin's member just before delivery (value wires, host changes)
  bool writesValue;
  int32_t valueBits;
};

// An instance's pending events, taken by time and, at one time, in scheduling order.
// Most are scheduled in that order and wait in a plain run, each at the same small cost
// however many wait; the others wait in a heap beside it.
class PendingQueue {
 public:
  bool Empty() const { return m_run.empty() && m_heap.empty(); }
  size_t Size() const { return m_run.size() - m_head + m_heap.size(); }
  // The earliest event, or null.
  const Pending* Next() const {
    if (FromHeap()) return &m_heap.front();
    return m_run.empty() ? nullptr : &m_run[m_head];
  }
  // `p` comes after every event scheduled before it in order.
  void Push(const Pending& p) {
    if (m_run.empty() || p.time >= m_run.back().time)
      m_run.push_back(p);
    else
      PushOutOfOrder(p);
  }
  // Moves the earliest event into *out; there is one.
  void Take(Pending* out) {
    if (FromHeap()) {
      TakeFromHeap(out);
      return;
    }
    *out = m_run[m_head];
    if (++m_head == m_run.size()) {
      m_run.clear();
      m_head = 0;
    } else if (m_head >= 1024 && 2 * m_head >= m_run.size()) {
      DropTaken();
    }
  }

 private:
  struct Later {
    bool operator()(const Pending& a, const Pending& b) const {
      return a.time > b.time || (a.time == b.time && a.order > b.order);
    }
  };
  bool FromHeap() const {
    return !m_heap.empty() && (m_run.empty() || Later()(m_run[m_head], m_heap.front()));
  }
  void PushOutOfOrder(const Pending& p);
  void TakeFromHeap(Pending* out);
  void DropTaken();
  std::vector<Pending> m_run;  // in order from m_head on; empty once all are taken
  size_t m_head = 0;
  std::vector<Pending> m_heap;  // the earliest at its front
};

class Instance {
 public:
  Instance(Host& host, const Plugin& plugin, int32_t pinCountOverride, bool withCallback);
  ~Instance();

  Host& GetHost() { return m_host; }
  HXModuleRecord* Record() { return m_record; }
  bool Valid() const { return m_record != nullptr; }
  const std::vector<PinDescription>& Descriptions() const { return m_descriptions; }
  int32_t PinCount() const { return static_cast<int32_t>(m_pins.size()); }
  // Both hand out what the host writes its inputs into: it writes them in full next block.
  PinSlot& Pin(int32_t index) {
    PinSlot& s = m_pins.at(index);
    s.source.Forget();
    m_fedStale = true;
    return s;
  }
  float* Buffer(int32_t pin) { return Pin(pin).bufferPtr; }
  const std::string& Name() const { return m_name; }
  // The number a MIDI event names its input by: MIDI input pins counted from 0 in pin
  // order (so the inputs of a repeating MIDI pin are 0, 1, ... when it is the only one).
  int32_t MidiInputNumber(int32_t pin) const;

  int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
  // Sample rate, block size and open, as a host does on insertion.
  void Open();
  void Close();  // DISPATCH_CLOSE; the object is gone afterwards
  void Wake(int32_t count = 0);

  // Runs the current process entry directly over part of the current block.
  void Process(int32_t bufferOffset, int32_t sampleFrames);
  // Delivers an event now, with the host's clock at its time stamp.
  void Deliver(const HXTimedEvent& e);
  // Events scheduled and not yet delivered.
  size_t PendingCount() const { return m_pending.Size(); }

  std::vector<Request> log;
  bool sleeping = false;
  uint32_t sleepRequests = 0;

 private:
  friend class Host;
  static int32_t Callback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                          float opt);
  int32_t Answer(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  void BindBuffers();
  void FillInputs(Time blockTime, int32_t frames);
  void RunBlock(Time blockTime, int32_t frames);
  // At the time of the event's stamp, or at `time`.
  void Schedule(const HXTimedEvent& e, bool writesValue = false, int32_t valueBits = 0);
  inline void ScheduleAt(Time time, const HXTimedEvent& e, bool writesValue = false,
                         int32_t valueBits = 0);
  // The first time this instance has not processed yet: an event for an earlier time is late.
  Time Position() const;
  void WriteValue(int32_t pin, int32_t bits);

  Host& m_host;
  HXModuleRecord* m_record = nullptr;
  std::string m_name;
  std::vector<PinDescription> m_descriptions;
  std::vector<PinSlot> m_pins;
  // The unwired sample inputs the host feeds, and of those the ones that need writing
  // every block: the others hold static values until m_quietUntil.
  std::vector<int32_t> m_fed;
  std::vector<int32_t> m_busy;
  bool m_fedStale = true;
  Time m_quietFrom = 0;
  Time m_quietUntil = 0;
  int32_t m_quietFrames = 0;
  PendingQueue m_pending;
  Time m_position = 0;
  bool m_inProcess = false;
  bool m_inEvent = false;
  uint32_t m_callClock = 0;  // sample clock of the running call's first sample
};

// A GUI object and the GUI-side pin values the host keeps for it.
class GuiInstance {
 public:
  GuiInstance(const Plugin& plugin);
  ~GuiInstance();
  bool Valid() const { return m_record != nullptr; }
  HXGUIRecord* Record() { return m_record; }

  int32_t Dispatch(int32_t opcode, int32_t a = 0, int32_t b = 0, void* c = nullptr, float d = 0.0f);
  void Start(bool flag) { Dispatch(GUI_DISPATCH_START, flag ? 1 : 0); }
  bool Poll() { return Dispatch(GUI_DISPATCH_POLL) != 0; }
  void PinUpdated(int32_t pin) { Dispatch(GUI_DISPATCH_PIN_UPDATED, pin); }
  void Close();

  // Host-side pin values, by description number.
  void SetFloat(int32_t pin, float v) { m_values[pin].f = v; }
  void SetInt(int32_t pin, int32_t v) { m_values[pin].i = v; }
  void SetText(int32_t pin, const std::string& t) { m_values[pin].text = t; }
  void SetWideText(int32_t pin, const std::u16string& t) { m_values[pin].wide = t; }
  float GetFloat(int32_t pin) { return m_values[pin].f; }
  int32_t GetInt(int32_t pin) { return m_values[pin].i; }
  const std::string& GetText(int32_t pin) { return m_values[pin].text; }

  std::vector<Request> log;

 private:
  struct Value {
    int32_t i = 0;
    float f = 0.0f;
    std::string text;
    std::u16string wide;
  };
  static int32_t Callback(void* record, int32_t opcode, int32_t index, int32_t value, void* ptr,
                          float opt);
  int32_t Answer(int32_t opcode, int32_t a, int32_t b, void* ptr, float opt);

  HXGUIRecord* m_record = nullptr;
  std::vector<PinDescription> m_descriptions;
  std::map<int32_t, Value> m_values;
};

class Host {
 public:
  explicit Host(float sampleRate = 44100.0f, int32_t blockSize = 64);
  ~Host();

  float SampleRate() const { return m_sampleRate; }
  int32_t BlockSize() const { return m_blockSize; }
  uint32_t Clock() const { return m_clock; }
  // Starts the sample clock at `clock` instead of 0, before anything is added: a host
  // that has been running for hours, whose clock wraps past 2^32 soon.
  void StartClock(uint32_t clock);
  // The time at which the sample clock reads `clock`.
  Time TimeOf(uint32_t clock) const { return clock - m_startClock; }
  // The same for a clock a module sent, which lies within 2^31 samples of the current
  // block's: one before the start counts as the start.
  Time TimeSent(uint32_t clock) const {
    const int32_t d = hx::ClockDifference(clock, m_clock);
    if (d >= 0) return m_time + static_cast<uint32_t>(d);
    const uint32_t back = 0u - static_cast<uint32_t>(d);
    return back > m_time ? 0 : m_time - back;
  }

  // Creates a DSP object (not yet opened). pinCount < 0 answers REQUEST_PIN_COUNT with the
  // number of described DSP pins; withCallback false hands the module a null callback.
  Instance& Add(const Plugin& plugin, int32_t pinCount = -1, bool withCallback = true);
  void OpenAll();

  // Wires: an output pin to an input pin. Sample pins share the buffer; value pins
  // carry the value with each status announcement; MIDI pins carry messages, which
  // reach only MIDI inputs. Modules run in the order they were added, so an event on
  // a wire into an earlier module for a clock whose block that module has run, and
  // every event on a wire into its own module, arrives one block late, at the same
  // place in the next block.
  void Connect(Instance& from, int32_t outPin, Instance& to, int32_t inPin);

  // Inputs driven by the host, from a clock on. Each schedules the pin's status event.
  void SetStatic(Instance& inst, int32_t pin, float value, uint32_t clock);
  void SetStreaming(Instance& inst, int32_t pin, std::function<float(uint32_t)> signal,
                    uint32_t clock);
  // A periodic stream, phase 0 at `clock`, amplitude in the pin's units (1.0 = 10 V).
  void SetWaveform(Instance& inst, int32_t pin, Waveform shape, double hz, double amplitude,
                   uint32_t clock);
  void SetValue(Instance& inst, int32_t pin, int32_t value, uint32_t clock);  // enum, int, bool
  void SetFloatValue(Instance& inst, int32_t pin, float value, uint32_t clock);
  void SendStatus(Instance& inst, int32_t pin, int32_t status, uint32_t clock);
  void SendMidi(Instance& inst, int32_t pin, int32_t message, uint32_t clock);
  void Queue(Instance& inst, const HXTimedEvent& e);
  // What a host does when a module is inserted: every unwired input takes its
  // described default (sample pins in volts) at `clock`, or at the host's clock.
  void ApplyDefaults(Instance& inst, uint32_t clock);
  void ApplyDefaults(Instance& inst) { ApplyDefaults(inst, m_clock); }

  // Processes whole blocks until the clock has advanced by at least `samples`.
  void Run(int64_t samples);
  void RunBlock();

  // A real host stops calling a module that asked to sleep until an event reaches it,
  // and then wakes it. Turned off, every block is processed and sleep is only logged.
  bool honourSleep = true;
  bool wakeOnEvent = true;

 private:
  friend class Instance;
  float m_sampleRate;
  int32_t m_blockSize;
  uint32_t m_startClock = 0;
  Time m_time = 0;       // time of the current block's first sample
  uint32_t m_clock = 0;  // clock of the current block's first sample
  uint64_t m_order = 0;
  struct Wire {
    Instance* from;
    int32_t outPin;
    Instance* to;
    int32_t inPin;
    int32_t midiInput;  // the input's MidiInputNumber; -1 when it is not a MIDI input
  };
  std::vector<Wire> m_wires;
  std::vector<std::unique_ptr<Instance>> m_instances;
  void Route(Instance& from, int32_t opcode, int32_t pin, int32_t value, uint32_t clock);
};

inline void Instance::ScheduleAt(Time time, const HXTimedEvent& e, bool writesValue,
                                 int32_t valueBits) {
  if (m_record == nullptr) return;  // closed: nothing would ever take it
  m_pending.Push(Pending{e, time, m_host.m_order++, writesValue, valueBits});
}

inline Time Instance::Position() const {
  return m_position > m_host.m_time ? m_position : m_host.m_time;
}

}  // namespace hxhost
