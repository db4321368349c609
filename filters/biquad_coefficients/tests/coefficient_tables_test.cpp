// The coefficient tables, the table positions and the formulas, tested directly.
#include "coefficient_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "filter_formulas.h"

namespace {

using biquad::BiquadCoefficients;
using biquad::CoefficientTables;

// Matches the angles the octave-table checks below recompute in double before rounding to float.
constexpr double kPi = 3.14159265358979323846;
// The non-finite inputs below all land on the last table point.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each test gets a table set already built for one rate.
std::unique_ptr<CoefficientTables> TablesAt(float rate) {
  auto t = std::make_unique<CoefficientTables>();
  t->Open(rate);
  return t;
}

TEST(CoefficientTables, TellingValuesAt44100) {
  const auto t = TablesAt(44100.0f);
  struct Case {
    const char* what;
    double got, expected, tolerance;
  };
  // Index 0 of the linear tables stands at n = 1, so its cotangent is finite. Index 1024 is the
  // quarter rate, where tan, cot and sin all equal 1. Index 2048 is the half rate, where cot nears
  // 0 and tan grows huge.
  const Case cases[] = {
      {"linear tan 0 (n = 1)", t->linearTan[0], 7.669905e-4, 1e-10},
      {"linear cot 0 is finite", t->linearCot[0], 1.0 / std::tan(kPi / 4096), 1e-3},
      {"linear sin 0", t->linearSin[0], 1.533980e-3, 1e-9},
      {"linear cos 0", t->linearCos[0], 0.9999988, 1e-7},
      {"linear tan 1024", t->linearTan[1024], 1.0, 1e-7},
      {"linear cot 1024", t->linearCot[1024], 1.0, 1e-7},
      {"linear sin 1024", t->linearSin[1024], 1.0, 1e-7},
      {"linear cos 2048", t->linearCos[2048], -1.0, 1e-7},
      {"linear cot 2048 near 0", t->linearCot[2048], 0.0, 1e-15},
      {"octave tan 1024 (440 Hz)", t->octaveTan[1024], 0.03135494, 1e-8},
      {"octave tan at the clamp", t->octaveTan[1410], 127.3213, 1e-3},
      {"octave cos at the clamp", t->octaveCos[2048], -0.9998766, 1e-7},
      {"khz index scale", t->khzIndexScale, 928.7982, 1e-4},
      {"hz index scale", t->hzIndexScale, 0.9287982, 1e-7},
      {"half rate", t->halfSamplingRate, 22050.0, 0.0},
      {"table rate", static_cast<double>(t->tableSamplingRate), 44100.0, 0.0},
  };
  // The label names the failing row, since the loop hides which case it was.
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
  EXPECT_GT(t->linearTan[2048], 1e15f);  // tan(π/2) as the arithmetic gives it
}

// Octave points 1410 to 2048 stand at or above Nyquist and hold 0.995·fs/2; point 1409
// lies just below it.
TEST(CoefficientTables, OctavePointsClampAtNyquist) {
  const auto t = TablesAt(44100.0f);
  const float* tables[] = {t->octaveTan, t->octaveCot, t->octaveSin, t->octaveCos};
  for (const float* table : tables)
    for (int i = 1410; i <= 2048; ++i) ASSERT_EQ(table[i], table[1410]) << i;
  EXPECT_LT(t->octaveTan[1409], t->octaveTan[1410]);
  // Point i stands for 13.75·2^(i/68.26667 − 10) Hz, so point 1024 is 13.75·2^5 = 440 Hz. These
  // two checks tie the clamp start at 1410 to the half rate, 22050 Hz.
  EXPECT_LT(13.75 * std::exp2(1409 / 68.26667022705078 - 10), 22050.0);
  EXPECT_GE(13.75 * std::exp2(1410 / 68.26667022705078 - 10), 22050.0);
}

// Below fs/20000 the octave points hold that floor, whatever the rate: the same
// fraction of the rate, so the same values.
TEST(CoefficientTables, OctavePointsFloorAtRateOver20000) {
  for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
    SCOPED_TRACE(rate);
    const auto t = TablesAt(rate);
    // At 44100 the floor is 2.205 Hz. tan(π·2.205/44100) = tan(π/20000), so point 0 holds the same
    // value at every rate.
    const double floor = rate / 20000.0;
    int first = 0;  // first point at or above the floor
    while (13.75 * std::exp2(first / 68.26667022705078 - 10) < floor) ++first;
    EXPECT_GT(first, 400);
    EXPECT_EQ(t->octaveTan[0], static_cast<float>(std::tan(kPi / 20000)));
    // The octave tan table takes πf/fs and the sin and cos tables take 2πf/fs, as these lines and
    // the sin check below show.
    EXPECT_EQ(t->octaveCos[0], static_cast<float>(std::cos(2 * kPi / 20000)));
    EXPECT_EQ(t->octaveTan[first - 1], t->octaveTan[0]);
    EXPECT_GT(t->octaveTan[first], t->octaveTan[0]);
    const double f = 13.75 * std::exp2(first / 68.26667022705078 - 10);
    EXPECT_EQ(t->octaveSin[first], static_cast<float>(std::sin(2 * kPi * f / rate)));
  }
}

