// The stereo echo driven through the stand-in host.
#include "stereo_echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using hxtest::Ann;
using hxtest::Anns;

// Default block length; many expected indices below are shifted by it because a block has already
// run.
constexpr int32_t kBlock = 16;
// Time Mode values in the pin's list order; with Samples the tap time pin gives 10 samples per
// 1.0, so 0.1 means one sample.
constexpr int16_t kTimeSeconds = 0, kTimeMs = 1, kTimeSamples = 2;
constexpr int16_t kSample = 0, kInterpolated = 1;
constexpr int16_t kLinear = 0, kAnalogue = 1;

// The returned signal is 1.0 exactly at the listed clocks and 0 elsewhere, found by a linear
// search per sample.
std::function<float(uint32_t)> Impulses(std::vector<uint32_t> at) {
  return [at](uint32_t c) {
    for (uint32_t a : at)
      if (a == c) return 1.0f;
    return 0.0f;
  };
}

// A busy, deterministic signal for comparisons with the reference loop.
float Busy(uint32_t c) {
  // Two sines at unrelated rates give a signal with no silent stretch, so every feedback path
  // carries signal.
  return static_cast<float>(0.6 * std::sin(0.37 * c) + 0.3 * std::sin(1.91 * c + 0.5));
}

struct Outputs {
  std::vector<float> left, right;
};

struct EchoFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  std::unique_ptr<hxhost::Host> host;
  hxhost::Instance* m = nullptr;

  // A module at its described defaults (OFF), then: Samples time, unity volume, centre
  // pan, so that each output carries half the echo.
  void Start(float rate = 44100.0f, int32_t block = kBlock, bool defaults = true) {
    // A new host is made on each call, so every case in a loop starts from a freshly opened
    // module.
    host = std::make_unique<hxhost::Host>(rate, block);
    // With sleep not honoured the host keeps running blocks after a sleep request, which lets
    // Render collect OFF output and lets SleepClocks record each request.
    host->honourSleep = false;
    m = &host->Add(plugin);
    m->Open();
    if (!defaults) return;
    // The defaults leave Active OFF and the tap volume at 0; Samples time and volume 1.0 follow,
    // so at the default pan each output gets 0.5 of the echo.
    host->ApplyDefaults(*m);
    Value(Module::kTimeMode, kTimeSamples);
    Static(Module::kTapVolume, 1.0f);
  }
  // Reaches the Module object through the instance record so that its accessors and the current
  // process function can be inspected.
  Module& Echo() { return *static_cast<Module*>(static_cast<HXModule_base*>(m->Record()->object)); }
  // Static, Stream and Value schedule their event at the current clock plus after, so after places
  // it inside the next block.
  void Static(int32_t pin, float v, int32_t after = 0) {
    host->SetStatic(*m, pin, v, host->Clock() + after);
  }
  void Stream(int32_t pin, std::function<float(uint32_t)> f, int32_t after = 0) {
    host->SetStreaming(*m, pin, std::move(f), host->Clock() + after);
  }
  void Value(int32_t pin, int32_t v, int32_t after = 0) {
    host->SetValue(*m, pin, v, host->Clock() + after);
  }
  void TurnOn(int32_t after = 0) { Value(Module::kActive, 1, after); }
  // Whole blocks are run until enough samples are collected, then trimmed, so the host clock
  // always advances in multiples of the block size.
  Outputs Render(uint32_t samples) {
    Outputs o;
    while (o.left.size() < samples) {
      host->RunBlock();
      const float* l = m->Buffer(Module::kLeft);
      const float* r = m->Buffer(Module::kRight);
      o.left.insert(o.left.end(), l, l + host->BlockSize());
      o.right.insert(o.right.end(), r, r + host->BlockSize());
    }
    o.left.resize(samples);
    o.right.resize(samples);
    return o;
  }
  bool Selected(void (Module::*f)(int32_t, int32_t)) {
    // Compares the process function now in use with the given member function.
    return Echo().CurrentProcessFunction() == static_cast<HXProcessFunction>(f);
  }
};

// Indices of the non-zero samples.
std::vector<uint32_t> NonZero(const std::vector<float>& v) {
  // Compares with exact zero, so a guard residue or the smallest denormal would still count as
  // non-zero.
  std::vector<uint32_t> at;
  for (uint32_t i = 0; i < v.size(); ++i)
    if (v[i] != 0.0f) at.push_back(i);
  return at;
}

// ------------------------------------------------------------------- delay times

TEST_F(EchoFixture, ImpulseReturnsAfterTheDelayTheTimePinsAskFor) {
  // The tap time goes through the time mode and then the master factor (pin value × 10) into
  // samples.
  struct Case {
    const char* what;
    float rate;
    int16_t choice, timeMode;
    float time, master;  // master as the pin's sample (0.1 = factor 1.0)
    uint32_t delay;
  };
  // At 44.1 kHz in ms, 0.2 is 2 ms and master 0.05 is factor 0.5: 1 ms is 44.1 samples and the
  // whole part is 44. In Samples, 0.3 is 3 samples and master 0.2 doubles it to 6.
  const Case cases[] = {
      {"1 V in seconds at 48 kHz", 48000.0f, 0, kTimeSeconds, 0.1f, 0.1f, 48000},
      {"1 V in ms at 48 kHz", 48000.0f, 4, kTimeMs, 0.1f, 0.1f, 48},
      {"1 V in samples", 44100.0f, 4, kTimeSamples, 0.1f, 0.1f, 1},
      {"2.5 samples, whole part", 44100.0f, 4, kTimeSamples, 0.25f, 0.1f, 2},
      {"5 V in ms at 192 kHz", 192000.0f, 4, kTimeMs, 0.5f, 0.1f, 960},
      {"1 V in ms at 384 kHz, shortest line", 384000.0f, 11, kTimeMs, 0.1f, 0.1f, 384},
      {"0.5 V in seconds at 96 kHz", 96000.0f, 2, kTimeSeconds, 0.05f, 0.1f, 48000},
      {"master factor 0.5", 44100.0f, 4, kTimeMs, 0.2f, 0.05f, 44},
      {"master factor 2.0", 44100.0f, 4, kTimeSamples, 0.3f, 0.2f, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.rate, 64);
    Value(Module::kMaxDelay, c.choice);
    Value(Module::kTimeMode, c.timeMode);
    Static(Module::kTapTime, c.time);
    Static(Module::kMasterTimes, c.master);
    Stream(Module::kAudioIn, Impulses({0}));
    TurnOn();
    // Renders 100 samples past the echo so that any stray later sample would show up as well.
    const Outputs o = Render(c.delay + 100);
    EXPECT_EQ(NonZero(o.left), (std::vector<uint32_t>{c.delay}));
    // With unity volume and default pan each side carries half the impulse.
    EXPECT_EQ(o.left[c.delay], 0.5f);
    EXPECT_EQ(o.right[c.delay], 0.5f);
  }
}

