// The tracking capacitor's kernel: a value that moves toward its input by a
// charge coefficient from below and a discharge coefficient from above. Frame-free.
#pragma once

#include <cmath>
#include <cstdint>

namespace capacitor {

constexpr double kDenormalGuard = 1e-18;
constexpr double kSettleTolerance = 1e-10;

// Per-sample coefficient of a time-mode rate sample r (1 V = 1 ms): four time
// constants of (r + 0.0001)·fs/400 samples span the time on the pin, and the
// 0.0001 keeps a rate of 0 finite. Negative and NaN rates count as 0, the fastest.
inline float TimeCoefficient(float rate, double sampleRate) {
  const double r = rate >= 0.0f ? rate : 0.0;
  return static_cast<float>(std::exp(-400.0 / ((r + 0.0001) * sampleRate)));
}

// Values far below the guard come out as exactly zero, not as denormals.
inline double Guarded(double s) {
  return (s - kDenormalGuard) + kDenormalGuard;
}

// Where the coefficients come from, per call or per sample. A loop asks only for
// the one its branch takes.
struct FixedCoefficients {
  double charge, discharge;
  double Charge(int32_t) const { return charge; }
  double Discharge(int32_t) const { return discharge; }
};
struct TimedCoefficients {  // rates in time units, converted per sample
  const float* charge;
  const float* discharge;
  double sampleRate;
  double Charge(int32_t i) const { return TimeCoefficient(charge[i], sampleRate); }
  double Discharge(int32_t i) const { return TimeCoefficient(discharge[i], sampleRate); }
};
struct DirectCoefficients {  // rate samples used as coefficients
  const float* charge;
  const float* discharge;
  double Charge(int32_t i) const { return charge[i]; }
  double Discharge(int32_t i) const { return discharge[i]; }
};

// Runs n samples from state s; returns the unrounded state after the last one.
// At d = 0 the charge branch leaves s at the input.
template <class Coefficients>
double Track(double s, const float* in, float* out, int32_t n, const Coefficients& k) {
  for (int32_t i = 0; i < n; ++i) {
    const double x = in[i];
    const double d = s - x;
    s = x + d * (d > 0.0 ? k.Discharge(i) : k.Charge(i));
    out[i] = static_cast<float>(Guarded(s));
  }
  return s;
}

}  // namespace capacitor
