// The capacitor's per-sample forms (Realtime with a streaming rate: one exponential
// per sample; Coeff with streaming rates) and the block form, through the stand-in
// host beside bare loops of the same step.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "tracking_capacitor.h"

namespace {

constexpr double kRate = 44100.0;
using P = Module;

// Rates in the pin's units: time modes 0.05..0.15 (0.5..1.5 ms), Coeff 0.85..0.95.
void FillRates(float* charge, float* discharge, int32_t block, float centre) {
  hxbench::FillSine(charge, block, 1.0, 0.05);
  hxbench::FillSine(discharge, block, 2.0, 0.05);
  for (int32_t i = 0; i < block; ++i) {
    charge[i] += centre;
    discharge[i] += centre;
  }
}

void ThroughHost(benchmark::State& state, int16_t mode, bool streamingRates) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  hxbench::FillSine(m.Buffer(P::kSignalIn), block, 3.0, 0.8);
  host.SendStatus(m, P::kSignalIn, STATUS_STREAMING, 0);
  FillRates(m.Buffer(P::kCharge), m.Buffer(P::kDischarge), block, mode == P::kCoeff ? 0.9f : 0.1f);
  if (streamingRates) {
    host.SendStatus(m, P::kCharge, STATUS_STREAMING, 0);
    host.SendStatus(m, P::kDischarge, STATUS_STREAMING, 0);
  } else {
    host.SetStatic(m, P::kCharge, mode == P::kCoeff ? 0.9f : 0.1f, 0);
    host.SetStatic(m, P::kDischarge, mode == P::kCoeff ? 0.95f : 1.0f, 0);
  }
  host.SetValue(m, P::kMode, mode, 0);
  host.SetValue(m, P::kActive, 1, 0);
  host.RunBlock();  // delivers the events
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(P::kCapacitorOut)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

template <class MakeCoefficients>
void Bare(benchmark::State& state, float centre, MakeCoefficients make) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  std::vector<float> in(block), out(block), charge(block), discharge(block);
  hxbench::FillSine(in.data(), block, 3.0, 0.8);
  FillRates(charge.data(), discharge.data(), block, centre);
  double s = 0.0;
  for (auto _ : state) {
    s = capacitor::Track(static_cast<float>(s), in.data(), out.data(), block,
                         make(charge.data(), discharge.data()));
    benchmark::DoNotOptimize(out[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

void RealtimeStreamingRate(benchmark::State& s) {
  ThroughHost(s, P::kRealtime, true);
}
void CoeffStreamingRate(benchmark::State& s) {
  ThroughHost(s, P::kCoeff, true);
}
void EconomyStaticRate(benchmark::State& s) {
  ThroughHost(s, P::kEconomy, false);
}

void BareTimedPerSample(benchmark::State& s) {
  Bare(s, 0.1f, [](const float* c, const float* d) {
    return capacitor::TimedCoefficients{c, d, kRate};
  });
}
void BareCoeffPerSample(benchmark::State& s) {
  Bare(s, 0.9f, [](const float* c, const float* d) { return capacitor::DirectCoefficients{c, d}; });
}
void BareFixed(benchmark::State& s) {
  Bare(s, 0.1f, [](const float*, const float*) {
    return capacitor::FixedCoefficients{0.913372, 0.990972};
  });
}

BENCHMARK(RealtimeStreamingRate)->Arg(64)->Arg(1024);
BENCHMARK(BareTimedPerSample)->Arg(64)->Arg(1024);
BENCHMARK(CoeffStreamingRate)->Arg(64)->Arg(1024);
BENCHMARK(BareCoeffPerSample)->Arg(64)->Arg(1024);
BENCHMARK(EconomyStaticRate)->Arg(64)->Arg(1024);
BENCHMARK(BareFixed)->Arg(64)->Arg(1024);

}  // namespace
