// What every generator loop shares: the pitch pin between events, the ways the
// phase advances (one increment per call, per-sample linear, per-sample octave,
// octave staged), the choice among them, the modulation input read from a buffer or
// a static value without a branch, and the phase wrap at the end of a call.
#pragma once

#include <cmath>
#include <cstdint>

#include "pitch_tables.h"
#include "wavetables.h"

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

// The octave path converted for the whole call in one pass before the loop, staged in
// a buffer the loop may overwrite (its output): each increment rounded to single
// precision there, so the loop must read step k before it writes sample k.
struct StagedIncrements {
  const float* staged;
  double Step(int32_t k) const { return staged[k]; }
};
inline StagedIncrements StageOctaveIncrements(const PitchTables& t, const float* pitch, int32_t n,
                                              float* staging) {
  const OctavePitch octave{&t, pitch};
  for (int32_t k = 0; k < n; ++k) staging[k] = static_cast<float>(octave.Step(k));
  return {staging};
}

// The pitch pin between events: whether it streams, the static value's increment and
// the multiplier of the last linear pitch mode seen (the octave mode and values outside
// the "Oct,Khz,Hz" list keep it).
struct PitchInput {
  bool streaming = false;
  double increment = 0.0;
  float multiplier = 0.0f;

  // At a Pitch or Pitch Mode event: the static value in the pitch mode; a mode outside
  // the list changes nothing.
  void Convert(const PitchTables& t, int32_t mode, float v) {
    switch (mode) {
      case PITCH_MODE_OCT:
        increment = OctaveIncrement(t, v, Rounding::Nearest);
        break;
      case PITCH_MODE_KHZ:
        multiplier = t.khzMultiplier;
        increment = static_cast<double>(v) * multiplier;
        break;
      case PITCH_MODE_HZ:
        multiplier = t.hzMultiplier;
        increment = static_cast<double>(v) * multiplier;
        break;
      default:
        break;
    }
  }
  // block rate: the call's first pitch sample, or the static conversion. Any mode but
  // "Oct" is linear.
  BlockPitch AtBlock(const PitchTables& t, int32_t mode, const float* pitch) const {
    if (!streaming) return {increment};
    const float v = pitch[0];
    if (mode != PITCH_MODE_OCT) return {static_cast<double>(v) * multiplier};
    return {OctaveIncrement(t, v, Rounding::Nearest)};
  }
};

// The generator paths in the order of every processTable's generator groups.
enum PitchPath : int32_t { PATH_LINEAR = 0, PATH_OCTAVE = 1, PATH_BLOCK = 2 };

// Per sample only with "PitchMod Accuracy" High (any value but 0) and a streaming
// pitch; then octave for "Oct" and linear for any other pitch mode.
inline PitchPath SelectPitchPath(int32_t accuracy, bool pitchStreaming, int32_t pitchMode) {
  if (accuracy == 0 || !pitchStreaming) return PATH_BLOCK;
  return pitchMode == PITCH_MODE_OCT ? PATH_OCTAVE : PATH_LINEAR;
}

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

// floor(p) of a running phase, wide enough that no phase overflows it: clamped to
// +-2^62 (so differences of two never overflow), 0 for a non-finite phase.
constexpr int64_t kCycleLimit = INT64_C(1) << 62;
inline int64_t CycleIndex(double p) {
  if (std::fabs(p) < kPositionFoldLimit) return hx::FloorSmall(p);
  if (!std::isfinite(p)) return 0;
  if (p >= static_cast<double>(kCycleLimit)) return kCycleLimit;
  if (p <= -static_cast<double>(kCycleLimit)) return -kCycleLimit;
  return static_cast<int64_t>(std::floor(p));
}

// WrapPhase's wrap for a running phase carried in double (the fraction taken in
// double, not in extended precision), with the whole cycles taken off, for a module
// that keeps a cycle index across calls: a fraction that rounds up to 1 is 0 of the
// next cycle.
struct Wrapped {
  double phase;
  int64_t cycles;
};
inline Wrapped WrapRunningPhase(double p) {
  if (!std::isfinite(p)) return {0.0, 0};
  int64_t cycles = CycleIndex(p);
  double phase = p - std::floor(p);
  if (!(phase < 1.0)) {
    phase = 0.0;
    ++cycles;
  }
  return {phase, cycles};
}

// A kept cycle index moved into the frame of the wrapped phase, clamped to
// +-kCycleLimit. Two saturated values can differ by 2^63, one past int64: a difference
// that overflows lies beyond the clamp on the side of last's sign.
inline int64_t RebaseCycle(int64_t last, int64_t cycles) {
  int64_t d;
  if (__builtin_sub_overflow(last, cycles, &d)) return last < 0 ? -kCycleLimit : kCycleLimit;
  return d > kCycleLimit ? kCycleLimit : d < -kCycleLimit ? -kCycleLimit : d;
}

}  // namespace osc
