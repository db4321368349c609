// The automatic active switch through the stand-in host, and through a host
// whose sample clock starts just below the 2^32 wrap.
#include "auto_active_switch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using hxtest::Ann;
using hxtest::Anns;
using P = Module;
constexpr int32_t kBlock = 64;
constexpr float kRate = 44100.0f;
constexpr int32_t kChanged = STATUS_CHANGED;

// Delay in samples for a delay pin at `volts`: 1 V is 1 ms.
uint32_t DelayAt44k(double volts) {
  return static_cast<uint32_t>(std::trunc(volts * 44.1));
}
// Clock of the first block that starts strictly after `clock`.
uint32_t FirstBlockAfter(uint32_t clock) {
  return (clock / kBlock + 1) * kBlock;
}

std::vector<uint32_t> SleepsFrom(const hxhost::Instance& m, uint32_t clock) {
  std::vector<uint32_t> s;
  for (uint32_t c : hxtest::SleepClocks(m))
    if (hx::ClockNotBefore(c, clock)) s.push_back(c);
  if (s.empty()) s.push_back(UINT32_MAX);
  return s;
}

struct SwitchFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{kRate, kBlock};
  hxhost::Instance& m = host.Add(plugin);

  SwitchFixture() { m.Open(); }

  int16_t Out() { return *static_cast<int16_t*>(m.Pin(P::kActiveOut).variable); }
  Anns Announced(uint32_t from = 0) { return hxtest::Announcements(m, P::kActiveOut, from); }

  // Auto with the input static at 0.5 from the host's clock: on at once.
  void SwitchedOn(float delayVolts = 100.0f) {
    const uint32_t now = host.Clock();
    host.SetStatic(m, P::kDelay, delayVolts / 10.0f, now);
    host.SetValue(m, P::kModeOverride, P::kAuto, now);
    host.SetStatic(m, P::kSignalIn, 0.5f, now);
  }
  void RunUntil(uint32_t clock) { hxtest::RunTo(host, clock); }
};

TEST_F(SwitchFixture, OpenAnnouncesOffAndInputEventsBeforeTheModeOnlyStore) {
  EXPECT_EQ(Announced(), (Anns{{0, kChanged}}));
  EXPECT_EQ(Out(), 0);
  host.SetStatic(m, P::kSignalIn, 0.5f, 10);
  host.SetStreaming(
      m, P::kSignalIn, [](uint32_t) { return 0.1f; }, 20);
  host.Run(kBlock * 3);
  EXPECT_EQ(Announced(), (Anns{{0, kChanged}}));
  EXPECT_EQ(Out(), 0);
  // ProcessSleep: every call asks, and the host stops calling until an event.
  // Each event wakes it for one call.
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{0, 10, 20}));
}

