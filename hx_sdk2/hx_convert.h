// Float-to-integer conversions for signal paths. Frame-free, so pure kernels can use them.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace hx {

// For values known to lie well inside the int32 range (table indices, octaves): floor and
// nearest-even without a library call or a switch of the x87 control word.
inline int32_t FloorSmall(double x) {
  const int32_t i = static_cast<int32_t>(x);  // SSE truncation
  return i - (x < static_cast<double>(i) ? 1 : 0);
}
inline int32_t NearestEvenSmall(double x) {
#if FLT_EVAL_METHOD == 0
  // Adding 1.5 * 2^52 pushes the fraction out of a double's mantissa with the
  // current (nearest-even) rounding; exact for |x| < 2^51.
  const double shifter = 6755399441055744.0;
  return static_cast<int32_t>((x + shifter) - shifter);
#else
  return static_cast<int32_t>(std::nearbyint(x));
#endif
}

// Conversions that stay defined for NaN, infinities and values beyond the integer range:
// NaN gives 0, everything else the nearest int32 to the rounded value.
inline int32_t SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
inline int32_t TruncToInt(double v) {
  return SaturateToInt(v);  // the conversion itself truncates toward zero
}
inline int32_t FloorToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v < -2147483647.0) return std::numeric_limits<int32_t>::min();
  return FloorSmall(v);
}
inline int32_t RoundEvenToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483646.5) return v == 2147483646.5 ? 2147483646 : 2147483647;  // ties to even
  if (v <= -2147483647.5) return std::numeric_limits<int32_t>::min();
  return NearestEvenSmall(v);
}

}  // namespace hx
