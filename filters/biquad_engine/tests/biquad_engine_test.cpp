// The biquad engine: its stage kernel against a direct-form reference, and the module
// driven through the stand-in host with coefficients set on its inputs.
#include "biquad_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using M = Module;
using hxtest::Ann;
using hxtest::Anns;
constexpr int32_t kBlock = 16;
constexpr int32_t CHANGED = STATUS_CHANGED;
constexpr int32_t STREAMING = STATUS_STREAMING;
constexpr double kOffset = 1.0000000458e-18;  // 1e-18 in single precision

using Set = std::array<float, 5>;  // a0, a1, a2, b1, b2

// Direct form I, one stage: y[n] = a0·x[n] + a1·x[n−1] + a2·x[n−2] − b1·y[n−1]
// − (b2·y[n−2] + 1e-18), the memory in double, the outputs rounded to float.
struct Reference {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  float Step(float in, const Set& c) {
    const double x = in;
    const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - (c[4] * y2 + kOffset);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
  }
};

// `stages` stages in series, each on the float output of the one before.
std::vector<float> Cascade(const std::vector<float>& in, const Set& c, int stages) {
  std::vector<float> signal = in;
  for (int s = 0; s < stages; ++s) {
    Reference r;
    for (float& v : signal) v = r.Step(v, c);
  }
  return signal;
}

float Signal(uint32_t clock) {
  return static_cast<float>(0.6 * std::sin(0.37 * clock) + 0.3 * std::sin(0.051 * clock * clock));
}

// A resonant low-pass and a few other sets, all stable.
const Set kLowPass = {0.0201f, 0.0402f, 0.0201f, -1.561f, 0.6414f};
const Set kSets[] = {
    kLowPass,
    {0.8f, -1.6f, 0.8f, -1.5f, 0.7f},
    {0.25f, 0.0f, -0.1875f, -0.3f, 0.5625f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

// ------------------------------------------------------------------ the stage kernel

// One call or many: the kernel carries its memory exactly as the reference does.
TEST(BiquadStage, MatchesTheDirectFormAcrossCalls) {
  for (const Set& c : kSets) {
    std::vector<float> in(300), out(300);
    for (uint32_t i = 0; i < in.size(); ++i) in[i] = Signal(i);
    const std::vector<float> expected = Cascade(in, c, 1);
    for (int32_t split : {300, 64, 7, 1}) {
      SCOPED_TRACE(split);
      biquad::StageState state{};
      const biquad::FixedCoefficients fixed{c[0], c[1], c[2], c[3], c[4]};
      for (int32_t begin = 0; begin < 300; begin += split)
        biquad::RunStage(state, in.data(), out.data(), begin, std::min(begin + split, 300), fixed);
      for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], expected[i]) << i;
    }
  }
}

// Stored outputs stay within ±10 after each call; NaN becomes −10; the inputs are kept.
TEST(BiquadStage, LimitsTheStoredOutputs) {
  struct Case {
    double y, limited;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{10.5, 10}, {-10.5, -10}, {9.99, 9.99},       {-10, -10},
                        {inf, 10},  {-inf, -10},  {std::nan(""), -10}};
  for (const Case& c : cases) EXPECT_EQ(biquad::LimitState(c.y), c.limited) << c.y;

  // y = x + 2·y1 doubles an impulse: unlimited inside the call, ±10 in memory after it.
  for (float sign : {1.0f, -1.0f}) {
    const float in[8] = {sign, 0, 0, 0, 0, 0, 0, 0.5f};
    float out[8];
    biquad::StageState s{};
    biquad::RunStage(s, in, out, 0, 8, biquad::FixedCoefficients{1, 0, 0, -2, 0});
    EXPECT_FLOAT_EQ(out[6], sign * 64.0f);
    EXPECT_EQ(s.y1, sign * 10.0);
    EXPECT_EQ(s.y2, sign * 10.0);
    EXPECT_EQ(s.x1, 0.5);
    EXPECT_EQ(s.x2, 0.0);
  }
}

