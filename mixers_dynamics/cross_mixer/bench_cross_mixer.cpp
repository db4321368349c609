// Mix laws through the stand-in host beside bare loops of the same laws, with
// controls static (gains once per call) and streaming (gains per sample).
#include <vector>

#include "bench_pair_inputs.h"
#include "cross_mixer.h"
#include "hx_bench.h"
#include "linked_module.h"

namespace {

using P = Module;

// Times the module's selected process after one block has delivered the Active, Volume Mode and
// Mix Mode events. Volume Mode 0 picks the linear loop and 1 picks the squared one, as the
// processTable rows show.
void ThroughHost(benchmark::State& state, int16_t mode, int16_t volumeMode, bool streaming) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Instance& m = rig.Open();
  // The streaming flag goes to FeedPair. In the module, a streaming Mix or Volume is what makes
  // Run form gains per sample.
  mixbench::FeedPair(rig.host, m, {P::kSignalA, P::kSignalB, P::kMix, P::kVolume}, block,
                     streaming);
  rig.host.SetValue(m, P::kActive, 1, 0);
  rig.host.SetValue(m, P::kVolumeMode, volumeMode, 0);
  rig.host.SetValue(m, P::kMixMode, mode, 0);
  // Without this block, the timed calls would run before any law is selected.
  rig.host.RunBlock();  // delivers the events
  hxbench::MeasureProcess(state, m, block, m.Buffer(P::kOut));
}

// The control by value, a local as in the module: stores to the output cannot reach
// its gains.
template <class Control>
HX_BARE_LOOP void BareMix(const float* a, const float* b, float* out, int32_t n, Control control) {
  xmix::Run(a, b, out, n, control);
}

// Runs the same law loop without the host. Both control sources are built outside the timed
// lambda, which only picks one of them.
template <class Law, class Volume>
void Bare(benchmark::State& state, bool streaming) {
  const int32_t block = hxbench::BlockOf(state);
  const mixbench::PairArrays in(block);
  std::vector<float> out(block);
  const auto perSample = in.PerSample<Law, Volume>();
  const auto perCall = in.PerCall<Law, Volume>();
  hxbench::Measure(state, block, [&] {
    if (streaming)
      BareMix(in.first.data(), in.second.data(), out.data(), block, perSample);
    else
      BareMix(in.first.data(), in.second.data(), out.data(), block, perCall);
    // Reading the last output keeps the loop's stores from being optimised away.
    benchmark::DoNotOptimize(out[block - 1]);
  });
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

// Each case pairs a host function with its bare twin of the same law and volume law. Each case
// runs with arguments 64 and 1024 as the block size.
HX_BENCH_CASE("CrossMixer/balanced_static", BalancedStatic, BareBalancedStatic)->Arg(64)->Arg(1024);
HX_BENCH_CASE("CrossMixer/balanced_streaming", BalancedStreaming, BareBalancedStreaming)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("CrossMixer/analogue_streaming", AnalogueStreaming, BareAnalogueStreaming)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("CrossMixer/peak2_squared_streaming", Peak2SquaredStreaming,
              BarePeak2SquaredStreaming)
    ->Arg(64)
    ->Arg(1024);

}  // namespace
