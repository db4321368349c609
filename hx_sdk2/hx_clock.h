// The host's 32-bit sample clock wraps (after about 27 hours at 44.1 kHz), so clocks
// are serial numbers: one is compared with another by the sign of their difference,
// which is right while the two lie less than 2^31 samples apart, and a clock plus a
// duration keeps its low 32 bits. Frame-free, so kernels, the host and tests use it.
#pragma once

#include <cstdint>

namespace hx {

// a - b in samples, for clocks less than 2^31 apart.
inline int32_t ClockDifference(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b);
}
inline bool ClockNotBefore(uint32_t a, uint32_t b) {
  return ClockDifference(a, b) >= 0;
}
inline bool ClockAfter(uint32_t a, uint32_t b) {
  return ClockDifference(a, b) > 0;
}
inline uint32_t LaterClock(uint32_t a, uint32_t b) {
  return ClockNotBefore(a, b) ? a : b;
}
// A clock `samples` later (earlier when negative), wrapping.
inline uint32_t ClockPlus(uint32_t clock, int32_t samples) {
  return clock + static_cast<uint32_t>(samples);
}

}  // namespace hx
