// The unison's arithmetic without the host: detune pairs, drift random numbers,
// targets, steps and periods, and the pulse read.
#include "unison_voices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Multipliers of the base increment, from the pair rule: pair j moves up by
// j d (1 + (2j - 1) s) and down by the reciprocal of 1 + j d (1 + 2 j s).
std::vector<double> Family(int32_t n, double d, double s) {
  if (n == 1) return {1.0 + d};
  std::vector<double> all;
  if (n % 2 == 1) all.push_back(1.0);
  for (int32_t j = 1; static_cast<int32_t>(all.size()) < n; ++j) {
    all.push_back(1.0 + j * d * (1.0 + (2 * j - 1) * s));
    all.push_back(1.0 / (1.0 + j * d * (1.0 + 2 * j * s)));
  }
  return all;
}

template <int32_t N>
std::vector<double> Increments(double inc, float detune, float stretch) {
  double out[N];
  unison::VoiceIncrements<N>(inc, detune, stretch, out);
  return std::vector<double>(out, out + N);
}

std::vector<double> IncrementsOf(int32_t n, double inc, float detune, float stretch) {
  switch (n) {
    case 1:
      return Increments<1>(inc, detune, stretch);
    case 2:
      return Increments<2>(inc, detune, stretch);
    case 3:
      return Increments<3>(inc, detune, stretch);
    case 4:
      return Increments<4>(inc, detune, stretch);
    case 5:
      return Increments<5>(inc, detune, stretch);
    case 6:
      return Increments<6>(inc, detune, stretch);
    default:
      return Increments<7>(inc, detune, stretch);
  }
}

