// Pitch to phase increment: the three pitch modes, the octave mode's two small
// exponential tables and the 10-cent frequency table of the harmonic limit.
// One copy per loaded library, rewritten by every oscillator's OnOpen.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "hx_convert.h"

namespace osc {

// Values of every oscillator's "Oct,Khz,Hz" list.
enum PitchMode : int32_t { PITCH_MODE_OCT = 0, PITCH_MODE_KHZ = 1, PITCH_MODE_HZ = 2 };

constexpr double PITCH_BASE_HZ = 13.75;        // 0 V in the octave mode
constexpr int32_t PITCH_STEPS_PER_VOLT = 256;  // expFractionTable steps per octave
constexpr int32_t OCTAVE_TABLE_SIZE = 61;      // 2^-30 .. 2^30
constexpr int32_t EXP_FRACTION_TABLE_SIZE = 257;
constexpr int32_t HZ_TABLE_SIZE = 7200;  // 10-cent steps, index 3600 = 13.75 Hz

enum class Rounding { Floor, Nearest };

struct ExpFraction {
  float slope;
  float base;
};

struct PitchTables {
  float samplingRate = 0.0f;
  double baseIncrement = 0.0;  // cycles per sample at 0 V
  float khzMultiplier = 0.0f;
  float hzMultiplier = 0.0f;
  float tableSamplingRate = 0.0f;  // rate the tables were built for; 0 until the first open
  float octaveTable[OCTAVE_TABLE_SIZE] = {};
  ExpFraction expFractionTable[EXP_FRACTION_TABLE_SIZE] = {};
  float hzTable[HZ_TABLE_SIZE] = {};

  void BuildPitchTables();  // octaveTable and expFractionTable from baseIncrement
  void BuildHzTable();
  // The open-time refresh: rate-derived values always, tables only when the rate
  // differs from the one they were built for. withHzTable is false for an
  // oscillator without a harmonic limit.
  void Rebuild(float rate, bool withHzTable);
};

// The library's copy, shared by every object of the library.
extern PitchTables pitchTables;

// A host can send a rate or block size that would divide by zero or index -1;
// such values are ignored and the previous (or default) ones kept.
inline bool UsableSamplingRate(float rate) {
  return std::isfinite(rate) && rate > 0.0f;
}
inline bool UsableBlockSize(int32_t size) {
  return size > 0;
}

namespace detail {

// x = v * 2560 is kept inside the octave table: o + 30 in 0..60.
constexpr double kOctaveXMin = -7680.0;
constexpr double kOctaveXMax = 7936.0 - 0x1p-40;  // the last double below 7936
constexpr int32_t kOctaveIndexMax = 7935;

}  // namespace detail

// Phase increment (cycles per sample) of an octave-mode pitch sample v:
// x = 2560 v, i = floor or nearest-even of x, f = x - i,
// (f * slope[i & 255] + base[i & 255]) * octaveTable[(i >> 8) + 30] in extended precision.
// Pitches outside -30 V .. just under +31 V saturate at the table ends; NaN counts as 0 V.
inline double OctaveIncrement(const PitchTables& t, float v, Rounding rounding) {
  double x = static_cast<double>(v) * 2560.0;  // exact
  if (!(x >= detail::kOctaveXMin))
    x = x != x ? 0.0 : detail::kOctaveXMin;
  else if (x > detail::kOctaveXMax)
    x = detail::kOctaveXMax;
  int32_t i = rounding == Rounding::Floor ? hx::FloorSmall(x) : hx::NearestEvenSmall(x);
  if (i > detail::kOctaveIndexMax) i = detail::kOctaveIndexMax;  // nearest rounding of the top
  const double f = x - static_cast<double>(i);                   // exact
  const ExpFraction& e = t.expFractionTable[i & 255];
  const long double r =
      (static_cast<long double>(f) * e.slope + e.base) * t.octaveTable[(i >> 8) + 30];
  return static_cast<double>(r);
}

// Frequency in Hz of a pitch sample, for the harmonic limit only.
// "Oct" reads hzTable (index clamped to the table); "Hz" is v * 10; "Khz" and any
// other mode v * 10000. A NaN pitch counts as 0 V.
inline float PitchToHz(const PitchTables& t, float v, int32_t mode) {
  if (v != v) v = 0.0f;
  if (mode == PITCH_MODE_OCT) {
    // Exact in double for every pitch that lands inside the table.
    double x = static_cast<double>(v) * 1200.0 + 3600.0;
    if (x < 0.0) x = 0.0;
    if (x > HZ_TABLE_SIZE - 1) x = HZ_TABLE_SIZE - 1;
    return t.hzTable[hx::NearestEvenSmall(x)];
  }
  if (mode == PITCH_MODE_HZ) return v * 10.0f;
  return v * 10000.0f;
}

}  // namespace osc
