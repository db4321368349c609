// The coefficient formulas of the sixteen filter types. Each type is a struct with
//   Term MakeTerm(R, G, k)       what depends only on resonance, gain and balance
//   Make(term, trig)             the five coefficients at one cutoff
//   kTermPerCall                 the term is taken once per call, from R at the call's start
// where trig answers Tan(), Cot(), Sin() and Cos() of the cutoff (TableTrig, or any
// stand-in with the same four functions). Arithmetic runs in double; each coefficient
// is stored as a float.
#pragma once

#include <cmath>

#include "biquad_wire.h"

namespace biquad {

// Single-precision constants of the formulas.
constexpr double k1_01 = 1.01f;
constexpr double k1_001 = 1.001f;
constexpr double k0_9 = 0.9f;
constexpr double k0_45 = 0.45f;
constexpr double k0_9999 = 0.9999f;
constexpr double k0_001 = 0.001f;

inline BiquadCoefficients Store(double a0, double a1, double a2, double b1, double b2) {
  return {static_cast<float>(a0), static_cast<float>(a1), static_cast<float>(a2),
          static_cast<float>(b1), static_cast<float>(b2)};
}

inline double Pow4(double x) {
  const double x2 = x * x;
  return x2 * x2;
}
inline double Pow8(double x) {
  const double x4 = Pow4(x);
  return x4 * x4;
}

// Bilinear two-pole sections in the cotangent form (low-pass) and the tangent form
// (high-pass) with damping r, and the Q forms of the C and D variants.
struct CotLowPass {
  template <class Trig>
  static BiquadCoefficients Make(double gain, double r, const Trig& trig) {
    const double c = trig.Cot(), c2 = c * c;
    const double f = 1.0 / (1.0 + r * c + c2);
    return Store(gain * f, 2.0 * gain * f, gain * f, 2.0 * f * (1.0 - c2), f * (1.0 - r * c + c2));
  }
};
struct TanHighPass {
  template <class Trig>
  static BiquadCoefficients Make(double gain, double r, const Trig& trig) {
    const double k = trig.Tan(), k2 = k * k;
    const double f = 1.0 / (1.0 + r * k + k2);
    return Store(gain * f, -2.0 * gain * f, gain * f, 2.0 * f * (k2 - 1.0), f * (1.0 - r * k + k2));
  }
};

// LPF A and HPF A: r′ = 1.01 − R·k, a gain of 0.5·r′ + 0.5 and r = 1.5·r′.
struct GainTerm {
  double gain, r;
};
inline GainTerm MakeGainTerm(double R, double k) {
  const double rp = k1_01 - R * k;
  return {0.5 * rp + 0.5, 1.5 * rp};
}

struct LpfA {
  static constexpr bool kTermPerCall = true;
  using Term = GainTerm;
  static Term MakeTerm(double R, double, double k) { return MakeGainTerm(R, k); }
  template <class Trig>
  static BiquadCoefficients Make(const Term& t, const Trig& trig) {
    return CotLowPass::Make(t.gain, t.r, trig);
  }
};
struct HpfA {
  static constexpr bool kTermPerCall = true;
  using Term = GainTerm;
  static Term MakeTerm(double R, double, double k) { return MakeGainTerm(R, k); }
  template <class Trig>
  static BiquadCoefficients Make(const Term& t, const Trig& trig) {
    return TanHighPass::Make(t.gain, t.r, trig);
  }
};

// LPF B takes 1.001 in its damping, HPF B 1.01.
struct LpfB {
  static constexpr bool kTermPerCall = true;
  using Term = double;  // r
  static Term MakeTerm(double R, double, double k) { return 1.5 * (k1_001 - R * k); }
  template <class Trig>
  static BiquadCoefficients Make(Term r, const Trig& trig) {
    return CotLowPass::Make(1.0, r, trig);
  }
};
struct HpfB {
  static constexpr bool kTermPerCall = true;
  using Term = double;  // r
  static Term MakeTerm(double R, double, double k) { return 1.5 * (k1_01 - R * k); }
  template <class Trig>
  static BiquadCoefficients Make(Term r, const Trig& trig) {
    return TanHighPass::Make(1.0, r, trig);
  }
};

// C and D variants: the tangent form for the low-pass, the cotangent form for the
// high-pass, with Q = (0.9 + R·k²)⁴ (C) or (0.45 + (0.5 + (R − 0.5)·k²))⁸ (D).
template <class QTerm>
struct QLowPass {
  static constexpr bool kTermPerCall = true;
  using Term = double;  // Q
  static Term MakeTerm(double R, double, double k) { return QTerm::Q(R, k); }
  template <class Trig>
  static BiquadCoefficients Make(Term q, const Trig& trig) {
    const double k = trig.Tan(), k2 = k * k;
    const double f = 1.0 / (1.0 + k2 + k / q);
    return Store(k2 * f, 2.0 * k2 * f, k2 * f, 2.0 * f * (k2 - 1.0), f * (1.0 + k2 - k / q));
  }
};
template <class QTerm>
struct QHighPass {
  static constexpr bool kTermPerCall = true;
  using Term = double;  // Q
  static Term MakeTerm(double R, double, double k) { return QTerm::Q(R, k); }
  template <class Trig>
  static BiquadCoefficients Make(Term q, const Trig& trig) {
    const double c = trig.Cot(), c2 = c * c;
    const double f = 1.0 / (1.0 + c2 + c / q);
    return Store(c2 * f, -2.0 * c2 * f, c2 * f, 2.0 * f * (1.0 - c2), f * (1.0 + c2 - c / q));
  }
};
struct QTermC {
  static double Q(double R, double k) { return Pow4(k0_9 + R * k * k); }
};
struct QTermD {
  static double Q(double R, double k) { return Pow8(k0_45 + (0.5 + (R - 0.5) * k * k)); }
};
using LpfC = QLowPass<QTermC>;
using LpfD = QLowPass<QTermD>;
using HpfC = QHighPass<QTermC>;
using HpfD = QHighPass<QTermD>;

// E variants: α = s / (1 + (R·k)²)⁸, h = 0.5/(1 + α). HPF E passes high frequencies
// with inverted polarity (a0, a2 negative, a1 positive); its feedback equals LPF E's.
struct ETerm {
  static double Divisor(double R, double k) {
    const double rk = R * k;
    return Pow8(1.0 + rk * rk);
  }
};
struct LpfE {
  static constexpr bool kTermPerCall = true;
  using Term = double;  // divisor of α
  static Term MakeTerm(double R, double, double k) { return ETerm::Divisor(R, k); }
  template <class Trig>
  static BiquadCoefficients Make(Term d, const Trig& trig) {
    const double s = trig.Sin(), c = trig.Cos();
    const double alpha = s / d, h = 0.5 / (1.0 + alpha);
    return Store((1.0 - c) * h, 2.0 * h * (1.0 - c), (1.0 - c) * h, -4.0 * h * c,
                 2.0 * h * (1.0 - alpha));
  }
};
struct HpfE {
  static constexpr bool kTermPerCall = true;
  using Term = double;  // divisor of α
  static Term MakeTerm(double R, double, double k) { return ETerm::Divisor(R, k); }
  template <class Trig>
  static BiquadCoefficients Make(Term d, const Trig& trig) {
    const double s = trig.Sin(), c = trig.Cos();
    const double alpha = s / d, h = 0.5 / (1.0 + alpha);
    return Store(-(1.0 + c) * h, 2.0 * h * (1.0 + c), -(1.0 + c) * h, -4.0 * h * c,
                 2.0 * h * (1.0 - alpha));
  }
};

// The band-pass pair are resonators with poles at radius p: q = 1 − R (BPF) or
// 1 − R·k (BPF Peak), p = 1 − q². At R·k = 1 the poles sit on the unit circle.
struct Bpf {
  static constexpr bool kTermPerCall = false;
  using Term = double;  // p
  static Term MakeTerm(double R, double, double) {
    const double q = 1.0 - R;
    return 1.0 - q * q;
  }
  template <class Trig>
  static BiquadCoefficients Make(Term p, const Trig& trig) {
    return Store(1.0 - p, 0.0, -p * (1.0 - p), -2.0 * p * trig.Cos(), p * p);
  }
};
struct BpfPeak {
  static constexpr bool kTermPerCall = false;
  struct Term {
    double q, p;
  };
  static Term MakeTerm(double R, double, double k) {
    const double q = 1.0 - R * k;
    return {q, 1.0 - q * q};
  }
  template <class Trig>
  static BiquadCoefficients Make(const Term& t, const Trig& trig) {
    return Store(t.q, 0.0, -t.q * t.p, -2.0 * t.p * trig.Cos(), t.p * t.p);
  }
};

// Notch: zeros on the unit circle at the cutoff, poles at radius p = 0.9999 − R.
struct Notch {
  static constexpr bool kTermPerCall = false;
  using Term = double;  // p
  static Term MakeTerm(double R, double, double) { return k0_9999 - R; }
  template <class Trig>
  static BiquadCoefficients Make(Term p, const Trig& trig) {
    const double d = -2.0 * trig.Cos();
    const double q = 1.0 - p;
    const double g = p + q * q / (std::fabs(d) + 2.0);
    return Store(g, g * d, g, d * p, p * p);
  }
};

// Notch 2: α = s / ((2·(1 − R))⁶ + 0.001), F = 1/(1 + α).
struct Notch2 {
  static constexpr bool kTermPerCall = true;
  using Term = double;  // divisor of α
  static Term MakeTerm(double R, double, double) {
    const double x = 2.0 * (1.0 - R);
    const double x2 = x * x;
    return x2 * x2 * x2 + k0_001;
  }
  template <class Trig>
  static BiquadCoefficients Make(Term d, const Trig& trig) {
    const double alpha = trig.Sin() / d;
    const double f = 1.0 / (1.0 + alpha);
    const double b = -2.0 * trig.Cos() * f;
    return Store(f, b, f, b, (1.0 - alpha) * f);
  }
};

// Parametric peak: V = K / (10·(R⁴ + 0.001)); G = 0.5 is (nearly) unity, above boosts.
struct Parametric {
  static constexpr bool kTermPerCall = false;
  struct Term {
    double bandwidth, gain;  // 10·(R⁴ + 0.001), G
  };
  static Term MakeTerm(double R, double G, double) { return {10.0 * (Pow4(R) + k0_001), G}; }
  template <class Trig>
  static BiquadCoefficients Make(const Term& t, const Trig& trig) {
    const double k = trig.Tan(), k2 = k * k;
    const double v = k / t.bandwidth;
    const double cut = (k1_001 - t.gain) * v;
    const double f = 1.0 / (1.0 + cut + k2);
    const double b = 2.0 * f * (k2 - 1.0);
    return Store((1.0 + k2 + v * t.gain) * f, b, (1.0 + k2 - v * t.gain) * f, b,
                 (1.0 + k2 - cut) * f);
  }
};

// All-pass: α = s / (2·(1 − R) + 0.001); a2 is always 1.
struct Allpass {
  static constexpr bool kTermPerCall = false;
  using Term = double;  // divisor of α
  static Term MakeTerm(double R, double, double) { return 2.0 * (1.0 - R) + k0_001; }
  template <class Trig>
  static BiquadCoefficients Make(Term d, const Trig& trig) {
    const double alpha = trig.Sin() / d;
    const double f = 1.0 / (1.0 + alpha);
    const double e = (1.0 - alpha) * f;
    const double b = -2.0 * trig.Cos() * f;
    return Store(e, b, 1.0, b, e);
  }
};

}  // namespace biquad