// A delay of the line's size plus 5 samples lands 5 samples back: the wrap shows the size.
TEST_F(EchoFixture, LineSizePerChoiceAndRateShowsThroughTheWrap) {
  struct Case {
    float rate;
    int16_t choice;
    int32_t size;
  };
  const Case cases[] = {
      {44100.0f, 11, 256},   {44100.0f, 4, 32768},    {48000.0f, 0, 524288}, {48001.0f, 9, 2048},
      {96000.0f, 10, 1024},  {96001.0f, 10, 2048},    {192000.0f, 11, 1024}, {192001.0f, 11, 2048},
      {192001.0f, 8, 16384}, {384000.0f, 0, 4194304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, choice " + std::to_string(c.choice));
    Start(c.rate);
    Value(Module::kMaxDelay, c.choice);
    // In Samples mode the pin takes samples / 10, e.g. (256 + 5.5) / 10 is 261.5 samples; the
    // whole part 261 wraps to 5 in a 256 line.
    Static(Module::kTapTime, static_cast<float>((c.size + 5.5) / 10.0));
    Stream(Module::kAudioIn, Impulses({0}));
    TurnOn();
    const Outputs o = Render(32);
    EXPECT_EQ(Echo().DelayLineSize(), c.size);
    EXPECT_EQ(NonZero(o.left), (std::vector<uint32_t>{5}));
  }
}

TEST_F(EchoFixture, DelaysLongerThanTheLineOrNegativeWrapAroundIt) {
  struct Case {
    const char* what;
    int16_t accuracy;
    float time;  // Samples: 0.1 per sample
    std::vector<uint32_t> at;
    std::vector<float> y;  // the echo there, before the 0.5 gain
  };
  // 30.05 is 300.5 samples; Sample accuracy drops the 0.5, and 300 wraps to 44. A delay of -5
  // reads 5 samples ahead, which in a 256 line is 251 back. Interpolated at -5.25, at 251 back y0
  // is the impulse: 1 + (0 - 1)·(-0.25) = 1.25; at 252 back y1 is: 0 + (1 - 0)·(-0.25) = -0.25.
  const Case cases[] = {
      {"300 samples through a 256 line", kSample, 30.05f, {44}, {1.0f}},
      {"-5 samples reads 251 back", kSample, -0.5f, {251}, {1.0f}},
      // -5.25: whole -5 and fraction -0.25 between 251 and 252 samples back.
      {"-5.25 interpolated", kInterpolated, -0.525f, {251, 252}, {1.25f, -0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Value(Module::kMaxDelay, 11);
    Value(Module::kAccuracy, c.accuracy);
    Static(Module::kTapTime, c.time);
    Stream(Module::kAudioIn, Impulses({0}));
    TurnOn();
    const Outputs o = Render(300);
    EXPECT_EQ(NonZero(o.left), c.at);
    // The loop stops at the shorter of the two lists so that a missing expected value cannot index
    // past either one.
    for (size_t k = 0; k < c.at.size() && k < c.y.size(); ++k)
      EXPECT_NEAR(o.left[c.at[k]], 0.5f * c.y[k], 1e-6f) << c.at[k];
  }
}

TEST_F(EchoFixture, InterpolatedReadWeighsTheOlderSampleByTheFraction) {
  Start();
  Value(Module::kAccuracy, kInterpolated);
  // Whole part 3, fraction 0.25: at sample 3, y0 holds the impulse, giving 1 + (0 - 1)·0.25 =
  // 0.75; at sample 4, y1 holds it, giving 0.25. Both are then halved by the pan gain.
  Static(Module::kTapTime, 0.325f);  // 3.25 samples
  Stream(Module::kAudioIn, Impulses({0}));
  TurnOn();
  const Outputs o = Render(16);
  EXPECT_EQ(NonZero(o.left), (std::vector<uint32_t>{3, 4}));
  EXPECT_NEAR(o.left[3], 0.5f * 0.75f, 1e-6f);
  EXPECT_NEAR(o.left[4], 0.5f * 0.25f, 1e-6f);
}

TEST_F(EchoFixture, StreamingTimeIsFollowedPerSampleOnlyWhenInterpolated) {
  struct Case {
    int16_t accuracy;
    uint32_t echo;
  };
  // The impulse comes at 16, one block after the time starts to stream. Sample accuracy keeps the
  // static 5 samples, so its echo is at 21. Interpolated follows 8.125, so the first echo is at 24
  // and a 0.125 share goes to 25.
  for (const Case& c : {Case{kSample, 16 + 5}, Case{kInterpolated, 16 + 8}}) {
    SCOPED_TRACE(c.accuracy);
    Start();
    Value(Module::kAccuracy, c.accuracy);
    Static(Module::kTapTime, 0.5f);  // 5 samples while static
    TurnOn();
    Stream(
        Module::kTapTime, [](uint32_t) { return 0.8125f; }, kBlock);  // 8.125 once it streams
    Stream(Module::kAudioIn, Impulses({16}), kBlock);
    const Outputs o = Render(64);
    ASSERT_FALSE(NonZero(o.left).empty());
    EXPECT_EQ(NonZero(o.left)[0], c.echo);
  }
}

// Delays beyond the int32 range, and non-finite ones, read where the truncating remainder
// modulo the line puts them (or at 0), on the static and the per-sample path alike.
TEST_F(EchoFixture, HugeAndNonFiniteDelaysStayInsideTheLine) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    bool perSample;
    float time, master;
    uint32_t echo;
  };
  // In Samples mode with master 0.1, each value here is multiplied by 10, so the 2^28 multiples go
  // past int32 and only the remainder is kept. The negative case reads 320 ahead, which is 512 -
  // 320 = 192 back in a 256 line.
  const Case cases[] = {
      // 10 · (2^28 + 32) = 10 · 2^28 + 320: 320 ≡ 64 (mod 256).
      {"static 2684354880", false, 268435488.0f, 0.1f, 64},
      {"static -2684354880", false, -268435488.0f, 0.1f, 192},
      // 12.5 · (2^28 + 256) = 12.5 · 2^28 + 3200: 3200 ≡ 128 (mod 256).
      {"per sample 3355446400", true, 268435712.0f, 0.125f, 128},
      {"static NaN", false, nan, 0.1f, 0},
      {"static infinity", false, inf, 0.1f, 0},
      {"static infinity times 0 master", false, inf, 0.0f, 0},
      {"per sample NaN", true, nan, 0.1f, 0},
      {"per sample -infinity", true, -inf, 0.1f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Value(Module::kMaxDelay, 11);
    Static(Module::kMasterTimes, c.master);
    if (c.perSample) {
      // A streaming time only reaches the read position when accuracy is Interpolated, so
      // per-sample cases switch it on.
      Value(Module::kAccuracy, kInterpolated);
      Stream(Module::kTapTime, [t = c.time](uint32_t) { return t; });
    } else {
      Static(Module::kTapTime, c.time);
    }
    Stream(Module::kAudioIn, Impulses({0}));
    TurnOn();
    const Outputs o = Render(256);
    EXPECT_EQ(NonZero(o.left), (std::vector<uint32_t>{c.echo}));
  }
}

// ------------------------------------------------------------- levels and pan

TEST_F(EchoFixture, StaticGainsFollowPanVolumeAndTheVolumeLaw) {
  // Each output's gain is (0.5 ∓ pan) times the volume under Linear or the squared volume under
  // Analogue. For pan 0.25 and volume 0.5 under Analogue: 0.25 × 0.25 = 0.0625 and 0.75 × 0.25 =
  // 0.1875. Law 9 gives 0.5 × 4 = 2.0, which is the squared result, so it acts as Analogue.
  struct Case {
    float pan, volume;
    int16_t law;
    float left, right;
  };
  const Case cases[] = {
      {0.0f, 1.0f, kLinear, 0.5f, 0.5f},          {0.25f, 1.0f, kLinear, 0.25f, 0.75f},
      {0.5f, 1.0f, kLinear, 0.0f, 1.0f},          {-0.5f, 2.0f, kAnalogue, 4.0f, 0.0f},
      {0.0f, -1.0f, kAnalogue, 0.5f, 0.5f},       {0.0f, -1.0f, kLinear, -0.5f, -0.5f},
      {0.25f, 0.5f, kAnalogue, 0.0625f, 0.1875f}, {0.0f, 2.0f, 9, 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pan) + " / " + std::to_string(c.volume) + " / " +
                 std::to_string(c.law));
    Start();
    Static(Module::kTapPan, c.pan);
    Static(Module::kTapVolume, c.volume);
    Value(Module::kVolumeMode, c.law);
    Stream(Module::kAudioIn, Impulses({0}));
    TurnOn();
    // The default tap time is 0, so the impulse comes out at sample 0, scaled only by the gains.
    const Outputs o = Render(4);
    // All-static pins at Sample accuracy select the whole-sample static process.
    EXPECT_TRUE(Selected(&Module::EchoSampleStatic));
    EXPECT_FLOAT_EQ(o.left[0], c.left);
    EXPECT_FLOAT_EQ(o.right[0], c.right);
  }
}

TEST_F(EchoFixture, StreamingVolumeOrPanScalesEverySample) {
  // Volume cycles through -1, -0.5, 0, 0.5 and 1, and pan through -0.5, -0.25, 0 and 0.25, so each
  // law and sign meets each pan.
  auto volume = [](uint32_t c) { return -1.0f + 0.5f * static_cast<float>(c % 5); };
  auto pan = [](uint32_t c) { return -0.5f + 0.25f * static_cast<float>(c % 4); };
  struct Case {
    const char* what;
    int16_t accuracy, law;
    bool volumeStreams, panStreams;
  };
  const Case cases[] = {
      {"sample, volume, linear", kSample, kLinear, true, false},
      {"sample, pan, analogue", kSample, kAnalogue, false, true},
      {"interpolated, both, analogue", kInterpolated, kAnalogue, true, true},
      {"interpolated, both, linear", kInterpolated, kLinear, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Value(Module::kAccuracy, c.accuracy);
    Value(Module::kVolumeMode, c.law);
    Static(Module::kTapVolume, 0.75f);
    Static(Module::kTapPan, 0.1f);
    if (c.volumeStreams) Stream(Module::kTapVolume, volume);
    if (c.panStreams) Stream(Module::kTapPan, pan);
    Static(Module::kAudioIn, 0.8f);  // D = 0: the echo is the input itself
    TurnOn();
    const Outputs o = Render(40);
    for (uint32_t i = 0; i < 40; ++i) {
      const double v = c.volumeStreams ? volume(i) : 0.75f;
      const double p = c.panStreams ? pan(i) : 0.1f;
      // Analogue squares the volume, so a volume of -0.5 scales by 0.25, while Linear keeps the
      // sign.
      const double a = 0.8f * (c.law == kLinear ? v : v * v);
      EXPECT_NEAR(o.left[i], (0.5 - p) * a, 1e-6) << i;
      EXPECT_NEAR(o.right[i], (0.5 + p) * a, 1e-6) << i;
    }
  }
}

// An Analogue streaming volume squares V in double, on the whole-sample and the
// interpolated path alike; V·V rounded to float first would move these outputs by an ulp.
TEST_F(EchoFixture, StreamingSquaredVolumeIsExactBeforeTheStore) {
  const double g = 1e-5f;
  struct Case {
    float x, v;
  };
  const Case cases[] = {
      {0.30351001f, 0.502192974f},  {0.305849999f, 0.503655016f}, {0.314040005f, 0.508772016f},
      {0.319890022f, 0.512426972f}, {0.328079998f, 0.517543972f},
  };
  for (int16_t accuracy : {kSample, kInterpolated}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(accuracy) + ": " + std::to_string(c.x));
      Start();
      Value(Module::kAccuracy, accuracy);
      Value(Module::kVolumeMode, kAnalogue);
      Static(Module::kTapPan, -0.5f);  // all left: L = G(a), R = G(0)
      Stream(Module::kTapVolume, [v = c.v](uint32_t) { return v; });
      Static(Module::kAudioIn, c.x);  // D = 0: the echo is the input itself
      TurnOn();
      const Outputs o = Render(kBlock);
      // The expected value squares V and multiplies by x in double, applies the guard as (a - g) +
      // g, and only then rounds to float.
      const double a = static_cast<double>(c.x) * (static_cast<double>(c.v) * c.v);
      const float expected = static_cast<float>((a - g) + g);
      for (uint32_t i = 0; i < kBlock; ++i) {
        // Compared exactly, so a product rounded to float before the guard would fail here.
        EXPECT_EQ(o.left[i], expected) << i;
        EXPECT_EQ(o.right[i], 0.0f) << i;
      }
    }
  }
}

