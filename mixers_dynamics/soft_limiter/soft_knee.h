// The soft limiter's knee, free of the frame so that it is tested on its own.
#pragma once

#include <cmath>

// |x| above L becomes L + 0.1·t/(t + 1) with t = 10(|x| − L), signed as x; at or below
// L (and for a NaN excess) x passes unchanged.
inline float SoftLimit(float x, double limit) {
  const double e = std::fabs(static_cast<double>(x)) - limit;
  if (!(e > 0.0)) return x;
  const double t = 10.0 * e;
  const double y = limit + 0.1 * t / (t + 1.0);
  return static_cast<float>(std::signbit(x) ? -y : y);
}
