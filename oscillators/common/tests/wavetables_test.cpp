// Table construction against sums of sines computed here, and the reader's table
// choice and interpolation, including the positions and counts that would leave
// a table.
#include "wavetables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using osc::TABLESET_FLOATS;
using osc::WAVETABLE_STRIDE;

// The series of each waveform, written from its definition.
std::vector<float> ReferenceSeries(int32_t w) {
  // a[h - 1] is the amplitude of harmonic h, for h from 1 to 1024.
  std::vector<float> a(1024, 0.0f);
  float running = 1.0f;
  for (int32_t h = 1; h <= 1024; ++h) {
    const bool odd = h % 2 == 1;
    const int32_t m = (h + 1) / 2;  // odd h = 2m - 1
    // The sign alternates over the odd harmonics: + at h 1, - at h 3, + at h 5.
    const double sign = m % 2 == 1 ? 1.0 : -1.0;
    double v = 0.0;
    switch (w) {
      case osc::WAVE_SAW:
        v = -1.0 / h;
        break;
      case osc::WAVE_RAMP:
        v = 1.0 / h;
        break;
      case osc::WAVE_SOFT_RAMP:
        // 2^(1-h) in float: h = 4 gives 0.125, and by h = 200 it underflows to 0.
        v = std::ldexp(1.0f, 1 - h);
        break;
      case osc::WAVE_PEAK_RAMP:
        // Kept in float, each harmonic is 0.8 times the one before: h = 3 gets 0.64.
        v = running;
        running *= 0.8f;
        break;
      case osc::WAVE_SQUARE:
        v = odd ? 1.0 / h : 0.0;
        break;
      case osc::WAVE_TRIANGLE:
        v = odd ? sign / (double(h) * h) : 0.0;
        break;
      case osc::WAVE_PEAK: {
        // p grows by 0.75 per odd harmonic: h 3 gives 1.75, h 5 gives 2.5 (so 1/6.25), h 7 gives
        // 3.25.
        const double p = 1.0 + 0.75 * (m - 1);
        v = odd ? sign / (p * p) : 0.0;
        break;
      }
      case osc::WAVE_OCTAVA:
        v = (h == 1 || h == 2 || h == 4 || h == 8 || h == 16 || h == 32 || h == 64 || h == 128 ||
             h == 256 || h == 512 || h == 1024)
                ? 1.0 / h
                : 0.0;
        break;
      case osc::WAVE_CLUSTER1:
        // Cluster 1 keeps h 1, 2, 5, 6, 9, 10 and so on; cluster 2 keeps h 1, 4, 5, 8 and so on.
        v = (h % 4 == 1 || h % 4 == 2) ? 1.0 / h : 0.0;
        break;
      case osc::WAVE_CLUSTER2:
        v = (h % 4 == 1 || h % 4 == 0) ? 1.0 / h : 0.0;
        break;
    }
    a[h - 1] = static_cast<float>(v);
  }
  return a;
}

// Tapered and normalised so that the sum of |a_h| / h is 1.
std::vector<float> NormalisedSeries(int32_t w) {
  std::vector<float> a = ReferenceSeries(w);
  // A linear taper: harmonic 897 keeps its whole amplitude, and 1024 keeps 1 - 127/128 = 1/128.
  for (int32_t h = 897; h <= 1024; ++h)
    a[h - 1] = static_cast<float>(a[h - 1] * (1.0 - (h - 897) / 128.0));
  // The norm is summed in long double, then every amplitude is divided by it.
  long double n = 0.0L;
  for (int32_t h = 1; h <= 1024; ++h) n += std::fabs(static_cast<long double>(a[h - 1])) / h;
  for (float& v : a) v = static_cast<float>(v / n);
  return a;
}

float SinePoint(int32_t i) {
  // A half-amplitude sine over 2048 points, its index taken modulo 2048.
  return static_cast<float>(0.5 * std::sin(2.0 * M_PI * (i % 2048) / 2048.0));
}

