// What travels from the coefficient generator to the biquad engine: five
// coefficient signals and the mode the engine runs in.
#pragma once

#include <cstdint>

namespace biquad {

// One stage y[n] = a0·x[n] + a1·x[n−1] + a2·x[n−2] − b1·y[n−1] − b2·y[n−2],
// that is (a0 + a1·z⁻¹ + a2·z⁻²) / (1 + b1·z⁻¹ + b2·z⁻²). On the wire each
// coefficient is a sample signal carrying the coefficient itself (1.0 shows as 10 V).
struct BiquadCoefficients {
  float a0, a1, a2, b1, b2;
};

constexpr BiquadCoefficients kOffCoefficients{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr BiquadCoefficients kBypassCoefficients{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// Values of the "Filter Function" enum wire.
enum FilterFunction : int16_t {
  FILTER_OFF = 0,           // the engine outputs silence
  FILTER_BYPASS = 1,        // the engine passes its input
  FILTER_IIR = 2,           // the engine runs its stages on all five coefficients
  FILTER_IIR_A0_A1_B1 = 3,  // listed by the generator, never written
};

}  // namespace biquad
