// The coefficient generator driven through the stand-in host, against a reference
// written out here from the definitions of the tables, the positions and the sixteen
// formulas.
#include "biquad_coefficients.h"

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
// Samples per RunBlock for every Rig. The second block of a test starts at clock kBlock, so an
// event at kBlock + n lands at index n of that block.
constexpr int32_t kBlock = 16;
constexpr int32_t CHANGED = STATUS_CHANGED;
constexpr int32_t STREAMING = STATUS_STREAMING;
// Values of the Pitch/Freq Mode enum, in its "Oct,Khz,Hz" order.
constexpr int16_t kOct = 0, kKhz = 1, kHz = 2;
constexpr double kPi = 3.14159265358979323846;
// Fed in as pitch, resonance and gain to check that non-finite inputs come out as finite
// coefficients.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ------------------------------------------------------------------ reference

using Set = std::array<double, 5>;  // a0, a1, a2, b1, b2

// Selects one of the four tables TablePoint builds: tan and cot of beta, and sin and cos of
// 2·beta.
enum Trig { kTan, kCot, kSin, kCos };

// One table point as its definition gives it, stored as a float.
float TablePoint(bool octave, Trig trig, int i, double fs) {
  // beta is half of 2πf/fs. K and C are the tangent and its reciprocal at beta, while s and c are
  // the sine and cosine of the full normalised angle.
  double beta;
  if (octave) {
    // Octave table: the frequency doubles every 68.26667 points from 13.75·2^-10 Hz at point 0,
    // before clamping.
    double f = 13.75 * std::exp2(i / static_cast<double>(68.26667f) - 10.0);
    // Nyquist is rounded to float before the comparison. A frequency at or above it becomes 0.995
    // of that float value, rounded again to float.
    const float half = static_cast<float>(fs * 0.5);
    if (f >= half)
      f = static_cast<float>(half * 0.995);
    else if (f < fs / 20000.0)
      f = fs / 20000.0;
    // Low frequencies are raised to fs/20000 before this, for example 2.205 Hz at 44100, so beta
    // never reaches zero.
    beta = kPi * f / fs;
  } else {
    // Linear table: point i sits at i·fs/4096, so point 2048 is Nyquist and point 1024 is fs/4,
    // where beta = π/4. Point 0 reuses point 1, so cot(beta) stays finite there.
    beta = kPi * (i == 0 ? 1 : i) / 4096.0;
  }
  switch (trig) {
    case kTan:
      // Each point is rounded to float here, before Lookup interpolates in double.
      return static_cast<float>(std::tan(beta));
    case kCot:
      return static_cast<float>(1.0 / std::tan(beta));
    case kSin:
      return static_cast<float>(std::sin(2 * beta));
    default:
      return static_cast<float>(std::cos(2 * beta));
  }
}

// Points per unit of pitch in Khz mode. Position |P|·4096/(fs·0.0001) lands on frequency |P|·10
// kHz, for example 928.798 points per unit at 44100.
float KhzScale(double fs) {
  return static_cast<float>(4096.0 / (fs * 0.0001));
}
// Hz mode is a thousandth of the Khz scale, so pitch 1 is 10 Hz. At 44100 this is 0.928798 points
// per unit.
float HzScale(double fs) {
  return static_cast<float>(KhzScale(fs) * 0.001);
}

// Table position of a pitch sample: Oct |1 + P|·2048/3 up to the last point, Khz and Hz
// |P|·scale up to 0.995 of Nyquist.
double Position(int16_t mode, float pitch, double fs) {
  if (mode == kOct) {
    // Oct mode: P = −1 gives position 0, P = 0 gives 682.67 and P = 2 gives 2048.
    const double w = std::fabs(1.0 + pitch) * static_cast<double>(682.6667f);
    // NaN fails every comparison, so it is tested on its own. Both NaN and anything past 2048 read
    // the last point.
    return std::isnan(w) || w > 2048 ? 2048 : w;
  }
  const double scale = mode == kKhz ? KhzScale(fs) : HzScale(fs);
  // Linear modes cap at 0.995·2048 = 2037.76. For example, Khz P = 2.3 at 44100 gives 2136, which
  // is capped.
  const double w = std::fabs(static_cast<double>(pitch)) * scale;
  return std::isnan(w) || w > 0.995 * 2048 ? 0.995 * 2048 : w;
}

double Lookup(int16_t mode, Trig trig, double position, double fs) {
  // The index is capped at 2047, so a + 1 never passes 2048. At position 2048 the fraction is 1
  // and the result is exactly point 2048.
  const int a = std::min(static_cast<int>(std::floor(position)), 2047);
  const double f = position - a;
  const double low = TablePoint(mode == kOct, trig, a, fs);
  const double high = TablePoint(mode == kOct, trig, a + 1, fs);
  // Linear interpolation between neighbours. For example, position 1024.25 gives point 1024 plus a
  // quarter of the step to point 1025.
  return low + f * (high - low);
}

// The four interpolated table values for one cutoff: tangent, cotangent, sine and cosine, in that
// order.
struct Cutoff {
  double K, C, s, c;
};
// All four tables are read at the same position, so the values belong to one cutoff.
Cutoff CutoffAt(int16_t mode, float pitch, double fs) {
  const double w = Position(mode, pitch, fs);
  return {Lookup(mode, kTan, w, fs), Lookup(mode, kCot, w, fs), Lookup(mode, kSin, w, fs),
          Lookup(mode, kCos, w, fs)};
}