// Point j of table t: the first t + 1 harmonics of the normalised series.
double ReferencePoint(const std::vector<float>& a, int32_t t, int32_t j) {
  long double sum = 0.0L;
  // Harmonic h at point j lies at point h * j of the sine, wrapped to the cycle. Table t sums
  // harmonics 1 to t + 1.
  for (int32_t h = 1; h <= t + 1; ++h)
    sum += static_cast<long double>(SinePoint((h * j) % 2048)) * a[h - 1];
  return static_cast<double>(sum);
}

TEST(WavetableSeries, AmplitudesOfEachWaveform) {
  struct Case {
    int32_t waveform;
    int32_t h;
    float a;
  };
  const Case cases[] = {
      {osc::WAVE_SAW, 1, -1.0f},
      {osc::WAVE_SAW, 3, -1.0f / 3},
      {osc::WAVE_RAMP, 4, 0.25f},
      {osc::WAVE_SOFT_RAMP, 1, 1.0f},
      {osc::WAVE_SOFT_RAMP, 4, 0.125f},
      {osc::WAVE_SOFT_RAMP, 200, 0.0f},  // underflows
      {osc::WAVE_PEAK_RAMP, 3, 0.8f * 0.8f},
      {osc::WAVE_SQUARE, 3, 1.0f / 3},
      {osc::WAVE_SQUARE, 2, 0.0f},
      {osc::WAVE_TRIANGLE, 1, 1.0f},
      {osc::WAVE_TRIANGLE, 3, -1.0f / 9},
      {osc::WAVE_TRIANGLE, 5, 1.0f / 25},
      {osc::WAVE_TRIANGLE, 4, 0.0f},
      {osc::WAVE_PEAK, 3, -1.0f / (1.75f * 1.75f)},
      {osc::WAVE_PEAK, 5, 1.0f / 6.25f},
      {osc::WAVE_PEAK, 7, -1.0f / (3.25f * 3.25f)},
      {osc::WAVE_OCTAVA, 4, 0.25f},
      {osc::WAVE_OCTAVA, 6, 0.0f},
      {osc::WAVE_OCTAVA, 1024, 1.0f / 1024},
      {osc::WAVE_CLUSTER1, 2, 0.5f},
      {osc::WAVE_CLUSTER1, 3, 0.0f},
      {osc::WAVE_CLUSTER1, 6, 1.0f / 6},
      {osc::WAVE_CLUSTER1, 8, 0.0f},
      {osc::WAVE_CLUSTER2, 4, 0.25f},
      {osc::WAVE_CLUSTER2, 2, 0.0f},
      {osc::WAVE_CLUSTER2, 5, 0.2f},
  };
  std::vector<float> a(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE("waveform " + std::to_string(c.waveform) + " h " + std::to_string(c.h));
    // The shared buffer is refilled for each case, so no earlier waveform leaks in.
    osc::FillSeries(c.waveform, a.data());
    EXPECT_FLOAT_EQ(a[c.h - 1], c.a);
  }
  for (int32_t w = 1; w <= 10; ++w) {
    osc::FillSeries(w, a.data());
    // After the worked values, every waveform's whole series must match the reference exactly.
    EXPECT_EQ(a, ReferenceSeries(w)) << "waveform " << w;
  }
}

TEST(WavetableSeries, SineTable) {
  // The buffer is preset to 1 so that any point the builder leaves unwritten shows. This includes
  // the padding after the closing point 2048.
  std::vector<float> s(WAVETABLE_STRIDE, 1.0f);
  osc::BuildLinkSineTable(s.data());
  for (int32_t i : {0, 1, 256, 512, 700, 1024, 1536, 2047})
    EXPECT_NEAR(s[i], SinePoint(i), 1e-7) << i;
  EXPECT_EQ(s[512], 0.5f);
  EXPECT_EQ(s[1536], -0.5f);
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_NEAR(s[2048], 0.0f, 1e-15);
  for (int32_t i = 2049; i < WAVETABLE_STRIDE; ++i) EXPECT_EQ(s[i], 0.0f);
}

