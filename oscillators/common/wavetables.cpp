#include "wavetables.h"

#include <cmath>
#include <cstring>

namespace osc {

void FillSeries(int32_t waveform, float* a) {
  auto inverse = [](int32_t h) { return static_cast<float>(1.0 / h); };
  switch (waveform) {
    case WAVE_SAW:
      for (int32_t h = 1; h <= HARMONICS_MAX; ++h) a[h - 1] = -inverse(h);
      break;
    case WAVE_RAMP:
      for (int32_t h = 1; h <= HARMONICS_MAX; ++h) a[h - 1] = inverse(h);
      break;
    case WAVE_SOFT_RAMP:
    case WAVE_PEAK_RAMP: {
      const float ratio = waveform == WAVE_SOFT_RAMP ? 0.5f : 0.8f;
      float r = 1.0f;  // the running product stays in single precision
      for (int32_t h = 1; h <= HARMONICS_MAX; ++h, r *= ratio) a[h - 1] = r;
      break;
    }
    case WAVE_SQUARE:
      for (int32_t h = 1; h <= HARMONICS_MAX; ++h) a[h - 1] = h % 2 ? inverse(h) : 0.0f;
      break;
    case WAVE_TRIANGLE:
    case WAVE_PEAK: {
      // Odd harmonics only, alternating, falling as 1/p^2: p = h for the
      // triangle, p = 1, 1.75, 2.5, ... (single precision) for the peak.
      float p = 1.0f;
      for (int32_t h = 1; h <= HARMONICS_MAX; ++h) {
        if (h % 2 == 0) {
          a[h - 1] = 0.0f;
          continue;
        }
        const double q = waveform == WAVE_TRIANGLE ? h : p;
        const float v = static_cast<float>(1.0 / (q * q));
        a[h - 1] = (h / 2) % 2 ? -v : v;
        p += 0.75f;
      }
      break;
    }
    case WAVE_OCTAVA:
      for (int32_t h = 1; h <= HARMONICS_MAX; ++h)
        a[h - 1] = (h & (h - 1)) == 0 ? inverse(h) : 0.0f;
      break;
    case WAVE_CLUSTER1:
    case WAVE_CLUSTER2: {
      const int32_t other = waveform == WAVE_CLUSTER1 ? 1 : 3;
      for (int32_t h = 1; h <= HARMONICS_MAX; ++h) {
        const int32_t r = (h - 1) % 4;
        a[h - 1] = r == 0 || r == other ? inverse(h) : 0.0f;
      }
      break;
    }
    default:
      break;
  }
}

void BuildLinkSineTable(float* sine) {
  const long double twoPi = 2.0 * M_PI;  // 2 pi as a double
  for (int32_t i = 0; i <= WAVETABLE_LENGTH; ++i)
    sine[i] = static_cast<float>(0.5L * std::sin(i * (1.0L / WAVETABLE_LENGTH) * twoPi));
  for (int32_t i = WAVETABLE_LENGTH + 1; i < WAVETABLE_STRIDE; ++i) sine[i] = 0.0f;
}

void BuildTableSet(float* a, const float* sine, float* set) {
  // The top 128 harmonics fade out: 897 keeps its amplitude, 1024 keeps 1/128.
  for (int32_t h = 897; h <= HARMONICS_MAX; ++h)
    a[h - 1] = static_cast<float>(a[h - 1] * (1.0 - (h - 897) * 8 / 1024.0));
  long double norm = 0.0L;
  for (int32_t h = 1; h <= HARMONICS_MAX; ++h)
    norm += std::fabs(static_cast<long double>(a[h - 1])) / h;
  const long double scale = 1.0L / norm;
  for (int32_t h = 1; h <= HARMONICS_MAX; ++h) a[h - 1] = static_cast<float>(a[h - 1] * scale);

  // The running partial sum of every point, carried unrounded from table to table.
  // Tables are filled one after another (row order keeps the writes sequential);
  // each point sees exactly the same additions in the same order as a point-by-point
  // pass would give it.
  constexpr int32_t kPoints = WAVETABLE_LENGTH + 1;
  long double sum[kPoints];
  {
    const long double a1 = a[0];
    for (int32_t j = 0; j < kPoints; ++j) {
      sum[j] = sine[j & (WAVETABLE_LENGTH - 1)] * a1;
      set[j] = static_cast<float>(sum[j]);
    }
    for (int32_t j = kPoints; j < WAVETABLE_STRIDE; ++j) set[j] = 0.0f;
  }
  for (int32_t h = 2; h <= HARMONICS_MAX; ++h) {
    float* table = set + (h - 1) * WAVETABLE_STRIDE;
    const float ah = a[h - 1];
    if (ah == 0.0f) {
      // Adding sine * 0 leaves every sum as it is (no sum of these series is -0.0
      // where it would turn +0.0), so the table is the previous one.
      std::memcpy(table, table - WAVETABLE_STRIDE, sizeof(float) * WAVETABLE_STRIDE);
      continue;
    }
    const long double amp = ah;
    int32_t index = 0;  // (h * j) mod 2048, advanced by h per point
    for (int32_t j = 0; j < kPoints; ++j) {
      sum[j] += sine[index] * amp;
      table[j] = static_cast<float>(sum[j]);
      index = (index + h) & (WAVETABLE_LENGTH - 1);
    }
    for (int32_t j = kPoints; j < WAVETABLE_STRIDE; ++j) table[j] = 0.0f;
  }
}

double FoldPosition(double x) {
  if (!std::isfinite(x)) return 0.0;
  return std::fmod(x, static_cast<double>(WAVETABLE_LENGTH));  // exact
}

}  // namespace osc