// The sixteen formulas, with their single-precision constants.
Set Formula(int16_t type, const Cutoff& t, double R, double G, double k) {
  // Each literal passes through float, so the reference uses the same rounded constants as
  // single-precision code. For example, 1.01f is not exactly 1.01.
  const double c101 = 1.01f, c1001 = 1.001f, c09 = 0.9f, c045 = 0.45f, c9999 = 0.9999f,
               c0001 = 0.001f;
  // The five results are a0, a1, a2, b1, b2. Low-pass forms are built on C, high-pass forms on K,
  // and the E, notch and allpass forms on s and c.
  const double K = t.K, C = t.C, s = t.s, c = t.c;
  switch (type) {
    case M::TYPE_LPF_A:
    case M::TYPE_HPF_A: {
      // rp falls from 1.01 at R·k = 0 to 0.01 at R·k = 1. For R = 0.5 and k = 1: rp = 0.51, g =
      // 0.755 and r = 0.765.
      const double rp = c101 - R * k, g = 0.5 * rp + 0.5, r = 1.5 * rp;
      if (type == M::TYPE_LPF_A) {
        // With C = 1: F = 1/2.765 = 0.361664, a0 = 0.755·F = 0.273056 and b2 = 1.235·F = 0.446655,
        // as in the worked-values test.
        const double F = 1 / (1 + r * C + C * C);
        return {g * F, 2 * g * F, g * F, 2 * F * (1 - C * C), F * (1 - r * C + C * C)};
      }
      const double F = 1 / (1 + r * K + K * K);
      return {g * F, -2 * g * F, g * F, 2 * F * (K * K - 1), F * (1 - r * K + K * K)};
    }
    case M::TYPE_LPF_B: {
      // No separate gain term. With R = 0.5 and k = 1: r = 0.7515 and F = 1/2.7515 = 0.363438,
      // which is also a0 at C = 1.
      const double r = 1.5 * (c1001 - R * k), F = 1 / (1 + r * C + C * C);
      return {F, 2 * F, F, 2 * F * (1 - C * C), F * (1 - r * C + C * C)};
    }
    case M::TYPE_HPF_B: {
      const double r = 1.5 * (c101 - R * k), F = 1 / (1 + r * K + K * K);
      return {F, -2 * F, F, 2 * F * (K * K - 1), F * (1 - r * K + K * K)};
    }
    case M::TYPE_LPF_C:
    case M::TYPE_LPF_D: {
      // Q rises with R·k². For R = 0.5 and k = 1: C gives 1.4^4 = 3.8416 and D gives 0.95^8 =
      // 0.6634. A larger Q gives a smaller 1/Q damping term.
      const double Q = type == M::TYPE_LPF_C ? std::pow(c09 + R * k * k, 4)
                                             : std::pow(c045 + (0.5 + (R - 0.5) * k * k), 8);
      // With K = 1 and Q = 3.8416: F = 1/(2 + 0.2603) = 0.442418, the worked LPF C a0.
      const double F = 1 / (1 + K * K + K / Q);
      return {K * K * F, 2 * K * K * F, K * K * F, 2 * F * (K * K - 1), F * (1 + K * K - K / Q)};
    }
    case M::TYPE_HPF_C:
    case M::TYPE_HPF_D: {
      const double Q = type == M::TYPE_HPF_C ? std::pow(c09 + R * k * k, 4)
                                             : std::pow(c045 + (0.5 + (R - 0.5) * k * k), 8);
      // Mirrors the low-pass C/D form with C in place of K.
      const double F = 1 / (1 + C * C + C / Q);
      return {C * C * F, -2 * C * C * F, C * C * F, 2 * F * (1 - C * C), F * (1 + C * C - C / Q)};
    }
    case M::TYPE_LPF_E:
    case M::TYPE_HPF_E: {
      // alpha shrinks as R·k grows. For R = 0.5: 1.25^8 = 5.9605, so with s = 1, alpha = 0.16777
      // and h = 0.5/1.16777 = 0.428166.
      const double alpha = s / std::pow(1 + (R * k) * (R * k), 8), h = 0.5 / (1 + alpha);
      if (type == M::TYPE_LPF_E)
        return {(1 - c) * h, 2 * h * (1 - c), (1 - c) * h, -4 * h * c, 2 * h * (1 - alpha)};
      // The high-pass E form negates a0 and a2 and uses 1 + c. b1 and b2 are shared with low-pass
      // E.
      return {-(1 + c) * h, 2 * h * (1 + c), -(1 + c) * h, -4 * h * c, 2 * h * (1 - alpha)};
    }
    case M::TYPE_BPF: {
      // Reads R without k. For R = 0.5: q = 0.5 and p = 0.75, giving a0 = 0.25, a2 = −0.1875 and
      // b2 = 0.5625. At R = 1, p = 1 and b2 = 1.
      const double q = 1 - R, p = 1 - q * q;
      return {1 - p, 0, -p * (1 - p), -2 * p * c, p * p};
    }
    case M::TYPE_BPF_PEAK: {
      // Same pole form as BPF, but q uses R·k and a0 is q. At R·k = 1, q = 0 and b2 = 1.
      const double q = 1 - R * k, p = 1 - q * q;
      return {q, 0, -q * p, -2 * p * c, p * p};
    }
    case M::TYPE_NOTCH: {
      // d is the shared zero and pole term −2c. With R = 0.5 and c = 0: p = 0.4999 and g = 0.4999
      // + 0.5001²/2 = 0.62495.
      const double p = c9999 - R, d = -2 * c, g = p + (1 - p) * (1 - p) / (std::fabs(d) + 2);
      return {g, g * d, g, d * p, p * p};
    }
    case M::TYPE_NOTCH_2: {
      // The 0.001 keeps the divisor non-zero at R = 1. For R = 0.5: alpha = 1/1.001 = 0.999, F =
      // 0.50025 and b2 = 0.001·F = 0.0005.
      const double alpha = s / (std::pow(2 * (1 - R), 6) + c0001), F = 1 / (1 + alpha);
      return {F, -2 * c * F, F, -2 * c * F, (1 - alpha) * F};
    }
    case M::TYPE_PARAMETRIC: {
      // V grows as R falls, and G enters only through V·G and (1.001 − G)·V. For R = 0.5 and G =
      // 0.5: V = 1.5748 and F = 0.358557.
      const double V = K / (10 * (std::pow(R, 4) + c0001)), F = 1 / (1 + (c1001 - G) * V + K * K);
      return {(1 + K * K + V * G) * F, 2 * F * (K * K - 1), (1 + K * K - V * G) * F,
              2 * F * (K * K - 1), (1 + K * K - (c1001 - G) * V) * F};
    }
    case M::TYPE_ALLPASS: {
      // For R = 0.5 and s = 1: alpha = 0.999, so a0 and b2 are both 0.0005.
      const double alpha = s / (2 * (1 - R) + c0001), F = 1 / (1 + alpha);
      return {(1 - alpha) * F, -2 * c * F, 1.0, -2 * c * F, (1 - alpha) * F};
    }
    case M::TYPE_BYPASS:
      // Identity set.
      return {1, 0, 0, 0, 0};
    default:
      // Off, and any type value without a formula, gives all zeros.
      return {0, 0, 0, 0, 0};
  }
}