// One pass over several sets: each build is a few million extended-precision
// multiply-adds, so the sets share one buffer and one test.
TEST(WavetableSets, PartialSumsOfTheNormalisedSeries) {
  std::vector<float> sine(WAVETABLE_STRIDE);
  osc::BuildLinkSineTable(sine.data());
  // Preset to 1, so the zero checks below prove each point was written.
  std::vector<float> set(TABLESET_FLOATS, 1.0f);
  const int32_t waveforms[] = {osc::WAVE_SAW,  osc::WAVE_RAMP,      osc::WAVE_SQUARE,
                               osc::WAVE_PEAK, osc::WAVE_SOFT_RAMP, osc::WAVE_CLUSTER2};
  const int32_t tables[] = {0, 1, 2, 44, 255, 895, 896, 1000, 1023};
  const int32_t points[] = {1, 100, 512, 777, 1024, 1500, 2047};
  for (int32_t w : waveforms) {
    SCOPED_TRACE("waveform " + std::to_string(w));
    std::vector<float> a(1024);
    osc::FillSeries(w, a.data());
    osc::BuildTableSet(a.data(), sine.data(), set.data());
    const std::vector<float> ref = NormalisedSeries(w);

    // The series is normalised in place.
    long double norm = 0.0L;
    for (int32_t h = 1; h <= 1024; ++h) norm += std::fabs(static_cast<long double>(a[h - 1])) / h;
    // BuildTableSet leaves the series divided by its norm, so the sum of |a_h| / h comes back as
    // 1.
    EXPECT_NEAR(static_cast<double>(norm), 1.0, 1e-6);

    for (int32_t t : tables)
      for (int32_t j : points) {
        SCOPED_TRACE("table " + std::to_string(t) + " point " + std::to_string(j));
        EXPECT_NEAR(set[t * WAVETABLE_STRIDE + j], ReferencePoint(ref, t, j), 1e-6);
      }
    // Table 0 is a sine of amplitude 0.5 a_1.
    EXPECT_NEAR(set[512], 0.5 * ref[0], 1e-7);
    // Point 0 and the closing point 2048 are both 0 in every table, so a read between 2047 and
    // 2048 returns to the cycle's start. Points 2049 to 2051 are zero too.
    for (int32_t t = 0; t < 1024; ++t) {
      const float* table = &set[t * WAVETABLE_STRIDE];
      ASSERT_EQ(table[0], 0.0f) << t;
      ASSERT_EQ(table[2048], 0.0f) << t;
      ASSERT_EQ(table[2049], 0.0f) << t;
      ASSERT_EQ(table[2050], 0.0f) << t;
      ASSERT_EQ(table[2051], 0.0f) << t;
    }
    if (w == osc::WAVE_SAW) {
      // A saw's amplitudes are negative, so its quarter point is below 0; a ramp's is above.
      EXPECT_LT(set[512], 0.0f);
      // Harmonics 897..1024 are tapered: the last keeps 1/128 of its amplitude.
      EXPECT_NEAR(a[1023] / a[0], (-1.0 / 1024 / 128) / -1.0, 1e-9);
      // Harmonic 897 is untapered, so it keeps 1/897 of harmonic 1's amplitude.
      EXPECT_NEAR(a[896] / a[0], 1.0 / 897, 1e-9);
      // The top table overshoots the +-0.5 of the sine table.
      const float* top = &set[1023 * WAVETABLE_STRIDE];
      // The largest magnitude over the 2049 points, compared by absolute value.
      const float peak = *std::max_element(
          top, top + 2049, [](float x, float y) { return std::fabs(x) < std::fabs(y); });
      EXPECT_GT(std::fabs(peak), 0.5f);
    }
    if (w == osc::WAVE_RAMP) {
      EXPECT_GT(set[512], 0.0f);
    }
    if (w == osc::WAVE_SQUARE) {  // a_2 = 0: table 1 is table 0
      EXPECT_TRUE(
          std::equal(set.begin(), set.begin() + WAVETABLE_STRIDE, set.begin() + WAVETABLE_STRIDE));
    }
  }
}

