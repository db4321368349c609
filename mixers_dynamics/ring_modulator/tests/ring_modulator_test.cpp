// The ring modulator driven through the stand-in host.
#include "ring_modulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using hxtest::Ann;
using hxtest::Anns;

// Matches the host block size and the length of the input tables, so in any block whose start is a
// multiple of 16, sample i is SignalA(start + i), which is table entry i.
constexpr int32_t kBlock = 16;
// Volume Mode values in list order; the module treats any nonzero mode as analogue, which the law
// test checks with mode 7.
constexpr int16_t kLinear = 0, kAnalogue = 1;

// Each type's output before the volume, written out from the type table with c = 0.5.
struct TypeCase {
  int16_t type;
  const char* label;
  std::function<double(double, double)> formula;
};
// Listed in type order, which the library test relies on to match each label of the Type list.
const std::vector<TypeCase>& TypeCases() {
  static const std::vector<TypeCase> cases = {
      {1, "A", [](double a, double b) { return a * b; }},
      {2, "B1", [](double a, double b) { return a * std::fabs(b); }},
      {3, "B2", [](double a, double b) { return b * std::fabs(a); }},
      {4, "C1", [](double a, double b) { return a * (b + 0.5); }},
      {5, "C2", [](double a, double b) { return b * (a + 0.5); }},
      {6, "D1", [](double a, double b) { return a * (b + std::fabs(b)); }},
      {7, "D2", [](double a, double b) { return b * (a + std::fabs(a)); }},
      {8, "E1", [](double a, double b) { return a * (b + std::fabs(b) + 0.5); }},
      {9, "E2", [](double a, double b) { return b * (a + std::fabs(a) + 0.5); }},
      {10, "F1", [](double a, double b) { return a * (b + 0.5 + std::fabs(a)); }},
      {11, "F2", [](double a, double b) { return b * (a + 0.5 + std::fabs(b)); }},
      {12, "G1", [](double a, double b) { return 2 * a * a * b; }},
      {13, "G2", [](double a, double b) { return 2 * b * b * a; }},
      {14, "H1", [](double a, double b) { return 2 * a * std::fabs(a) * b; }},
      {15, "H2", [](double a, double b) { return 2 * b * std::fabs(b) * a; }},
      {16, "I1", [](double a, double b) { return 2 * a * std::fabs(a) * (b + 0.5); }},
      {17, "I2", [](double a, double b) { return 2 * b * std::fabs(b) * (a + 0.5); }},
      {18, "J", [](double a, double b) { return (a + 0.5) * (b + 0.5) - 0.5; }},
      {19, "K", [](double a, double b) { return (a + b) * (a + 0.5) * (b + 0.5); }},
      {20, "L", [](double a, double b) { return 0.5 * (a - b) + a * b; }},
      {21, "2A", [](double a, double b) { return 2 * a * b; }},
      {22, "Sum", [](double a, double b) { return a + b; }},
      {23, "Diff", [](double a, double b) { return a - b; }},
      {24, "Pass A", [](double a, double) { return a; }},
      {25, "Pass B", [](double, double b) { return b; }},
  };
  return cases;
}

// Inputs that visit both signs, zero, magnitudes above 1 and unequal pairs.
float SignalA(uint32_t c) {
  static const float v[kBlock] = {0.3f,  -0.7f, 0.0f, 1.5f,   -0.25f, 0.9f,  -1.2f, 0.05f,
                                  -0.5f, 0.75f, 0.2f, -0.05f, 2.0f,   -2.0f, 0.6f,  -0.35f};
  return v[c % kBlock];
}
float SignalB(uint32_t c) {
  static const float v[kBlock] = {-0.4f, 0.8f, -0.3f, 0.5f,  0.0f,  -0.9f, -0.6f, 1.1f,
                                  0.45f, 0.1f, -1.5f, -0.2f, 0.33f, 0.7f,  -0.8f, 0.25f};
  return v[c % kBlock];
}

