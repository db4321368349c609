/*
 * Rebuild sets baseIncrement and the kHz and Hz multipliers on every call, and rebuilds the tables
 * only on a rate change; BuildPitchTables reads baseIncrement, so it must be set first.
 */
#include "pitch_tables.h"

#include <cmath>

namespace osc {

PitchTables pitchTables;

void PitchTables::BuildPitchTables() {
  // Entry k is 2^(k-30): index 30 is 1, index 60 is 2^30.
  for (int32_t k = 30; k < OCTAVE_TABLE_SIZE; ++k)
    octaveTable[k] = static_cast<float>(1u << (k - 30));
  for (int32_t k = 29; k >= 0; --k)
    octaveTable[k] = static_cast<float>(1.0 / static_cast<double>(1u << (30 - k)));
  const long double base = baseIncrement;
  long double next = base;  // 2^(0/256)
  for (int32_t k = 0; k < EXP_FRACTION_TABLE_SIZE; ++k) {
    const long double here = next;
    // Each entry is base * 2^((k+1)/256) taken from base directly, so rounding does not build up
    // over the 257 steps.
    next = base * std::exp2(static_cast<long double>(k + 1) / PITCH_STEPS_PER_VOLT);
    expFractionTable[k].base = static_cast<float>(here);
    expFractionTable[k].slope = static_cast<float>(next - here);  // of the unrounded values
  }
}

void PitchTables::BuildHzTable() {
  for (int32_t i = 0; i < HZ_TABLE_SIZE; ++i) {
    // Index 3600 gives e = 0, so 13.75 Hz; each step is 1/120 octave.
    const float e = static_cast<float>(static_cast<double>(i - 3600) * (1.0 / 120.0));
    hzTable[i] = static_cast<float>(std::exp2(static_cast<long double>(e)) * 13.75L);
  }
}

void PitchTables::Rebuild(float rate, bool withHzTable) {
  samplingRate = rate;
  baseIncrement = static_cast<double>(static_cast<long double>(PITCH_BASE_HZ) / rate);
  if (tableSamplingRate != rate) {
    tableSamplingRate = rate;
    if (withHzTable) BuildHzTable();
    BuildPitchTables();
  }
  khzMultiplier = static_cast<float>(1.0 / (static_cast<double>(rate) * 0.0001));
  hzMultiplier = static_cast<float>(1.0 / (static_cast<double>(rate) * 0.1));
}

}  // namespace osc