TEST(WavetableReader, InterpolatesAndWrapsEveryPosition) {
  std::vector<float> table(WAVETABLE_STRIDE, 0.0f);
  // Point j holds j, so a read returns the interpolated position itself.
  for (int32_t j = 0; j <= 2048; ++j) table[j] = static_cast<float>(j);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double x;
    float expected;
  };
  // Positions are in table points and wrap modulo 2048, interpolating through point 2048: -0.25
  // reads 2047.75. Far multiples of the cycle still land exactly. NaN and infinities read point 0.
  const Case cases[] = {
      {"inside", 10.25, 10.25f},
      {"reads the closing point", 2047.5, 2047.5f},
      {"-0.25 reads between 2047 and 2048", -0.25, 2047.75f},
      {"five cycles on", 5 * 2048.0 + 10.5, 10.5f},
      {"three cycles back", -3 * 2048.0 + 100.25, 100.25f},
      {"2^20 cycles", 2147483648.0 + 1.5, 1.5f},
      {"2^29 cycles", 1099511627776.0 + 3.5, 3.5f},
      {"-2^29 cycles", -1099511627776.0 + 3.5, 3.5f},
      {"NaN reads point 0", std::nan(""), 0.0f},
      {"+inf reads point 0", inf, 0.0f},
      {"-inf reads point 0", -inf, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(osc::ReadWavetable(table.data(), c.x), c.expected);
  }
  const float huge = osc::ReadWavetable(table.data(), 1e300);
  // A huge finite position must still land inside the cycle.
  EXPECT_TRUE(huge >= 0.0f && huge < 2048.0f) << huge;
  // ReadCycles takes the position in cycles: 0.25 is point 512, and -0.25 wraps to 1536.
  EXPECT_FLOAT_EQ(osc::ReadCycles(table.data(), 0.25L), 512.0f);
  EXPECT_FLOAT_EQ(osc::ReadCycles(table.data(), -0.25L), 1536.0f);
}

