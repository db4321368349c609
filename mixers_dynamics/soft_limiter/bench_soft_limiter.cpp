// The limiter through the stand-in host beside a bare loop of the same knee,
// so the frame's overhead shows as a ratio.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "soft_limiter.h"

namespace {

constexpr double kRate = 44100.0;

void LimiterThroughHost(benchmark::State& state, bool streamingLimit) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  hxbench::FillSine(m.Buffer(0), block, 3.0, 1.5);
  hxbench::FillSine(m.Buffer(1), block, 1.0, 0.4);
  host.SendStatus(m, 0, STATUS_STREAMING, 0);
  if (streamingLimit) {
    host.SendStatus(m, 1, STATUS_STREAMING, 0);
  } else {
    host.SetStatic(m, 1, 0.5f, 0);
  }
  host.SetValue(m, 2, 2, 0);
  host.RunBlock();  // delivers the events
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(3)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

void BareKnee(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  std::vector<float> in(block), out(block);
  hxbench::FillSine(in.data(), block, 3.0, 1.5);
  for (auto _ : state) {
    for (int32_t i = 0; i < block; ++i) out[i] = SoftLimit(in[i], 0.5);
    benchmark::DoNotOptimize(out[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

void StaticLimit(benchmark::State& s) {
  LimiterThroughHost(s, false);
}
void StreamingLimit(benchmark::State& s) {
  LimiterThroughHost(s, true);
}

BENCHMARK(StaticLimit)->Arg(64)->Arg(1024);
BENCHMARK(StreamingLimit)->Arg(64)->Arg(1024);
BENCHMARK(BareKnee)->Arg(64)->Arg(1024);

}  // namespace