TEST_F(SwitchFixture, AutoSwitchesOnForAnythingButAStaticZero) {
  struct Case {
    const char* what;
    bool streaming;
    float value;
    bool on;
  };
  const Case cases[] = {
      {"static non-zero", false, 0.25f, true},      {"static negative", false, -0.001f, true},
      {"streaming zeros", true, 0.0f, true},        {"static zero", false, 0.0f, false},
      {"static -0.0 is zero", false, -0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hxhost::Host h{kRate, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    h.SetValue(inst, P::kModeOverride, P::kAuto, 0);
    if (c.streaming)
      h.SetStreaming(
          inst, P::kSignalIn, [&](uint32_t) { return c.value; }, 9);
    else
      h.SetStatic(inst, P::kSignalIn, c.value, 9);
    h.Run(kBlock * 2);
    Anns expected{{0, kChanged}};
    if (c.on) expected.push_back({9, kChanged});
    EXPECT_EQ(hxtest::Announcements(inst, P::kActiveOut), expected);
    EXPECT_EQ(*static_cast<int16_t*>(inst.Pin(P::kActiveOut).variable), c.on ? 1 : 0);
  }
}

TEST_F(SwitchFixture, OffDelayEndsAtTheFirstCallPastTheOffTime) {
  struct Case {
    float delayVolts;
    uint32_t zeroAt;
  };
  const Case cases[] = {
      {100.0f, 100},  // default 100 ms: 4410 samples
      {100.0f, 70},   // off time 4480 lands on a block start, which is not past it
      {0.0f, 100},    // no delay: the first call after the event
      {1.0f, 20},     // 44 samples: off time 64, again a block start
      {10.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.delayVolts) + " V from " + std::to_string(c.zeroAt));
    hxhost::Host h{kRate, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    h.SetStatic(inst, P::kDelay, c.delayVolts / 10.0f, 0);
    h.SetValue(inst, P::kModeOverride, P::kAuto, 0);
    h.SetStreaming(
        inst, P::kSignalIn, [](uint32_t) { return 0.3f; }, 0);
    h.SetStatic(inst, P::kSignalIn, 0.0f, c.zeroAt);
    const uint32_t off = FirstBlockAfter(c.zeroAt + DelayAt44k(c.delayVolts));
    h.Run(off + kBlock * 3);
    EXPECT_EQ(hxtest::Announcements(inst, P::kActiveOut),
              (Anns{{0, kChanged}, {0, kChanged}, {off, kChanged}}));
    // Waiting, and in the call that switches off, it does not ask to sleep; from the
    // next call on it does.
    EXPECT_EQ(SleepsFrom(inst, c.zeroAt).front(), off + kBlock);
    EXPECT_EQ(*static_cast<int16_t*>(inst.Pin(P::kActiveOut).variable), 0);
  }
}

TEST_F(SwitchFixture, InputDuringTheDelayCancelsOrRestartsIt) {
  SwitchedOn();
  host.SetStatic(m, P::kSignalIn, 0.0f, 100);   // off time 4510
  host.SetStatic(m, P::kDelay, 0.0f, 1000);     // read only when a delay starts
  host.SetStatic(m, P::kSignalIn, 0.0f, 2000);  // restart: off time 2000 + 0 delay
  RunUntil(2048 + kBlock);
  EXPECT_EQ(Announced(64), (Anns{{2048, kChanged}}));

  hxhost::Host h{kRate, kBlock};
  auto& inst = h.Add(plugin);
  inst.Open();
  h.SetStatic(inst, P::kDelay, 10.0f, 0);
  h.SetValue(inst, P::kModeOverride, P::kAuto, 0);
  h.SetStatic(inst, P::kSignalIn, 0.5f, 0);
  h.SetStatic(inst, P::kSignalIn, 0.0f, 100);   // delay runs ...
  h.SetStatic(inst, P::kSignalIn, 0.2f, 3000);  // ... and is cancelled: stays on, silent
  h.Run(10000);
  EXPECT_EQ(hxtest::Announcements(inst, P::kActiveOut, 1), Anns{});
  EXPECT_EQ(*static_cast<int16_t*>(inst.Pin(P::kActiveOut).variable), 1);
  EXPECT_EQ(SleepsFrom(inst, 100).front(), 3000u);  // back to ProcessSleep
}

TEST_F(SwitchFixture, BadDelaysCountAsNone) {
  // A wire can carry any value: a negative delay early in a run once put the off
  // time near 2^32 and held the switch on for hours.
  const float delays[] = {-1.0f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
  for (float d : delays) {
    SCOPED_TRACE(d);
    hxhost::Host h{kRate, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    h.SetStatic(inst, P::kDelay, d, 0);
    h.SetValue(inst, P::kModeOverride, P::kAuto, 0);
    h.SetStatic(inst, P::kSignalIn, 0.5f, 0);
    h.SetStatic(inst, P::kSignalIn, 0.0f, 100);
    h.Run(kBlock * 4);
    EXPECT_EQ(hxtest::Announcements(inst, P::kActiveOut, 1), (Anns{{128, kChanged}}));
  }
}

TEST_F(SwitchFixture, FixedValuesForceTheOutputAndCancelAPendingDelay) {
  SwitchedOn();
  host.SetStatic(m, P::kSignalIn, 0.0f, 100);       // off pending at 4510
  host.SetValue(m, P::kModeOverride, P::kOn, 200);  // same value: nothing announced
  RunUntil(5950);
  EXPECT_EQ(Announced(1), Anns{});  // the old delay does not turn ON off
  EXPECT_EQ(Out(), 1);
  // At clocks still ahead (the host stands at 5952).
  host.SetValue(m, P::kModeOverride, P::kOff, 6000);
  host.SetValue(m, P::kModeOverride, P::kOff, 6010);
  host.SetValue(m, P::kModeOverride, 3, 6020);  // outside the list: copied like OFF and ON
  host.SetStatic(m, P::kSignalIn, 0.7f, 6030);  // fixed: input events only store
  RunUntil(6400);
  EXPECT_EQ(Announced(1), (Anns{{6000, kChanged}, {6020, kChanged}}));
  EXPECT_EQ(Out(), 3);
}

TEST_F(SwitchFixture, BackToAutoEvaluatesTheStoredInput) {
  host.SetStatic(m, P::kDelay, 10.0f, 0);
  host.SetStatic(m, P::kSignalIn, 0.0f, 0);
  host.SetValue(m, P::kModeOverride, P::kAuto, 10);  // from OFF, output 0: nothing
  host.SetValue(m, P::kModeOverride, P::kOn, 20);
  host.SetValue(m, P::kModeOverride, P::kAuto, 30);  // from ON: the off delay starts at 30
  host.Run(6000);
  const uint32_t off = FirstBlockAfter(30 + DelayAt44k(100.0));
  EXPECT_EQ(Announced(1), (Anns{{20, kChanged}, {off, kChanged}}));
  EXPECT_EQ(Out(), 0);
}

TEST(OffDelayClock, DelaySamplesAreClampedAndTruncated) {
  struct Case {
    float samples;
    uint32_t expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {4410.0f, 4410},
      {44.1f, 44},
      {0.999f, 0},
      {0.0f, 0},
      {-0.0f, 0},
      {-5.0f, 0},
      {-inf, 0},
      {inf, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {2147483520.0f, 2147483520u},  // the largest float below 2^31
      {2147483648.0f, 0x7FFFFFFFu},
      {1e20f, 0x7FFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    EXPECT_EQ(autoswitch::DelaySamples(c.samples), c.expected);
  }
}

TEST(OffDelayClock, PastTheOffTimeAcrossTheWrap) {
  struct Case {
    uint64_t start;  // clock when the delay starts, before reduction to 32 bits
    uint32_t delay;
    uint64_t now;
  };
  const uint64_t wrap = 1ull << 32;
  const Case cases[] = {
      {100, 4410, 4510},
      {100, 4410, 4511},
      {100, 0, 100},
      {100, 0, 101},
      {wrap - 10, 4410, wrap - 9},  // just after the start, over the wrap
      {wrap - 10, 4410, wrap + 4399},
      {wrap - 10, 4410, wrap + 4401},
      {wrap - 1, 0x7FFFFFFF, wrap + 0x7FFFFFFE},
      {wrap - 1, 0x7FFFFFFF, wrap + 0x7FFFFFFF},
      {5, 0x7FFFFFFF, 5 + 0x80000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.delay) + " at " +
                 std::to_string(c.now));
    const uint32_t off = autoswitch::OffTime(static_cast<uint32_t>(c.start), c.delay);
    EXPECT_EQ(autoswitch::PastOffTime(static_cast<uint32_t>(c.now), off),
              c.now > c.start + c.delay);
  }
}

// Just enough of a host to run the switch with a sample clock that starts
// anywhere: events at the start of a call, buffers one block long.
class ClockHost {
 public:
  explicit ClockHost(uint32_t startClock) : clock(startClock) {
    record = static_cast<HXModuleRecord*>(makeModule(
        0, 1, &ClockHost::Callback, static_cast<int32_t>(reinterpret_cast<uintptr_t>(this))));
    for (int32_t p = 0; p < P::kPinCount; ++p) {
      HXPinProperties props{};
      record->dispatch_entry(record, DISPATCH_DESCRIBE_PIN, p, 0, &props, 0.0f);
      variables[p] = props.variable;
      if (props.datatype == DT_FSAMPLE) {
        buffers[p].assign(kBlock, 0.0f);
        *static_cast<float**>(variables[p]) = buffers[p].data();
      }
    }
    record->dispatch_entry(record, DISPATCH_SAMPLE_RATE, 0, 0, nullptr, kRate);
    record->dispatch_entry(record, DISPATCH_BLOCK_SIZE, 0, kBlock, nullptr, 0.0f);
    record->dispatch_entry(record, DISPATCH_OPEN, 0, 0, nullptr, 0.0f);
  }
  ~ClockHost() { record->dispatch_entry(record, DISPATCH_CLOSE, 0, 0, nullptr, 0.0f); }

  void Static(int32_t pin, float value) {
    for (float& s : buffers[pin]) s = value;
    Event(pin, STATUS_CHANGED);
  }
  void Enum(int32_t pin, int16_t value) {
    *static_cast<int16_t*>(variables[pin]) = value;
    Event(pin, STATUS_CHANGED);
  }
  void Block() {
    record->process_entry(record->object, 0, kBlock);
    clock += kBlock;
  }

  uint32_t clock;
  std::vector<std::pair<uint32_t, int16_t>> announced;  // clock, output value

 private:
  void Event(int32_t pin, int32_t status) {
    HXTimedEvent e{clock, EVENT_PIN_STATUS, status, 0, pin, 0};
    record->event_entry(record->object, &e);
  }
  static int32_t Callback(void* r, int32_t opcode, int32_t index, int32_t, void* ptr, float) {
    auto* self = reinterpret_cast<ClockHost*>(
        static_cast<uintptr_t>(static_cast<HXModuleRecord*>(r)->host_handle));
    switch (opcode) {
      case REQUEST_PIN_COUNT:
        return P::kPinCount;
      case REQUEST_SAMPLE_CLOCK:
      case REQUEST_BUFFER_CLOCK:
        return static_cast<int32_t>(self->clock);
      case REQUEST_PIN_STATUS:
        self->announced.push_back({static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr)),
                                   *static_cast<int16_t*>(self->variables[index])});
        return 0;
      default:
        return 0;
    }
  }

  HXModuleRecord* record;
  void* variables[P::kPinCount] = {};
  std::vector<float> buffers[P::kPinCount];
};

TEST(SwitchAtTheClockWrap, DelayCrossingTheWrapNeitherFiresAtOnceNorHangs) {
  const uint64_t start = (1ull << 32) - 10 * kBlock;
  ClockHost h(static_cast<uint32_t>(start));
  h.Static(P::kDelay, 10.0f);  // 100 ms
  h.Enum(P::kModeOverride, P::kAuto);
  h.Static(P::kSignalIn, 0.5f);
  h.Block();
  const uint64_t zeroAt = start + kBlock;
  h.Static(P::kSignalIn, 0.0f);
  // First call starting past zeroAt + 4410, counted in 64 bits, then seen on the 32-bit clock.
  const uint64_t offAt = zeroAt + (DelayAt44k(100.0) / kBlock + 1) * kBlock;
  for (uint64_t t = zeroAt; t <= offAt + kBlock; t += kBlock) h.Block();
  using Row = std::pair<uint32_t, int16_t>;
  EXPECT_EQ(h.announced, (std::vector<Row>{{static_cast<uint32_t>(start), 0},
                                           {static_cast<uint32_t>(start), 1},
                                           {static_cast<uint32_t>(offAt), 0}}));
}

// The stand-in host started ten blocks before the wrap, driven by the shared helpers: the
// defaults arrive at the start clock, the run goes on past the wrap, and a stamp of
// 0xFFFFFFFF is one announcement like any other.
TEST(SwitchAtTheClockWrap, ThroughTheStandInHostStartedBeforeTheWrap) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  const uint32_t start = 0u - 10 * kBlock;
  const uint32_t last = 0xFFFFFFFFu;
  hxhost::Host host{kRate, kBlock};
  host.StartClock(start);
  auto& m = host.Add(plugin);
  m.Open();
  host.ApplyDefaults(m);  // Auto, 100 ms, input 0
  host.SetStatic(m, P::kSignalIn, 0.4f, last);
  host.SetStatic(m, P::kSignalIn, 0.0f, 99);
  const uint32_t off = FirstBlockAfter(99 + DelayAt44k(100.0));
  hxtest::RunTo(host, off + kBlock);
  EXPECT_EQ(hxtest::Announcements(m, P::kActiveOut),
            (Anns{{start, kChanged}, {last, kChanged}, {off, kChanged}}));
  EXPECT_EQ(hxtest::Announcements(m, P::kActiveOut, last),
            (Anns{{last, kChanged}, {off, kChanged}}));
  EXPECT_EQ(hxtest::Announcements(m, P::kActiveOut, start + 1, off), (Anns{{last, kChanged}}));
  EXPECT_EQ(*static_cast<int16_t*>(m.Pin(P::kActiveOut).variable), 0);
}

TEST(AutoActiveSwitchLibrary, BuiltLibraryDescribesItselfAndSwitches) {
  const hxtest::Identity id{
      "RZ_Auto_Active_Switch", "Auto_Active_Switch_Control_RZ2005",
      "Auto Active Switch Control for RZ_Modules\nVer:2.90\n\nAuto Control:-\n"
      " When input signal is Zero and not streaming, any linked Active switches will be set to "
      "OFF\n after the Delay time has elapsed\n\nFeatures:-\n"
      "Signal In: This signal dictates when the Active switches turn On/Off in AUTO mode\n"
      "Mode/Override: Set to AUTO to monitor the input\n"
      "   Select OFF/ON to override the input and control any linked modules directly\n"
      "Delay OFF Switch: Time in (ms approx) until any linked modules are turned Off after the "
      "input stops\n"
      "   This allows linked modules time to stabalise (or not) before being turned off\n"
      "to (RZ) Active: link to any RZ_Modules to control the Active switch\n"
      "   *Note: other modules may use different settings\nUses virtually no CPU !",
      2240};
  const std::vector<hxtest::PinRow> pins = {
      {"Signal In", DT_FSAMPLE, DR_IN},
      {"Mode/Override", DT_ENUM, DR_IN, "-1", "Auto=-1,OFF=0,ON"},
      {"Delay OFF Switch (ms)", DT_FSAMPLE, DR_IN, "100", "1000,0,1000,0"},
      {"to (RZ) Active>", DT_ENUM, DR_OUT, "0"}};
  auto lib = hxtest::ExpectLibrary("auto_active_switch", id, pins);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxtest::ExpectDescriptionsOverHostRecord(*lib, pins, true);
  hxhost::Host h{kRate, kBlock};
  auto& inst = h.Add(*lib);
  inst.Open();
  h.ApplyDefaults(inst);  // Auto, 100 ms, input 0
  h.SetStatic(inst, P::kSignalIn, 0.4f, 30);
  h.SetStatic(inst, P::kSignalIn, 0.0f, 200);
  h.Run(6000);
  EXPECT_EQ(hxtest::Announcements(inst, P::kActiveOut, 1),
            (Anns{{30, kChanged}, {FirstBlockAfter(200 + 4410), kChanged}}));
  hxhost::GuiInstance gui(*lib);
  EXPECT_TRUE(gui.Valid());
}

}  // namespace
