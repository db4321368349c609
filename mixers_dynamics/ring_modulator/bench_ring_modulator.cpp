// The ring modulator through the stand-in host, a simple (A) and a complex (K) formula
// under a streaming volume, each beside a bare loop of the same arithmetic.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "ring_modulator.h"

namespace {

// Both sides of each benchmark pair fill their inputs here, so the host run and the bare loop see
// the same A, B and volume samples.
void FillInputs(float* a, float* b, float* volume, int32_t block) {
  hxbench::FillSine(a, block, 3.0, 0.8);
  hxbench::FillSine(b, block, 7.0, 0.6);
  hxbench::FillSine(volume, block, 1.0, 1.0);
}

// Streams all three inputs and turns the module on with the given type, so the general rule
// settles on a streaming-volume process function, with Volume Mode left as it is, before the
// process call is timed.
void RingThroughHost(benchmark::State& state, int16_t type) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = rig.Open();
  FillInputs(m.Buffer(Module::kSignalA), m.Buffer(Module::kSignalB), m.Buffer(Module::kVolume),
             block);
  host.SendStatus(m, Module::kSignalA, STATUS_STREAMING, 0);
  host.SendStatus(m, Module::kSignalB, STATUS_STREAMING, 0);
  host.SendStatus(m, Module::kVolume, STATUS_STREAMING, 0);
  host.SetValue(m, Module::kType, type, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();  // delivers the events
  hxbench::MeasureProcess(state, m, block, m.Buffer(Module::kOut));
}

// The same per-sample arithmetic as the module's streaming linear path: the formula in double,
// times the volume in double, rounded to float once per sample.
template <class Formula>
HX_BARE_LOOP void BareRingLoop(const float* a, const float* b, const float* v, float* out,
                               int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(Formula::F(a[i], b[i]) * static_cast<double>(v[i]));
}

template <class Formula>
void BareRing(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  std::vector<float> a(block), b(block), v(block), out(block);
  FillInputs(a.data(), b.data(), v.data(), block);
  hxbench::Measure(state, block, [&] {
    BareRingLoop<Formula>(a.data(), b.data(), v.data(), out.data(), block);
    // Reading the last output keeps the compiler from dropping the loop as unused.
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

void SimpleFormulaA(benchmark::State& s) {
  RingThroughHost(s, ring::TYPE_A);
}
void ComplexFormulaK(benchmark::State& s) {
  RingThroughHost(s, ring::TYPE_K);
}

// Pairs the host run with its bare loop for one formula, each run at argument 64 and at argument
// 1024.
HX_BENCH_CASE("RingModulator/formula_a", SimpleFormulaA, BareRing<ring::FormulaA>)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("RingModulator/formula_k", ComplexFormulaK, BareRing<ring::FormulaK>)
    ->Arg(64)
    ->Arg(1024);

}  // namespace
