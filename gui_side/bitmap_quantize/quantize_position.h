// The quantiser's snapping rule, free of the frame so that it is tested on its own.
#pragma once

#include <cmath>

// The multiple of 1/(steps − 1) nearest to position, halves to the even step.
// One step has no width: it snaps everything to 0.
inline float QuantizePosition(float position, float steps) {
  const float width = static_cast<float>(steps - 1.0);
  if (width == 0.0f) return 0.0f;
  const float q = width * position;
  // Rounded in floating point: no integer range to overflow on a huge position.
  const double n = std::nearbyint(static_cast<double>(q));
  return static_cast<float>(n / width);
}