// A shared module on one host; tests that need an untouched module build their own host.
struct RingFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{44100.0f, kBlock};
  hxhost::Instance& m = host.Add(plugin);

  RingFixture() {
    // With sleep not honoured, the host keeps calling process after a sleep request, so later
    // blocks still run and each request is counted.
    host.honourSleep = false;
    m.Open();
  }
  float* Out() { return m.Buffer(Module::kOut); }
  void StreamInputs(uint32_t clock = 0) {
    host.SetStreaming(m, Module::kSignalA, SignalA, clock);
    host.SetStreaming(m, Module::kSignalB, SignalB, clock);
  }
  // Type first, then Active at the same clock; each event reselects, and the second leaves entry 1
  // for the general rule to refine.
  void TurnOn(int16_t type, uint32_t clock = 0) {
    host.SetValue(m, Module::kType, type, clock);
    host.SetValue(m, Module::kActive, 1, clock);
  }
};

TEST_F(RingFixture, EveryTypeAtUnityVolume) {
  StreamInputs();
  // A static volume of 1.0 selects RingProcessUnity, so the pass types here take the copy path.
  host.SetStatic(m, Module::kVolume, 1.0f, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  for (const TypeCase& t : TypeCases()) {
    SCOPED_TRACE(t.label);
    // The type event at the current clock covers the whole next block, and start is that block's
    // first clock.
    host.SetValue(m, Module::kType, t.type, host.Clock());
    host.RunBlock();
    const uint32_t start = host.Clock() - kBlock;
    for (int32_t i = 0; i < kBlock; ++i) {
      const double a = SignalA(start + i), b = SignalB(start + i);
      // Float equality within a few ulps, because the expected value is computed in double and
      // rounded once, like the module's loop.
      EXPECT_FLOAT_EQ(Out()[i], static_cast<float>(t.formula(a, b))) << "sample " << i;
    }
  }
}

TEST_F(RingFixture, EveryTypeUnderEachVolumeLaw) {
  struct Law {
    const char* what;
    bool streaming;
    float volume;
    int16_t mode;
    std::function<double(double v)> gain;
  };
  // Steps by 0.25 from -1.5 across the block, so one block sees negative volumes, an exact 0.0 at
  // sample 6, and values up to 2.25.
  auto volumeAt = [](uint32_t c) { return -1.5f + 0.25f * static_cast<float>(c % kBlock); };
  // For the static laws the gain ignores its argument; the analogue rows show the square, with
  // -1.0 giving +1.0 and 2.0 giving 4.0.
  const Law laws[] = {
      {"static 2.0 linear", false, 2.0f, kLinear, [](double) { return 2.0; }},
      {"static 2.0 analogue", false, 2.0f, kAnalogue, [](double) { return 4.0; }},
      {"static -1.0 linear", false, -1.0f, kLinear, [](double) { return -1.0; }},
      {"static -1.0 analogue", false, -1.0f, kAnalogue, [](double) { return 1.0; }},
      {"static 0.3, mode 7 counts as analogue", false, 0.3f, 7,
       [](double) { return static_cast<double>(0.3f) * 0.3f; }},
      {"streaming linear", true, 0, kLinear, [](double v) { return v; }},
      {"streaming analogue", true, 0, kAnalogue, [](double v) { return v * v; }},
  };
  StreamInputs();
  host.SetValue(m, Module::kActive, 1, 0);
  for (const Law& law : laws) {
    SCOPED_TRACE(law.what);
    const uint32_t at = host.Clock();
    // Volume Mode and volume change at the same clock, before the next type event, so every type
    // in the inner loop runs under this law.
    host.SetValue(m, Module::kVolumeMode, law.mode, at);
    if (law.streaming)
      host.SetStreaming(m, Module::kVolume, volumeAt, at);
    else
      host.SetStatic(m, Module::kVolume, law.volume, at);
    for (const TypeCase& t : TypeCases()) {
      SCOPED_TRACE(t.label);
      host.SetValue(m, Module::kType, t.type, host.Clock());
      host.RunBlock();
      const uint32_t start = host.Clock() - kBlock;
      for (int32_t i = 0; i < kBlock; ++i) {
        const double a = SignalA(start + i), b = SignalB(start + i);
        const double expected = t.formula(a, b) * law.gain(volumeAt(start + i));
        // The tolerance is 1e-6 absolute below magnitude 1 and 1e-6 relative above it.
        EXPECT_NEAR(Out()[i], expected, 1e-6 * std::max(1.0, std::fabs(expected))) << i;
      }
    }
  }
}

// A streaming Analogue volume squares V in double: V·V rounded to float first would move
// the stored sample by an ulp for these inputs.
TEST_F(RingFixture, StreamingSquaredVolumeIsExactBeforeTheOneStore) {
  struct Case {
    int16_t type;
    float a, b, v;
  };
  const Case cases[] = {
      {1, 0.302340001f, -0.699613988f, 0.501461983f},
      {1, 0.305849999f, -0.699034989f, 0.503655016f},
      {1, 0.308190018f, -0.698648989f, 0.505116999f},
      {24, 0.30351001f, 0.5f, 0.502192974f},
      {24, 0.314040005f, 0.5f, 0.508772016f},
  };
  // Static A and B that are not both zero, under a streaming volume in Analogue mode, reach
  // RingProcessSquaredVolume.
  host.SetValue(m, Module::kVolumeMode, kAnalogue, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.a) + ", " + std::to_string(c.v));
    const uint32_t at = host.Clock();
    host.SetStatic(m, Module::kSignalA, c.a, at);
    host.SetStatic(m, Module::kSignalB, c.b, at);
    host.SetStreaming(
        m, Module::kVolume, [v = c.v](uint32_t) { return v; }, at);
    host.SetValue(m, Module::kType, c.type, at);
    host.RunBlock();
    // The expected value is built as the module builds it: the formula in double times the volume
    // squared in double, rounded once, so an exact match is required.
    const double formula = c.type == 1 ? static_cast<double>(c.a) * c.b : c.a;
    const float expected = static_cast<float>(formula * (static_cast<double>(c.v) * c.v));
    for (int32_t i = 0; i < kBlock; ++i) EXPECT_EQ(Out()[i], expected) << i;
  }
}

