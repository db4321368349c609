// The LFO's waveform kernels on their own: tables, shapes, safe positions, the
// random generator, the clamped factors and the drawing rule of Rnd.
#include "lfo_waveforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "oscillator_paths.h"

namespace {

using namespace lfo;

// The constant is kept in long double so that each reference value is computed in extended
// precision and rounded to float only once, at the comparison.
const long double kTwoPi = 6.283185307179586476925286766559005768L;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// 0.5 sin(2 pi i / 512), in extended precision.
long double HalfSine(int i) {
  // Defined for any integer i. The pair checks call it with i + 1 up to 513, one step past a full
  // cycle.
  return 0.5L * std::sin(kTwoPi * i / 512);
}

// The function-local static builds the table on first use, and every test shares it. Sine kernels
// keep a pointer to it, so it must outlive them, which static storage ensures.
const SineTable& Table() {
  static SineTable t = [] {
    SineTable s;
    s.Build();
    return s;
  }();
  return t;
}

// Equality is exact, so Build must produce bit-identical floats to these long double references.
TEST(LfoSineTable, PairsAndInterpolation) {
  const SineTable& t = Table();
  for (int i = 0; i <= 512; ++i) {
    SCOPED_TRACE("pair " + std::to_string(i));
    // Pairs run from 0 to 512 inclusive, 513 entries, so the pair for the point that closes the
    // cycle is checked as well.
    EXPECT_EQ(t.pairs[i].value, static_cast<float>(HalfSine(i)));
    // The delta is taken as a long double difference and rounded once. It is not the difference of
    // two rounded values, and the two can differ in the last bit.
    EXPECT_EQ(t.pairs[i].delta, static_cast<float>(HalfSine(i + 1) - HalfSine(i)));
  }
  // Table points 0, 128, 256, 384 at f = 0, 0.25, 0.5, 0.75.
  EXPECT_EQ(t.At(0.0), 0.0f);
  // At 0.25 the fraction is zero and pair 128 holds float(0.5 sin(pi/2)), which is exactly 0.5.
  EXPECT_EQ(t.At(0.25), 0.5f);
  // Point 256 is 0.5 sin(pi) in long double, which need not come out as exactly zero, so only a
  // tiny tolerance is allowed.
  EXPECT_NEAR(t.At(0.5), 0.0f, 1e-19);
  EXPECT_EQ(t.At(0.75), -0.5f);
  // Between points: value[j] + t delta[j], j = floor(512 x) & 511.
  struct Case {
    double cycles;
    int j;
    double t;
  };
  // Worked index cases. -0.5/512 gives floor(-0.5) = -1, and -1 & 511 = 511. 3 + 7.125/512 gives
  // floor(1543.125) = 1543, and 1543 & 511 = 7, so whole cycles drop out.
  const Case cases[] = {{10.5 / 512, 10, 0.5},
                        {100.25 / 512, 100, 0.25},
                        {511.75 / 512, 511, 0.75},
                        {-0.5 / 512, 511, 0.5},
                        {3.0 + 7.125 / 512, 7, 0.125}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    const float value = static_cast<float>(HalfSine(c.j));
    const float delta = static_cast<float>(HalfSine(c.j + 1) - HalfSine(c.j));
    // c.t is double, so the product and sum are done in double and rounded to float once, matching
    // what At must return.
    EXPECT_EQ(t.At(c.cycles), static_cast<float>(value + c.t * delta));
  }
}

using Wave = std::function<float(double, float)>;
// Wraps any kernel callable as (phase, offset) into one std::function type so that different
// shapes fit in one table.
template <class W>
Wave Of(W w) {
  // The lambda holds its own copy of the kernel. Marking it mutable lets kernels with a non-const
  // call operator, such as the slewed ones below, be wrapped too.
  return [w](double p, float o) mutable { return w(p, o); };
}

// B |B| of the Peak segment pairs.
double PeakOf(double slope, double offset, double t) {
  const double b = slope * t + offset;
  return b * std::fabs(b);
}

TEST(LfoWaveforms, ValuesAtChosenPhases) {
  struct Case {
    const char* what;
    Wave wave;
    double p;
    float w;
    double expected;
  };
  const float third = 0.3333333f, sixth = 0.1666667f;
  const Case cases[] = {
      {"Sine, offset adds to the phase", Of(Sine{&Table()}), 0.125, 0.125f, 0.5},
      {"Sinic at 0", Of(Sinic{}), 0.0, 0.0f, 0.0},
      {"Sinic at 1/8", Of(Sinic{}), 0.125, 0.0f, 0.375},
      {"Sinic at 1/4", Of(Sinic{}), 0.25, 0.0f, 0.5},
      {"Sinic at 3/4", Of(Sinic{}), 0.75, 0.0f, -0.5},
      {"Tri at 0", Of(Tri{}), 0.0, 0.0f, 0.0},
      {"Tri at 1/8", Of(Tri{}), 0.125, 0.0f, 0.25},
      {"Tri at 1/4", Of(Tri{}), 0.25, 0.0f, 0.5},
      {"Tri at 1/2", Of(Tri{}), 0.5, 0.0f, 0.0},
      {"Tri at 3/4", Of(Tri{}), 0.75, 0.0f, -0.5},
      {"Tri at 7/8", Of(Tri{}), 0.875, 0.0f, -0.25},
      {"Peak at 0", Of(Peak{}), 0.0, 0.0f, PeakOf(1.4142135f, -0.7071068f, 0.5)},
      {"Peak at 1/8", Of(Peak{}), 0.125, 0.0f, PeakOf(1.4142135f, -0.7071068f, 0.75)},
      {"Peak at 1/4", Of(Peak{}), 0.25, 0.0f, PeakOf(-1.4142135f, 0.7071068f, 0.0)},
      {"Peak at 5/8", Of(Peak{}), 0.625, 0.0f, PeakOf(-1.4142135f, 0.7071068f, 0.75)},
      {"TrapA half a ramp", Of(Trapezoid{trapTableA}), 1.0 / 32, 0.0f, 0.5 * sixth},
      {"TrapB half a ramp", Of(Trapezoid{trapTableB}), 1.0 / 32, 0.0f, 0.125},
      {"TrapC half a ramp", Of(Trapezoid{trapTableC}), 1.0 / 32, 0.0f, 0.25},
      {"TrapA second segment", Of(Trapezoid{trapTableA}), 1.5 / 16, 0.0f,
       sixth + (static_cast<double>(third) - sixth) * 0.5},
      {"TrapA top", Of(Trapezoid{trapTableA}), 4.5 / 16, 0.0f, 0.5},
      {"TrapA falling", Of(Trapezoid{trapTableA}), 13.5 / 16, 0.0f,
       -0.5 + (-static_cast<double>(third) + 0.5) * 0.5},
      {"TrapB bottom", Of(Trapezoid{trapTableB}), 12.25 / 16, 0.0f, -0.5},
      {"TrapC last segment", Of(Trapezoid{trapTableC}), 15.75 / 16, 0.0f, -0.125},
      {"Square at 1/2", Of(Square{}), 0.5, 0.0f, 0.5},
      {"Square just past 1/2", Of(Square{}), 0.5 + 0x1p-30, 0.0f, -0.5},
      {"Square offset by 1/4", Of(Square{}), 0.375, 0.25f, -0.5},
      {"Pulse width 0 at 1/2", Of(Pulse{}), 0.5, 0.0f, 0.5},
      {"Pulse width 0 past 1/2", Of(Pulse{}), 0.5 + 0x1p-30, 0.0f, -0.5},
      {"Pulse width +1 near the end", Of(Pulse{}), 0.999, 1.0f, 0.5},
      {"Pulse width -1 at 0", Of(Pulse{}), 0.0, -1.0f, 0.5},
      {"Pulse width -1 just past 0", Of(Pulse{}), 0x1p-30, -1.0f, -0.5},
      {"Pulse width 0.6 does not move the phase", Of(Pulse{}), 0.75, 0.6f, 0.5},
      {"Pulse width 0.6 past 0.8", Of(Pulse{}), 0.85, 0.6f, -0.5},
      {"Dip at 0", Of(Dip{}), 0.0, 0.0f, 0.5},
      {"Dip at 1/4", Of(Dip{}), 0.25, 0.0f, -0.25},
      {"Dip at 1/2", Of(Dip{}), 0.5, 0.0f, -0.5},
      {"Hump at 1/4", Of(Hump{}), 0.25, 0.0f, 0.25},
      {"Hump at 1/2", Of(Hump{}), 0.5, 0.0f, 0.5},
      {"Saw at 0", Of(Saw{}), 0.0, 0.0f, -0.5},
      {"Saw at 1/4", Of(Saw{}), 0.25, 0.0f, -0.25},
      {"Saw, offset of a whole cycle", Of(Saw{}), 0.1, 1.0f, 0.1 - 0.5},
      {"Saw, negative offset", Of(Saw{}), 0.25, -0.5f, 0.25},
      {"RipSaw1 at 1/2", Of(RipSaw1{}), 0.5, 0.0f, -0.25},
      {"RipSaw2 at 1/2", Of(RipSaw2{}), 0.5, 0.0f, -0.4375},
      {"Ramp at 1/4", Of(Ramp{}), 0.25, 0.0f, 0.25},
      {"RipRamp1 at 1/4", Of(RipRamp1{}), 0.25, 0.0f, 0.0625},
      {"RipRamp2 at 1/2", Of(RipRamp2{}), 0.5, 0.0f, -0.4375},
      {"SharkR at 1/2", Of(SharkR{}), 0.5, 0.0f, 0.25},
      {"SharkL at 1/4", Of(SharkL{}), 0.25, 0.0f, -0.0625},
      {"SharkL at 1/2", Of(SharkL{}), 0.5, 0.0f, 0.25},
      {"PureSine at 1/4", Of(PureSine{}), 0.25, 0.0f, 0.5},
      {"PureSine at 1/12", Of(PureSine{}), 1.0 / 12, 0.0f, 0.5 * std::sin(M_PI / 6)},
      {"PureSine at 3/4 by offset", Of(PureSine{}), 2.5, 0.25f, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each expected double is rounded to float and compared exactly, so a kernel must round the
    // same way, not merely come close.
    EXPECT_EQ(c.wave(c.p, c.w), static_cast<float>(c.expected));
  }
}

// Every shape read from the phase stays inside -0.5..+0.5 over a cycle.
TEST(LfoWaveforms, StayWithinFiveVolts) {
  const std::vector<std::pair<const char*, Wave>> waves = {
      {"Sine", Of(Sine{&Table()})},         {"Sinic", Of(Sinic{})},       {"Tri", Of(Tri{})},
      {"TrapA", Of(Trapezoid{trapTableA})}, {"Peak", Of(Peak{})},         {"Dip", Of(Dip{})},
      {"RipSaw2", Of(RipSaw2{})},           {"RipRamp2", Of(RipRamp2{})}, {"SharkL", Of(SharkL{})},
      {"PureSine", Of(PureSine{})},
  };
  for (const auto& w : waves) {
    SCOPED_TRACE(w.first);
    for (int i = -1000; i <= 1000; ++i) {
      // Dividing by 997 walks phases from about -1.003 to 1.003 in steps that do not line up with
      // table points or segment edges. Negative phases are included.
      const float y = w.second(i / 997.0, 0.0f);
      // A slack of 1e-6 covers float rounding at the extremes.
      EXPECT_LE(std::fabs(y), 0.5f + 1e-6f) << i;
    }
  }
}

// Positions far out are reduced before any integer conversion; a non-finite one reads
// table position 0, which for Tri and Peak (h = 2 (p + 0.25)) is the phase -1/4.
TEST(LfoWaveforms, PositionsOfAnySizeAreSafe) {
  struct Row {
    const char* what;
    Wave wave;
    double phaseOfPositionZero;
  };
  const Row rows[] = {
      {"Sine", Of(Sine{&Table()}), 0.0},
      {"Sinic", Of(Sinic{}), 0.0},
      {"Tri", Of(Tri{}), -0.25},
      {"Peak", Of(Peak{}), -0.25},
      {"TrapA", Of(Trapezoid{trapTableA}), 0.0},
      {"TrapC", Of(Trapezoid{trapTableC}), 0.0},
      {"Square", Of(Square{}), 0.0},
      {"Pulse", Of(Pulse{}), 0.0},
      {"Saw", Of(Saw{}), 0.0},
      {"RipRamp2", Of(RipRamp2{}), 0.0},
      {"PureSine", Of(PureSine{}), 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Wave& f = r.wave;
    // Exactly representable: the same point of the cycle as 0.25 or 0.625.
    EXPECT_EQ(f(0x1p40 + 0.25, 0.0f), f(0.25, 0.0f));
    EXPECT_EQ(f(-0x1p40 + 0.25, 0.0f), f(0.25, 0.0f));
    // 3e9 lies beyond the int32 range, so a position converted to an integer before reduction
    // would fail here.
    EXPECT_EQ(f(3e9 + 0.625, 0.0f), f(0.625, 0.0f));
    // An offset of 2^33 is itself a whole number of cycles and must leave the value unchanged.
    EXPECT_EQ(f(0.125, 0x1p33f), f(0.125, 0.0f));
    for (double p : {kInf, -kInf, static_cast<double>(kNaN)}) {
      SCOPED_TRACE(p);
      // Infinities and NaN must all read the same value as the row's phase of position zero.
      EXPECT_EQ(f(p, 0.0f), f(r.phaseOfPositionZero, 0.0f));
    }
    // For 1e300 the fraction is not pinned down, so only a finite result is required.
    EXPECT_TRUE(std::isfinite(f(1e300, 0.0f)));
    EXPECT_TRUE(std::isfinite(f(-1e300, 0.0f)));
    EXPECT_TRUE(std::isfinite(f(0.3, kNaN)));
  }
}

// s0 after each step, from the seeds, worked by hand.
float Signed(uint32_t s0) {
  // The state is reinterpreted as a signed 32-bit value and divided by 2^32, which gives a value
  // in [-0.5, 0.5). A set top bit yields a negative value.
  return static_cast<float>(static_cast<double>(static_cast<int32_t>(s0)) / 4294967296.0);
}

TEST(LfoRandom, FirstValuesFromTheSeeds) {
  // Each generator is a copy seeded from the constant, so runs from the same seed repeat.
  XorAddRandom a = kSeedA;
  EXPECT_EQ(a.Next(), Signed(0x78564511u));
  EXPECT_EQ(a.Next(), Signed(0x693521AAu));
  EXPECT_EQ(a.Next(), Signed(0x03211EDDu));
  EXPECT_EQ(a.Next(), Signed(0x9DEC02CBu));  // negative
  XorAddRandom b = kSeedB;
  EXPECT_EQ(b.Next(), Signed(0xCDDE7899u));
  EXPECT_EQ(b.Next(), Signed(0x000F0F10u));
  EXPECT_EQ(b.Next(), Signed(0x324EA877u));
  // A long run stays inside the range.
  XorAddRandom r = kSeedA;
  // ASSERT stops at the first value out of range instead of reporting up to 100000 failures.
  for (int i = 0; i < 100000; ++i) {
    const float v = r.Next();
    ASSERT_GE(v, -0.5f);
    ASSERT_LE(v, 0.5f);
  }
}

TEST(LfoFactors, ClampedToTheUnitInterval) {
  struct Case {
    float x;
    double pulse2;  // 1 - (1 - |s|)^2
    double glide;   // (1 - |w|)^4
  };
  // Worked: s = 1.5 gives 1 - 0.5^2 = 0.75 and 0.5^4 = 0.0625. s = -25 gives -675 and 26^4,
  // clamped to 0 and 1. Infinity likewise clamps to 0 and 1. NaN gives 0 for both.
  const Case cases[] = {
      {0.0f, 0.0, 1.0},   {0.5f, 0.75, 0.0625}, {-0.5f, 0.75, 0.0625},
      {1.0f, 1.0, 0.0},   {1.5f, 0.75, 0.0625}, {2.0f, 0.0, 1.0},
      {3.0f, 0.0, 1.0},  // unclamped -3 and 16
      {-25.0f, 0.0, 1.0}, {kNaN, 0.0, 0.0},     {std::numeric_limits<float>::infinity(), 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Pulse2Factor(c.x), c.pulse2);
    EXPECT_EQ(GlideFactor(c.x), c.glide);
  }
}

// Slewed pulse and glide settle towards their targets and never leave the range.
TEST(LfoFactors, RecursionsStayBounded) {
  for (float s : {0.0f, 0.5f, 1.9f, 2.5f, 30.0f, -30.0f}) {
    SCOPED_TRACE(s);
    // Slews spanning the clamped, folded and out-of-range inputs of the table above are run for
    // 1000 samples each.
    Pulse2 pulse{Pulse2Factor(s), 0.0f};
    Rnd2 glide{nullptr, 0, 0.5f, -0.5f, GlideFactor(s)};
    for (int i = 0; i < 1000; ++i) {
      const float y = pulse(i / 100.0, 0.0f);
      ASSERT_LE(std::fabs(y), 0.5f);
      ASSERT_LE(std::fabs(glide(0.0, 0.0f)), 0.5f);
    }
  }
  // Slew 0: the plain pulse; offset 0: the jump to the drawn value.
  Pulse2 plain{Pulse2Factor(0.0f), 0.3f};
  // With a factor of 0 the held state 0.3 is ignored, and the output is the plain pulse level at
  // phase 0.75.
  EXPECT_EQ(plain(0.75, 0.0f), -0.5f);
  Rnd2 jump{nullptr, 0, 0.25f, -0.5f, GlideFactor(0.0f)};
  // GlideFactor(0) is 1 according to the table above, and the output is the given value 0.25
  // unchanged.
  EXPECT_EQ(jump(0.5, 0.0f), 0.25f);
  // Slew 0.5 (k 0.75): one step moves a quarter of the way.
  Pulse2 soft{Pulse2Factor(0.5f), -0.5f};
  // The target is 0.5 and the state is -0.5, a distance of 1.0. Three quarters of it remains, so
  // -0.5 + 0.25 = -0.25.
  EXPECT_EQ(soft(0.25, 0.0f), 0.5f - 1.0f * 0.75f);
}

// Constant increment 0.25, eight samples from phase 0: draws at sample 4 (and at 0
// only when the kept cycle is not 0); the next call draws at its first sample.
TEST(LfoRnd, DrawsWhereTheRunningPhaseEntersACycle) {
  const float x1 = Signed(0x78564511u), x2 = Signed(0x693521AAu), x3 = Signed(0x03211EDDu);
  for (int64_t kept : {int64_t{0}, int64_t{5}}) {
    SCOPED_TRACE(kept);
    XorAddRandom source = kSeedA;
    Rnd rnd{&source, kept, 0.0f};
    float out[8];
    // The running phase goes 0, 0.25, ..., 1.75 and returns 2.0. Sample 4 is at phase 1.0,
    // entering cycle 1. Sample 0 is in cycle 0, so it draws only if the kept index differs from 0.
    // Otherwise it outputs the initial value 0.
    const double p = RenderWave(out, 8, osc::BlockPitch{0.25}, rnd, StaticOffset{0.0f}, 0.0);
    const float a = kept != 0 ? x1 : 0.0f, b = kept != 0 ? x2 : x1;
    const std::vector<float> want = {a, a, a, a, b, b, b, b};
    EXPECT_EQ(std::vector<float>(out, out + 8), want);
    // The kept index is the last cycle entered, here cycle 1.
    EXPECT_EQ(rnd.lastCycle, 1);
    // The call ends: phase 2.0 wraps to 0 and the kept index moves with it.
    const osc::Wrapped w = osc::WrapRunningPhase(p);
    EXPECT_EQ(w.phase, 0.0);
    // Rebasing by the wrapped cycle count leaves the kept index different from cycle 0, so the
    // next call draws at once. That draw is the third value if sample 0 drew, otherwise the
    // second.
    rnd.lastCycle = osc::RebaseCycle(rnd.lastCycle, w.cycles);
    RenderWave(out, 1, osc::BlockPitch{0.25}, rnd, StaticOffset{0.0f}, w.phase);
    EXPECT_EQ(out[0], kept != 0 ? x3 : x2);
  }
}

// Staged increments are read before the sample that holds them is overwritten.
TEST(LfoRender, StagedIncrementsShareTheOutput) {
  float out[4] = {0.25f, 0.125f, 0.5f, 0.0f};
  Saw saw;
  // The buffer is both the increment source and the output. Trace: phase 0 gives -0.5, then +0.25.
  // Phase 0.25 gives -0.25, then +0.125. Phase 0.375 gives -0.125, then +0.5. Phase 0.875 gives
  // 0.375, then +0.
  const double p = RenderWave(out, 4, osc::StagedIncrements{out}, saw, StaticOffset{0.0f}, 0.0);
  // The returned phase is the sum of all four increments, 0.875.
  EXPECT_EQ(p, 0.875);
  const std::vector<float> want = {-0.5f, -0.25f, -0.125f, 0.375f};
  EXPECT_EQ(std::vector<float>(out, out + 4), want);
}

}  // namespace