TEST(UnisonDetune, TheFamilyOfEachVoiceCount) {
  const double inc = 0.01;
  // "Unison Detune" 1 V and "Detune Stretch" 1 V: d = 0.001, s = 0.1.
  for (int32_t n = 1; n <= 7; ++n) {
    SCOPED_TRACE("voices " + std::to_string(n));
    const std::vector<double> got = IncrementsOf(n, inc, 0.1f, 0.1f);
    const std::vector<double> want = Family(n, 0.001, 0.1);
    ASSERT_EQ(got.size(), want.size());
    for (size_t v = 0; v < got.size(); ++v) EXPECT_NEAR(got[v] / inc, want[v], 1e-9) << v;
  }
  // The worked figures.
  struct Case {
    const char* what;
    int32_t voices;
    float detune, stretch;
    std::vector<double> multipliers;
  };
  const Case cases[] = {
      {"three voices: centre, up_1, down_1", 3, 0.1f, 0.1f, {1.0, 1.0011, 1.0 / 1.0012}},
      {"three voices without detune", 3, 0.0f, 0.1f, {1.0, 1.0, 1.0}},
      {"one voice: sharpened by d, any stretch", 1, 0.1f, 7.0f, {1.001}},
      {"four voices start with the pairs",
       4,
       0.1f,
       0.1f,
       {1.0011, 1.0 / 1.0012, 1.0026, 1.0 / 1.0028}},
      {"seven voices",
       7,
       0.1f,
       0.1f,
       {1.0, 1.0011, 1.0 / 1.0012, 1.0026, 1.0 / 1.0028, 1.0045, 1.0 / 1.0048}},
      {"no stretch: even pairs", 5, 0.1f, 0.0f, {1.0, 1.001, 1.0 / 1.001, 1.002, 1.0 / 1.002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> got = IncrementsOf(c.voices, inc, c.detune, c.stretch);
    for (size_t v = 0; v < c.multipliers.size(); ++v)
      EXPECT_NEAR(got[v] / inc, c.multipliers[v], 1e-9) << v;
  }
  // A down voice whose divisor is 0 (d = -1, s = 0) has no finite increment.
  EXPECT_FALSE(std::isfinite(Increments<2>(inc, -100.0f, 0.0f)[1]));
}

TEST(UnisonDrift, RandomNumbersFromTheLoadTimeState) {
  EXPECT_EQ(unison::DRIFT_RANDOM_SEED, 623226u);
  uint32_t state = unison::DRIFT_RANDOM_SEED;
  EXPECT_FLOAT_EQ(unison::DriftRandom(state), -0.012111370f);
  EXPECT_FLOAT_EQ(unison::DriftRandom(state), 0.00035883169f);
  EXPECT_FLOAT_EQ(unison::DriftRandom(state), 0.0029855147f);

  // Against the generator written out: x' = 196314165 x + 907633515 mod 2^32,
  // scaled by 0.015 / 2^31; every draw in [-0.015, 0.015).
  uint64_t x = 623226;
  state = unison::DRIFT_RANDOM_SEED;
  for (int32_t i = 0; i < 20000; ++i) {
    x = (x * 196314165u + 907633515u) % 4294967296u;
    const double signedX = x >= 2147483648u ? static_cast<double>(x) - 4294967296.0 : x;
    const float r = unison::DriftRandom(state);
    ASSERT_EQ(state, static_cast<uint32_t>(x));
    ASSERT_NEAR(r, signedX * (0.015 / 2147483648.0), 1e-9) << i;
    ASSERT_TRUE(r >= -0.015f && r < 0.015f) << r;
  }
}

TEST(UnisonDrift, TargetsAndSteps) {
  // Depth 1.0 (10 V), first draw: the factor heads for 0.98788863 from 1.0 over the
  // 43 blocks of a one-second period at 44100 Hz with blocks of 1024.
  const float target = unison::DriftTarget(-0.012111370f, 1.0f);
  EXPECT_FLOAT_EQ(target, 0.98788863f);
  const float step = unison::DriftStep(target, 1.0f, 43);
  EXPECT_NEAR(step, 0.012111370 / 43, 1e-9);
  float factor = 1.0f;
  int32_t calls = 0;
  while (factor != target && calls < 100) {
    const float before = factor;
    factor = unison::StepTowards(factor, target, step);
    ++calls;
    EXPECT_TRUE(factor == target || std::fabs(before - factor - step) < 1e-7f) << calls;
  }
  EXPECT_NEAR(calls, 43, 1);  // about one period, and never past the target
  EXPECT_EQ(unison::StepTowards(factor, target, step), target);  // then it rests

  // Upwards, and a step that would overshoot stops at the target.
  EXPECT_FLOAT_EQ(unison::StepTowards(1.0f, 1.01f, 0.004f), 1.004f);
  EXPECT_EQ(unison::StepTowards(1.008f, 1.01f, 0.004f), 1.01f);
  EXPECT_EQ(unison::StepTowards(0.992f, 0.99f, 0.004f), 0.99f);

  // Depth scales the draw; a period shorter than a block steps all the way at once.
  EXPECT_FLOAT_EQ(unison::DriftTarget(0.01f, 0.5f), 1.005f);
  EXPECT_NEAR(unison::DriftStep(1.005f, 1.0f, 0), 0.005, 1e-8);
  EXPECT_NEAR(unison::DriftStep(1.005f, 1.0f, -7), 0.005, 1e-8);

  // A depth sample that is not finite aims at no drift, so the factor stays finite.
  const float inf = std::numeric_limits<float>::infinity();
  for (float depth : {std::nanf(""), inf, -inf}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(unison::DriftTarget(0.01f, depth), 1.0f);
  }
}

TEST(UnisonDrift, PeriodOfEachRateItem) {
  // Item values 0..14 are 1/100 s .. 40 s; at 44100 Hz in whole samples.
  const int32_t at44100[15] = {441,   882,    1764,   4410,   8820,   14700,  22050,  44100,
                               88200, 132300, 176400, 264600, 441000, 882000, 1764000};
  for (int32_t item = 0; item < 15; ++item) {
    SCOPED_TRACE("item " + std::to_string(item));
    EXPECT_EQ(unison::DriftPeriod(44100.0f, item, 7, 64), at44100[item]);
    // Never shorter than a block.
    EXPECT_EQ(unison::DriftPeriod(44100.0f, item, 7, 1024),
              at44100[item] < 1024 ? 1024 : at44100[item]);
  }
  // Thirds of a second and hundredths come out whole at the usual rates.
  EXPECT_EQ(unison::DriftPeriod(48000.0f, 5, 0, 64), 16000);
  EXPECT_EQ(unison::DriftPeriod(96000.0f, 0, 0, 64), 960);
  EXPECT_EQ(unison::DriftPeriod(32000.0f, 5, 0, 64), 10666);

  struct Case {
    const char* what;
    int32_t item, previous, block, period, blocks;
  };
  const Case cases[] = {
      {"1/100 at blocks of 1024: one block", 0, 0, 1024, 1024, 1},
      {"40 s at blocks of 1024", 14, 0, 1024, 1764000, 1722},
      {"1 s at blocks of 1024", 7, 0, 1024, 44100, 43},
      {"an item past the list keeps the period", 15, 5000, 64, 5000, 78},
      {"and a negative one", -1, 5000, 64, 5000, 78},
      {"still at least one block", 32767, 100, 1024, 1024, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t period = unison::DriftPeriod(44100.0f, c.item, c.previous, c.block);
    EXPECT_EQ(period, c.period);
    EXPECT_EQ(unison::DriftPeriodBlocks(period, c.block), c.blocks);
  }
  // A block size below 1 never divides by zero; huge rates saturate.
  EXPECT_EQ(unison::DriftPeriodBlocks(441, 0), 441);
  EXPECT_EQ(unison::DriftPeriodBlocks(441, -64), 441);
  EXPECT_EQ(unison::DriftPeriod(1e30f, 14, 0, 64), std::numeric_limits<int32_t>::max());
}

// `next` is one period after the last draw, or an open's or rate change's own clock.
TEST(UnisonDrift, ANewTargetIsDueAPeriodAfterTheLastDraw) {
  struct Case {
    const char* what;
    uint32_t now, next;
    int32_t period;
    bool due;
  };
  const uint32_t wrapped = 0xFFFFF000u + 22050u;  // a draw 4096 samples before the wrap
  const Case cases[] = {
      {"opened at 0", 0, 0, 22050, true},
      {"opened just before the wrap", 0xFFFFFF00u, 0xFFFFFF00u, 22050, true},
      {"a sample before the period ends", 22049, 22050, 22050, false},
      {"the period ends", 22050, 22050, 22050, true},
      {"before the wrap, the next draw after it", 0xFFFFF100u, wrapped, 22050, false},
      {"after the wrap, still inside the period", 0x10, wrapped, 22050, false},
      {"after the wrap, the period ends", wrapped, wrapped, 22050, true},
      {"generators paused for more than 2^31 samples", 0x90000000u, 22050, 22050, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unison::DriftDue(c.now, c.next, c.period), c.due);
  }
}

TEST(UnisonPulse, DifferenceOfTwoReadsAWidthApart) {
  // A table rising from 0 to 1 over the cycle: a read at y cycles is frac(y).
  std::vector<float> ramp(osc::WAVETABLE_STRIDE, 0.0f);
  for (int32_t j = 0; j <= 2048; ++j) ramp[j] = j / 2048.0f;
  auto frac = [](double y) { return y - std::floor(y); };
  const double positions[] = {0.0, 0.3, 511.75, 2047.9, 2048.0, 3000.123, 100000.5, -17.25};
  for (double x : positions) {
    SCOPED_TRACE(x);
    // Widths of whole cycles read the same point twice.
    for (double width : {0.0, 1.0, 2.0, -1.0, 4096.0})
      EXPECT_EQ(unison::PulseRead(ramp.data(), x, width * 2048), 0.0f) << width;
    for (double width : {0.5, 0.25, 0.999, -0.3, 1.75, 1e6 + 0.5}) {
      const double want = frac((x / 2048) + width) - frac(x / 2048);
      EXPECT_NEAR(unison::PulseRead(ramp.data(), x, width * 2048), want, 2e-6) << width;
      // the same as two plain reads
      EXPECT_NEAR(
          unison::PulseRead(ramp.data(), x, width * 2048),
          osc::ReadWavetable(ramp.data(), x + width * 2048) - osc::ReadWavetable(ramp.data(), x),
          2e-6)
          << width;
    }
  }
  // Both just inside the fold limit 2^30, where the two indices and the carry add up
  // to the ends of int32: 2^31 - 1 and -2^31. Worked out point by point on the ramp.
  struct Corner {
    double x;
    double offset;
    float difference;
  };
  const Corner corners[] = {
      // x at point 2047.75, the far read at 2^31 - 0.75 (point 2047.25)
      {0x1p30 - 0.25, 0x1p30 - 0.5, -1.0f / 4096},
      // x at point 0.25, the far read at -2^31 + 0.75 (point 0.75)
      {-0x1p30 + 0.25, -0x1p30 + 0.5, 1.0f / 4096},
  };
  for (const Corner& c : corners)
    EXPECT_EQ(unison::PulseRead(ramp.data(), c.x, c.offset), c.difference) << c.x;

  // Positions that are not finite read point 0.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FLOAT_EQ(unison::PulseRead(ramp.data(), 1024.0, std::nan("")), -0.5f);
  EXPECT_FLOAT_EQ(unison::PulseRead(ramp.data(), 1024.0, inf), -0.5f);
  EXPECT_EQ(unison::PulseRead(ramp.data(), std::nan(""), 1024.0), 0.0f);
  EXPECT_EQ(unison::PulseRead(ramp.data(), -inf, 1e300), 0.0f);
}

}  // namespace
