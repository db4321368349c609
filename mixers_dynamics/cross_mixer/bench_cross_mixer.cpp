// Mix laws through the stand-in host beside bare loops of the same laws, with
// controls static (gains once per call) and streaming (gains per sample).
#include <vector>

#include "cross_mixer.h"
#include "hx_bench.h"
#include "linked_module.h"

namespace {

constexpr double kRate = 44100.0;
using P = Module;

void ThroughHost(benchmark::State& state, int16_t mode, int16_t volumeMode, bool streaming) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  hxbench::FillSine(m.Buffer(P::kSignalA), block, 3.0, 0.8);
  hxbench::FillSine(m.Buffer(P::kSignalB), block, 5.0, 0.6);
  host.SendStatus(m, P::kSignalA, STATUS_STREAMING, 0);
  host.SendStatus(m, P::kSignalB, STATUS_STREAMING, 0);
  if (streaming) {
    hxbench::FillSine(m.Buffer(P::kMix), block, 1.0, 0.45);
    hxbench::FillSine(m.Buffer(P::kVolume), block, 0.5, 0.9);
    host.SendStatus(m, P::kMix, STATUS_STREAMING, 0);
    host.SendStatus(m, P::kVolume, STATUS_STREAMING, 0);
  } else {
    host.SetStatic(m, P::kMix, 0.2f, 0);
    host.SetStatic(m, P::kVolume, 0.7f, 0);
  }
  host.SetValue(m, P::kActive, 1, 0);
  host.SetValue(m, P::kVolumeMode, volumeMode, 0);
  host.SetValue(m, P::kMixMode, mode, 0);
  host.RunBlock();  // delivers the events
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(P::kOut)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

template <class Law, class Volume>
void Bare(benchmark::State& state, bool streaming) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  std::vector<float> a(block), b(block), m(block), v(block), out(block);
  hxbench::FillSine(a.data(), block, 3.0, 0.8);
  hxbench::FillSine(b.data(), block, 5.0, 0.6);
  hxbench::FillSine(m.data(), block, 1.0, 0.45);
  hxbench::FillSine(v.data(), block, 0.5, 0.9);
  for (auto _ : state) {
    if (streaming)
      xmix::Run(a.data(), b.data(), out.data(), block,
                mix::PerSampleControl<Law, Volume>{m.data(), v.data()});
    else
      xmix::Run(a.data(), b.data(), out.data(), block,
                mix::PerCallControl<Law, Volume>(0.2f, 0.7f));
    benchmark::DoNotOptimize(out[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

using mix::LinearVolume;
using mix::SquaredVolume;

void BalancedStatic(benchmark::State& s) {
  ThroughHost(s, P::kBalanced, 0, false);
}
void BalancedStreaming(benchmark::State& s) {
  ThroughHost(s, P::kBalanced, 0, true);
}
void AnalogueStreaming(benchmark::State& s) {
  ThroughHost(s, P::kAnalogue, 0, true);
}
void Peak2SquaredStreaming(benchmark::State& s) {
  ThroughHost(s, P::kPeak2, 1, true);
}

void BareBalancedStatic(benchmark::State& s) {
  Bare<xmix::Balanced, LinearVolume>(s, false);
}
void BareBalancedStreaming(benchmark::State& s) {
  Bare<xmix::Balanced, LinearVolume>(s, true);
}
void BareAnalogueStreaming(benchmark::State& s) {
  Bare<xmix::Analogue, LinearVolume>(s, true);
}
void BarePeak2SquaredStreaming(benchmark::State& s) {
  Bare<xmix::Peak2, SquaredVolume>(s, true);
}

BENCHMARK(BalancedStatic)->Arg(64)->Arg(1024);
BENCHMARK(BareBalancedStatic)->Arg(64)->Arg(1024);
BENCHMARK(BalancedStreaming)->Arg(64)->Arg(1024);
BENCHMARK(BareBalancedStreaming)->Arg(64)->Arg(1024);
BENCHMARK(AnalogueStreaming)->Arg(64)->Arg(1024);
BENCHMARK(BareAnalogueStreaming)->Arg(64)->Arg(1024);
BENCHMARK(Peak2SquaredStreaming)->Arg(64)->Arg(1024);
BENCHMARK(BarePeak2SquaredStreaming)->Arg(64)->Arg(1024);

}  // namespace