// The sixteen formula types, without Off and Bypass. resonancePerCall picks the clock at which the
// per-sample test samples R.
struct TypeInfo {
  int16_t type;
  const char* name;
  bool resonancePerCall;  // R (and only R) is taken once per call
};
const TypeInfo kTypes[] = {
    {M::TYPE_LPF_A, "LPF A", true},
    {M::TYPE_LPF_B, "LPF B", true},
    {M::TYPE_LPF_C, "LPF C", true},
    {M::TYPE_LPF_D, "LPF D", true},
    {M::TYPE_LPF_E, "LPF E", true},
    {M::TYPE_HPF_A, "HPF A", true},
    {M::TYPE_HPF_B, "HPF B", true},
    {M::TYPE_HPF_C, "HPF C", true},
    {M::TYPE_HPF_D, "HPF D", true},
    {M::TYPE_HPF_E, "HPF E", true},
    {M::TYPE_BPF, "BPF", false},
    {M::TYPE_BPF_PEAK, "BPF Peak", false},
    {M::TYPE_NOTCH, "Notch", false},
    {M::TYPE_NOTCH_2, "Notch 2", true},
    {M::TYPE_PARAMETRIC, "Parametric", false},
    {M::TYPE_ALLPASS, "Allpass", false},
};

// Resonance and gain limited to their stated 0 to 10 V; NaN counts as 0.
double Unit(float x) {
  // NaN fails x > 0 and so maps to 0. Values above 1.0 (10 V) map to 1.0.
  return x > 0 ? std::min(x, 1.0f) : 0.0;
}

Set Reference(int16_t type, int16_t mode, float P, float R, float G, double k, double fs) {
  // Cutoff and formula composed. R and G are limited here, while the pitch is limited inside
  // Position.
  return Formula(type, CutoffAt(mode, P, fs), Unit(R), Unit(G), k);
}

std::string Describe(const Set& s) {
  return "{" + std::to_string(s[0]) + ", " + std::to_string(s[1]) + ", " + std::to_string(s[2]) +
         ", " + std::to_string(s[3]) + ", " + std::to_string(s[4]) + "}";
}

// Each float coefficient within a few units of its last place of the reference.
void ExpectSet(const std::array<float, 5>& got, const Set& expected) {
  static const char* names[] = {"a0", "a1", "a2", "b1", "b2"};
  for (int i = 0; i < 5; ++i) {
    // Relative tolerance of 1e-6 plus a tiny absolute term, so expected zeros need results within
    // 1e-12. For example, an expected 0.5 allows ±5e-7.
    const double tolerance = 1e-6 * std::fabs(expected[i]) + 1e-12;
    EXPECT_NEAR(got[i], expected[i], tolerance) << names[i] << " of " << Describe(expected);
  }
}

// ------------------------------------------------------------------ rig

const int32_t kCoefPins[5] = {M::kA0, M::kA1, M::kA2, M::kB1, M::kB2};

struct Rig {
  // Open runs before any event, so every setting reaches the module as an event at some clock.
  explicit Rig(float rate = 44100.0f, int32_t block = kBlock) : host(rate, block) {
    host.honourSleep = false;
    m.Open();
  }
  // Settings take effect at the current clock; the block after them is run.
  void Set(int16_t type, int16_t mode, float P, float R = 0.5f, float G = 0.5f) {
    // All settings share one clock, with Active last. Without an Active event the module writes
    // nothing, as the "before the first Active event" test shows.
    const uint32_t t = host.Clock();
    host.SetValue(m, M::kPitchMode, mode, t);
    host.SetValue(m, M::kFilterType, type, t);
    host.SetStatic(m, M::kPitch, P, t);
    host.SetStatic(m, M::kRes, R, t);
    host.SetStatic(m, M::kGain, G, t);
    host.SetValue(m, M::kActive, 1, t);
  }
  std::array<float, 5> At(int32_t i) {
    std::array<float, 5> s;
    // Reads sample i of each output buffer in a0, a1, a2, b1, b2 order, the same layout as Set.
    for (int p = 0; p < 5; ++p) s[p] = m.Buffer(kCoefPins[p])[i];
    return s;
  }
  void Mark(float value = 99.0f) {
    // Fills every coefficient buffer with a sentinel, so a test can tell samples the module left
    // untouched from those it wrote.
    for (int32_t p : kCoefPins) std::fill(m.Buffer(p), m.Buffer(p) + host.BlockSize(), value);
  }
  // REQUEST_PIN_STATUS pins in arrival order, from log entry `from` on.
  std::vector<int32_t> AnnouncedPins(size_t from = 0) {
    // Starting at `from` drops announcements logged in earlier blocks.
    std::vector<int32_t> pins;
    for (size_t i = from; i < m.log.size(); ++i)
      if (m.log[i].opcode == REQUEST_PIN_STATUS) pins.push_back(m.log[i].index);
    return pins;
  }

  // Members are initialised in declaration order, so plugin and host exist before m is bound to
  // the instance host.Add returns.
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host;
  hxhost::Instance& m = host.Add(plugin);
};

// ------------------------------------------------------------------ coefficients

// Every type through both variants at cutoffs across each mode's range, resonances
// across 0 to 10 V and, for Parametric, gains that cut, pass and boost.
TEST(GeneratorCoefficients, EveryTypeAndVariantMatchesItsFormula) {
  struct Cutoff {
    int16_t mode;
    float P;
  };
  const Cutoff cutoffs[] = {
      {kOct, -1.0f}, {kOct, -0.4f}, {kOct, 0.0f},   {kOct, 0.5f}, {kOct, 0.83f}, {kOct, 1.2f},
      {kKhz, 0.01f}, {kKhz, 0.1f},  {kKhz, -0.75f}, {kKhz, 2.0f}, {kHz, 4.0f},   {kHz, 123.4f},
  };
  const float resonances[] = {0.0f, 0.3f, 0.7f, 1.0f};
  Rig rig;
  for (const TypeInfo& type : kTypes) {
    for (const Cutoff& cut : cutoffs) {
      for (float R : resonances) {
        // Only Parametric reads G, so the other types run once at G = 0.5.
        for (float G : type.type == M::TYPE_PARAMETRIC ? std::vector<float>{0.1f, 0.5f, 0.9f}
                                                       : std::vector<float>{0.5f}) {
          SCOPED_TRACE(std::string(type.name) + " mode " + std::to_string(cut.mode) + " P " +
                       std::to_string(cut.P) + " R " + std::to_string(R) + " G " +
                       std::to_string(G));
          // Each iteration adds new events on the same rig. The result is checked at the first and
          // last sample, since static inputs give one set for the whole block.
          rig.Set(type.type, cut.mode, cut.P, R, G);
          rig.host.RunBlock();
          // k = 1 because the rig never switches Res Balancing away from its default.
          const Set expected = Reference(type.type, cut.mode, cut.P, R, G, 1.0, 44100.0);
          ExpectSet(rig.At(0), expected);
          ExpectSet(rig.At(kBlock - 1), expected);
        }
      }
    }
  }
}