TEST(CoefficientTables, RebuiltOnlyWhenTheIntegerRateChanges) {
  auto t = TablesAt(44100.0f);
  const float built = t->octaveTan[1024];
  // A value no build would write, so keeping it proves the tables were not rebuilt.
  t->octaveTan[1024] = 5.0f;  // marks the tables
  t->Open(44100.0f);
  EXPECT_EQ(t->octaveTan[1024], 5.0f) << "same rate: kept";
  t->Open(48000.0f);
  EXPECT_NE(t->octaveTan[1024], 5.0f) << "new rate: rebuilt";
  // The kHz scale is 4096/(fs/1000), e.g. 4096/4.41 = 928.7982 at 44100. The Hz scale is a
  // thousandth of that.
  EXPECT_NEAR(t->khzIndexScale, 4096.0 / 4.8, 1e-3);
  EXPECT_NEAR(t->hzIndexScale, 4.096 / 4.8, 1e-6);
  t->Open(44100.0f);
  // Rebuilding at a rate seen before gives the same float bits.
  EXPECT_EQ(t->octaveTan[1024], built);
  // A rate with a fraction never equals the stored integer: rebuilt at every open.
  t->Open(44100.5f);
  // The fractional rate is stored truncated, so the next comparison with 44100.5 fails again.
  EXPECT_EQ(t->tableSamplingRate, 44100);
  t->octaveTan[1024] = 5.0f;
  t->Open(44100.5f);
  EXPECT_NE(t->octaveTan[1024], 5.0f);
}