TEST_F(RingFixture, UnityPassTypesCopyBitForBit) {
  // A signalling NaN survives only a plain copy. The buffers are written here, since a
  // float returned through the x87 stack would already be quieted.
  const uint32_t bits[] = {0x7fa00001u, 0x00000003u, 0x80000000u, 0x3f800001u};
  // A unity static volume selects RingProcessUnity, whose UnityScale sends the pass types to the
  // plain copy.
  host.SetStatic(m, Module::kVolume, 1.0f, 0);
  for (int16_t type : {int16_t{24}, int16_t{25}}) {
    SCOPED_TRACE(type);
    // Pass A copies Signal:A and Pass B copies Signal:B; the other input gets 0.5 and plays no
    // part in the output.
    const int32_t pin = type == 24 ? Module::kSignalA : Module::kSignalB;
    const int32_t other = type == 24 ? Module::kSignalB : Module::kSignalA;
    for (int32_t i = 0; i < kBlock; ++i) {
      std::memcpy(&m.Buffer(pin)[i], &bits[i % 4], 4);
      m.Buffer(other)[i] = 0.5f;
    }
    // Only the streaming status is sent, so the buffer keeps the bytes written above instead of
    // generated samples.
    host.SendStatus(m, pin, STATUS_STREAMING, host.Clock());
    TurnOn(type, host.Clock());
    host.RunBlock();
    for (int32_t i = 0; i < kBlock; ++i) {
      uint32_t got;
      std::memcpy(&got, &Out()[i], 4);
      // Compared as raw bits, since a float comparison would fail on a NaN and treat both signs of
      // zero alike.
      EXPECT_EQ(got, bits[i % 4]) << i;
    }
  }
}

