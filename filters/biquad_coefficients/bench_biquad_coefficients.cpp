// The generator through the stand-in host in its block form (static inputs, one set
// per call copied over the call) and its per-sample form (a streaming cutoff), beside
// a bare loop of the same table reads and formula.
#include <memory>
#include <vector>

#include "biquad_coefficients.h"
#include "hx_bench.h"
#include "linked_module.h"

namespace {

constexpr double kRate = 44100.0;

// range(0): block size; range(1): streaming cutoff; range(2): Filter Type.
void GeneratorThroughHost(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  const bool streaming = state.range(1) != 0;
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  if (streaming)
    host.SendStatus(m, Module::kPitch, STATUS_STREAMING, 0);
  else
    host.SetStatic(m, Module::kPitch, 0.4f, 0);
  host.SetStatic(m, Module::kRes, 0.5f, 0);
  host.SetStatic(m, Module::kGain, 0.7f, 0);
  host.SetValue(m, Module::kFilterType, static_cast<int32_t>(state.range(2)), 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();
  hxbench::FillSine(m.Buffer(Module::kPitch), block, 2.0, 0.3);
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(Module::kB2)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

double Unit(float x) {
  return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// The per-sample form's arithmetic alone: octave position, table reads, the resonance
// term where the type reads it per sample, formula; one block out of line so that its
// cost per call can be counted like the module's.
template <class Formula>
[[gnu::noinline]] void BarePerSampleBlock(const biquad::CoefficientTables& tables,
                                          const float* pitch, const float* res, const float* gain,
                                          biquad::BiquadCoefficients* out, int32_t block) {
  const auto callTerm = Formula::MakeTerm(Unit(res[0]), Unit(gain[0]), 1.0);
  for (int32_t i = 0; i < block; ++i) {
    const biquad::TableTrig<biquad::OctaveFamily> trig(tables, biquad::OctavePosition(pitch[i]));
    if constexpr (Formula::kTermPerCall)
      out[i] = Formula::Make(callTerm, trig);
    else
      out[i] = Formula::Make(Formula::MakeTerm(Unit(res[i]), Unit(gain[i]), 1.0), trig);
  }
}

template <class Formula>
void BarePerSample(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  auto tables = std::make_unique<biquad::CoefficientTables>();
  tables->Open(static_cast<float>(kRate));
  std::vector<float> pitch(block), res(block, 0.5f), gain(block, 0.7f);
  std::vector<biquad::BiquadCoefficients> out(block);
  hxbench::FillSine(pitch.data(), block, 2.0, 0.3);
  for (auto _ : state) {
    BarePerSampleBlock<Formula>(*tables, pitch.data(), res.data(), gain.data(), out.data(), block);
    benchmark::DoNotOptimize(out[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

BENCHMARK(GeneratorThroughHost)
    ->ArgNames({"block", "streaming", "type"})
    ->ArgsProduct({{64, 1024}, {0, 1}, {Module::TYPE_LPF_B, Module::TYPE_PARAMETRIC}});
BENCHMARK_TEMPLATE(BarePerSample, biquad::LpfB)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BarePerSample, biquad::Parametric)->Arg(64)->Arg(1024);

}  // namespace
