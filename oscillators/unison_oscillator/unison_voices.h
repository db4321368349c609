// The unison oscillator's arithmetic apart from the host: how the voices are
// detuned around the pitch, the analogue drift (its random numbers, targets and
// steps, and its period), and the pulse read of a table.
#pragma once

#include <cmath>
#include <cstdint>

#include "wavetables.h"

namespace unison {

constexpr int32_t VOICES_MAX = 7;

// ---- detune ----

// Phase increments of the N voices of a generator from the base increment, the
// "Unison Detune" sample (d = detune * 0.01) and the "Detune Stretch" sample s.
// With stretch factors k_1 = 1 + s, k_m = k_(m-1) + s (single precision), pair j is
//   up_j   = inc * (1 + jd * k_(2j-1)),   down_j = inc / (1 + jd * k_(2j)).
// An odd count keeps voice 1 at inc and the pairs follow; an even count starts with
// the pairs; a single voice is inc * (1 + d), sharpened by the detune alone.
template <int32_t N>
void VoiceIncrements(double inc, float detune, float stretch, double (&out)[N]) {
  static_assert(N >= 1 && N <= VOICES_MAX, "one to seven voices");
  if constexpr (N == 1) {
    out[0] = inc * (1.0 + detune * 0.01);
  } else {
    const float d = static_cast<float>(detune * 0.01);  // held in single precision
    float k[7] = {};
    k[1] = 1.0f + stretch;
    for (int32_t m = 2; m <= 6; ++m) k[m] = k[m - 1] + stretch;
    const double jd[4] = {0.0, d, d + d, d * 3.0};  // 2d as d + d, 3d as d * 3.0
    int32_t v = 0;
    if (N % 2 == 1) out[v++] = inc;
    for (int32_t j = 1; j <= N / 2; ++j) {
      out[v++] = inc * (1.0 + jd[j] * k[2 * j - 1]);
      out[v++] = inc / (1.0 + jd[j] * k[2 * j]);
    }
  }
}

// ---- drift ----

constexpr uint32_t DRIFT_RANDOM_SEED = 0x0009827A;
// 0.015 / 2^31 in single precision (bits 0x2CF5C28F): draws span [-0.015, 0.015).
constexpr float DRIFT_RANDOM_SCALE = 6.984919e-12f;

// The next drift random number: a linear congruential step of the state, the state
// read as a signed 32-bit integer, scaled (exact in extended precision, rounded once).
inline float DriftRandom(uint32_t& state) {
  state = state * 196314165u + 907633515u;
  return static_cast<float>(static_cast<long double>(static_cast<int32_t>(state)) *
                            DRIFT_RANDOM_SCALE);
}

// The factor a new target aims at: 1 + draw * depth. A non-finite depth sample would
// leave the factor NaN for good (every later step keeps it), so it aims at no drift.
inline float DriftTarget(float draw, float depth) {
  const float target = static_cast<float>(static_cast<double>(draw) * depth + 1.0);
  return std::isfinite(target) ? target : 1.0f;
}

// The change per generator call that reaches the target in about one period.
inline float DriftStep(float target, float factor, int32_t periodBlocks) {
  const double distance = std::fabs(static_cast<double>(target) - factor);
  return static_cast<float>(distance / (periodBlocks > 1 ? periodBlocks : 1));
}

// One step of the factor towards its target, never past it.
inline float StepTowards(float factor, float target, float step) {
  if (factor < target) {
    factor += step;
    return factor > target ? target : factor;
  }
  factor -= step;
  return factor < target ? target : factor;
}

// "Analogue Drift Rate(s)" items 0..14 in seconds; the short ones in extended
// precision so that the truncated sample counts come out whole.
constexpr int32_t DRIFT_RATE_ITEMS = 15;
constexpr long double kDriftSeconds[DRIFT_RATE_ITEMS] = {
    0.01L, 0.02L, 0.04L, 0.1L, 0.2L, 1.0L / 3.0L, 0.5L, 1, 2, 3, 4, 6, 10, 20, 40};

// Truncation toward zero that saturates instead of overflowing (NaN gives 0).
inline int32_t TruncSamples(long double v) {
  if (!(v > -2147483648.0L)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0L) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The drift period in samples for a rate item; an item outside the list keeps the
// previous period. Never shorter than one block.
inline int32_t DriftPeriod(float rate, int32_t item, int32_t previous, int32_t blockSize) {
  int32_t period = previous;
  if (item >= 0 && item < DRIFT_RATE_ITEMS) period = TruncSamples(rate * kDriftSeconds[item]);
  return blockSize > period ? blockSize : period;
}

// A new drift target is due at `next`, one period after the last draw. Measured as the
// time since that draw, so the wrap of the clock and any pause of the generators up to
// 2^32 samples leave it right; an open or a rate change sets `next` to its own clock
// to draw at the next call.
inline bool DriftDue(uint32_t now, uint32_t next, int32_t period) {
  const uint32_t p = period > 0 ? static_cast<uint32_t>(period) : 0;
  return now - (next - p) >= p;
}

// Whole blocks in a period; a block size below 1 (which a host may send) counts as 1.
inline int32_t DriftPeriodBlocks(int32_t period, int32_t blockSize) {
  return period / (blockSize > 1 ? blockSize : 1);
}

// ---- pulse ----

// The difference of the table read `offset` points after x and the read at x, as
// ReadWavetable(table, x + offset) - ReadWavetable(table, x). The offset's whole points
// move the index and only its fraction meets x's, so an offset of whole cycles (pulse
// width 0 or 1) reads exactly the same point twice and gives 0.
inline float PulseRead(const float* table, double x, double offset) {
  // Where a position is not finite its read is point 0, as ReadWavetable's; the far
  // finite ones are folded by the split.
  if (!(std::fabs(x) < osc::kPositionFoldLimit) && !std::isfinite(x)) return 0.0f;
  if (!(std::fabs(offset) < osc::kPositionFoldLimit) && !std::isfinite(offset))
    return table[0] - osc::ReadWavetable(table, x);
  const osc::Split at = osc::SplitPosition(x);
  const osc::Split by = osc::SplitPosition(offset);
  const int32_t i = at.index;
  const double t = at.fraction;
  const double sum = t + by.fraction;
  const int32_t carry = sum >= 1.0 ? 1 : 0;  // without a branch: the carry is data
  const double u = sum - carry;
  const int32_t j = i + by.index + carry;
  const int32_t mask = osc::WAVETABLE_LENGTH - 1;
  const double a = table[i & mask], b = table[j & mask];
  const float here = static_cast<float>(a + t * (static_cast<double>(table[(i & mask) + 1]) - a));
  const float there = static_cast<float>(b + u * (static_cast<double>(table[(j & mask) + 1]) - b));
  return there - here;
}

}  // namespace unison