TEST_F(RingFixture, TypeJAtZeroInputs) {
  struct Case {
    const char* what;
    bool volumeStreams;
    bool aStreams;  // A streams zeros; otherwise static 0.0
    float expected;
    int32_t status;
  };
  // Type J at (0, 0) gives 0.25 - 0.5 = -0.25, and a volume of 0.5 turns that into -0.125; only a
  // streaming volume over two static zeros takes the silent entry 3 instead.
  const Case cases[] = {
      {"static volume runs the formula", false, false, -0.25f * 0.5f, STATUS_CHANGED},
      {"streaming volume over static zeros is silent", true, false, 0.0f, STATUS_CHANGED},
      {"streaming volume, A streaming zeros", true, true, -0.25f * 0.5f, STATUS_STREAMING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh host for each case, so no earlier event or selection carries over.
    hxhost::Host h{44100.0f, kBlock};
    h.honourSleep = false;
    auto& inst = h.Add(plugin);
    inst.Open();
    if (c.aStreams)
      h.SetStreaming(
          inst, Module::kSignalA, [](uint32_t) { return 0.0f; }, 0);
    else
      h.SetStatic(inst, Module::kSignalA, 0.0f, 0);
    h.SetStatic(inst, Module::kSignalB, 0.0f, 0);
    if (c.volumeStreams)
      h.SetStreaming(
          inst, Module::kVolume, [](uint32_t) { return 0.5f; }, 0);
    else
      h.SetStatic(inst, Module::kVolume, 0.5f, 0);
    h.SetValue(inst, Module::kType, 18, 0);
    h.SetValue(inst, Module::kActive, 1, 0);
    h.RunBlock();
    EXPECT_FLOAT_EQ(inst.Buffer(Module::kOut)[kBlock - 1], c.expected);
    EXPECT_EQ(hxtest::Announcements(inst, Module::kOut).back().status, c.status);
  }
}

// The selection and status for every kind of input, each row on a fresh module whose
// last event (at clock 5) decides.
TEST_F(RingFixture, SelectionAndStatusTable) {
  enum Input { kStaticZero, kStaticOne, kStaticOther, kStreams };
  using P = void (Module::*)(int32_t, int32_t);
  struct Row {
    const char* what;
    int16_t active, type;
    Input volume, a, b;
    int16_t mode;
    P expected;
    int32_t status;
  };
  // The rows cover each branch of the general rule; the last two show that Active 3 counts as on
  // and that type 40 counts as a type, with the zero loop then producing its samples.
  const Row rows[] = {
      {"volume 0.0", 1, 1, kStaticZero, kStreams, kStreams, kLinear, &Module::ProcessSilence,
       STATUS_CHANGED},
      {"volume 1.0, A streams", 1, 1, kStaticOne, kStreams, kStaticOther, kLinear,
       &Module::RingProcessUnity, STATUS_STREAMING},
      {"volume 1.0, both static", 1, 1, kStaticOne, kStaticOther, kStaticZero, kAnalogue,
       &Module::RingProcessUnity, STATUS_CHANGED},
      {"volume other, B streams", 1, 1, kStaticOther, kStaticZero, kStreams, kLinear,
       &Module::RingProcessStaticVolume, STATUS_STREAMING},
      {"volume other, both static", 1, 1, kStaticOther, kStaticOther, kStaticOther, kLinear,
       &Module::RingProcessStaticVolume, STATUS_CHANGED},
      {"volume streams over two static zeros", 1, 1, kStreams, kStaticZero, kStaticZero, kLinear,
       &Module::ProcessSilence, STATUS_CHANGED},
      {"volume streams, linear", 1, 1, kStreams, kStaticZero, kStaticOther, kLinear,
       &Module::RingProcessLinearVolume, STATUS_STREAMING},
      {"volume streams, analogue", 1, 1, kStreams, kStreams, kStaticZero, kAnalogue,
       &Module::RingProcessSquaredVolume, STATUS_STREAMING},
      {"OFF", 0, 1, kStreams, kStreams, kStreams, kLinear, &Module::ProcessSilence, STATUS_CHANGED},
      {"type Off", 1, 0, kStreams, kStreams, kStreams, kLinear, &Module::ProcessSilence,
       STATUS_CHANGED},
      {"Active 3 counts as ON", 3, 1, kStaticOne, kStreams, kStreams, kLinear,
       &Module::RingProcessUnity, STATUS_STREAMING},
      {"type outside the list counts as a type", 1, 40, kStaticOther, kStreams, kStreams, 2,
       &Module::RingProcessStaticVolume, STATUS_STREAMING},
  };
  // The streaming generator repeats 0.0, 0.1, 0.2, so a streaming input may carry zeros without
  // counting as a static zero.
  auto feed = [](hxhost::Host& h, hxhost::Instance& inst, int32_t pin, Input in) {
    switch (in) {
      case kStaticZero:
        h.SetStatic(inst, pin, 0.0f, 0);
        break;
      case kStaticOne:
        h.SetStatic(inst, pin, 1.0f, 0);
        break;
      case kStaticOther:
        h.SetStatic(inst, pin, 0.4f, 0);
        break;
      case kStreams:
        h.SetStreaming(
            inst, pin, [](uint32_t c) { return 0.1f * static_cast<float>(c % 3); }, 0);
        break;
    }
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hxhost::Host h{44100.0f, kBlock};
    h.honourSleep = false;
    auto& inst = h.Add(plugin);
    inst.Open();
    feed(h, inst, Module::kVolume, r.volume);
    feed(h, inst, Module::kSignalA, r.a);
    feed(h, inst, Module::kSignalB, r.b);
    h.SetValue(inst, Module::kVolumeMode, r.mode, 0);
    h.SetValue(inst, Module::kType, r.type, 0);
    // Active comes last, at clock 5, so the selection and the single announcement in [5, 6)
    // reflect the full state.
    h.SetValue(inst, Module::kActive, r.active, 5);
    h.RunBlock();
    // Reaches the Module behind the instance so its selected process function can be compared with
    // the row.
    auto* module = static_cast<Module*>(static_cast<HXModule_base*>(inst.Record()->object));
    EXPECT_TRUE(module->CurrentProcessFunction() == static_cast<HXProcessFunction>(r.expected));
    const Anns anns = hxtest::Announcements(inst, Module::kOut, 5, 6);
    ASSERT_EQ(anns.size(), 1u);
    EXPECT_EQ(anns[0].status, r.status);
    // A constant output sleeps one block size after the event; a streaming one never does.
    h.RunBlock();
    // With the countdown reloaded to 16 at clock 5, the call [5, 16) leaves 5 and the call [16,
    // 32) runs it out, which gives exactly one request for a constant output.
    EXPECT_EQ(inst.sleepRequests, r.status == STATUS_CHANGED ? 1u : 0u);
  }
}

TEST_F(RingFixture, EveryStatusEventAnnouncesAndReloadsTheCountdown) {
  host.SetStatic(m, Module::kSignalA, 0.5f, 0);
  host.SetStatic(m, Module::kSignalB, -0.5f, 0);
  host.SetStatic(m, Module::kVolume, 1.0f, 0);
  TurnOn(1, 0);
  host.RunBlock();
  // 0.5 × -0.5 at unity volume.
  EXPECT_FLOAT_EQ(Out()[kBlock - 1], -0.25f);
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{0}));  // the call of 16 samples
  // A Volume Mode event (no new selection) still announces and reloads at clock 20.
  host.SetValue(m, Module::kVolumeMode, kAnalogue, 20);
  host.SendStatus(m, Module::kOut, STATUS_CHANGED, 40);  // even an event of the output pin
  host.Run(3 * kBlock);
  // From clock 1 on, only the Volume Mode event and the Out event announce, each with a constant
  // status.
  EXPECT_EQ(hxtest::Announcements(m, Module::kOut, 1),
            (Anns{{20, STATUS_CHANGED}, {40, STATUS_CHANGED}}));
  // Calls: [16,20) asks again (run out), [20,32) leaves 4, [32,40) asks, [40,48) leaves 8,
  // [48,64) asks.
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{0, 16, 32, 48}));
}