TEST(TablePositions, OctaveAndLinear) {
  const float khz = TablesAt(44100.0f)->khzIndexScale;
  struct Case {
    const char* what;
    double got, expected, tolerance;
  };
  // These rows fix octave position as 68.27·(10v + 10) reflected about zero: 0.5 gives 1024 and
  // −1.5 gives the same as −0.5. Anything past 2048, including NaN and ±inf, reads the last point.
  // Linear position is |v|·khzIndexScale capped at 0.995·2048. For example, 0.1·928.7982 = 92.88,
  // and 2.205 reaches the cap.
  const Case cases[] = {
      {"Oct 0 V", biquad::OctavePosition(0.0f), 682.6666870117188, 1e-9},
      {"Oct +5 V: 440 Hz", biquad::OctavePosition(0.5f), 1024.0, 1e-4},
      {"Oct -10 V", biquad::OctavePosition(-1.0f), 0.0, 0.0},
      {"Oct -15 V mirrors -5 V", biquad::OctavePosition(-1.5f), biquad::OctavePosition(-0.5f), 0},
      {"Oct +20 V: last point", biquad::OctavePosition(2.0f), 2048.0, 0.0},
      {"Oct beyond", biquad::OctavePosition(7.0f), 2048.0, 0.0},
      {"Oct far below", biquad::OctavePosition(-9.0f), 2048.0, 0.0},
      {"Oct NaN", biquad::OctavePosition(kNaN), 2048.0, 0.0},
      {"Oct +inf", biquad::OctavePosition(kInf), 2048.0, 0.0},
      {"Oct -inf", biquad::OctavePosition(-kInf), 2048.0, 0.0},
      {"Khz 1 V: 1 kHz", biquad::LinearPosition(0.1f, khz), 92.87982, 1e-4},
      {"Khz -1 V", biquad::LinearPosition(-0.1f, khz), 92.87982, 1e-4},
      {"Khz 22.05 V: 0.995 of Nyquist", biquad::LinearPosition(2.205f, khz), 0.995 * 2048, 0},
      {"Khz NaN", biquad::LinearPosition(kNaN, khz), 0.995 * 2048, 0},
      {"Khz -inf", biquad::LinearPosition(-kInf, khz), 0.995 * 2048, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
  // PointAt splits a position into its integer index and the fraction toward the next point:
  // 682.667 gives 682 and 0.667.
  const biquad::TablePoint zero = biquad::PointAt(biquad::OctavePosition(0.0f));
  EXPECT_EQ(zero.index, 682);
  EXPECT_NEAR(zero.fraction, 0.6667, 1e-4);
}

// The last point is read as the end of the segment before it: nothing beyond the table.
TEST(TablePositions, LastPointReadsInsideTheTable) {
  const auto t = TablesAt(44100.0f);
  // Index 2047 with fraction 1 reads exactly element 2048 and never touches element 2049.
  const biquad::TablePoint last = biquad::PointAt(2048.0);
  EXPECT_EQ(last.index, 2047);
  EXPECT_EQ(last.fraction, 1.0);
  EXPECT_EQ(biquad::Read(t->octaveTan, last), t->octaveTan[2048]);
  const biquad::TablePoint mid = biquad::PointAt(100.25);
  // Read interpolates linearly in double between the two neighbouring floats.
  EXPECT_DOUBLE_EQ(biquad::Read(t->linearSin, mid),
                   t->linearSin[100] + 0.25 * (double{t->linearSin[101]} - t->linearSin[100]));
}

// Trigonometric values of linear position 1024, where K = C = s = 1 and c = 0.
struct QuarterRate {
  double Tan() const { return 1.0; }
  double Cot() const { return 1.0; }
  double Sin() const { return 1.0; }
  double Cos() const { return 0.0; }
};

// Builds the term from R, G and k, then the five coefficients from the fixed trigonometric values.
template <class Formula>
BiquadCoefficients AtQuarterRate(double R = 0.5, double G = 0.5, double k = 1.0) {
  return Formula::Make(Formula::MakeTerm(R, G, k), QuarterRate{});
}

// The array order is a0, a1, a2, b1, b2, the same order as the engine's coefficient pins.
void ExpectSet(const BiquadCoefficients& got, const double (&expected)[5], double tolerance) {
  EXPECT_NEAR(got.a0, expected[0], tolerance) << "a0";
  EXPECT_NEAR(got.a1, expected[1], tolerance) << "a1";
  EXPECT_NEAR(got.a2, expected[2], tolerance) << "a2";
  EXPECT_NEAR(got.b1, expected[3], tolerance) << "b1";
  EXPECT_NEAR(got.b2, expected[4], tolerance) << "b2";
}

// The worked values at position 1024 with R = G = 0.5 and k = 1, to six decimals.
TEST(FilterFormulas, WorkedValuesAtQuarterRate) {
  struct Case {
    const char* type;
    BiquadCoefficients got;
    double expected[5];
  };
  // Every row expects b1 = 0, since c = 0 at this position.
  const Case cases[] = {
      {"LPF A", AtQuarterRate<biquad::LpfA>(), {0.273056, 0.546112, 0.273056, 0, 0.446655}},
      {"LPF B", AtQuarterRate<biquad::LpfB>(), {0.363438, 0.726876, 0.363438, 0, 0.453752}},
      {"HPF B", AtQuarterRate<biquad::HpfB>(), {0.361664, -0.723327, 0.361664, 0, 0.446655}},
      {"LPF C", AtQuarterRate<biquad::LpfC>(), {0.442418, 0.884835, 0.442418, 0, 0.769670}},
      {"LPF D", AtQuarterRate<biquad::LpfD>(), {0.285116, 0.570233, 0.285116, 0, 0.140465}},
      {"LPF E", AtQuarterRate<biquad::LpfE>(), {0.428166, 0.856331, 0.428166, 0, 0.712663}},
      {"HPF E", AtQuarterRate<biquad::HpfE>(), {-0.428166, 0.856331, -0.428166, 0, 0.712663}},
      {"BPF", AtQuarterRate<biquad::Bpf>(), {0.25, 0, -0.1875, 0, 0.5625}},
      {"Notch", AtQuarterRate<biquad::Notch>(), {0.62495, 0, 0.62495, 0, 0.2499}},
      {"Notch 2", AtQuarterRate<biquad::Notch2>(), {0.50025, 0, 0.50025, 0, 0.0005}},
      {"Parametric", AtQuarterRate<biquad::Parametric>(), {0.999435, 0, 0.434783, 0, 0.434218}},
      {"Allpass", AtQuarterRate<biquad::Allpass>(), {0.0005, 0, 1.0, 0, 0.0005}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ExpectSet(c.got, c.expected, 1e-6);
  }
}

TEST(FilterFormulas, EdgeCases) {
  // BPF at R = 0 is a plain pass.
  ExpectSet(AtQuarterRate<biquad::Bpf>(0.0), {1, 0, 0, 0, 0}, 0);
  // Notch at R = 0: poles at radius 0.9999.
  EXPECT_FLOAT_EQ(AtQuarterRate<biquad::Notch>(0.0).b2, 0.9999f * 0.9999f);
  // The all-pass always ends in a2 = 1.
  for (double R : {0.0, 0.3, 1.0}) EXPECT_EQ(AtQuarterRate<biquad::Allpass>(R).a2, 1.0f);
  // HPF E shares LPF E's feedback and inverts its high-pass feed-forward.
  const BiquadCoefficients lpf = AtQuarterRate<biquad::LpfE>(0.3);
  // A different R from the table above, so the shared feedback is not only true at 0.5.
  const BiquadCoefficients hpf = AtQuarterRate<biquad::HpfE>(0.3);
  EXPECT_EQ(hpf.b1, lpf.b1);
  EXPECT_EQ(hpf.b2, lpf.b2);
  // The signs differ: a0 below zero and a1 above, as in the HPF E row of the table.
  EXPECT_LT(hpf.a0, 0.0f);
  EXPECT_GT(hpf.a1, 0.0f);
  // R = 1 and R = 0 keep Notch 2, Allpass and Parametric finite.
  EXPECT_TRUE(std::isfinite(AtQuarterRate<biquad::Notch2>(1.0).b2));
  EXPECT_TRUE(std::isfinite(AtQuarterRate<biquad::Allpass>(1.0).a0));
  EXPECT_TRUE(std::isfinite(AtQuarterRate<biquad::Parametric>(0.0).a0));
}

}  // namespace
