// The pitch tables against their defining formulas, and both conversions at the
// worked values: exact octave points, the two roundings, the table ends.
#include "pitch_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr float kRate = 44100.0f;

// The tables are built at 44.1 kHz with the Hz table filled; passing false leaves hzTable at 0, as
// the rebuild test shows.
struct PitchTablesTest : ::testing::Test {
  osc::PitchTables t;
  PitchTablesTest() { t.Rebuild(kRate, true); }

  // Reference increment from the module's tables, with the index arithmetic done here.
  long double Expected(int32_t i, double f) const {
    // i counts 1/256-octave steps. k folds i into 0..255 even when negative, and o is the whole
    // octave. Example: i = -3 gives k = 253 and o = -1. The result is base + f * slope of entry k,
    // times 2^o, in long double.
    const int32_t k = ((i % 256) + 256) % 256;
    const int32_t o = (i - k) / 256;
    const osc::ExpFraction& e = t.expFractionTable[k];
    return (static_cast<long double>(f) * e.slope + e.base) * std::ldexp(1.0L, o);
  }
};

TEST_F(PitchTablesTest, TablesFollowTheirFormulas) {
  const long double base = 13.75L / kRate;
  // The base increment is 13.75 Hz over the rate. octaveTable holds the 61 powers 2^-30 through
  // 2^30.
  EXPECT_EQ(t.baseIncrement, static_cast<double>(base));
  for (int32_t k = 0; k < 61; ++k) EXPECT_EQ(t.octaveTable[k], std::ldexp(1.0f, k - 30)) << k;
  // Entry k is base * 2^(k/256), and its slope reaches the next entry. Entry 256 is twice entry 0,
  // so step 255 interpolates into the next octave.
  for (int32_t k : {0, 1, 127, 128, 254, 255, 256}) {
    SCOPED_TRACE(k);
    const long double here = base * std::pow(2.0L, k / 256.0L);
    const long double next = base * std::pow(2.0L, (k + 1) / 256.0L);
    EXPECT_EQ(t.expFractionTable[k].base, static_cast<float>(here));
    EXPECT_FLOAT_EQ(t.expFractionTable[k].slope, static_cast<float>(next - here));
  }
  EXPECT_FLOAT_EQ(t.expFractionTable[256].base, 2.0f * t.expFractionTable[0].base);

  // 10-cent steps; the exponent is rounded to single precision before 2^e.
  for (int32_t i : {0, 1, 1234, 3599, 3600, 3601, 3610, 4200, 6000, 7199}) {
    SCOPED_TRACE(i);
    const float e = static_cast<float>((i - 3600) / 120.0);
    EXPECT_FLOAT_EQ(t.hzTable[i],
                    static_cast<float>(13.75 * std::pow(2.0, static_cast<double>(e))));
  }
  EXPECT_EQ(t.hzTable[3600], 13.75f);
  EXPECT_EQ(t.hzTable[4200], 440.0f);
  EXPECT_EQ(t.hzTable[4320], 880.0f);
  EXPECT_EQ(t.hzTable[0], std::ldexp(13.75f, -30));

  // Khz multiplies by 10000 and Hz by 10 (see PitchToHz), so the multipliers are 10000 / 44100 = 1
  // / 4.41 and 10 / 44100 = 1 / 4410.
  EXPECT_FLOAT_EQ(t.khzMultiplier, static_cast<float>(1.0 / 4.41));
  EXPECT_FLOAT_EQ(t.hzMultiplier, static_cast<float>(1.0 / 4410.0));
}

