// The switch's off delay on the host's 32-bit sample clock. Frame-free.
#pragma once

#include <cmath>
#include <cstdint>

#include "hx_clock.h"

namespace autoswitch {

constexpr uint32_t kLongestDelay = 0x7FFFFFFF;  // 2^31 - 1 samples, about 13.5 h at 44.1 kHz

// Whole samples of an off delay already scaled to samples. A wire can carry any
// value: negative, NaN and infinite delays count as 0 and long ones stop at
// kLongestDelay, so the off time always lies within half the clock's range ahead.
inline uint32_t DelaySamples(float samples) {
  if (!std::isfinite(samples) || !(samples > 0.0f)) return 0;
  if (samples >= 2147483648.0f) return kLongestDelay;
  return static_cast<uint32_t>(samples);  // toward zero
}

// Clock of the last sample of the delay; the sum keeps its low 32 bits.
inline uint32_t OffTime(uint32_t clock, uint32_t delay) {
  return clock + delay;
}

// The clock lies past the off time, also when the delay crosses the 2^32 wrap, where
// an unsigned compare would fire at once.
inline bool PastOffTime(uint32_t clock, uint32_t offTime) {
  return hx::ClockAfter(clock, offTime);
}

}  // namespace autoswitch
