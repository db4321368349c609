// The table build of an open through the stand-in host (the store is marked unbuilt
// before each, so that every open builds the ten sets), beside a bare loop of the same
// extended-precision multiply-adds (1024 harmonics x 2049 points per set). Counted per
// table point. The copies of the tables of silent harmonics are the C library's, so
// they show as host.
#include <cstring>
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "wavetable_generator.h"
#include "wavetable_store.h"
#include "wavetables.h"

namespace {

constexpr int64_t kPoints = osc::WAVETABLE_LENGTH + 1;
constexpr int64_t kPointsPerBuild = int64_t{osc::WAVETABLE_SETS} * osc::TABLESET_TABLES * kPoints;

void OpenBuild(benchmark::State& state) {
  hxbench::Rig rig(hxhost::LinkedModule(), 64);
  hxbench::Measure(state, kPointsPerBuild, [&] {
    osc::wavetableStore.tablesBuilt = 0;
    hxhost::Instance& m = rig.Add();
    m.Open();
    m.Close();
    benchmark::DoNotOptimize(osc::wavetableStore.tableSets[9][1234]);
  });
}

// Per set, the running sum of every point over the harmonics of its series; a harmonic
// of amplitude 0 leaves the sums, so its table is the previous one.
HX_BARE_LOOP void BareSets(const float* sine, const float* series, long double* sum, float* sets) {
  for (int32_t w = 0; w < osc::WAVETABLE_SETS; ++w) {
    const float* a = series + w * osc::HARMONICS_MAX;
    float* set = sets + static_cast<size_t>(w) * osc::TABLESET_FLOATS;
    for (int32_t j = 0; j < kPoints; ++j) sum[j] = 0.0L;
    for (int32_t h = 1; h <= osc::HARMONICS_MAX; ++h) {
      float* table = set + (h - 1) * osc::WAVETABLE_STRIDE;
      if (a[h - 1] == 0.0f && h > 1) {
        std::memcpy(table, table - osc::WAVETABLE_STRIDE, sizeof(float) * osc::WAVETABLE_STRIDE);
        continue;
      }
      const long double amp = a[h - 1];
      int32_t index = 0;
      for (int32_t j = 0; j < kPoints; ++j) {
        sum[j] += sine[index] * amp;
        table[j] = static_cast<float>(sum[j]);
        index = (index + h) & (osc::WAVETABLE_LENGTH - 1);
      }
    }
  }
}

void BareMultiplyAdds(benchmark::State& state) {
  static std::vector<float> sets(static_cast<size_t>(osc::WAVETABLE_SETS) * osc::TABLESET_FLOATS);
  std::vector<float> sine(osc::WAVETABLE_STRIDE);
  osc::BuildLinkSineTable(sine.data());
  std::vector<float> series(static_cast<size_t>(osc::WAVETABLE_SETS) * osc::HARMONICS_MAX);
  for (int32_t w = 1; w <= osc::WAVETABLE_SETS; ++w)
    osc::FillSeries(w, &series[static_cast<size_t>(w - 1) * osc::HARMONICS_MAX]);
  std::vector<long double> sum(kPoints);
  hxbench::Measure(state, kPointsPerBuild, [&] {
    BareSets(sine.data(), series.data(), sum.data(), sets.data());
    benchmark::DoNotOptimize(sets[1234]);
  });
}

HX_BENCH_CASE("WavetableGenerator/open_build_per_point", OpenBuild, BareMultiplyAdds);

}  // namespace