TEST_F(RingFixture, ActiveOffGivesZerosAndSleepsEveryCallAfterOneBlockSize) {
  StreamInputs();
  host.SetStatic(m, Module::kVolume, 1.0f, 0);
  TurnOn(1, 0);
  // Active off at clock 8 selects silence for the rest of the block.
  host.SetValue(m, Module::kActive, 0, 8);
  host.RunBlock();
  EXPECT_NE(Out()[7], 0.0f);
  for (int32_t i = 8; i < kBlock; ++i) EXPECT_EQ(Out()[i], 0.0f) << i;
  EXPECT_EQ(hxtest::Announcements(m, Module::kOut, 8), (Anns{{8, STATUS_CHANGED}}));
  // The call [8, 16) only brings the reloaded countdown of 16 down to 8.
  EXPECT_EQ(m.sleepRequests, 0u);
  host.RunBlock();  // 8 + 16 samples after the event
  host.RunBlock();
  // The countdown runs out in the call that starts at 16, and silence asks again at the call after
  // that.
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{16, 32}));
}

TEST_F(RingFixture, VolumeModeChangeTakesEffectAtTheEvent) {
  StreamInputs();
  host.SetValue(m, Module::kActive, 1, 0);
  // Sum keeps the expected value simple: (A + B) times the gain.
  host.SetValue(m, Module::kType, 22, 0);  // Sum
  struct Case {
    const char* what;
    bool streaming;
  };
  for (const Case& c : {Case{"streaming volume", true}, Case{"static volume", false}}) {
    SCOPED_TRACE(c.what);
    const uint32_t start = host.Clock();
    if (c.streaming)
      host.SetStreaming(
          m, Module::kVolume, [](uint32_t) { return -2.0f; }, start);
    else
      host.SetStatic(m, Module::kVolume, -2.0f, start);
    host.SetValue(m, Module::kVolumeMode, kLinear, start);
    // Linear at the block's start and Analogue five samples in, so -2.0 becomes a gain of 4.0 from
    // sample 5, through a new selection when the volume streams and through the per-call law when
    // it is static.
    host.SetValue(m, Module::kVolumeMode, kAnalogue, start + 5);
    host.RunBlock();
    for (int32_t i = 0; i < kBlock; ++i) {
      const double sum = static_cast<double>(SignalA(start + i)) + SignalB(start + i);
      EXPECT_FLOAT_EQ(Out()[i], static_cast<float>(sum * (i < 5 ? -2.0 : 4.0))) << i;
    }
  }
}