// Position 1024 of the linear tables, where K = C = s = 1 and c = 0: the worked values
// to six decimals (R = G = 0.5, k = 1).
TEST(GeneratorCoefficients, WorkedValuesAtAQuarterOfTheRate) {
  struct Case {
    int16_t type;
    double expected[5];
  };
  const Case cases[] = {
      {M::TYPE_LPF_A, {0.273056, 0.546112, 0.273056, 0, 0.446655}},
      {M::TYPE_LPF_B, {0.363438, 0.726876, 0.363438, 0, 0.453752}},
      {M::TYPE_HPF_B, {0.361664, -0.723327, 0.361664, 0, 0.446655}},
      {M::TYPE_LPF_C, {0.442418, 0.884835, 0.442418, 0, 0.769670}},
      {M::TYPE_LPF_D, {0.285116, 0.570233, 0.285116, 0, 0.140465}},
      {M::TYPE_LPF_E, {0.428166, 0.856331, 0.428166, 0, 0.712663}},
      {M::TYPE_HPF_E, {-0.428166, 0.856331, -0.428166, 0, 0.712663}},
      {M::TYPE_BPF, {0.25, 0, -0.1875, 0, 0.5625}},
      {M::TYPE_NOTCH, {0.62495, 0, 0.62495, 0, 0.2499}},
      {M::TYPE_NOTCH_2, {0.50025, 0, 0.50025, 0, 0.0005}},
      {M::TYPE_PARAMETRIC, {0.999435, 0, 0.434783, 0, 0.434218}},
      {M::TYPE_ALLPASS, {0.0005, 0, 1.0, 0, 0.0005}},
  };
  Rig rig;
  // The Hz-mode pitch whose position is 1024. At 44100 this is 1024/0.928798 ≈ 1102.5, that is
  // 11.025 kHz = fs/4.
  const float quarter = static_cast<float>(1024.0 / HzScale(44100.0));  // in Hz mode
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    rig.Set(c.type, kHz, quarter);
    rig.host.RunBlock();
    // Any sample would do, since the inputs are static.
    const auto got = rig.At(3);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
  }
}

// Off and Bypass write their fixed sets over the call, whatever the inputs.
TEST(GeneratorCoefficients, OffAndBypass) {
  Rig rig;
  rig.Set(M::TYPE_BYPASS, kOct, 0.3f);
  rig.host.RunBlock();
  // Bypass is checked at the block's last sample and Off at its first.
  ExpectSet(rig.At(kBlock - 1), {1, 0, 0, 0, 0});
  rig.Set(M::TYPE_OFF, kOct, 0.3f);
  rig.host.RunBlock();
  ExpectSet(rig.At(0), {0, 0, 0, 0, 0});
}

// Res Balancing Auto scales the resonance of the types that use k by the cascade the
// engine runs: k = 1 − x², x = 1 − 1/((c + 3)·0.35).
TEST(GeneratorCoefficients, ResonanceBalanceFollowsTheCascade) {
  // From the formula above, for example entry 1: x = 1 − 1/(4·0.35) = 0.285714 and k = 1 −
  // 0.081633 = 0.918367.
  const double kByCascade[8] = {1.0,      0.918367, 0.816326, 0.725624,
                                0.649729, 0.586735, 0.534140, 0.489796};
  Rig rig;
  // Manual must give k = 1 at every cascade. Auto must give the table entry.
  for (int16_t balancing : {0, 1}) {
    for (int16_t cascade = 0; cascade < 8; ++cascade) {
      for (const TypeInfo& type : kTypes) {
        SCOPED_TRACE(std::string(type.name) + " cascade " + std::to_string(cascade) +
                     (balancing ? " Auto" : " Manual"));
        rig.Set(type.type, kOct, 0.4f, 0.9f);
        // Cascade and balancing share the clock of Set, so all settings apply before the block.
        rig.host.SetValue(rig.m, M::kCascade, cascade, rig.host.Clock());
        rig.host.SetValue(rig.m, M::kResBalancing, balancing, rig.host.Clock());
        rig.host.RunBlock();
        const double k = balancing ? kByCascade[cascade] : 1.0;
        const Set expected = Reference(type.type, kOct, 0.4f, 0.9f, 0.5f, k, 44100.0);
        const auto got = rig.At(0);
        // k is known to six decimals here.
        for (int i = 0; i < 5; ++i)
          EXPECT_NEAR(got[i], expected[i], 2e-5 * std::fabs(expected[i]) + 1e-9) << i;
      }
    }
  }
}

// Per-sample form (Realtime, a streaming input): the cutoff at every sample; R at every
// sample for the types that read it so, at the call's first sample for the others.
TEST(GeneratorCoefficients, PerSampleFormFollowsTheCutoffAndResonance) {
  // Periods of 19, 17 and 13 clocks make pitch, resonance and gain all change at every sample in
  // different patterns.
  auto pitch = [](uint32_t c) { return -0.2f + 0.05f * static_cast<float>(c % 19); };
  auto res = [](uint32_t c) { return 0.06f * static_cast<float>(c % 17); };
  auto gain = [](uint32_t c) { return 0.1f + 0.05f * static_cast<float>(c % 13); };
  for (int16_t mode : {kOct, kKhz}) {
    for (const TypeInfo& type : kTypes) {
      SCOPED_TRACE(std::string(type.name) + " mode " + std::to_string(mode));
      Rig rig;
      rig.Set(type.type, mode, 0.0f);
      rig.host.SetStreaming(rig.m, M::kPitch, pitch, 0);
      rig.host.SetStreaming(rig.m, M::kRes, res, 0);
      rig.host.SetStreaming(rig.m, M::kGain, gain, 0);
      // The first block covers clocks 0–15. The block checked below covers 16–31.
      rig.host.RunBlock();
      // An event at clock 21 makes two calls, indices 0–4 and 5–15. Quality stays Realtime.
      rig.host.SetValue(rig.m, M::kQuality, 0, kBlock + 5);  // splits the next block at 5
      rig.host.RunBlock();
      for (int32_t i = 0; i < kBlock; ++i) {
        const uint32_t clock = kBlock + i;
        // For example, at i = 7 (clock 23) the per-call types read res(21) = 0.24, while the
        // others read res(23) = 0.36.
        const uint32_t callStart = i < 5 ? kBlock : kBlock + 5;
        const float R = res(type.resonancePerCall ? callStart : clock);
        ExpectSet(rig.At(i),
                  Reference(type.type, mode, pitch(clock), R, gain(clock), 1.0, 44100.0));
      }
    }
  }
}

