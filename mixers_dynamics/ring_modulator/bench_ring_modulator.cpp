// The ring modulator through the stand-in host, a simple (A) and a complex (K) formula
// under a streaming volume, each beside a bare loop of the same arithmetic.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "ring_modulator.h"

namespace {

constexpr double kRate = 44100.0;

void RingThroughHost(benchmark::State& state, int16_t type) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  hxbench::FillSine(m.Buffer(Module::kSignalA), block, 3.0, 0.8);
  hxbench::FillSine(m.Buffer(Module::kSignalB), block, 7.0, 0.6);
  hxbench::FillSine(m.Buffer(Module::kVolume), block, 1.0, 1.0);
  host.SendStatus(m, Module::kSignalA, STATUS_STREAMING, 0);
  host.SendStatus(m, Module::kSignalB, STATUS_STREAMING, 0);
  host.SendStatus(m, Module::kVolume, STATUS_STREAMING, 0);
  host.SetValue(m, Module::kType, type, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();  // delivers the events
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(Module::kOut)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

// Kept out of line, as the module's loop is, so that both cost one call per block.
template <class Formula>
__attribute__((noinline)) void BareRingLoop(const float* a, const float* b, const float* v,
                                            float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(Formula::F(a[i], b[i]) * static_cast<double>(v[i]));
}

template <class Formula>
void BareRing(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  std::vector<float> a(block), b(block), v(block), out(block);
  hxbench::FillSine(a.data(), block, 3.0, 0.8);
  hxbench::FillSine(b.data(), block, 7.0, 0.6);
  hxbench::FillSine(v.data(), block, 1.0, 1.0);
  for (auto _ : state) {
    BareRingLoop<Formula>(a.data(), b.data(), v.data(), out.data(), block);
    benchmark::DoNotOptimize(out[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

void SimpleFormulaA(benchmark::State& s) {
  RingThroughHost(s, ring::TYPE_A);
}
void ComplexFormulaK(benchmark::State& s) {
  RingThroughHost(s, ring::TYPE_K);
}
void BareFormulaA(benchmark::State& s) {
  BareRing<ring::FormulaA>(s);
}
void BareFormulaK(benchmark::State& s) {
  BareRing<ring::FormulaK>(s);
}

BENCHMARK(SimpleFormulaA)->Arg(64)->Arg(1024);
BENCHMARK(BareFormulaA)->Arg(64)->Arg(1024);
BENCHMARK(ComplexFormulaK)->Arg(64)->Arg(1024);
BENCHMARK(BareFormulaK)->Arg(64)->Arg(1024);

}  // namespace
