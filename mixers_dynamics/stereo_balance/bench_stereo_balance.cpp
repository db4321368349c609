// Balance laws through the stand-in host beside bare loops of the same laws,
// with controls static (gains once per call) and streaming (gains per sample).
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "stereo_balance.h"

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
  hxbench::FillSine(m.Buffer(P::kAudioL), block, 3.0, 0.8);
  hxbench::FillSine(m.Buffer(P::kAudioR), block, 5.0, 0.6);
  host.SendStatus(m, P::kAudioL, STATUS_STREAMING, 0);
  host.SendStatus(m, P::kAudioR, STATUS_STREAMING, 0);
  if (streaming) {
    hxbench::FillSine(m.Buffer(P::kBalance), block, 1.0, 0.45);
    hxbench::FillSine(m.Buffer(P::kVolume), block, 0.5, 0.9);
    host.SendStatus(m, P::kBalance, STATUS_STREAMING, 0);
    host.SendStatus(m, P::kVolume, STATUS_STREAMING, 0);
  } else {
    host.SetStatic(m, P::kBalance, 0.2f, 0);
    host.SetStatic(m, P::kVolume, 0.7f, 0);
  }
  host.SetValue(m, P::kBalanceMode, mode, 0);
  host.SetValue(m, P::kVolumeMode, volumeMode, 0);
  host.RunBlock();  // delivers the events
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(P::kRight)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

template <class Law, class Volume>
void Bare(benchmark::State& state, bool streaming) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  std::vector<float> l(block), r(block), b(block), v(block), left(block), right(block);
  hxbench::FillSine(l.data(), block, 3.0, 0.8);
  hxbench::FillSine(r.data(), block, 5.0, 0.6);
  hxbench::FillSine(b.data(), block, 1.0, 0.45);
  hxbench::FillSine(v.data(), block, 0.5, 0.9);
  for (auto _ : state) {
    if (streaming)
      balance::Run<Law>(l.data(), r.data(), left.data(), right.data(), block,
                        mix::PerSampleControl<Law, Volume>{b.data(), v.data()});
    else
      balance::Run<Law>(l.data(), r.data(), left.data(), right.data(), block,
                        mix::PerCallControl<Law, Volume>(0.2f, 0.7f));
    benchmark::DoNotOptimize(right[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

using mix::LinearVolume;
using mix::SquaredVolume;

void LinearStatic(benchmark::State& s) {
  ThroughHost(s, P::kLinear, 0, false);
}
void LinearStreaming(benchmark::State& s) {
  ThroughHost(s, P::kLinear, 0, true);
}
void Analogue1SquaredStreaming(benchmark::State& s) {
  ThroughHost(s, P::kAnalogue1, 1, true);
}
void WidthStatic(benchmark::State& s) {
  ThroughHost(s, P::kWidth, 0, false);
}
void WidthStreaming(benchmark::State& s) {
  ThroughHost(s, P::kWidth, 0, true);
}

void BareLinearStatic(benchmark::State& s) {
  Bare<balance::Linear, LinearVolume>(s, false);
}
void BareLinearStreaming(benchmark::State& s) {
  Bare<balance::Linear, LinearVolume>(s, true);
}
void BareAnalogue1SquaredStreaming(benchmark::State& s) {
  Bare<balance::Analogue1, SquaredVolume>(s, true);
}
void BareWidthStatic(benchmark::State& s) {
  Bare<balance::Width, LinearVolume>(s, false);
}
void BareWidthStreaming(benchmark::State& s) {
  Bare<balance::Width, LinearVolume>(s, true);
}

BENCHMARK(LinearStatic)->Arg(64)->Arg(1024);
BENCHMARK(BareLinearStatic)->Arg(64)->Arg(1024);
BENCHMARK(LinearStreaming)->Arg(64)->Arg(1024);
BENCHMARK(BareLinearStreaming)->Arg(64)->Arg(1024);
BENCHMARK(Analogue1SquaredStreaming)->Arg(64)->Arg(1024);
BENCHMARK(BareAnalogue1SquaredStreaming)->Arg(64)->Arg(1024);
BENCHMARK(WidthStatic)->Arg(64)->Arg(1024);
BENCHMARK(BareWidthStatic)->Arg(64)->Arg(1024);
BENCHMARK(WidthStreaming)->Arg(64)->Arg(1024);
BENCHMARK(BareWidthStreaming)->Arg(64)->Arg(1024);

}  // namespace