// Block form: one set from the inputs at the call's first sample, copied over the call;
// with Economy and "Output to VA_Zoravo_Durizo?" Yes, written at index 0 only.
TEST(GeneratorCoefficients, BlockFormAndFillModes) {
  // Rises by 0.01 per clock, so the sets from the two calls differ.
  auto pitch = [](uint32_t c) { return 0.01f * static_cast<float>(c); };
  struct Row {
    const char* what;
    int16_t quality, outputToEngine;
  };
  // outputToEngine 0 is "Yes" in the "Yes,No" enum. Economy with Yes is the only row that writes
  // index 0 alone.
  const Row rows[] = {{"Economy, No", 1, 1}, {"Economy, Yes", 1, 0}, {"Realtime static", 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    rig.Set(M::TYPE_LPF_C, kOct, 0.0f, 0.6f);
    rig.host.SetValue(rig.m, M::kQuality, row.quality, 0);
    rig.host.SetValue(rig.m, M::kOutputToEngine, row.outputToEngine, 0);
    // Only the Economy rows stream pitch. The Realtime row keeps the static pitch 0 from Set.
    if (row.quality != 0) rig.host.SetStreaming(rig.m, M::kPitch, pitch, 0);
    rig.host.RunBlock();
    // The sentinel goes in after the first block, so only second-block writes replace it.
    rig.Mark();
    // The event at clock 22 splits the block at index 6 without changing the cascade.
    rig.host.SetValue(rig.m, M::kCascade, 0, kBlock + 6);  // calls 0..5 and 6..15
    rig.host.RunBlock();
    // In the Economy rows: p0 = pitch(16) = 0.16 and p6 = pitch(22) = 0.22.
    const float p0 = row.quality != 0 ? pitch(kBlock) : 0.0f;
    const float p6 = row.quality != 0 ? pitch(kBlock + 6) : 0.0f;
    const Set first = Reference(M::TYPE_LPF_C, kOct, p0, 0.6f, 0.5f, 1.0, 44100.0);
    const Set second = Reference(M::TYPE_LPF_C, kOct, p6, 0.6f, 0.5f, 1.0, 44100.0);
    if (row.outputToEngine == 0 && row.quality != 0) {
      // Both calls write index 0, so it keeps the second call's set. Indices 1–15 must still hold
      // 99, checked through a0.
      ExpectSet(rig.At(0), second);  // the last call's set, from the inputs at index 6
      for (int32_t i = 1; i < kBlock; ++i) EXPECT_EQ(rig.At(i)[0], 99.0f) << i;
    } else {
      for (int32_t i = 0; i < kBlock; ++i) ExpectSet(rig.At(i), i < 6 ? first : second);
    }
  }
}

// ------------------------------------------------------------------ mended inputs

// Cutoffs at and beyond the ends of the tables, and non-finite ones, read the last
// point (octave) or 0.995 of Nyquist (linear): finite, stable sets.
TEST(GeneratorCoefficients, CutoffsBeyondTheTablesStayInside) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int16_t mode;
    float P;
  };
  // Octave: 2 lands exactly on 2048, while 40, NaN, −inf and −5 (|1 − 5|·682.67) go past it. The
  // linear cases go past 2037.76 or are NaN.
  const Case cases[] = {
      {kOct, 2.0f}, {kOct, 40.0f}, {kOct, kNaN}, {kOct, -inf}, {kOct, -5.0f},
      {kKhz, 2.3f}, {kKhz, -1e9f}, {kHz, 1e6f},  {kHz, kNaN},
  };
  Rig rig;
  for (const TypeInfo& type : kTypes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type.name) + " mode " + std::to_string(c.mode) + " P " +
                   std::to_string(c.P));
      rig.Set(type.type, c.mode, c.P);
      rig.host.RunBlock();
      const auto got = rig.At(0);
      // R and G are left at the rig's default of 0.5.
      ExpectSet(got, Reference(type.type, c.mode, c.P, 0.5f, 0.5f, 1, 44100));
      // Both poles inside the unit circle: |b2| < 1 and |b1| < 1 + b2.
      EXPECT_LT(std::fabs(got[4]), 1.0f);
      // These two conditions do not depend on the sign of b1, so they hold for either sign
      // convention of the feedback terms.
      EXPECT_LT(std::fabs(got[3]), 1.0 + got[4]);
    }
  }
}

// Resonance and gain beyond 0 to 10 V act as the nearest end of the range; NaN as 0.
TEST(GeneratorCoefficients, ResonanceAndGainAreLimitedToTheirRange) {
  struct Case {
    float R, G, sameR, sameG;
  };
  const Case cases[] = {
      {1.7f, 0.5f, 1.0f, 0.5f}, {-0.4f, 0.5f, 0.0f, 0.5f}, {kNaN, 0.5f, 0.0f, 0.5f},
      {0.5f, 3.0f, 0.5f, 1.0f}, {0.5f, -2.0f, 0.5f, 0.0f}, {0.5f, kNaN, 0.5f, 0.0f},
  };
  Rig rig;
  for (const TypeInfo& type : kTypes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type.name) + " R " + std::to_string(c.R) + " G " +
                   std::to_string(c.G));
      rig.Set(type.type, kKhz, 0.2f, c.R, c.G);
      rig.host.RunBlock();
      // Compared with the formula at the substituted values directly, so the check does not pass
      // through Unit. Khz 0.2 is position 185.76 at 44100.
      ExpectSet(rig.At(0), Formula(type.type, CutoffAt(kKhz, 0.2f, 44100), c.sameR, c.sameG, 1));
    }
  }
}

