// The capacitor's per-sample forms (Realtime with a streaming rate: one exponential
// per sample; Coeff with streaming rates) and the block form, through the stand-in
// host beside bare loops of the same step.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "tracking_capacitor.h"

namespace {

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
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = rig.Open();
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
  hxbench::MeasureProcess(state, m, block, m.Buffer(P::kCapacitorOut));
}

// The three loops as the module arranges them: per-sample coefficients made in the call,
// block-rate ones handed to the loop by reference.
HX_BARE_LOOP double BareTimedLoop(double s, const float* in, float* out, int32_t n,
                                  const float* charge, const float* discharge) {
  return capacitor::Track(s, in, out, n,
                          capacitor::TimedCoefficients{charge, discharge, hxbench::kRate});
}
HX_BARE_LOOP double BareDirectLoop(double s, const float* in, float* out, int32_t n,
                                   const float* charge, const float* discharge) {
  return capacitor::Track(s, in, out, n, capacitor::DirectCoefficients{charge, discharge});
}
HX_BARE_LOOP double BareFixedLoop(double s, const float* in, float* out, int32_t n,
                                  const capacitor::FixedCoefficients& k) {
  return capacitor::Track(s, in, out, n, k);
}

// `loop(s, in, out, charge, discharge)` runs one block.
template <class Loop>
void Bare(benchmark::State& state, float centre, Loop loop) {
  const int32_t block = hxbench::BlockOf(state);
  std::vector<float> in(block), out(block), charge(block), discharge(block);
  hxbench::FillSine(in.data(), block, 3.0, 0.8);
  FillRates(charge.data(), discharge.data(), block, centre);
  double s = 0.0;
  hxbench::Measure(state, block, [&] {
    s = loop(static_cast<float>(s), in.data(), out.data(), block, charge.data(), discharge.data());
    benchmark::DoNotOptimize(out[block - 1]);
  });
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
  Bare(s, 0.1f, &BareTimedLoop);
}
void BareCoeffPerSample(benchmark::State& s) {
  Bare(s, 0.9f, &BareDirectLoop);
}
void BareFixed(benchmark::State& s) {
  const capacitor::FixedCoefficients k{0.913372, 0.990972};
  Bare(s, 0.1f,
       [&k](double st, const float* in, float* out, int32_t n, const float*, const float*) {
         return BareFixedLoop(st, in, out, n, k);
       });
}

HX_BENCH_CASE("TrackingCapacitor/realtime_streaming_rate", RealtimeStreamingRate,
              BareTimedPerSample)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("TrackingCapacitor/coeff_streaming_rate", CoeffStreamingRate, BareCoeffPerSample)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("TrackingCapacitor/economy_static_rate", EconomyStaticRate, BareFixed)
    ->Arg(64)
    ->Arg(1024);

}  // namespace
