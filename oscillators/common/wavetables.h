// The wavetable link: a sine table and ten sets of band-limited single-cycle
// tables (set w, table t = waveform w built from harmonics 1..t + 1), how the
// writer builds them and how a reader chooses and reads a table.
#pragma once

#include <cmath>
#include <cstdint>

#include "pitch_tables.h"

namespace osc {

constexpr int32_t WAVETABLE_LENGTH = 2048;  // points per cycle; point 2048 closes the cycle
constexpr int32_t WAVETABLE_STRIDE = 2052;  // floats per table: the cycle, its close, 3 zeros
constexpr int32_t TABLESET_TABLES = 1024;
constexpr int32_t TABLESET_FLOATS = TABLESET_TABLES * WAVETABLE_STRIDE;
constexpr int32_t WAVETABLE_SETS = 10;
constexpr int32_t WAVETABLE_LINK_ENTRIES = 21;
constexpr int32_t HARMONICS_MAX = TABLESET_TABLES;
constexpr int32_t NO_HARMONIC_LIMIT = 2048;  // the limit when "Limit Freq?" is OFF

// Values of the readers' waveform lists; also link entry numbers.
enum WavetableWaveform : int32_t {
  WAVE_SINE = 0,
  WAVE_SAW = 1,
  WAVE_RAMP = 2,
  WAVE_SOFT_RAMP = 3,
  WAVE_PEAK_RAMP = 4,
  WAVE_SQUARE = 5,
  WAVE_TRIANGLE = 6,
  WAVE_PEAK = 7,
  WAVE_OCTAVA = 8,
  WAVE_CLUSTER1 = 9,
  WAVE_CLUSTER2 = 10,
};

// Entry 0 the sine table, 1..10 the sets in waveform order, 11..20 the same sets again.
struct WavetableLink {
  const float* entry[WAVETABLE_LINK_ENTRIES];
};

// The record's address travels as the 32-bit value of an int pin; addresses
// above 2^31 are normal, so it goes through uint32_t and 0 means "no link".
static_assert(sizeof(void*) == sizeof(uint32_t), "the link address must fit a 32-bit pin");
inline int32_t LinkToPinValue(const WavetableLink* link) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(link)));
}
inline const WavetableLink* LinkFromPinValue(int32_t value) {
  return reinterpret_cast<const WavetableLink*>(
      static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

// ---- writer side ----

// The series of waveform 1..10 (harmonic h at index h - 1) before taper and
// normalisation. Other values leave the array untouched.
void FillSeries(int32_t waveform, float* amplitudes);
// 0.5 sin(2 pi i / 2048) for i = 0..2048, then three zeros.
void BuildLinkSineTable(float* sine);
// Tapers harmonics 897..1024, normalises the series in place (so that the sum of
// |a_h| / h is 1) and writes the 1024 partial sums of every point into set.
void BuildTableSet(float* amplitudes, const float* sine, float* set);

// ---- reader side ----

// The readers' harmonics list "1,2,3,...,256": item n carries the value n - 1, the
// harmonic count minus one.
struct HarmonicsChoices {
  char text[916] = {};
  constexpr HarmonicsChoices() {
    int32_t at = 0;
    for (int32_t n = 1; n <= 256; ++n) {
      if (n > 1) text[at++] = ',';
      if (n >= 100) text[at++] = static_cast<char>('0' + n / 100);
      if (n >= 10) text[at++] = static_cast<char>('0' + n / 10 % 10);
      text[at++] = static_cast<char>('0' + n % 10);
    }
  }
};
inline constexpr HarmonicsChoices kHarmonicsChoices;

// One waveform slot of a reader: the link entry it was taken from and its address.
// The entry, not the waveform pin, tells a sine table from a set, so a waveform
// value that selects nothing never turns the sine table into a set.
struct WaveSlot {
  const float* set = nullptr;  // null until a link and a waveform arrived
  int32_t entry = 0;
};

// Takes the slot's set from the link; a waveform value above 20 keeps what it had.
inline void TakeFromLink(WaveSlot& slot, const WavetableLink* link, uint16_t waveform) {
  if (waveform >= WAVETABLE_LINK_ENTRIES) return;
  slot.set = link->entry[waveform];
  slot.entry = waveform;
}
// The same from the link pin's value and a waveform pin, at the link and waveform
// events: no link yet (0) keeps the slot, and the waveform is read unsigned, so -1 on
// a wire is 65535 and selects nothing.
inline void TakeFromLinkPin(WaveSlot& slot, int32_t linkPinValue, int16_t waveformPin) {
  if (linkPinValue == 0) return;
  TakeFromLink(slot, LinkFromPinValue(linkPinValue), static_cast<uint16_t>(waveformPin));
}

// Truncation toward zero to int32; a value outside the range, infinite or NaN
// gives INT32_MIN.
inline int32_t TruncToInt32OrMin(double q) {
  if (!(q > -2147483649.0 && q < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(q);
}

// "Freq Limit (Hz)" read at its events (also while it streams): 1 V = 1 Hz, at least
// 1 Hz.
inline float FreqLimitHz(float v) {
  const float hz = v * 10.0f;
  return hz > 1.0f ? hz : 1.0f;
}

// How many harmonics fit under the limit at the call's first pitch sample:
// n = trunc(limitHz / |frequency|), at least 1; NO_HARMONIC_LIMIT when the limit
// is off. A frequency of 0 Hz gives INT32_MIN, which the unsigned comparison of
// SelectWavetable reads as "no limit".
inline int32_t HarmonicLimit(const PitchTables& t, bool limitOn, float limitHz, float pitch0,
                             int32_t pitchMode) {
  if (!limitOn) return NO_HARMONIC_LIMIT;
  // The absolute frequency: a negative linear pitch must not switch the limit off.
  const double hz = std::fabs(static_cast<double>(PitchToHz(t, pitch0, pitchMode)));
  const int32_t n = TruncToInt32OrMin(static_cast<double>(limitHz) / hz);
  return n == 0 ? 1 : n;
}

// The table to play: the sine table for entry 0, else table count - 1 of the set
// with count = min(harmonics, n) compared unsigned, clamped to 1..1024.
inline const float* SelectWavetable(const WaveSlot& slot, int32_t harmonics, int32_t n) {
  if (slot.entry == WAVE_SINE) return slot.set;
  uint32_t count = static_cast<uint32_t>(harmonics);
  if (static_cast<uint32_t>(n) < count) count = static_cast<uint32_t>(n);
  if (count < 1u) count = 1u;
  if (count > static_cast<uint32_t>(HARMONICS_MAX)) count = HARMONICS_MAX;
  return slot.set + (count - 1u) * WAVETABLE_STRIDE;
}

// Positions this far out (2^19 cycles) are folded back into one cycle before
// the integer conversion; non-finite ones read point 0.
constexpr double kPositionFoldLimit = 1073741824.0;
double FoldPosition(double x);

// A table position split into floor(x) and x - floor(x). The fold is exact and keeps
// floor(x) modulo every table length up to 2048 points, so no position can overflow
// the integer conversion or read outside a table.
struct Split {
  int32_t index;
  double fraction;
};
inline Split SplitPosition(double x) {
  if (!(std::fabs(x) < kPositionFoldLimit)) x = FoldPosition(x);
  const int32_t i = hx::FloorSmall(x);
  return {i, x - static_cast<double>(i)};
}
inline double Frac(double x) {
  return SplitPosition(x).fraction;
}

// Linear interpolation at table position x (cycles * 2048, any value):
// i = floor(x), k = i & 2047, T[k] + (x - i) (T[k + 1] - T[k]).
inline float ReadWavetable(const float* table, double x) {
  const Split s = SplitPosition(x);
  const int32_t k = s.index & (WAVETABLE_LENGTH - 1);
  const double a = table[k];
  return static_cast<float>(a + s.fraction * (static_cast<double>(table[k + 1]) - a));
}

// The same at a position in cycles, carried in extended precision by the caller.
inline float ReadCycles(const float* table, long double cycles) {
  return ReadWavetable(table, static_cast<double>(cycles) * WAVETABLE_LENGTH);
}

}  // namespace osc