// Every type but the band-pass pair at R·k = 1 keeps its poles inside the unit circle at
// the lowest cutoff, at every rate: the octave tables stop at fs/20000.
TEST(GeneratorCoefficients, LowestCutoffIsStableAtEveryRate) {
  // The P values sit at the bottom of the octave table: positions 0, 341.3, 498.3, 512 and 546.1.
  for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
    Rig rig(rate);
    for (const TypeInfo& type : kTypes) {
      for (float R : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        for (float P : {-1.0f, -0.5f, -0.27f, -0.25f, -0.2f}) {
          SCOPED_TRACE(std::string(type.name) + " rate " + std::to_string(rate) + " R " +
                       std::to_string(R) + " P " + std::to_string(P));
          rig.Set(type.type, kOct, P, R);
          rig.host.RunBlock();
          const auto got = rig.At(0);
          // Only BPF and BPF Peak at R = 1 put b2 at p² = 1. Every other combination must pass the
          // stability check.
          const bool resonator =
              (type.type == M::TYPE_BPF || type.type == M::TYPE_BPF_PEAK) && R == 1.0f;
          const double b1 = got[3], b2 = got[4];
          const bool stable = std::fabs(b2) < 1.0 && std::fabs(b1) < 1.0 + b2;
          EXPECT_EQ(stable, !resonator) << "b1 " << b1 << " b2 " << b2;
        }
      }
    }
  }
}

// ------------------------------------------------------------------ selection and status

// A Pitch/Freq Mode event reselects the type's other variant and sets the scale.
TEST(GeneratorSelection, ModeSwitchReselectsAndSetsTheScale) {
  Rig rig;
  rig.Set(M::TYPE_LPF_B, kOct, 0.1f);
  rig.host.RunBlock();
  ExpectSet(rig.At(0), Reference(M::TYPE_LPF_B, kOct, 0.1f, 0.5f, 0.5f, 1, 44100));
  // Counts process changes so far, so the mode event must add exactly one.
  const size_t changes = hxtest::Count(rig.m, REQUEST_PROCESS_CHANGED);
  rig.host.SetValue(rig.m, M::kPitchMode, kKhz, rig.host.Clock());
  rig.host.RunBlock();
  EXPECT_EQ(hxtest::Count(rig.m, REQUEST_PROCESS_CHANGED), changes + 1);
  ExpectSet(rig.At(0), Reference(M::TYPE_LPF_B, kKhz, 0.1f, 0.5f, 0.5f, 1, 44100));
  rig.host.SetValue(rig.m, M::kPitchMode, kHz, rig.host.Clock());
  rig.host.RunBlock();
  ExpectSet(rig.At(0), Reference(M::TYPE_LPF_B, kHz, 0.1f, 0.5f, 0.5f, 1, 44100));
  // Any other mode value is a linear mode with the Hz scale.
  rig.host.SetValue(rig.m, M::kPitchMode, 7, rig.host.Clock());
  rig.host.RunBlock();
  ExpectSet(rig.At(0), Reference(M::TYPE_LPF_B, kHz, 0.1f, 0.5f, 0.5f, 1, 44100));
}

TEST(GeneratorSelection, NothingIsWrittenBeforeTheFirstActiveEvent) {
  // Type and pitch are set but Active is never sent. The sentinel must survive, with no process
  // change and no Filter Function announcement.
  Rig rig;
  rig.Mark();
  rig.host.SetValue(rig.m, M::kFilterType, M::TYPE_LPF_A, 0);
  rig.host.SetStatic(rig.m, M::kPitch, 0.3f, 0);
  rig.host.RunBlock();
  EXPECT_EQ(rig.At(0)[0], 99.0f);
  EXPECT_EQ(hxtest::Count(rig.m, REQUEST_PROCESS_CHANGED), 0u);
  EXPECT_TRUE(hxtest::Announcements(rig.m, M::kFilterFunction).empty());
}

// What each event announces, in order, with the "Filter Function" value it leaves.
TEST(GeneratorSelection, AnnouncementsAndFilterFunction) {
  struct Row {
    const char* what;
    int16_t type;
    bool pitchStreams;
    int16_t quality;
    // pins lists the Filter Type event's announcements in order. coefStatus is the status a2 gets,
    // and filterFunction is the value left on the Filter Function pin.
    std::vector<int32_t> pins;  // announced pins in order at the Filter Type event
    int32_t coefStatus;
    int16_t filterFunction;
  };
  const std::vector<int32_t> coefsThenFunction = {M::kA0, M::kA1, M::kA2,
                                                  M::kB1, M::kB2, M::kFilterFunction};
  const std::vector<int32_t> functionThenCoefs = {
      M::kFilterFunction, M::kA0, M::kA1, M::kA2, M::kB1, M::kB2};
  // Off and Bypass announce their coefficients before Filter Function, and CHANGED even with pitch
  // streaming. Filter types announce Filter Function first, with STREAMING only when pitch
  // streams.
  const Row rows[] = {
      {"Off", M::TYPE_OFF, true, 0, coefsThenFunction, CHANGED, biquad::FILTER_OFF},
      {"Bypass", M::TYPE_BYPASS, true, 0, coefsThenFunction, CHANGED, biquad::FILTER_BYPASS},
      {"LPF static", M::TYPE_LPF_A, false, 0, functionThenCoefs, CHANGED, biquad::FILTER_IIR},
      {"LPF streaming", M::TYPE_LPF_A, true, 0, functionThenCoefs, STREAMING, biquad::FILTER_IIR},
      {"LPF streaming, Economy", M::TYPE_LPF_A, true, 1, functionThenCoefs, STREAMING,
       biquad::FILTER_IIR},
      {"Allpass static", M::TYPE_ALLPASS, false, 1, functionThenCoefs, CHANGED, biquad::FILTER_IIR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    // Active arrives at clock 0 with no Filter Type event. The type event comes only at clock 19
    // of the second block.
    rig.host.SetValue(rig.m, M::kActive, 1, 0);
    rig.host.SetValue(rig.m, M::kQuality, row.quality, 0);
    if (row.pitchStreams)
      rig.host.SetStreaming(
          rig.m, M::kPitch, [](uint32_t c) { return 0.001f * c; }, 0);
    else
      rig.host.SetStatic(rig.m, M::kPitch, 0.2f, 0);
    rig.host.RunBlock();
    // Log size after block one, so AnnouncedPins sees only the type event's output.
    const size_t from = rig.m.log.size();
    rig.host.SetValue(rig.m, M::kFilterType, row.type, kBlock + 3);
    rig.host.RunBlock();
    EXPECT_EQ(rig.AnnouncedPins(from), row.pins);
    EXPECT_EQ(hxtest::Announcements(rig.m, M::kA2, kBlock), (Anns{{kBlock + 3, row.coefStatus}}));
    EXPECT_EQ(hxtest::Announcements(rig.m, M::kFilterFunction, kBlock),
              (Anns{{kBlock + 3, CHANGED}}));
    // Reads the Filter Function output variable as int16_t.
    EXPECT_EQ(*static_cast<int16_t*>(rig.m.Pin(M::kFilterFunction).variable), row.filterFunction);
  }
}

// Active OFF: "Filter Function" 0 first, then the five coefficients, all CHANGED at the
// event; zeros out; sleep once a block size of samples has passed since the event.
TEST(GeneratorSelection, ActiveOffSilencesAnnouncesAndSleeps) {
  Rig rig;
  rig.Set(M::TYPE_LPF_B, kOct, 0.3f);
  // A streaming pitch makes the coefficients STREAMING before Active is turned off.
  rig.host.SetStreaming(
      rig.m, M::kPitch, [](uint32_t c) { return 0.001f * c; }, 0);
  rig.host.RunBlock();
  const size_t from = rig.m.log.size();
  // Clock 20. The block ends at 32, only 12 samples after the event, so no sleep is logged in this
  // block.
  rig.host.SetValue(rig.m, M::kActive, 0, kBlock + 4);
  rig.host.RunBlock();
  EXPECT_EQ(rig.AnnouncedPins(from),
            (std::vector<int32_t>{M::kFilterFunction, M::kA0, M::kA1, M::kA2, M::kB1, M::kB2}));
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kB2, kBlock), (Anns{{kBlock + 4, CHANGED}}));
  EXPECT_EQ(*static_cast<int16_t*>(rig.m.Pin(M::kFilterFunction).variable), 0);
  ExpectSet(rig.At(kBlock - 1), {0, 0, 0, 0, 0});
  EXPECT_TRUE(hxtest::SleepClocks(rig.m).empty());  // 12 samples since the event
  rig.host.RunBlock();
  // The next block, starting at clock 32, is where the sleep is logged.
  EXPECT_EQ(hxtest::SleepClocks(rig.m), (std::vector<uint32_t>{2 * kBlock}));

  // A new type waits while Active is OFF; Active ON selects it.
  rig.host.SetValue(rig.m, M::kFilterType, M::TYPE_HPF_B, rig.host.Clock());
  rig.host.RunBlock();
  // The HPF B event arrives while Active is OFF, so the outputs stay zero.
  ExpectSet(rig.At(0), {0, 0, 0, 0, 0});
  const uint32_t on = rig.host.Clock();
  rig.host.SetValue(rig.m, M::kActive, 1, on);
  rig.host.RunBlock();
  // Pitch is still streaming, so the coefficients come back STREAMING at the Active event's clock.
  EXPECT_EQ(hxtest::Announcements(rig.m, M::kA0).back(), (Ann{on, STREAMING}));
  // At(0) is the clock `on`, so the pitch is read at that clock: 0.001·on.
  ExpectSet(rig.At(0), Reference(M::TYPE_HPF_B, kOct, 0.001f * on, 0.5f, 0.5f, 1, 44100));
}

