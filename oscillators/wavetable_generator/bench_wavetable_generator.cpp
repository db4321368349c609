// The table build: the first open through the stand-in host (once per process),
// the ten sets built again directly, and a bare loop of the same extended-precision
// multiply-adds (1024 harmonics x 2049 points per set) beside them.
#include <chrono>
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "wavetable_generator.h"
#include "wavetables.h"

namespace {

void FirstOpen(benchmark::State& state) {
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(44100.0f, 64);
  for (auto _ : state) {
    auto& m = host.Add(plugin);
    m.Open();  // only the first open in the process builds
  }
}

void BuildTenSets(benchmark::State& state) {
  static std::vector<float> sets(static_cast<size_t>(osc::WAVETABLE_SETS) * osc::TABLESET_FLOATS);
  std::vector<float> sine(osc::WAVETABLE_STRIDE);
  std::vector<float> a(osc::HARMONICS_MAX);
  osc::BuildLinkSineTable(sine.data());
  for (auto _ : state) {
    for (int32_t w = 1; w <= osc::WAVETABLE_SETS; ++w) {
      osc::FillSeries(w, a.data());
      osc::BuildTableSet(a.data(), sine.data(),
                         &sets[static_cast<size_t>(w - 1) * osc::TABLESET_FLOATS]);
    }
    benchmark::DoNotOptimize(sets[1234]);
  }
}

void BareMultiplyAdds(benchmark::State& state) {
  static std::vector<float> sets(static_cast<size_t>(osc::WAVETABLE_SETS) * osc::TABLESET_FLOATS);
  std::vector<float> sine(osc::WAVETABLE_STRIDE);
  osc::BuildLinkSineTable(sine.data());
  std::vector<long double> sum(2049);
  for (auto _ : state) {
    for (int32_t w = 0; w < osc::WAVETABLE_SETS; ++w) {
      float* set = &sets[static_cast<size_t>(w) * osc::TABLESET_FLOATS];
      for (long double& s : sum) s = 0.0L;
      for (int32_t h = 1; h <= osc::HARMONICS_MAX; ++h) {
        const long double amp = 1.0L / h;
        float* table = set + (h - 1) * osc::WAVETABLE_STRIDE;
        for (int32_t j = 0; j < 2049; ++j) {
          sum[j] += sine[(h * j) & 2047] * amp;
          table[j] = static_cast<float>(sum[j]);
        }
      }
    }
    benchmark::DoNotOptimize(sets[1234]);
  }
}

BENCHMARK(FirstOpen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildTenSets)->Unit(benchmark::kMillisecond);
BENCHMARK(BareMultiplyAdds)->Unit(benchmark::kMillisecond);

}  // namespace