// ------------------------------------------------------------------ rig

struct Rig {
  explicit Rig(int32_t block = kBlock) : host(44100.0f, block) {
    host.honourSleep = false;
    m.Open();
  }
  // Static coefficients, an IIR filter, everything on, from `clock`.
  void Filter(const Set& c, int16_t cascade = 0, uint32_t clock = 0) {
    for (int p = 0; p < 5; ++p) host.SetStatic(m, M::kA0 + p, c[p], clock);
    host.SetValue(m, M::kCascade, cascade, clock);
    host.SetValue(m, M::kFilterFunction, biquad::FILTER_IIR, clock);
    host.SetValue(m, M::kFilterActive, 1, clock);
    host.SetValue(m, M::kActive, 1, clock);
  }
  void Stream(uint32_t clock = 0) { host.SetStreaming(m, M::kAudioIn, Signal, clock); }
  std::vector<float> Render(uint32_t samples) { return hxtest::Render(host, m, M::kOut, samples); }

  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host;
  hxhost::Instance& m = host.Add(plugin);
};

std::vector<float> Input(uint32_t from, uint32_t samples) {
  std::vector<float> in(samples);
  for (uint32_t i = 0; i < samples; ++i) in[i] = Signal(from + i);
  return in;
}

// ------------------------------------------------------------------ filtering

// Cascade "1" to "8": that many identical stages in series.
TEST(EngineFiltering, CascadeRunsThatManyStages) {
  for (int16_t cascade = 0; cascade < 8; ++cascade) {
    SCOPED_TRACE(cascade);
    Rig rig;
    rig.Filter(kLowPass, cascade);
    rig.Stream();
    const std::vector<float> got = rig.Render(10 * kBlock);
    const std::vector<float> expected = Cascade(Input(0, 10 * kBlock), kLowPass, cascade + 1);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
  }
}

// Wired values beyond the list run eight stages; negative ones run one and still write.
TEST(EngineFiltering, CascadeOutsideTheListIsLimited) {
  struct Case {
    int16_t cascade;
    int stages;
  };
  for (const Case& c : {Case{8, 8}, Case{300, 8}, Case{-1, 1}, Case{-32768, 1}}) {
    SCOPED_TRACE(c.cascade);
    Rig rig;
    rig.Filter(kLowPass, c.cascade);
    rig.Stream();
    const std::vector<float> got = rig.Render(4 * kBlock);
    const std::vector<float> expected = Cascade(Input(0, 4 * kBlock), kLowPass, c.stages);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
  }
}

// Streaming coefficients in Realtime are read at every sample.
TEST(EngineFiltering, StreamingCoefficientsAreReadPerSample) {
  auto b1 = [](uint32_t c) { return -1.2f - 0.02f * static_cast<float>(c % 11); };
  Rig rig;
  rig.Filter(kLowPass, 1);
  rig.host.SetStreaming(rig.m, M::kB1, b1, 0);
  rig.Stream();
  const std::vector<float> got = rig.Render(6 * kBlock);
  Reference first, second;
  for (uint32_t i = 0; i < got.size(); ++i) {
    Set c = kLowPass;
    c[3] = b1(i);
    ASSERT_EQ(got[i], second.Step(first.Step(Signal(i), c), c)) << i;
  }
}

// Economy: one coefficient set per call, read at the call's first sample, or at index 0
// when "RZ_Filter_Coeff Inputs?" is Yes (the generator writes only there).
TEST(EngineFiltering, EconomyReadsOneSetPerCall) {
  auto b1 = [](uint32_t c) { return -1.0f - 0.03f * static_cast<float>(c % 16); };
  for (int16_t coeffInputs : {0, 1}) {
    SCOPED_TRACE(coeffInputs);
    Rig rig;
    rig.Filter(kLowPass);
    rig.host.SetValue(rig.m, M::kQuality, 1, 0);
    rig.host.SetValue(rig.m, M::kCoeffInputs, coeffInputs, 0);
    rig.host.SetStreaming(rig.m, M::kB1, b1, 0);
    rig.Stream();
    rig.host.SetValue(rig.m, M::kMonoMode, 0, 9);  // splits block 0 at 9
    const std::vector<float> got = rig.Render(kBlock);
    Reference r;
    for (uint32_t i = 0; i < kBlock; ++i) {
      Set c = kLowPass;
      c[3] = b1(coeffInputs == 0 ? 0 : (i < 9 ? 0 : 9));
      ASSERT_EQ(got[i], r.Step(Signal(i), c)) << i;
    }
  }
}

