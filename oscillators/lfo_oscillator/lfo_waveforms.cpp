/*
 * Fills all 513 pairs, each sine computed once in long double: a value is the previous step's
 * next, its delta their unrounded difference.
 */
#include "lfo_waveforms.h"

namespace lfo {

void SineTable::Build() {
  const long double twoPi = 6.283185307179586476925286766559005768L;
  long double next = 0.0L;
  for (int32_t i = 0; i <= SINE_TABLE_POINTS; ++i) {
    const long double here = next;
    // At i = 512 this reads the point one past the cycle, so the closing pair still has a delta.
    next = 0.5L * std::sin(twoPi * (i + 1) / SINE_TABLE_POINTS);
    pairs[i].value = static_cast<float>(here);
    pairs[i].delta = static_cast<float>(next - here);
  }
}

}  // namespace lfo
