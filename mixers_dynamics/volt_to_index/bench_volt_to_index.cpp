// Realtime conversion of a streaming voltage through the stand-in host beside a
// bare loop of the same rule and change test. The module announces every change to
// the host; the bare loop only counts them.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "volt_to_index.h"

namespace {

using P = Module;

void ThroughHost(benchmark::State& state, int16_t mode) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Instance& m = rig.Open();
  rig.host.SetValue(m, P::kMode, mode, 0);
  rig.host.SendStatus(m, P::kVolts, STATUS_STREAMING, 0);
  rig.host.RunBlock();                                      // delivers the events
  hxbench::FillSine(m.Buffer(P::kVolts), block, 1.0, 0.3);  // a few changes per block
  m.log.reserve(1 << 20);
  const float* volts = m.Buffer(P::kVolts);
  hxbench::Measure(state, block, [&] {
    m.Process(0, block);
    if (m.log.size() > (1 << 19)) m.log.clear();
    benchmark::DoNotOptimize(volts[0]);
  });
}

template <int32_t (*Index)(float)>
HX_BARE_LOOP int32_t BareFollow(const float* volts, int32_t n, int32_t current, int32_t& changes) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = Index(volts[i]);
    if (k == current) continue;
    current = k;
    ++changes;
  }
  return current;
}

template <int32_t (*Index)(float)>
void Bare(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  std::vector<float> v(block);
  hxbench::FillSine(v.data(), block, 1.0, 0.3);
  int32_t current = 0, changes = 0;
  hxbench::Measure(state, block, [&] {
    current = BareFollow<Index>(v.data(), block, current, changes);
    benchmark::DoNotOptimize(changes);
  });
}

void RealtimeFloor(benchmark::State& s) {
  ThroughHost(s, P::kFloor);
}
void RealtimeNearest(benchmark::State& s) {
  ThroughHost(s, P::kNearest);
}

HX_BENCH_CASE("VoltToIndex/realtime_floor", RealtimeFloor, Bare<FloorIndex>)->Arg(64)->Arg(1024);
HX_BENCH_CASE("VoltToIndex/realtime_nearest", RealtimeNearest, Bare<NearestIndex>)
    ->Arg(64)
    ->Arg(1024);

}  // namespace