// ----------------------------------------------------------- feedback and damping

// The loop, written out from its description with the line indexed by absolute sample
// number: what each mode feeds back, the damping filter with its state kept in double
// within a block and in float between blocks, the guard on filter and outputs.
struct ReferenceEcho {
  // The line length; every index into the line is reduced modulo this.
  int32_t size;
  int32_t delay;
  double fraction;
  bool interpolated;
  int mode;  // -1 .. 3
  double gainLeft, gainRight;
  // Both are read once at each block's first sample, matching the module's single value per call.
  std::function<double(uint32_t)> feedback, damping;  // read at each block's first sample
  int32_t block;

  Outputs Run(const std::function<float(uint32_t)>& input, uint32_t samples) const {
    const double g = 1e-5f;
    auto G = [g](double v) { return (v - g) + g; };
    std::vector<float> line(size, 0.0f);
    // Reduces any signed sample number into 0 .. size-1, so negative delays and clocks before the
    // start wrap like the module's mask.
    auto at = [&](int64_t n) -> float& { return line[((n % size) + size) % size]; };
    float state = 0.0f;
    Outputs o;
    for (uint32_t start = 0; start < samples; start += block) {
      const double f = feedback(start), d = damping(start);
      // The damper state is kept in double inside a block and rounded to float when the block
      // ends.
      double s = state;
      // A one-pole step as in the damper tests, with the guard applied to each new state.
      auto damp = [&](double v) { return s = G(v - d * (v - s)); };
      for (uint32_t n = start; n < start + block; ++n) {
        const double x = input(n);
        // The raw input is stored first, so each feedback mode below overwrites it with its own
        // mix.
        at(n) = static_cast<float>(x);
        const double y0 = at(static_cast<int64_t>(n) - delay);
        const double y1 = at(static_cast<int64_t>(n) - delay - 1);
        // When interpolated, the read moves from the sample at the delay toward the next older one
        // by the fraction.
        const double y = interpolated ? y0 + (y1 - y0) * fraction : y0;
        // Time1 adds the damped raw echo; Time1+Input damps the input plus the scaled echo
        // together.
        if (mode == 2) at(n) = static_cast<float>(x + f * damp(y));
        if (mode == 3) at(n) = static_cast<float>(damp(x + f * y));
        // Each output is the echo times its gain, guarded.
        const double l = G(y * gainLeft), r = G(y * gainRight);
        // Output and Output+Input feed back the sum of both guarded outputs, damped after or
        // before adding the input.
        if (mode == 0) at(n) = static_cast<float>(x + f * damp(l + r));
        if (mode == 1) at(n) = static_cast<float>(damp(x + f * (l + r)));
        o.left.push_back(static_cast<float>(l));
        o.right.push_back(static_cast<float>(r));
      }
      state = static_cast<float>(s);
    }
    o.left.resize(samples);
    o.right.resize(samples);
    return o;
  }
};