TEST_F(RingFixture, NothingIsWrittenBeforeTheFirstTypeOrActiveEvent) {
  // A marker that survives only if no process function runs.
  Out()[0] = 123.0f;
  StreamInputs();
  host.SetStatic(m, Module::kVolume, 1.0f, 0);
  host.RunBlock();
  EXPECT_EQ(Out()[0], 123.0f);
  // Input events alone reach the general rule, but with Active still 0 it leaves the selection
  // untouched.
  EXPECT_EQ(hxtest::Count(m, REQUEST_PROCESS_CHANGED), 0u);
}

// A type outside 1 to 25 has no formula: its computing function writes zeros instead of
// leaving the host's buffer as it was, while selection and status follow the rules.
TEST_F(RingFixture, TypeOutsideTheListWritesZeros) {
  // 26 is TYPE_COUNT itself, and -1 and -32768 fall below TYPE_OFF.
  const int16_t types[] = {26, 300, -1, -32768};
  StreamInputs();
  host.SetValue(m, Module::kActive, 1, 0);
  for (int16_t type : types) {
    SCOPED_TRACE(type);
    // Both a unity static volume and a streaming volume, so the zero loop is reached through two
    // different process functions.
    for (bool streamingVolume : {false, true}) {
      const uint32_t at = host.Clock();
      if (streamingVolume)
        host.SetStreaming(
            m, Module::kVolume, [](uint32_t) { return 0.5f; }, at);
      else
        host.SetStatic(m, Module::kVolume, 1.0f, at);
      host.SetValue(m, Module::kType, type, at);
      // Prefilled so that zeros can only come from the zero loop writing them.
      std::fill(Out(), Out() + kBlock, 123.0f);
      host.RunBlock();
      for (int32_t i = 0; i < kBlock; ++i) EXPECT_EQ(Out()[i], 0.0f) << i;
      // A and B stream, so the output still announces as streaming even though only zeros are
      // written.
      EXPECT_EQ(hxtest::Announcements(m, Module::kOut, at).back().status, STATUS_STREAMING);
    }
  }
}