// An unstable set grows freely within a call; the memory carried to the next call is
// limited to ±10, NaN to −10.
TEST(EngineFiltering, StateLimitBetweenCalls) {
  Rig rig;
  rig.Filter({1, 0, 0, -2, 0});  // y = x + 2·y1
  rig.host.SetStatic(rig.m, M::kAudioIn, 1.0f, 0);
  rig.host.RunBlock();
  EXPECT_FLOAT_EQ(rig.m.Buffer(M::kOut)[kBlock - 1], std::exp2(16.0f) - 1);
  rig.host.RunBlock();  // starts from y1 = y2 = 10
  EXPECT_FLOAT_EQ(rig.m.Buffer(M::kOut)[0], 21.0f);

  // NaN in the recursion: memory −10; y = y1 afterwards holds it.
  rig.host.SetStatic(rig.m, M::kA0, std::nanf(""), rig.host.Clock());
  rig.host.RunBlock();
  EXPECT_TRUE(std::isnan(rig.m.Buffer(M::kOut)[0]));
  const uint32_t t = rig.host.Clock();
  rig.host.SetStatic(rig.m, M::kA0, 0.0f, t);
  rig.host.SetStatic(rig.m, M::kB1, -1.0f, t);
  rig.host.RunBlock();
  EXPECT_FLOAT_EQ(rig.m.Buffer(M::kOut)[0], -10.0f);
  EXPECT_FLOAT_EQ(rig.m.Buffer(M::kOut)[kBlock - 1], -10.0f);
}

// ------------------------------------------------------------------ settling

// With static input and coefficients the output settles; the first call at buffer
// offset 0 that finds the whole buffer flat switches to holding and announces CHANGED
// from the next sample; the hold keeps the value (with its sign) and sleeps.
TEST(EngineSettle, FlatBlockHoldsAndSleeps) {
  struct Row {
    const char* what;
    Set c;
    float input;
    uint32_t settledBlock;  // the first block that is flat throughout
  };
  const Row rows[] = {
      {"pass", {1, 0, 0, 0, 0}, -0.5f, 0},
      {"two-tap average", {0.5f, 0.5f, 0, 0, 0}, 0.25f, 1},
      {"three taps", {0.25f, 0.5f, 0.25f, 0, 0}, -0.5f, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    rig.Filter(row.c);
    rig.host.SetStatic(rig.m, M::kAudioIn, row.input, 0);
    rig.host.Run((row.settledBlock + 3) * kBlock);
    const uint32_t settled = (row.settledBlock + 1) * kBlock;
    EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut), (Anns{{0, STREAMING}, {settled, CHANGED}}));
    EXPECT_EQ(rig.m.Buffer(M::kOut)[3], row.input);
    // The hold counts a block size from the last event, then asks at every call.
    EXPECT_EQ(hxtest::SleepClocks(rig.m), (std::vector<uint32_t>{settled, settled + kBlock}));
  }
}