// A type outside the list keeps the process function and "Filter Function" but still
// announces it; while a filter type runs, every event re-announces the coefficients.
TEST(GeneratorSelection, TypeOutsideTheListAndRepeatedAnnouncements) {
  Rig rig;
  rig.Set(M::TYPE_NOTCH, kOct, 0.3f);
  rig.host.RunBlock();
  const size_t changes = hxtest::Count(rig.m, REQUEST_PROCESS_CHANGED);
  const size_t from = rig.m.log.size();
  // Two out-of-list type values at clocks +0 and +2, then a Cascade event at +4, all in the next
  // block.
  rig.host.SetValue(rig.m, M::kFilterType, 18, rig.host.Clock());
  rig.host.SetValue(rig.m, M::kFilterType, -1, rig.host.Clock() + 2);
  rig.host.SetValue(rig.m, M::kCascade, 3, rig.host.Clock() + 4);
  rig.host.RunBlock();
  EXPECT_EQ(hxtest::Count(rig.m, REQUEST_PROCESS_CHANGED), changes);
  const std::vector<int32_t> once = {M::kFilterFunction, M::kA0, M::kA1, M::kA2, M::kB1, M::kB2};
  std::vector<int32_t> expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  // Each type event announces Filter Function and the five coefficients. The Cascade event repeats
  // only the five coefficients.
  expected.insert(expected.end(), once.begin() + 1, once.end());  // Cascade: coefficients only
  EXPECT_EQ(rig.AnnouncedPins(from), expected);
  EXPECT_EQ(*static_cast<int16_t*>(rig.m.Pin(M::kFilterFunction).variable), biquad::FILTER_IIR);
  // The Notch set from before the out-of-list events is still produced.
  ExpectSet(rig.At(kBlock - 1), Reference(M::TYPE_NOTCH, kOct, 0.3f, 0.5f, 0.5f, 1, 44100));
}

// ------------------------------------------------------------------ sleep