// The pitch times 2560 gives x in 1/256-octave steps: 0.5 gives 1280, five octaves. The rounding
// picks i, and f = x - i, which is negative when nearest rounds up. For v = -1/1024, x = -2.5:
// floor gives i -3 and f 0.5, nearest gives i -2 and f -0.5.
TEST_F(PitchTablesTest, OctaveIncrementAtTheWorkedPitches) {
  using osc::Rounding;
  const float base0 = static_cast<float>(13.75 / kRate);
  struct Case {
    const char* what;
    float v;
    Rounding rounding;
    int32_t i;
    double f;
  };
  const Case cases[] = {
      {"0 V", 0.0f, Rounding::Floor, 0, 0.0},
      {"5 V = 440 Hz", 0.5f, Rounding::Nearest, 1280, 0.0},
      {"x = -2.5 floor", -0.0009765625f, Rounding::Floor, -3, 0.5},
      {"x = -2.5 nearest, ties to even", -0.0009765625f, Rounding::Nearest, -2, -0.5},
      {"x = 7.5 nearest, ties to even", 3.0f / 1024, Rounding::Nearest, 8, -0.5},
      {"x = 2.5 nearest, ties to even", 1.0f / 1024, Rounding::Nearest, 2, 0.5},
      {"-2.5 V", -0.25f, Rounding::Floor, -640, 0.0},
      {"-2.5 V nearest", -0.25f, Rounding::Nearest, -640, 0.0},
      {"x = 3.75 floor", 3.0f / 2048, Rounding::Floor, 3, 0.75},
      {"x = 3.75 nearest", 3.0f / 2048, Rounding::Nearest, 4, -0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(osc::OctaveIncrement(t, c.v, c.rounding), static_cast<double>(Expected(c.i, c.f)));
  }
  // With f = 0 no slope is used, and 2^5 is exact, so 5 V is exactly 32 base increments.
  EXPECT_EQ(osc::OctaveIncrement(t, 0.0f, Rounding::Nearest), static_cast<double>(base0));
  EXPECT_EQ(osc::OctaveIncrement(t, 0.5f, Rounding::Nearest), 32.0 * base0);
  EXPECT_NEAR(osc::OctaveIncrement(t, 0.5f, Rounding::Floor) * kRate, 440.0, 1e-4);
  EXPECT_NEAR(osc::OctaveIncrement(t, -0.25f, Rounding::Floor) * kRate, 13.75 * std::pow(2.0, -2.5),
              1e-6);
  // Nearest applies the slope backwards and lands just below floor's value.
  EXPECT_LT(osc::OctaveIncrement(t, -0.0009765625f, Rounding::Nearest),
            osc::OctaveIncrement(t, -0.0009765625f, Rounding::Floor));
}

// x is held between -7680 (-30 octaves, f = 0) and the largest double below 7936, so i stays at
// 7935 at the top. NaN reads as 0 V. A negative subnormal floors to i -1 with f 1.
TEST_F(PitchTablesTest, OctaveIncrementSaturatesAtTheTableEnds) {
  using osc::Rounding;
  const float inf = std::numeric_limits<float>::infinity();
  const float justUnder31V = 3.1f;  // 3.0999999: x = 7935.9997, which nearest rounds to 7936
  const double xUnder = static_cast<double>(justUnder31V) * 2560.0;
  // The clamp for anything at or above 31 octaves: f stays just under 1 at index 7935.
  const double xTop = std::nextafter(7936.0, 0.0);
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    const char* what;
    float v;
    Rounding rounding;
    int32_t i;
    double f;
  };
  const Case cases[] = {
      {"just under 31 V, nearest", justUnder31V, Rounding::Nearest, 7935, xUnder - 7935.0},
      {"just under 31 V, floor", justUnder31V, Rounding::Floor, 7935, xUnder - 7935.0},
      {"32 V", 3.2f, Rounding::Nearest, 7935, xTop - 7935.0},
      {"+100 V", 10.0f, Rounding::Floor, 7935, xTop - 7935.0},
      {"+inf", inf, Rounding::Nearest, 7935, xTop - 7935.0},
      {"-30 V", -3.0f, Rounding::Floor, -7680, 0.0},
      {"-100 V", -10.0f, Rounding::Nearest, -7680, 0.0},
      {"-inf", -inf, Rounding::Floor, -7680, 0.0},
      {"NaN counts as 0 V", std::nanf(""), Rounding::Floor, 0, 0.0},
      {"max float", std::numeric_limits<float>::max(), Rounding::Floor, 7935, xTop - 7935.0},
      {"-max float", -std::numeric_limits<float>::max(), Rounding::Nearest, -7680, 0.0},
      // Just under 0 V floors into the octave below, at the top of its last step.
      {"-subnormal, floor", -tiny, Rounding::Floor, -1, 1.0},
      {"-subnormal, nearest", -tiny, Rounding::Nearest, 0, -tiny * 2560.0},
      {"+subnormal, floor", tiny, Rounding::Floor, 0, tiny * 2560.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double r = osc::OctaveIncrement(t, c.v, c.rounding);
    // Every result must be finite, including for infinities and the largest floats.
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_EQ(r, static_cast<double>(Expected(c.i, c.f)));
  }
}

// In Oct mode the Hz table is read at the nearest entry to v * 1200 + 3600, clamped to 0..7199. So
// 0.5 gives 4200, 440 Hz. Hz mode is v * 10; Khz and any unknown mode are v * 10000.
TEST_F(PitchTablesTest, PitchToHzInEveryMode) {
  struct Case {
    const char* what;
    float v;
    int32_t mode;
    float hz;
  };
  const Case cases[] = {
      {"Oct 5 V", 0.5f, osc::PITCH_MODE_OCT, 440.0f},
      {"Oct 0 V", 0.0f, osc::PITCH_MODE_OCT, 13.75f},
      {"Oct 6 V", 0.6f, osc::PITCH_MODE_OCT, 880.0f},
      {"Oct +50 V clamps to the last entry", 5.0f, osc::PITCH_MODE_OCT, t.hzTable[7199]},
      {"Oct -50 V clamps to entry 0", -5.0f, osc::PITCH_MODE_OCT, t.hzTable[0]},
      {"Oct NaN counts as 0 V", std::nanf(""), osc::PITCH_MODE_OCT, 13.75f},
      {"Hz 1 V", 0.1f, osc::PITCH_MODE_HZ, 0.1f * 10.0f},
      {"Khz 1 V", 0.1f, osc::PITCH_MODE_KHZ, 0.1f * 10000.0f},
      {"any other mode is Khz", 0.1f, 7, 0.1f * 10000.0f},
      {"Hz negative", -4.4f, osc::PITCH_MODE_HZ, -4.4f * 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(osc::PitchToHz(t, c.v, c.mode), c.hz);
  }
  // 120 entries per volt, read at the nearest entry.
  EXPECT_EQ(osc::PitchToHz(t, 0.4f / 1200.0f, osc::PITCH_MODE_OCT), t.hzTable[3600]);
  EXPECT_EQ(osc::PitchToHz(t, 0.6f / 1200.0f, osc::PITCH_MODE_OCT), t.hzTable[3601]);
  EXPECT_EQ(osc::PitchToHz(t, -0.6f / 1200.0f, osc::PITCH_MODE_OCT), t.hzTable[3599]);
}

TEST_F(PitchTablesTest, LinearModesScaleByTheRate) {
  // The multipliers turn a pitch into cycles per sample: 0.1 is 1000 Hz in Khz mode and 1 Hz in Hz
  // mode.
  EXPECT_NEAR(0.1 * t.khzMultiplier, 1000.0 / kRate, 5e-9);
  EXPECT_NEAR(0.1 * t.hzMultiplier, 1.0 / kRate, 5e-12);
}

TEST_F(PitchTablesTest, RebuildOnlyWhenTheRateChanges) {
  const float poked = 123.0f;
  // These poked values stay in place through a rebuild at the same rate, showing nothing was
  // rebuilt. A new rate overwrites them.
  t.octaveTable[0] = poked;
  t.hzTable[5] = poked;
  t.Rebuild(kRate, true);
  EXPECT_EQ(t.octaveTable[0], poked);
  EXPECT_EQ(t.hzTable[5], poked);
  EXPECT_FLOAT_EQ(t.khzMultiplier, static_cast<float>(1.0 / 4.41));

  t.Rebuild(48000.0f, true);
  EXPECT_EQ(t.tableSamplingRate, 48000.0f);
  EXPECT_EQ(t.octaveTable[0], std::ldexp(1.0f, -30));
  EXPECT_NE(t.hzTable[5], poked);
  EXPECT_EQ(t.expFractionTable[0].base, static_cast<float>(13.75L / 48000.0L));
  EXPECT_NEAR(osc::OctaveIncrement(t, 0.5f, osc::Rounding::Nearest) * 48000.0, 440.0, 1e-4);

  osc::PitchTables withoutHz;
  // Built without the Hz table: hzTable stays 0 while the octave table is still filled.
  withoutHz.Rebuild(kRate, false);
  EXPECT_EQ(withoutHz.hzTable[4200], 0.0f);
  EXPECT_EQ(withoutHz.octaveTable[60], std::ldexp(1.0f, 30));
}

TEST(PitchSetUp, DegenerateRatesAndBlockSizesAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  // Zero, negative, infinite and NaN rates are refused; any positive finite rate, even 1, is kept.
  // Block sizes must be at least 1.
  for (float r : {0.0f, -44100.0f, inf, -inf, std::nanf("")})
    EXPECT_FALSE(osc::UsableSamplingRate(r)) << r;
  EXPECT_TRUE(osc::UsableSamplingRate(44100.0f));
  EXPECT_TRUE(osc::UsableSamplingRate(1.0f));
  EXPECT_FALSE(osc::UsableBlockSize(0));
  EXPECT_FALSE(osc::UsableBlockSize(-64));
  EXPECT_TRUE(osc::UsableBlockSize(1));
}

}  // namespace