// A decaying IIR settles at the first block whose float outputs are all equal, found
// here by running the reference.
TEST(EngineSettle, DecayingFilterSettlesAtTheFirstFlatBlock) {
  const Set c = {0.1f, 0.0f, 0.0f, -0.9f, 0.0f};  // y = 0.1·x + 0.9·y1: gain 1
  std::vector<float> expected;
  Reference r;
  uint32_t flat = 0;
  for (uint32_t block = 0; flat == 0; ++block) {
    std::vector<float> b(kBlock);
    for (float& v : b) v = r.Step(-0.5f, c);
    bool same = true;
    for (float v : b) same = same && std::fabs(v - b[0]) <= 1e-12f;
    if (same) flat = block;
    ASSERT_LT(block, 1000u);
  }
  Rig rig;
  rig.Filter(c);
  rig.host.SetStatic(rig.m, M::kAudioIn, -0.5f, 0);
  rig.host.Run((flat + 2) * kBlock);
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut).back(), (Ann{(flat + 1) * kBlock, CHANGED}));
  EXPECT_NEAR(rig.m.Buffer(M::kOut)[5], -0.5f, 1e-6);
}

// A static zero input may settle even while coefficients stream; the decayed output is
// held as 0.0.
TEST(EngineSettle, ZeroInputSettlesWhileCoefficientsStream) {
  Rig rig;
  rig.Filter(kLowPass);
  rig.host.SetStreaming(
      rig.m, M::kB2, [](uint32_t) { return 0.6414f; }, 0);
  rig.Stream();
  rig.host.RunBlock();
  rig.host.SetStatic(rig.m, M::kAudioIn, 0.0f, kBlock);
  rig.host.Run(400 * kBlock);
  const Anns out = hxtest::Announcements(rig.m, M::kOut);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].status, CHANGED);
  EXPECT_EQ(rig.m.Buffer(M::kOut)[0], 0.0f);
  EXPECT_FALSE(std::signbit(rig.m.Buffer(M::kOut)[0]));
}

// Only a call at buffer offset 0 tests, and it tests the whole buffer: samples left from
// the previous block beyond the call must be flat too.
TEST(EngineSettle, OnlyAtOffsetZeroAndOverTheWholeBuffer) {
  Rig rig;
  rig.Filter({1, 0, 0, 0, 0});
  rig.host.SetStatic(rig.m, M::kAudioIn, 0.3f, 0);
  rig.host.SetValue(rig.m, M::kQuality, 0, 0);
  rig.host.SetValue(rig.m, M::kQuality, 0, 5);  // block 0: calls (0, 5) and (5, 11)
  float* out = rig.m.Buffer(M::kOut);
  out[kBlock - 1] = 1.0f;  // what the previous block left
  rig.host.RunBlock();
  // (0, 5) saw the old samples from 5 on; (5, 11) does not test.
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut), (Anns{{0, STREAMING}}));
  rig.m.Process(5, 11);
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut), (Anns{{0, STREAMING}}));
  rig.m.Process(0, 3);  // the rest of the buffer is flat from the calls before
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut), (Anns{{0, STREAMING}, {kBlock + 3, CHANGED}}));
}

// ProcessHold flushes magnitudes of 1e-8 and below to 0 and keeps larger ones.
TEST(EngineSettle, HoldFlushesTinyValues) {
  for (float input : {5e-9f, -1e-8f, 2e-8f, -3e-5f}) {
    SCOPED_TRACE(input);
    Rig rig;
    rig.Filter({1, 0, 0, 0, 0});
    rig.host.SetStatic(rig.m, M::kAudioIn, input, 0);
    rig.host.Run(2 * kBlock);
    const float held = rig.m.Buffer(M::kOut)[kBlock - 1];
    EXPECT_EQ(held, std::fabs(input) <= 1e-8f ? 0.0f : input);
  }
}

// ------------------------------------------------------------------ selection

