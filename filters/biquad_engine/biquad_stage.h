// One biquad stage of the engine: double memory from sample to sample, a small
// offset in every step that keeps decaying outputs off denormals, and a limit on
// the outputs it carries from one call to the next.
#pragma once

#include <cstdint>

namespace biquad {

// Memory of one stage: the two previous inputs and the two previous outputs.
struct StageState {
  double x1, x2, y1, y2;
};

// Subtracted in every step, in single precision as the engine has always used it.
constexpr double kDenormalOffset = 1e-18f;
// Stored outputs stay within ±10 (±100 V) so an unstable coefficient set cannot grow
// the memory without bound from call to call.
constexpr double kStateLimit = 10.0;

// NaN is not above −10 and so becomes −10.
inline double LimitState(double y) {
  if (y > kStateLimit) return kStateLimit;
  return y > -kStateLimit ? y : -kStateLimit;
}

// Coefficients that hold for the whole call.
struct FixedCoefficients {
  double a0, a1, a2, b1, b2;
  const FixedCoefficients& At(int32_t) const { return *this; }
};
// Coefficients read at every sample from the five coefficient buffers.
struct StreamedCoefficients {
  const float* a0;
  const float* a1;
  const float* a2;
  const float* b1;
  const float* b2;
  FixedCoefficients At(int32_t i) const { return {a0[i], a1[i], a2[i], b1[i], b2[i]}; }
};

// y = a0·x + a1·x1 + a2·x2 − b1·y1 − (b2·y2 + offset) over samples [begin, end) of in
// into out (which may be in); y1 carries the unrounded y.
template <class Coefficients>
inline void RunStage(StageState& s, const float* in, float* out, int32_t begin, int32_t end,
                     const Coefficients& coefficients) {
  double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
  for (int32_t i = begin; i < end; ++i) {
    const auto& c = coefficients.At(i);
    const double x = in[i];
    const double y = c.a0 * x + c.a1 * x1 + c.a2 * x2 - c.b1 * y1 - (c.b2 * y2 + kDenormalOffset);
    out[i] = static_cast<float>(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
  s.x1 = x1;
  s.x2 = x2;
  s.y1 = LimitState(y1);
  s.y2 = LimitState(y2);
}

}  // namespace biquad