TEST_F(EchoFixture, FeedbackModesAndDamperMatchTheReferenceLoop) {
  // Ramp for the streaming feedback; per block only the value at the block's first clock takes
  // effect.
  auto ramp = [](uint32_t c) { return 0.2 + 0.001 * c; };
  struct Case {
    const char* what;
    int16_t setting;
    int refMode;
    bool streamingFeedback;
    float damping;
  };
  // Settings below Off act as Off, and any setting above Time1+Input, even or odd, acts as
  // Time1+Input.
  const Case cases[] = {
      {"Off", -1, -1, false, 0.35f},
      {"Output", 0, 0, false, 0.0f},
      {"Output, damped", 0, 0, false, 0.35f},
      {"Output+Input, damped", 1, 1, false, 0.35f},
      {"Time1", 2, 2, false, 0.0f},
      {"Time1, damped", 2, 2, false, 0.35f},
      {"Time1+Input, damped", 3, 3, false, 0.35f},
      {"Time1+Input, streaming feedback", 3, 3, true, 0.6f},
      {"Output, streaming feedback", 0, 0, true, 0.2f},
      {"below Off acts as Off", -5, -1, false, 0.35f},
      {"above Time1+Input acts as it", 7, 3, false, 0.35f},
      {"an even value above it too", 4, 3, false, 0.35f},
  };
  for (const Case& c : cases) {
    for (int16_t accuracy : {kSample, kInterpolated}) {
      SCOPED_TRACE(std::string(c.what) + (accuracy ? ", interpolated" : ", whole samples"));
      Start(44100.0f, kBlock);
      Value(Module::kMaxDelay, 11);
      Value(Module::kAccuracy, accuracy);
      Value(Module::kFeedbackMode, c.setting);
      // 8.125 samples gives whole 8 and fraction 0.125, the values given to the reference.
      Static(Module::kTapTime, 0.8125f);  // 8.125 samples
      Static(Module::kTapVolume, 0.75f);
      // (0.5 - 0.25) × 0.75 = 0.1875 left and (0.5 + 0.25) × 0.75 = 0.5625 right.
      Static(Module::kTapPan, 0.25f);  // gains 0.1875 and 0.5625
      if (c.streamingFeedback)
        Stream(Module::kFeedback, [&ramp](uint32_t n) { return static_cast<float>(ramp(n)); });
      else
        Static(Module::kFeedback, 0.6f);
      Static(Module::kDamping, c.damping);
      Stream(Module::kAudioIn, Busy);
      TurnOn();
      const uint32_t samples = 700;  // well past the 256-sample line
      const Outputs got = Render(samples);

      // Choice 11 at 44.1 kHz is a 256 line; the fraction only matters when interpolated.
      ReferenceEcho ref{
          256,     8,     accuracy ? 0.125 : 0.0, accuracy != 0, c.refMode, 0.1875, 0.5625, nullptr,
          nullptr, kBlock};
      if (c.streamingFeedback)
        ref.feedback = [&ramp](uint32_t n) {
          // Rounded through float as the pin's buffer holds it, so the reference sees the same
          // feedback value.
          return static_cast<double>(static_cast<float>(ramp(n)));
        };
      else
        ref.feedback = [](uint32_t) { return static_cast<double>(0.6f); };
      ref.damping = [d = c.damping](uint32_t) { return static_cast<double>(d); };
      const Outputs want = ref.Run(Busy, samples);
      for (uint32_t i = 0; i < samples; ++i) {
        // ASSERT stops at the first mismatch, so a diverging loop reports one sample, not
        // hundreds.
        ASSERT_NEAR(got.left[i], want.left[i], 1e-6) << i;
        ASSERT_NEAR(got.right[i], want.right[i], 1e-6) << i;
      }
    }
  }
}