// What the engine does for each Active, Filter Active and Filter Function, and what it
// announces.
TEST(EngineSelection, ModesAndStatuses) {
  enum Kind { kSilence, kCopy, kFilter };
  struct Row {
    const char* what;
    int16_t filterActive, filterFunction;
    bool inputStreams;
    Kind kind;
    int32_t status;
  };
  const Row rows[] = {
      {"IIR", 1, biquad::FILTER_IIR, true, kFilter, STREAMING},
      {"IIR, static input", 1, biquad::FILTER_IIR, false, kFilter, STREAMING},
      {"Off", 1, biquad::FILTER_OFF, true, kSilence, CHANGED},
      {"Bypass", 1, biquad::FILTER_BYPASS, true, kCopy, STREAMING},
      {"Bypass, static input", 1, biquad::FILTER_BYPASS, false, kCopy, CHANGED},
      {"Filter Active OFF", 0, biquad::FILTER_IIR, true, kCopy, STREAMING},
      {"Filter Active OFF, Off", 0, biquad::FILTER_OFF, true, kCopy, STREAMING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    rig.Filter(kLowPass);
    rig.host.SetValue(rig.m, M::kFilterActive, row.filterActive, 0);
    rig.host.SetValue(rig.m, M::kFilterFunction, row.filterFunction, 0);
    if (row.inputStreams)
      rig.Stream();
    else
      rig.host.SetStatic(rig.m, M::kAudioIn, 0.4f, 0);
    const std::vector<float> got = rig.Render(kBlock);
    const std::vector<float> in =
        row.inputStreams ? Input(0, kBlock) : std::vector<float>(kBlock, 0.4f);
    const std::vector<float> expected = row.kind == kSilence ? std::vector<float>(kBlock, 0.0f)
                                        : row.kind == kCopy  ? in
                                                             : Cascade(in, kLowPass, 1);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut).back(), (Ann{0, row.status}));
  }
}

// Active OFF silences, announces CHANGED and clears the memory; Active ON reselects from
// Filter Function and announces STREAMING again.
TEST(EngineSelection, ActiveOffAndOn) {
  Rig rig;
  rig.Filter(kLowPass);
  rig.Stream();
  rig.host.Run(4 * kBlock);
  rig.host.SetValue(rig.m, M::kActive, 0, 4 * kBlock + 6);
  rig.host.RunBlock();
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut),
            (Anns{{0, STREAMING}, {4 * kBlock + 6, CHANGED}}));
  EXPECT_EQ(rig.m.Buffer(M::kOut)[kBlock - 1], 0.0f);

  const uint32_t on = rig.host.Clock();
  rig.host.SetValue(rig.m, M::kActive, 1, on);
  const std::vector<float> got = rig.Render(2 * kBlock);
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut).back(), (Ann{on, STREAMING}));
  EXPECT_EQ(got, Cascade(Input(on, 2 * kBlock), kLowPass, 1)) << "starts from cleared memory";
}

// The Active OFF event does not reload the countdown: after a copy of a static input
// has run it out, the first silent call asks to sleep at once.
TEST(EngineSelection, ActiveOffKeepsTheCountdown) {
  Rig rig;
  rig.Filter(kLowPass);
  rig.host.SetValue(rig.m, M::kFilterFunction, biquad::FILTER_BYPASS, 0);
  rig.host.SetStatic(rig.m, M::kAudioIn, 0.3f, 0);
  rig.host.Run(2 * kBlock);
  EXPECT_EQ(hxtest::SleepClocks(rig.m), (std::vector<uint32_t>{0, kBlock}));
  rig.host.SetValue(rig.m, M::kActive, 0, 2 * kBlock + 6);
  rig.host.RunBlock();
  EXPECT_EQ(hxtest::SleepClocks(rig.m),
            (std::vector<uint32_t>{0, kBlock, 2 * kBlock, 2 * kBlock + 6}));
}

// Filter Function values above IIR select nothing but run the status step; negative ones
// do nothing at all.
TEST(EngineSelection, FilterFunctionOutsideTheList) {
  Rig rig;
  rig.Filter(kLowPass);
  rig.Stream();
  rig.host.SetValue(rig.m, M::kFilterFunction, biquad::FILTER_OFF, 0);
  rig.host.RunBlock();
  const size_t changes = hxtest::Count(rig.m, REQUEST_PROCESS_CHANGED);
  rig.host.SetValue(rig.m, M::kFilterFunction, 3, kBlock + 2);
  rig.host.SetValue(rig.m, M::kFilterFunction, -2, kBlock + 4);
  rig.host.RunBlock();
  EXPECT_EQ(hxtest::Count(rig.m, REQUEST_PROCESS_CHANGED), changes);
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kOut, kBlock), (Anns{{kBlock + 2, STREAMING}}));
  EXPECT_EQ(rig.m.Buffer(M::kOut)[kBlock - 1], 0.0f) << "still silent";
}