TEST(GeneratorSleep, StaticInputsSleepStreamingInputsDoNot) {
  struct Row {
    const char* what;
    int16_t type;
    bool resStreams;
    int16_t quality;
    bool sleeps;
  };
  // Off and Bypass sleep even with a streaming resonance. A filter type sleeps only when its
  // inputs are static, in either quality.
  const Row rows[] = {
      {"filter, static", M::TYPE_HPF_C, false, 0, true},
      {"filter, streaming res", M::TYPE_HPF_C, true, 0, false},
      {"filter, streaming res, Economy", M::TYPE_HPF_C, true, 1, false},
      {"Off, streaming res", M::TYPE_OFF, true, 0, true},
      {"Bypass, streaming res", M::TYPE_BYPASS, true, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    rig.Set(row.type, kOct, 0.3f);
    rig.host.SetValue(rig.m, M::kQuality, row.quality, 0);
    if (row.resStreams)
      rig.host.SetStreaming(
          rig.m, M::kRes, [](uint32_t) { return 0.5f; }, 0);
    // Three blocks. A sleeper logs a sleep at the start of each: clocks 0, 16 and 32.
    rig.host.Run(3 * kBlock);
    EXPECT_EQ(hxtest::SleepClocks(rig.m), row.sleeps
                                              ? (std::vector<uint32_t>{0, kBlock, 2 * kBlock})
                                              : std::vector<uint32_t>{});
  }
}

// ------------------------------------------------------------------ rate

// The tables belong to the library: an instance opened at another rate rebuilds them for
// every instance, while each keeps its frequency scale until its next mode event.
TEST(GeneratorRate, TablesAreSharedScalesAreNot) {
  Rig a(44100.0f);
  a.Set(M::TYPE_LPF_D, kKhz, 0.15f);
  a.host.RunBlock();
  ExpectSet(a.At(0), Reference(M::TYPE_LPF_D, kKhz, 0.15f, 0.5f, 0.5f, 1, 44100));

  // b's Open at 96000 rebuilds the tables that a also reads.
  Rig b(96000.0f);
  // Re-sending the pitch makes a recompute with its unchanged 44100 Khz scale.
  a.host.SetStatic(a.m, M::kPitch, 0.15f, a.host.Clock());
  a.host.RunBlock();
  const double w =
      static_cast<double>(0.15f) * KhzScale(44100.0);  // the old scale, on the new tables
  const int i = static_cast<int>(w);
  auto at = [&](Trig t) {
    const double lo = TablePoint(false, t, i, 96000), hi = TablePoint(false, t, i + 1, 96000);
    return lo + (w - i) * (hi - lo);
  };
  const Cutoff mixed{at(kTan), at(kCot), at(kSin), at(kCos)};
  ExpectSet(a.At(0), Formula(M::TYPE_LPF_D, mixed, 0.5, 0.5, 1));

  // A mode event takes the scale from the current rate, so both the position and the tables now
  // follow 96000.
  a.host.SetValue(a.m, M::kPitchMode, kKhz, a.host.Clock());
  a.host.RunBlock();
  ExpectSet(a.At(0), Reference(M::TYPE_LPF_D, kKhz, 0.15f, 0.5f, 0.5f, 1, 96000));
}

// ------------------------------------------------------------------ the built library

TEST(GeneratorLibrary, DescribesItselfAndComputes) {
  // The name strings, description text and number that the built library must report.
  const hxtest::Identity id{
      "RZ_BiQuad_Filter_Coeff_VezUde", "BiQuad_Filter_Coeff_Gen_VezUde(-10+20)_RZ2007",
      "BiQuad Filter Coefficient Generator\n"
      "Ver:2.02\n"
      "Calculates Various Filter Coefficients for the RZ_BiQuad_Engine modules\n"
      "\n"
      "*Note: ax=input bx=output Coefficients\n"
      "a0,a1,a2,b1,b2 for IIR Filter\n"
      "(*)Note: coefficient values are x10 (i.e 10v = 1.0 coeff)\n"
      "\n"
      "Pitch/Freq: Cutoff Frequency (Oct,Khz,Hz)\n"
      "Res/Q: Resonance or Q *Must Not Exceed 0-10v*\n"
      "Gain: For Parametric filter 0-10 (5=unity)\n"
      "Filter Type:-\n"
      "   LPF(A,B,C,D,E), HPF(A,B,C,D,E), BPF, BPF-Peak, Notch, Notch2, Parametric, Allpass\n"
      "Quality Modes:\n"
      "    Realtime: Best for Smooth Fast Modulation (Increased CPU)\n"
      "    Economy: Best for Static or Slow Modulation (Low CPU)\n"
      "Pitch/Freq Mode: Oct,Khz,Hz\n"
      "Filter Function: Connect to same link on RZ_BiQuad_Engine modules\n"
      "Output to VA_Zoravo_Durizo?:-\n"
      "   Set to [Yes] only if linked to RZ_BiQuad_Engine modules - Reduces CPU in Economy "
      "mode\n"
      "Cascade/Res Balancing:\n"
      "   Manual:- Direct User control *Can cause loud signals with Cascading\n"
      "   Auto:- Balances the Resonance response according to the Cascade setting\n"
      "Active On/Off switch",
      2230};
  // Pins in index order, with type, direction and, for enums, the default and the item list.
  const std::vector<hxtest::PinRow> pins = {
      {"Pitch/Freq", DT_FSAMPLE, DR_IN},
      {"Res/Q 0:10", DT_FSAMPLE, DR_IN},
      {"Gain 0:10", DT_FSAMPLE, DR_IN},
      {"Filter Type", DT_ENUM, DR_IN, "0",
       "Off,Bypass,LPF A,LPF B,LPF C,LPF D,LPF E,HPF A,HPF B,HPF C,HPF D,HPF E,BPF,BPF Peak,"
       "Notch,Notch 2,Parametric,Allpass"},
      {"Quality", DT_ENUM, DR_IN, "0", "Realtime,Economy"},
      {"Active", DT_ENUM, DR_IN, "1", "OFF,ON"},
      {"(*) a0", DT_FSAMPLE, DR_OUT},
      {"a1", DT_FSAMPLE, DR_OUT},
      {"a2", DT_FSAMPLE, DR_OUT},
      {"b1", DT_FSAMPLE, DR_OUT},
      {"b2", DT_FSAMPLE, DR_OUT},
      {"Filter Function", DT_ENUM, DR_OUT, "0", "Off,Bypass,IIR(all),IIR(a0:a1:b1)"},
      {"Pitch/Freq Mode", DT_ENUM, DR_IN, "0", "Oct,Khz,Hz"},
      {"Output to VA_Zoravo_Durizo?", DT_ENUM, DR_OPTION, "0", "Yes,No"},
      {"Cascade", DT_ENUM, DR_IN, "0", "1,2,3,4,5,6,7,8"},
      {"Res Balancing", DT_ENUM, DR_IN, "0", "Manual,Auto"},
  };
  // Loads the built library by name. ASSERT_TRUE ends the test if loading fails, since the rest
  // needs lib.
  auto lib = hxtest::ExpectLibrary("biquad_coefficients", id, pins);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxtest::ExpectDescriptionsOverHostRecord(*lib, pins, true);

  hxhost::Host host{44100.0f, kBlock};
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);  // Off, Oct, Active ON
  host.SetValue(m, M::kPitchMode, kHz, 0);
  host.SetValue(m, M::kFilterType, M::TYPE_LPF_B, 0);
  // The fs/4 pitch from the worked-values test.
  host.SetStatic(m, M::kPitch, static_cast<float>(1024.0 / HzScale(44100.0)), 0);
  host.SetStatic(m, M::kRes, 0.5f, 0);
  host.RunBlock();
  // The LPF B row of the worked values: a0 = 0.363438 and b2 = 0.453752.
  EXPECT_NEAR(m.Buffer(M::kA0)[kBlock - 1], 0.363438, 1e-6);
  EXPECT_NEAR(m.Buffer(M::kB2)[kBlock - 1], 0.453752, 1e-6);
}

}  // namespace
