// Realtime conversion of a streaming voltage through the stand-in host beside a
// bare loop of the same rule and change test.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "volt_to_index.h"

namespace {

constexpr double kRate = 44100.0;
using P = Module;

void ThroughHost(benchmark::State& state, int16_t mode) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  host.SetValue(m, P::kMode, mode, 0);
  host.SendStatus(m, P::kVolts, STATUS_STREAMING, 0);
  host.RunBlock();                                          // delivers the events
  hxbench::FillSine(m.Buffer(P::kVolts), block, 1.0, 0.3);  // a few changes per block
  m.log.reserve(1 << 20);
  for (auto _ : state) {
    m.Process(0, block);
    if (m.log.size() > (1 << 19)) m.log.clear();
    benchmark::DoNotOptimize(m.Buffer(P::kVolts)[0]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

template <int32_t (*Index)(float)>
void Bare(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  std::vector<float> v(block);
  hxbench::FillSine(v.data(), block, 1.0, 0.3);
  int32_t current = 0, changes = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < block; ++i) {
      const int32_t k = Index(v[i]);
      if (k == current) continue;
      current = k;
      ++changes;
    }
    benchmark::DoNotOptimize(changes);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

void RealtimeFloor(benchmark::State& s) {
  ThroughHost(s, P::kFloor);
}
void RealtimeNearest(benchmark::State& s) {
  ThroughHost(s, P::kNearest);
}
void BareFloor(benchmark::State& s) {
  Bare<FloorIndex>(s);
}
void BareNearest(benchmark::State& s) {
  Bare<NearestIndex>(s);
}

BENCHMARK(RealtimeFloor)->Arg(64)->Arg(1024);
BENCHMARK(BareFloor)->Arg(64)->Arg(1024);
BENCHMARK(RealtimeNearest)->Arg(64)->Arg(1024);
BENCHMARK(BareNearest)->Arg(64)->Arg(1024);

}  // namespace