// The stage memory is cleared by Cascade and Filter Function events and by nothing else
// a host sends in normal running (a Quality event keeps it).
TEST(EngineSelection, EventsThatClearTheMemory) {
  struct Row {
    int32_t pin;
    int16_t value;
    bool clears;
  };
  const Row rows[] = {{M::kCascade, 0, true},
                      {M::kFilterFunction, biquad::FILTER_IIR, true},
                      {M::kQuality, 0, false},
                      {M::kFilterActive, 1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pin);
    Rig rig;
    rig.Filter(kLowPass);
    rig.Stream();
    rig.host.Run(3 * kBlock);
    const uint32_t t = rig.host.Clock();
    rig.host.SetValue(rig.m, row.pin, row.value, t);
    const std::vector<float> got = rig.Render(kBlock);
    const std::vector<float> fromScratch = Cascade(Input(t, kBlock), kLowPass, 1);
    const std::vector<float> continued = [&] {
      const std::vector<float> all = Cascade(Input(0, t + kBlock), kLowPass, 1);
      return std::vector<float>(all.begin() + t, all.end());
    }();
    EXPECT_EQ(got, row.clears ? fromScratch : continued);
  }
}

// ------------------------------------------------------------------ poly reset

// y = x + y1 sums its input: a cleared memory shows as the sum starting again.
struct ResetRig : Rig {
  ResetRig(int16_t monoMode) {
    Filter({1, 0, 0, -1, 0});
    host.SetStatic(m, M::kAudioIn, 0.125f, 0);
    host.SetValue(m, M::kMonoMode, monoMode, 0);
    host.SetStatic(m, M::kGate, 0.0f, 0);
    host.RunBlock();
  }
  // The gate's value at an event; returns whether the sum restarted there.
  bool GateClears(float gate) {
    const uint32_t t = host.Clock() + 4;
    const float before = m.Buffer(M::kOut)[kBlock - 1];
    host.SetStatic(m, M::kGate, gate, t);
    host.RunBlock();
    const float at = m.Buffer(M::kOut)[4];
    if (at == 0.125f) return true;
    EXPECT_FLOAT_EQ(at, before + 5 * 0.125f);
    return false;
  }
};

TEST(EnginePolyReset, MonoOffClearsAtEveryPositiveGate) {
  ResetRig rig(0);
  EXPECT_TRUE(rig.GateClears(1.0f));
  EXPECT_TRUE(rig.GateClears(0.001f));
  EXPECT_FALSE(rig.GateClears(0.0f));
  EXPECT_FALSE(rig.GateClears(-1.0f));
  EXPECT_FALSE(rig.GateClears(std::nanf("")));
  EXPECT_TRUE(rig.GateClears(0.5f));
}

TEST(EnginePolyReset, MonoOnClearsOnlyTheFirstGateAfterAWake) {
  ResetRig rig(1);
  EXPECT_FALSE(rig.GateClears(1.0f)) << "not armed before a wake";
  rig.m.Wake();
  EXPECT_FALSE(rig.GateClears(0.0f)) << "a low gate leaves it armed";
  EXPECT_TRUE(rig.GateClears(1.0f));
  EXPECT_FALSE(rig.GateClears(1.0f));
  rig.m.Wake();
  EXPECT_TRUE(rig.GateClears(0.7f));
}

// A gate event selects nothing, announces nothing and does not reload the countdown.
TEST(EnginePolyReset, GateEventIsSilent) {
  ResetRig rig(0);
  const size_t log = rig.m.log.size();
  rig.host.SetStatic(rig.m, M::kGate, 1.0f, rig.host.Clock());
  rig.host.RunBlock();
  for (size_t i = log; i < rig.m.log.size(); ++i) {
    EXPECT_NE(rig.m.log[i].opcode, REQUEST_PIN_STATUS);
    EXPECT_NE(rig.m.log[i].opcode, REQUEST_PROCESS_CHANGED);
  }
}

