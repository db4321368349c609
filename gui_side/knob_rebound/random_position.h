// Where a random draw puts the position, free of the frame so that it is tested on its own.
#pragma once

// lo + (r / 1000)·range between the limits a and b, whichever is larger; r is
// 0..999, so the larger limit itself is never reached.
inline float RandomPosition(float a, float b, int r) {
  const double lo = b > a ? a : b;
  const double range = b > a ? static_cast<double>(b) - a : static_cast<double>(a) - b;
  return static_cast<float>(lo + (r / 1000.0) * range);
}
