// What every band-limited generator loop shares: the three ways the phase
// advances (one increment per call, per-sample linear, per-sample octave), the
// modulation input read from a buffer or a static value without a branch, and
// the phase wrap at the end of a call.
#pragma once

#include <cmath>
#include <cstdint>

#include "pitch_tables.h"

namespace osc {

// One increment for the whole call.
struct BlockPitch {
  double increment;
  double Step(int32_t) const { return increment; }
};

// Per sample: pitch sample times the mode's multiplier (exact in double).
struct LinearPitch {
  const float* pitch;
  double multiplier;
  double Step(int32_t k) const { return static_cast<double>(pitch[k]) * multiplier; }
};

// Per sample: the octave conversion with floor rounding.
struct OctavePitch {
  const PitchTables* tables;
  const float* pitch;
  double Step(int32_t k) const { return OctaveIncrement(*tables, pitch[k], Rounding::Floor); }
};

// A control read from a streaming buffer or a static value, chosen once per call.
struct ControlInput {
  const float* values;
  int32_t stride;  // 1 streaming, 0 static
  float operator[](int32_t k) const { return values[k * stride]; }
};
inline ControlInput Control(bool streaming, const float* buffer, const float* value) {
  return streaming ? ControlInput{buffer, 1} : ControlInput{value, 0};
}

// The stored phase: p - floor(p) in [0, 1). A non-finite phase would stay NaN
// forever, so it restarts at 0; a tiny negative p that rounds up to 1 wraps to 0.
inline double WrapPhase(long double p) {
  const double w = static_cast<double>(p - std::floor(p));
  return w >= 0.0 && w < 1.0 ? w : 0.0;
}

}  // namespace osc