TEST(WavetableReader, TableChoice) {
  std::vector<float> set(TABLESET_FLOATS);
  std::vector<float> sine(WAVETABLE_STRIDE);
  osc::WavetableLink link{};
  link.entry[0] = sine.data();
  // Entries 1 to 10 and 11 to 20 all point at the one set, so a table's offset into it tells the
  // choice.
  for (int32_t w = 1; w <= 10; ++w) link.entry[w] = link.entry[w + 10] = set.data();

  osc::PitchTables pitch;
  pitch.Rebuild(44100.0f, true);
  struct LimitCase {
    const char* what;
    bool on;
    float limitHz;
    float pitch;
    int32_t mode;
    int32_t n;
  };
  // The limit over the absolute pitch in Hz is truncated: 20000 / 440 = 45.45 gives 45. A quotient
  // under 1 still gives 1, the fundamental. Off gives 2048. A zero pitch, a NaN pitch in Hz mode
  // or an infinite limit gives INT32_MIN.
  const LimitCase limits[] = {
      {"440 Hz under 20 kHz", true, 20000.0f, 0.5f, osc::PITCH_MODE_OCT, 45},
      {"440 Hz under 100 Hz: the fundamental alone", true, 100.0f, 0.5f, osc::PITCH_MODE_OCT, 1},
      {"limit off", false, 100.0f, 0.5f, osc::PITCH_MODE_OCT, 2048},
      {"0 Hz: no limit", true, 20000.0f, 0.0f, osc::PITCH_MODE_HZ, INT32_MIN},
      {"1 kHz in Khz mode", true, 20000.0f, 0.1f, osc::PITCH_MODE_KHZ, 20},
      {"-440 Hz counts as 440 Hz", true, 20000.0f, -44.0f, osc::PITCH_MODE_HZ, 45},
      {"-2 kHz under 1 kHz", true, 1000.0f, -0.2f, osc::PITCH_MODE_KHZ, 1},
      {"NaN pitch in Hz mode counts as 0 V", true, 20000.0f, std::nanf(""), osc::PITCH_MODE_HZ,
       INT32_MIN},
      {"infinite limit", true, std::numeric_limits<float>::infinity(), 0.5f, osc::PITCH_MODE_OCT,
       INT32_MIN},
  };
  for (const LimitCase& c : limits) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(osc::HarmonicLimit(pitch, c.on, c.limitHz, c.pitch, c.mode), c.n);
  }

  osc::WaveSlot saw;
  osc::TakeFromLink(saw, &link, osc::WAVE_SAW);
  struct ChoiceCase {
    int32_t harmonics;
    int32_t n;
    int32_t table;
  };
  // The cases fit min(harmonics, n) - 1, clamped to 0..1023. Here a negative harmonic count stands
  // for 1024 and an n below 1 sets no limit. Example: 256 harmonics under n = 45 read table 44;
  // 300 harmonics under n = -5 read 299.
  const ChoiceCase choices[] = {
      {256, 45, 44},         {256, 1, 0},        {256, 2048, 255}, {256, INT32_MIN, 255},
      {1024, 2048, 1023},    {5000, 2048, 1023}, {0, 2048, 0},     {-7, 2048, 1023},
      {-7, INT32_MIN, 1023}, {1, INT32_MIN, 0},  {300, -5, 299},
  };
  for (const ChoiceCase& c : choices) {
    SCOPED_TRACE(std::to_string(c.harmonics) + " harmonics, n " + std::to_string(c.n));
    EXPECT_EQ(osc::SelectWavetable(saw, c.harmonics, c.n) - set.data(), c.table * WAVETABLE_STRIDE);
  }

  // Sine is decided by the entry the slot was taken from, whatever arrives later.
  osc::WaveSlot slot;
  osc::TakeFromLink(slot, &link, osc::WAVE_SINE);
  EXPECT_EQ(osc::SelectWavetable(slot, 256, 45), sine.data());
  // An entry out of range, 65535 here and 21 below, leaves the slot as it was. A valid entry, 20,
  // replaces even the sine.
  osc::TakeFromLink(slot, &link, 65535);  // -1 on a wire
  EXPECT_EQ(slot.set, sine.data());
  EXPECT_EQ(osc::SelectWavetable(slot, 256, 45), sine.data());
  osc::TakeFromLink(slot, &link, 20);
  EXPECT_EQ(slot.entry, 20);
  // Three harmonics under 2048 read table 2 of entry 20's set.
  EXPECT_EQ(osc::SelectWavetable(slot, 3, 2048), set.data() + 2 * WAVETABLE_STRIDE);
  osc::TakeFromLink(slot, &link, 21);
  EXPECT_EQ(slot.entry, 20);

  struct TruncCase {
    double q;
    int32_t n;
  };
  // Truncation is toward zero. A NaN, an infinity or a result outside int32 gives INT32_MIN.
  // -2147483648.5 truncates to INT32_MIN, which fits.
  const TruncCase truncs[] = {{45.45, 45},
                              {-2.7, -2},
                              {0.99, 0},
                              {2147483647.9, 2147483647},
                              {2147483648.0, INT32_MIN},
                              {-2147483648.5, INT32_MIN + 0},
                              {-2147483649.0, INT32_MIN},
                              {std::nan(""), INT32_MIN}};
  for (const TruncCase& c : truncs) EXPECT_EQ(osc::TruncToInt32OrMin(c.q), c.n) << c.q;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(osc::TruncToInt32OrMin(inf), INT32_MIN);
  EXPECT_EQ(osc::TruncToInt32OrMin(-inf), INT32_MIN);
}

TEST(WavetableLinkValue, AddressesAbove2To31SurviveThePin) {
  // The address is never dereferenced. An address above 2^31 becomes a negative pin value, yet it
  // comes back unchanged, and 0 maps back to null.
  const auto* high = reinterpret_cast<const osc::WavetableLink*>(uintptr_t{0xF0001234u});
  const int32_t value = osc::LinkToPinValue(high);
  EXPECT_LT(value, 0);
  EXPECT_EQ(osc::LinkFromPinValue(value), high);
  EXPECT_EQ(osc::LinkFromPinValue(0), nullptr);
}

}  // namespace
