// The generator through the stand-in host in its block form (static inputs, one set
// per call copied over the call) and its per-sample form (a streaming cutoff), for a
// type whose resonance term is taken per call (LPF B) and one that takes it per
// sample (Parametric); each beside a bare loop of the same table reads and formula.
#include <memory>
#include <vector>

#include "biquad_coefficients.h"
#include "hx_bench.h"
#include "linked_module.h"

namespace {

constexpr float kStaticPitch = 0.4f, kRes = 0.5f, kGain = 0.7f;

// range(0): block size; range(1): per-sample form (streaming cutoff).
void GeneratorThroughHost(benchmark::State& state, int16_t type) {
  const int32_t block = hxbench::BlockOf(state);
  const bool perSample = state.range(1) != 0;
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = rig.Open();
  if (perSample)
    host.SendStatus(m, Module::kPitch, STATUS_STREAMING, 0);
  else
    host.SetStatic(m, Module::kPitch, kStaticPitch, 0);
  host.SetStatic(m, Module::kRes, kRes, 0);
  host.SetStatic(m, Module::kGain, kGain, 0);
  host.SetValue(m, Module::kFilterType, type, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();
  hxbench::FillSine(m.Buffer(Module::kPitch), block, 2.0, 0.3);
  hxbench::MeasureProcess(state, m, block, m.Buffer(Module::kB2));
}

double Unit(float x) {
  return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// The five coefficient outputs as plain arrays.
struct Outputs {
  explicit Outputs(int32_t block) : a0(block), a1(block), a2(block), b1(block), b2(block) {}
  void Write(int32_t i, const biquad::BiquadCoefficients& c) {
    a0[i] = c.a0;
    a1[i] = c.a1;
    a2[i] = c.a2;
    b1[i] = c.b1;
    b2[i] = c.b2;
  }
  std::vector<float> a0, a1, a2, b1, b2;
};

using Trig = biquad::TableTrig<biquad::OctaveFamily>;

// Per sample: octave position, table reads, the resonance term where the type reads it
// per sample, formula.
template <class Formula>
HX_BARE_LOOP void BarePerSampleBlock(const biquad::CoefficientTables& tables, const float* pitch,
                                     const float* res, const float* gain, Outputs& out,
                                     int32_t block) {
  const auto callTerm = Formula::MakeTerm(Unit(res[0]), Unit(gain[0]), 1.0);
  for (int32_t i = 0; i < block; ++i) {
    const Trig trig(tables, biquad::OctavePosition(pitch[i]));
    if constexpr (Formula::kTermPerCall)
      out.Write(i, Formula::Make(callTerm, trig));
    else
      out.Write(i, Formula::Make(Formula::MakeTerm(Unit(res[i]), Unit(gain[i]), 1.0), trig));
  }
}

// Per call: one set from the first samples, written over the call.
template <class Formula>
HX_BARE_LOOP void BareCallBlock(const biquad::CoefficientTables& tables, const float* pitch,
                                const float* res, const float* gain, Outputs& out, int32_t block) {
  const auto callTerm = Formula::MakeTerm(Unit(res[0]), Unit(gain[0]), 1.0);
  const Trig trig(tables, biquad::OctavePosition(pitch[0]));
  const biquad::BiquadCoefficients c = Formula::Make(callTerm, trig);
  for (int32_t i = 0; i < block; ++i) out.Write(i, c);
}

template <class Formula>
void Bare(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  const bool perSample = state.range(1) != 0;
  auto tables = std::make_unique<biquad::CoefficientTables>();
  tables->Open(static_cast<float>(hxbench::kRate));
  std::vector<float> pitch(block), res(block, kRes), gain(block, kGain);
  hxbench::FillSine(pitch.data(), block, 2.0, 0.3);
  Outputs out(block);
  auto* run = perSample ? &BarePerSampleBlock<Formula> : &BareCallBlock<Formula>;
  hxbench::Measure(state, block, [&] {
    run(*tables, pitch.data(), res.data(), gain.data(), out, block);
    benchmark::DoNotOptimize(out.b2[block - 1]);
  });
}

void LpfB(benchmark::State& s) {
  GeneratorThroughHost(s, Module::TYPE_LPF_B);
}
void Parametric(benchmark::State& s) {
  GeneratorThroughHost(s, Module::TYPE_PARAMETRIC);
}

HX_BENCH_CASE("BiquadCoefficients/lpf_b", LpfB, Bare<biquad::LpfB>)
    ->ArgNames({"block", "per_sample"})
    ->ArgsProduct({{64, 1024}, {0, 1}});
HX_BENCH_CASE("BiquadCoefficients/parametric", Parametric, Bare<biquad::Parametric>)
    ->ArgNames({"block", "per_sample"})
    ->ArgsProduct({{64, 1024}, {0, 1}});

}  // namespace