TEST(RingModulatorLibrary, BuiltLibraryDescribesItselfAndModulates) {
  const std::string about =
      "Ring Modulator Plus Variations and Volume control\nVer:2.90\n\nFeatures:\n"
      "Choice of DuzoVaz types:-\nA = Standard (A*B)\n"
      "All other variations each have different tonality\n"
      "x1 = A mod by B    :    x2 = B mod by A\nVolume Modes:\n"
      "   Linear: +/- multiplication (for dB control use a separate dB to level converter "
      "module)\n"
      "   Analogue: Exponential (Exp of -ve Vol = +ve)\nActive On/Off\n\nExtra modes:-\n"
      "Sum: Signal A + Signal B\nDiff: Signal A - Signal B\nPass A : Signal A * Vol-> Output\n"
      "Pass B: Signal B * Vol -> Output";
  // Checks the built library's description and every pin row against the values the module
  // declares.
  auto lib = hxtest::ExpectLibrary(
      "ring_modulator", {"RZ_DuzoVaz_Plus_Vol", "DuzoVaz_Plus_Vol_RZ2005", about.c_str(), 2240},
      {
          {"Signal:A", DT_FSAMPLE, DR_IN, "0"},
          {"Signal:B", DT_FSAMPLE, DR_IN, "0"},
          {"Vol (10=100%)", DT_FSAMPLE, DR_IN, "10"},
          {"DuzoVaz Type", DT_ENUM, DR_IN, "0",
           "Off,A,B1,B2,C1,C2,D1,D2,E1,E2,F1,F2,G1,G2,H1,H2,I1,I2,J,K,L,2A,Sum,Diff,Pass A,"
           "Pass B"},
          {"Out", DT_FSAMPLE, DR_OUT},
          {"Active", DT_ENUM, DR_IN, "0", "OFF,ON"},
          {"Volume Mode", DT_ENUM, DR_IN, "0", "Linear,Analogue"},
      });
  ASSERT_TRUE(lib);
  // The list's labels sit at the values the type table gives them.
  const std::string list = lib->Describe()[Module::kType].extraText;
  // Skips the Off label, which has no TypeCase.
  size_t from = list.find(',') + 1;
  for (const TypeCase& t : TypeCases()) {
    // For the last label, Pass B, find returns npos, and substr then takes the rest of the string.
    const size_t to = list.find(',', from);
    EXPECT_EQ(list.substr(from, to - from), t.label);
    from = to + 1;
  }

  hxhost::Host host{44100.0f, kBlock};
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);  // volume 10 V = unity, type Off, OFF, Linear
  host.SetStatic(m, Module::kSignalA, 0.5f, 0);
  host.SetStatic(m, Module::kSignalB, -0.5f, 0);
  host.SetValue(m, Module::kType, 1, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();
  // Static inputs at unity volume give -0.25, announced as a constant at clock 0.
  EXPECT_FLOAT_EQ(m.Buffer(Module::kOut)[0], -0.25f);
  EXPECT_EQ(hxtest::Announcements(m, Module::kOut).back(), (Ann{0, STATUS_CHANGED}));
}

}  // namespace