TEST_F(EchoFixture, RepeatsOfTheWorkedExamples) {
  struct Case {
    const char* what;
    int16_t mode;
    float feedback, damping, volume, pan;
    std::vector<uint32_t> at;
    std::vector<float> y;  // echo values there
  };
  // Time1 feeds back f times the raw echo, so each repeat halves; with damping 1 the damper stays
  // at its rest state 0 and nothing returns. Output feeds back f·(left + right), and the two gains
  // sum to the volume, so each repeat is 0.5 × 0.5 = 0.25 of the last whatever the pan. Without
  // damping the Input variants give the same repeats.
  const Case cases[] = {
      {"Time1 halves each repeat",
       2,
       0.5f,
       0.0f,
       1.0f,
       0.0f,
       {10, 20, 30, 40},
       {1, 0.5f, 0.25f, 0.125f}},
      {"Time1 with full damping adds nothing", 2, 0.5f, 1.0f, 1.0f, 0.0f, {10}, {1}},
      {"Output falls by f·v' whatever the pan",
       0,
       0.5f,
       0.0f,
       0.5f,
       0.3f,
       {10, 20, 30, 40},
       {1, 0.25f, 0.0625f, 0.015625f}},
      {"Output+Input undamped equals Output",
       1,
       0.5f,
       0.0f,
       0.5f,
       0.3f,
       {10, 20, 30, 40},
       {1, 0.25f, 0.0625f, 0.015625f}},
      {"Time1+Input undamped equals Time1",
       3,
       0.5f,
       0.0f,
       1.0f,
       0.0f,
       {10, 20, 30, 40},
       {1, 0.5f, 0.25f, 0.125f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Value(Module::kFeedbackMode, c.mode);
    Static(Module::kFeedback, c.feedback);
    Static(Module::kDamping, c.damping);
    Static(Module::kTapVolume, c.volume);
    Static(Module::kTapPan, c.pan);
    // 1.0 is 10 samples, so repeats fall at 10, 20, 30 and 40 within the 45 rendered.
    Static(Module::kTapTime, 1.0f);  // 10 samples
    Stream(Module::kAudioIn, Impulses({0}));
    TurnOn();
    const Outputs o = Render(45);
    std::vector<uint32_t> nonZero;
    for (uint32_t i = 0; i < 45; ++i)
      if (std::fabs(o.left[i]) > 1e-9f) nonZero.push_back(i);
    EXPECT_EQ(nonZero, c.at);
    // Default Linear law: left gain is (0.5 - pan) times the volume.
    const double gainLeft = (0.5 - static_cast<double>(c.pan)) * c.volume;
    for (size_t k = 0; k < c.at.size(); ++k)
      EXPECT_NEAR(o.left[c.at[k]], c.y[k] * gainLeft, 1e-6) << c.at[k];
  }
}

// Where the feedback cannot matter the effective mode is Off and the damping state rests.
// The state shows afterwards: with full damping, Time1+Input writes the held state into
// the line, and the echo one sample later carries it.
TEST_F(EchoFixture, ZeroFeedbackTurnsTheModeOffAndLeavesTheStateAtRest) {
  struct Case {
    const char* what;
    int16_t mode;
    bool streamingFeedback;
    float feedback, damping;
    float heldState;
  };
  // A static feedback of 0 turns the mode Off in Output and Time1 at any damping, and in the Input
  // modes only with damping 0. Where the damper still shapes what is written, or the feedback
  // streams (even as zeros), the state follows the constant input 1.0 and is held at 1.
  const Case cases[] = {
      {"Time1, feedback 0", 2, false, 0.0f, 0.0f, 0.0f},
      {"Output, feedback 0, damping 0.5", 0, false, 0.0f, 0.5f, 0.0f},
      {"Time1+Input, both 0", 3, false, 0.0f, 0.0f, 0.0f},
      {"Output+Input, both 0", 1, false, 0.0f, 0.0f, 0.0f},
      {"Time1+Input, feedback 0, damping 0.5", 3, false, 0.0f, 0.5f, 1.0f},
      {"Output+Input, feedback 0, damping 0.3", 1, false, 0.0f, 0.3f, 1.0f},
      {"Time1, streaming zeros", 2, true, 0.0f, 0.0f, 1.0f},
      {"setting Off", -1, false, 0.5f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Static(Module::kTapTime, 0.1f);  // 1 sample
    Value(Module::kFeedbackMode, c.mode);
    if (c.streamingFeedback)
      Stream(Module::kFeedback, [f = c.feedback](uint32_t) { return f; });
    else
      Static(Module::kFeedback, c.feedback);
    Static(Module::kDamping, c.damping);
    Static(Module::kAudioIn, 1.0f);
    TurnOn();
    Render(64);
    // The second phase damps fully, so each write to the line is the held state and the echo one
    // sample later shows it.
    Value(Module::kFeedbackMode, FEEDBACK_TIME1_INPUT);
    Static(Module::kDamping, 1.0f);
    Static(Module::kFeedback, 0.5f);
    Static(Module::kAudioIn, 0.0f);
    const Outputs o = Render(kBlock);
    // The pan gain of 0.5 scales the held state; any sample of this block would show the same
    // value.
    EXPECT_NEAR(o.left[4], 0.5f * c.heldState, 1e-6f);
  }
}

// ---------------------------------------------------------------- selection

TEST_F(EchoFixture, SelectionTable) {
  using P = void (Module::*)(int32_t, int32_t);
  // Which pin streams in a row; kNone leaves every pin static.
  enum What { kNone, kTime, kMaster, kVolume, kPan };
  struct Row {
    const char* what;
    int16_t accuracy, law;
    What streams;
    float volume;
    P expected;
  };
  // At Sample accuracy a streaming time stays static; when interpolated, time or master streaming
  // needs the per-sample path. Accuracy 5 acts as Interpolated and law 3 as Analogue. A silent tap
  // drops a streaming time back to static, but a streaming master still picks the per-sample path.
  const Row rows[] = {
      {"sample, all static", kSample, kLinear, kNone, 1.0f, &Module::EchoSampleStatic},
      {"sample, volume, linear", kSample, kLinear, kVolume, 1.0f, &Module::EchoSampleLinear},
      {"sample, volume, analogue", kSample, kAnalogue, kVolume, 1.0f, &Module::EchoSampleSquared},
      {"sample, pan", kSample, kLinear, kPan, 1.0f, &Module::EchoSampleLinear},
      {"sample, time is not followed", kSample, kLinear, kTime, 1.0f, &Module::EchoSampleStatic},
      {"interpolated, all static", kInterpolated, kLinear, kNone, 1.0f,
       &Module::EchoInterpolatedStatic},
      {"interpolated, time", kInterpolated, kLinear, kTime, 1.0f, &Module::EchoInterpolatedLinear},
      {"interpolated, master", kInterpolated, kAnalogue, kMaster, 1.0f,
       &Module::EchoInterpolatedSquared},
      {"interpolated, pan", 5, 3, kPan, 1.0f, &Module::EchoInterpolatedSquared},
      {"interpolated, time, silent tap", kInterpolated, kLinear, kTime, 0.0f,
       &Module::EchoInterpolatedStatic},
      {"interpolated, master, silent tap", kInterpolated, kLinear, kMaster, 0.0f,
       &Module::EchoInterpolatedLinear},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Start();
    Value(Module::kAccuracy, r.accuracy);
    Value(Module::kVolumeMode, r.law);
    Static(Module::kTapVolume, r.volume);
    auto signal = [](uint32_t) { return 0.3f; };
    if (r.streams == kTime) Stream(Module::kTapTime, signal);
    if (r.streams == kMaster) Stream(Module::kMasterTimes, signal);
    if (r.streams == kVolume) Stream(Module::kTapVolume, signal);
    if (r.streams == kPan) Stream(Module::kTapPan, signal);
    TurnOn();
    // One block is enough for the ON event to select the process.
    host->RunBlock();
    EXPECT_TRUE(Selected(r.expected));
  }
}

// The described defaults give tap volume 0 and choice 4: a 32768 line at 44.1 kHz and silent
// outputs. Both outputs are first announced as changed and then as streaming at clock 0.
TEST_F(EchoFixture, DefaultPinsGiveAQuietStaticEcho) {
  Start(44100.0f, kBlock, false);
  host->ApplyDefaults(*m);
  Stream(Module::kAudioIn, Busy);
  TurnOn();
  const Outputs o = Render(64);
  EXPECT_EQ(Echo().DelayLineSize(), 32768);
  EXPECT_TRUE(Selected(&Module::EchoSampleStatic));
  EXPECT_TRUE(NonZero(o.left).empty());
  EXPECT_TRUE(NonZero(o.right).empty());
  EXPECT_EQ(hxtest::Announcements(*m, Module::kLeft),
            (Anns{{0, STATUS_CHANGED}, {0, STATUS_STREAMING}}));
  EXPECT_EQ(hxtest::Announcements(*m, Module::kRight),
            (Anns{{0, STATUS_CHANGED}, {0, STATUS_STREAMING}}));
}

// ------------------------------------------------ Active, announcements, sleep

TEST_F(EchoFixture, OnlyActiveAnnouncesAndOffFreesTheLineAndSleeps) {
  Start();
  Static(Module::kTapTime, 2.0f);  // 20 samples
  // The delay is 20 samples. OFF at 5 drops the line with the impulse at 0, ON at 10 makes an
  // empty one, and the impulse at 24 returns at 44. The volume 0.5 set at 12 gives 0.25 per side.
  Stream(Module::kAudioIn, Impulses({0, 24}));
  TurnOn(0);
  Value(Module::kActive, 0, 5);
  Value(Module::kActive, 1, 10);
  // Changes while ON announce nothing.
  Static(Module::kTapVolume, 0.5f, 12);
  Value(Module::kFeedbackMode, FEEDBACK_TIME1, 13);
  const Outputs on = Render(3 * kBlock);
  // The first Render ended at clock 48, so OFF lands at 52.
  Value(Module::kActive, 0, 4);
  const Outputs off = Render(4 * kBlock);

  // The impulse at 0 went with the line at the OFF event; ON again made a fresh one.
  EXPECT_EQ(NonZero(on.left), (std::vector<uint32_t>{44}));
  EXPECT_EQ(on.left[44], 0.25f);
  // Between OFF at 5 and ON at 10 the outputs hold zeros.
  for (uint32_t i = 5; i < 10; ++i) EXPECT_EQ(on.right[i], 0.0f) << i;
  EXPECT_TRUE(NonZero(off.left).empty());
  EXPECT_EQ(Echo().DelayLine(), nullptr);
  const Anns expected = {{0, STATUS_CHANGED},
                         {0, STATUS_STREAMING},
                         {5, STATUS_CHANGED},
                         {10, STATUS_STREAMING},
                         {52, STATUS_CHANGED}};
  EXPECT_EQ(hxtest::Announcements(*m, Module::kLeft), expected);
  EXPECT_EQ(hxtest::Announcements(*m, Module::kRight), expected);
  // Never while ON. OFF at 52: [52,64) leaves 4 of 16, then every call asks.
  EXPECT_EQ(hxtest::SleepClocks(*m), (std::vector<uint32_t>{64, 80, 96}));
}

TEST_F(EchoFixture, NothingIsWrittenBeforeTheFirstActiveEvent) {
  Start(44100.0f, kBlock, false);
  // Marks the first output samples; they must survive a block run before any Active event.
  m->Buffer(Module::kLeft)[0] = 123.0f;
  m->Buffer(Module::kRight)[0] = 321.0f;
  Static(Module::kAudioIn, 0.5f);
  Static(Module::kTapVolume, 1.0f);
  host->RunBlock();
  EXPECT_EQ(m->Buffer(Module::kLeft)[0], 123.0f);
  EXPECT_EQ(m->Buffer(Module::kRight)[0], 321.0f);
  // Without an Active event the process function is never changed.
  EXPECT_EQ(hxtest::Count(*m, REQUEST_PROCESS_CHANGED), 0u);
}

TEST_F(EchoFixture, MaxDelayChoiceTakesEffectOnlyWhileOn) {
  Start();
  Value(Module::kMaxDelay, 9);
  host->RunBlock();
  // The choice is stored while OFF, but no line is allocated until ON.
  EXPECT_EQ(Echo().DelayLineSize(), 0);  // OFF: nothing allocated
  TurnOn();
  host->RunBlock();
  EXPECT_EQ(Echo().DelayLineSize(), 1024);
  const float* line = Echo().DelayLine();
  // The same choice again leaves the existing line in place.
  Value(Module::kMaxDelay, 9);  // the same choice keeps the line
  host->RunBlock();
  EXPECT_EQ(Echo().DelayLine(), line);

  // A new choice while ON replaces the line, and the echo memory goes with it.
  Static(Module::kTapTime, 2.0f);
  // The impulse at the current clock would echo 20 samples later, but the new choice at +5
  // replaces the line first.
  Stream(Module::kAudioIn, Impulses({host->Clock()}));
  Value(Module::kMaxDelay, 10, 5);
  const Outputs o = Render(40);
  EXPECT_EQ(Echo().DelayLineSize(), 512);
  EXPECT_TRUE(NonZero(o.left).empty());
}

// Choices outside the list are clamped before sizing and before the comparison.
TEST_F(EchoFixture, MaxDelayOutsideTheListIsClamped) {
  struct Case {
    int16_t choice;
    int32_t size;
  };
  // Choices above 11 act as 11, a 256 line; those below 0 act as 0, a 524288 line at 44.1 kHz.
  const Case cases[] = {{12, 256}, {300, 256}, {32767, 256}, {-1, 524288}, {-32768, 524288}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    Start();
    Value(Module::kMaxDelay, c.choice);
    TurnOn();
    host->RunBlock();
    EXPECT_EQ(Echo().DelayLineSize(), c.size);
    const float* line = Echo().DelayLine();
    // The choice each case was clamped to, so an equal choice after clamping keeps the line.
    Value(Module::kMaxDelay, c.choice > 0 ? 11 : 0);  // the same line after clamping
    host->RunBlock();
    EXPECT_EQ(Echo().DelayLine(), line);
  }
}

TEST_F(EchoFixture, RateStaticsAreTheLibrarysAndTheLastOpenDecides) {
  Start(44100.0f);
  hxhost::Host other{96000.0f, kBlock};
  // The rate from the last Open is shared by every instance, so this 44.1 kHz module sizes and
  // scales at 96 kHz.
  other.Add(plugin).Open();  // opened last: its rate now sizes lines and scales times
  Value(Module::kTimeMode, kTimeMs);
  Static(Module::kTapTime, 0.1f);  // 1 ms at 96 kHz
  Stream(Module::kAudioIn, Impulses({0}));
  TurnOn();
  const Outputs o = Render(128);
  // Choice 4 at 96 kHz is twice 32768, and 1 ms is 96 samples.
  EXPECT_EQ(Echo().DelayLineSize(), 65536);
  EXPECT_EQ(NonZero(o.left), (std::vector<uint32_t>{96}));
}

// ------------------------------------------------------------------ poly reset

TEST_F(EchoFixture, GateClearsTheEchoMemoryAsMonoModeAllows) {
  struct Gate {
    uint32_t clock;
    float value;
  };
  struct Case {
    const char* what;
    int16_t mono;
    bool wake;
    std::vector<Gate> gates;
    std::vector<uint32_t> echoes;  // of the impulses at 18 and 48, 20 samples on
  };
  // Echoes of the impulses at 18 and 48 fall at 38 and 68. A positive gate at 25 clears the first
  // and one at 55 clears the second. With mono on, gates only clear after a wake, and only the
  // first positive one; a zero gate leaves it armed.
  const Case cases[] = {
      {"mono off: every positive gate clears", 0, false, {{25, 0.5f}, {55, 0.7f}}, {}},
      {"mono off: a zero gate does nothing", 0, false, {{25, 0.0f}, {55, -0.5f}}, {38, 68}},
      {"mono on without a wake: ignored", 1, false, {{25, 0.5f}, {55, 0.7f}}, {38, 68}},
      {"mono on after a wake: the first only", 1, true, {{25, 0.5f}, {55, 0.7f}}, {68}},
      {"mono on: a zero gate leaves it armed", 1, true, {{22, 0.0f}, {25, 0.5f}, {55, 0.7f}}, {68}},
      {"mono 5 counts as on", 5, true, {{25, 0.5f}, {55, 0.7f}}, {68}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Value(Module::kMonoMode, c.mono);
    Static(Module::kTapTime, 2.0f);
    Stream(Module::kAudioIn, Impulses({18, 48}));
    TurnOn();
    // One block runs before the gates, so Render starts at clock 16 and the expected echoes are
    // shifted back by kBlock.
    host->RunBlock();
    if (c.wake) m->Wake();
    for (const Gate& g : c.gates) host->SetStatic(*m, Module::kGate, g.value, g.clock);
    Outputs o = Render(80 - kBlock);
    EXPECT_EQ(NonZero(o.left), [&] {
      std::vector<uint32_t> shifted;
      for (uint32_t e : c.echoes) shifted.push_back(e - kBlock);
      return shifted;
    }());
    // Each output announces twice, once at the defaults' OFF and once at ON; gate resets add
    // nothing.
    EXPECT_EQ(hxtest::Count(*m, REQUEST_PIN_STATUS), 2u * 2u);  // defaults' OFF and the ON
  }
}

TEST_F(EchoFixture, GateResetClearsTheDampingStateToo) {
  // Time1+Input, damped: after a reset at 40 the loop runs as from a fresh start.
  Start();
  Value(Module::kMaxDelay, 11);
  Value(Module::kFeedbackMode, FEEDBACK_TIME1_INPUT);
  Static(Module::kFeedback, 0.6f);
  Static(Module::kDamping, 0.5f);
  Static(Module::kTapTime, 0.8125f);
  Static(Module::kTapPan, 0.25f);
  TurnOn();
  Stream(Module::kAudioIn, Busy);
  // The gate at 48 lands on a block start, so the loop restarts exactly with the third block.
  host->SetStatic(*m, Module::kGate, 1.0f, 48);
  const Outputs got = Render(48 + 300);

  // Pan 0.25 at volume 1.0 gives gains 0.25 and 0.75; 8.125 samples at Sample accuracy reads 8
  // back.
  ReferenceEcho ref{256, 8, 0.0, false, 3, 0.25, 0.75, nullptr, nullptr, kBlock};
  ref.feedback = [](uint32_t) { return static_cast<double>(0.6f); };
  ref.damping = [](uint32_t) { return 0.5; };
  // The reference starts from rest with the input shifted by 48, as the module runs after the
  // reset.
  const Outputs want = ref.Run([](uint32_t n) { return Busy(n + 48); }, 300);
  for (uint32_t i = 0; i < 300; ++i) ASSERT_NEAR(got.left[48 + i], want.left[i], 1e-6) << i;
}

// --------------------------------------------------------------- mended faults

// "Active" written before its own event (as a wire may do): no line yet, so silence.
TEST_F(EchoFixture, ActiveWithoutALineStaysSilent) {
  Start();
  Stream(Module::kAudioIn, Busy);
  Static(Module::kTapTime, 0.0f);
  host->RunBlock();
  *static_cast<int16_t*>(m->Pin(Module::kActive).variable) = 1;
  // An event on another pin makes the module select a process; with no line it picks silence.
  Value(Module::kVolumeMode, kAnalogue);
  const Outputs o = Render(kBlock);
  EXPECT_TRUE(Selected(&Module::ProcessSilence));
  EXPECT_TRUE(NonZero(o.left).empty());
}

struct FailingAllocation {
  // Saves the allocator on construction and restores it in the destructor, so later tests allocate
  // normally.
  float* (*saved)(size_t) = Module::allocateLine;
  FailingAllocation() {
    Module::allocateLine = [](size_t) -> float* { return nullptr; };
  }
  ~FailingAllocation() { Module::allocateLine = saved; }
};

TEST_F(EchoFixture, NoMemoryAtActiveOnStaysSilentAndSaysSo) {
  Start();
  Stream(Module::kAudioIn, Busy);
  {
    FailingAllocation failing;
    // ON at clock 3 fails to allocate, so the outputs are announced as changed at 3 and never as
    // streaming.
    TurnOn(3);
    const Outputs o = Render(3 * kBlock);
    EXPECT_EQ(Echo().DelayLine(), nullptr);
    EXPECT_TRUE(Selected(&Module::ProcessSilence));
    EXPECT_TRUE(NonZero(o.left).empty());
    EXPECT_EQ(hxtest::Announcements(*m, Module::kLeft, 1), (Anns{{3, STATUS_CHANGED}}));
    EXPECT_EQ(hxtest::Announcements(*m, Module::kRight, 1), (Anns{{3, STATUS_CHANGED}}));
    // Reloaded at 3: [3,16) leaves 3, [16,32) asks, [32,48) asks.
    EXPECT_EQ(hxtest::SleepClocks(*m), (std::vector<uint32_t>{16, 32}));
  }
  // With memory back, the next "Max Delay(s)" event makes the line, and the outputs stream.
  Value(Module::kMaxDelay, 11, 2);
  // The event was scheduled at clock 48 + 2, so the outputs start streaming at 50.
  host->RunBlock();
  EXPECT_EQ(Echo().DelayLineSize(), 256);
  EXPECT_TRUE(Selected(&Module::EchoSampleStatic));
  EXPECT_EQ(hxtest::Announcements(*m, Module::kLeft, 49), (Anns{{50, STATUS_STREAMING}}));
}

TEST_F(EchoFixture, NoMemoryForANewChoiceKeepsTheOldLine) {
  Start();
  Value(Module::kMaxDelay, 11);
  Static(Module::kTapTime, 2.0f);  // 20 samples
  Stream(Module::kAudioIn, Impulses({4}));
  TurnOn();
  host->RunBlock();
  const float* line = Echo().DelayLine();
  Outputs o;
  {
    FailingAllocation failing;
    // The larger line cannot be made, so the 256 line and its contents stay.
    Value(Module::kMaxDelay, 0, 2);
    o = Render(2 * kBlock);
  }
  EXPECT_EQ(Echo().DelayLine(), line);
  EXPECT_EQ(Echo().DelayLineSize(), 256);
  EXPECT_TRUE(Selected(&Module::EchoSampleStatic));
  // The impulse at 4 echoes at 24; Render began at clock 16.
  EXPECT_EQ(NonZero(o.left), (std::vector<uint32_t>{24 - kBlock}));  // the echo goes on
  // The failed choice is retried at the next event.
  Value(Module::kMaxDelay, 0);
  host->RunBlock();
  // The stored choice still differs from the line's, so this event allocates again and succeeds.
  EXPECT_EQ(Echo().DelayLineSize(), 524288);
}

// A non-finite damping state from one call does not reach the feedback of later calls.
TEST_F(EchoFixture, NonFiniteDampingStateIsDroppedAtTheEndOfTheCall) {
  Start();
  Value(Module::kFeedbackMode, FEEDBACK_TIME1);
  Static(Module::kFeedback, 0.5f);
  Stream(Module::kDamping,
         [](uint32_t c) { return c < kBlock ? std::numeric_limits<float>::quiet_NaN() : 0.5f; });
  // A 100-sample delay keeps the first block's writes apart from later echoes until sample 200.
  Static(Module::kTapTime, 10.0f);  // 100 samples
  Static(Module::kAudioIn, 1.0f);
  TurnOn();
  const Outputs o = Render(200);
  // That call's writes were NaN, which the line keeps as 0: its echo is silence.
  for (uint32_t i = 100; i < 116; ++i) EXPECT_EQ(o.left[i], 0.0f) << i;
  for (uint32_t i = 116; i < 200; ++i) {
    // Later calls write x + f·u with u damped from a fresh state, the echo of 0 so far: 1.0.
    EXPECT_EQ(o.left[i], 0.5f) << i;
  }
}

// A loop gain above 1 grows by design until the float overflows; the line keeps 0 in
// place of the overflow, in every feedback mode, so the outputs stay finite and the echo
// decays as soon as the feedback is sane again instead of circulating inf or NaN for good.
TEST_F(EchoFixture, AnOverflowInTheLoopIsKeptAsZeroInTheLine) {
  for (int16_t mode :
       {FEEDBACK_OUTPUT, FEEDBACK_OUTPUT_INPUT, FEEDBACK_TIME1, FEEDBACK_TIME1_INPUT}) {
    SCOPED_TRACE(mode);
    Start();
    Static(Module::kTapTime, 0.1f);  // 1 sample
    Value(Module::kFeedbackMode, mode);
    // A loop gain of 4 grows by a factor of 4 per sample and reaches the float limit within the
    // first 16 blocks.
    Static(Module::kFeedback, 4.0f);  // each echo four times the one before
    Static(Module::kAudioIn, 1.0f);
    TurnOn();
    const Outputs growing = Render(16 * kBlock);
    float peak = 0.0f;
    for (float v : growing.left) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 1e37f);  // it did grow to the edge of the float range
    // Once the loop gain is back below 1 and the input is 0, the echo must shrink from its peak.
    Static(Module::kFeedback, 0.5f);
    Static(Module::kAudioIn, 0.0f);
    const Outputs after = Render(16 * kBlock);
    for (size_t i = 0; i < after.left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(after.left[i])) << i;
      ASSERT_TRUE(std::isfinite(after.right[i])) << i;
    }
    EXPECT_LT(std::fabs(after.left.back()), 1e37f * 0.5f);
  }
}

// ------------------------------------------------------------ the built library

TEST(StereoEchoLibrary, BuiltLibraryDescribesItselfAndEchoes) {
  const char* about =
      "Stereo Echo Generator\nVer:2.90\n\nFeatures:\nActivity: Switch Off,On\n"
      "Fbk/Damping Mode: Off, Output, Output+Input, Time1, Time1+Input\nMaster Times Adj:\n"
      "   Global adjustment of all Times (1.0=100%)\nxTime: Echo time in (s), (ms) or Samples\n"
      "xVolume: Echo Volume (10=100%)\nVolume Modes:\n"
      "   Linear: +/- multiplication (for dB control use a separate dB to level converter "
      "module)\n"
      "   Analogue: Exponential (Exp of -ve Vol = +ve)\nAccuracy: Sample, Interpolated\n"
      "Realtime Level Modulation\nRealtime Pan Modulation\n"
      "Realtime Time Modulation in Interpolated mode (Uses more CPU)\nVariable Max Delay Time\n"
      "Support to 384Khz\nAdaptive Processing\n"
      "Gate(Poly Reset): Link if used in a Polyphonic chain";
  // Loads the built library by name and checks its description and each pin's name, type,
  // direction, default and list, in pin order.
  auto lib = hxtest::ExpectLibrary(
      "stereo_echo", {"RZ_1x_Echo_Stereo", "Echo_Stereo_RZ2004", about, 2240},
      {
          {"Audio_In", DT_FSAMPLE, DR_IN, "0", "", 0x200},
          {"Active", DT_ENUM, DR_IN, "0", "OFF,ON"},
          {"Left", DT_FSAMPLE, DR_OUT},
          {"Right", DT_FSAMPLE, DR_OUT},
          {"Feedback +/-10", DT_FSAMPLE, DR_IN, "0.0", "10,-10,10,-10"},
          {"Damping +10", DT_FSAMPLE, DR_IN, "0.0", "10,0,10,0"},
          {"Fbk/Damping Mode", DT_ENUM, DR_IN, "0", "Off=-1,Output,Output+Input,Time1,Time1+Input"},
          {"Time Mode", DT_ENUM, DR_IN, "0", "Time(s),Time(ms),Samples"},
          {"Accuracy (time)", DT_ENUM, DR_IN, "0", "Sample, Interpolated"},
          {"Pan Mode", DT_ENUM, DR_IN, "0", "Balanced"},
          {"Master Times Adj", DT_FSAMPLE, DR_IN, "1.00", "2,0,2,0"},
          {"1 Time", DT_FSAMPLE, DR_IN, "0.000"},
          {"1 Volume 10=100%", DT_FSAMPLE, DR_IN, "0.000"},
          {"1 Pan", DT_FSAMPLE, DR_IN, "0.00", "5,-5,5,-5"},
          {"Max Delay(s)", DT_ENUM, DR_OPTION, "4",
           "10.920=0,5.460,2.730,1.360,0.680,0.340,0.170,0.085 (4096sm),0.040 (2048sm),"
           "0.020 (1024sm),0.010 (512sm),0.005 (256sm)"},
          {"Volume Mode", DT_ENUM, DR_IN, "0", "Linear,Analogue"},
          {"Midi_to_CV:Mono Mode(Poly Reset)", DT_ENUM, DR_IN, "0", "On=1,Off=0"},
          {"Midi_to_CV:Gate(Poly Reset)", DT_FSAMPLE, DR_IN, "0"},
      });
  ASSERT_TRUE(lib);

  hxhost::Host host{48000.0f, 64};
  host.honourSleep = false;
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, Module::kTimeMode, kTimeMs, 0);
  // 1 ms at 48 kHz is 48 samples.
  host.SetStatic(m, Module::kTapTime, 0.1f, 0);  // 1 ms: 48 samples
  host.SetStatic(m, Module::kTapVolume, 1.0f, 0);
  // Pan 0.5 puts the full echo on the right output, so the impulse returns there as 1.0.
  host.SetStatic(m, Module::kTapPan, 0.5f, 0);  // all right
  host.SetStreaming(m, Module::kAudioIn, Impulses({0}), 0);
  host.SetValue(m, Module::kActive, 1, 0);
  const std::vector<float> right = hxtest::Render(host, m, Module::kRight, 128);
  EXPECT_EQ(NonZero(right), (std::vector<uint32_t>{48}));
  EXPECT_EQ(right[48], 1.0f);
}

}  // namespace
