// The host-independent pieces of the stereo echo: line sizes, the split of a delay
// into whole samples and fraction, the denormal guard and the damping filter.
#pragma once

#include <cmath>
#include <cstdint>

namespace echo {

// "Max Delay(s)" choices 0 (longest) to 11; anything else is clamped into the list.
constexpr int16_t kLastChoice = 11;
inline int16_t ClampChoice(int16_t choice) {
  return choice < 0 ? 0 : choice > kLastChoice ? kLastChoice : choice;
}

// 2^(19 - k) floats, doubled for each of rate > 48 kHz, > 96 kHz, > 192 kHz.
inline int32_t LineSize(int16_t choice, float rate) {
  int32_t size = int32_t{1} << (19 - ClampChoice(choice));
  if (rate > 48000.0f) size *= 2;
  if (rate > 96000.0f) size *= 2;
  if (rate > 192000.0f) size *= 2;
  return size;
}

// Every line size divides the largest one, so a delay reduced modulo it reads the
// same places through any line's mask.
constexpr double kLargestLine = 4194304.0;

// A delay in samples as whole samples (truncated toward zero) and the signed rest.
// Non-finite delays count as 0; magnitudes beyond int32 are first reduced with a
// truncating remainder, which keeps the sign and, under the mask, every read.
struct Delay {
  int32_t whole;
  double fraction;
};
inline Delay SplitDelay(double t) {
  if (!(std::fabs(t) < 2147483648.0)) t = std::isfinite(t) ? std::fmod(t, kLargestLine) : 0.0;
  const int32_t whole = static_cast<int32_t>(t);
  return {whole, t - whole};
}

// Place of the sample written `delay` samples before the one at w. Unsigned, so that
// any int32 delay wraps modulo 2^32, a multiple of every line size.
inline uint32_t LinePlace(int32_t w, int32_t delay, int32_t mask) {
  return (static_cast<uint32_t>(w) + static_cast<uint32_t>(delay)) & static_cast<uint32_t>(mask);
}

// The float nearest 1e-5, applied in double: values far below it come out as zero,
// never as denormal floats.
constexpr double kGuard = 1e-5f;
inline double Guard(double v) {
  return (v - kGuard) + kGuard;
}

// What the line keeps of a value the loop writes back: an overflow or NaN would go
// round the line for good, whatever the inputs did next, so it is kept as 0.
inline float LineValue(double v) {
  const float f = static_cast<float>(v);
  return f - f == 0.0f ? f : 0.0f;
}

// One-pole low-pass: u = G(v - d·(v - s)), s = u. d = 0 passes v, d = 1 holds s.
struct Damper {
  double state;
  double damping;
  double Step(double v) {
    state = Guard(v - damping * (v - state));
    return state;
  }
};

}  // namespace echo