// ------------------------------------------------------------------ the built library

TEST(EngineLibrary, DescribesItselfAndFilters) {
  const hxtest::Identity id{
      "RZ_BiQuad_Filter_Engine", "Cascading_Biquad_Filter_Engine_RZ2006",
      "BiQuad Filter Engine\n"
      "Ver:2.91\n"
      "\n"
      "Restricts destabalisation with high Res and Fast Cutoff Mod\n"
      "\n"
      "*Note: Coefficient usage: ax=input x[n,n-1,n-2....]     bx=output y[n,n-1,n-2...]\n"
      "a0,a1,a2,b1,b2 coefficients for IIR Filter\n"
      "(*)Note: coefficient values are x10 (i.e 10v = 1.0 coeff)\n"
      "\n"
      "Cascade: 1-8: Filter can be cascaded up to 8x (i.e in series)\n"
      "   Cascade filtering greatly increases the roll-off/response slope allowing better/more "
      "varied filter sounds\n"
      "Filter Function: Connect to same link on RZ_BiQuad_Filter_Coeff modules\n"
      "RZ_Filter_Coeff Inputs?:-\n"
      "   Set to [Yes] only if linked to RZ_BiQuad_Filter_Coeff module\n"
      "Quality Modes:\n"
      "    Realtime: Smoothest response\n"
      "    Economy: Best for Static/Slow Coeff Modulation (Bit Less CPU)\n"
      "Active On/Off switch\n"
      "Gate(Poly Reset): Link if used in a Polyphonic chain",
      2240};
  const std::vector<hxtest::PinRow> pins = {
      {"Audio_in", DT_FSAMPLE, DR_IN, "0"},
      {"a0 (*)", DT_FSAMPLE, DR_IN, "0.00"},
      {"a1", DT_FSAMPLE, DR_IN, "0.00"},
      {"a2", DT_FSAMPLE, DR_IN, "0.00"},
      {"b1", DT_FSAMPLE, DR_IN, "0.00"},
      {"b2", DT_FSAMPLE, DR_IN, "0.00"},
      {"Out", DT_FSAMPLE, DR_OUT},
      {"Cascade", DT_ENUM, DR_IN, "0", "1,2,3,4,5,6,7,8"},
      {"Filter Function", DT_ENUM, DR_IN, "0", "Off,Bypass,IIR_All"},
      {"Quality", DT_ENUM, DR_IN, "0", "Realtime,Economy"},
      {"Active", DT_ENUM, DR_IN, "1", "OFF,ON"},
      {"RZ_Filter_Coeff Inputs?", DT_ENUM, DR_OPTION, "0", "Yes,No"},
      {"Midi_to_CV:Mono Mode(Poly Reset)", DT_ENUM, DR_IN, "0", "On=1,Off=0"},
      {"Midi_to_CV:Gate(Poly Reset)", DT_FSAMPLE, DR_IN, "0"},
      {"Filter Active", DT_ENUM, DR_IN, "1", "OFF,ON"},
  };
  auto lib = hxtest::ExpectLibrary("biquad_engine", id, pins);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxtest::ExpectDescriptionsOverHostRecord(*lib, pins, true);

  hxhost::Host host{44100.0f, kBlock};
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);  // Filter Function Off, Active and Filter Active ON
  for (int p = 0; p < 5; ++p) host.SetStatic(m, M::kA0 + p, kLowPass[p], 0);
  host.SetValue(m, M::kFilterFunction, biquad::FILTER_IIR, 0);
  host.SetStreaming(m, M::kAudioIn, Signal, 0);
  const std::vector<float> got = hxtest::Render(host, m, M::kOut, 3 * kBlock);
  EXPECT_EQ(got, Cascade(Input(0, 3 * kBlock), kLowPass, 1));
}

}  // namespace
