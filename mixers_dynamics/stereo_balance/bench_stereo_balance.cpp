// Balance laws through the stand-in host beside bare loops of the same laws,
// with controls static (gains once per call) and streaming (gains per sample).
#include <vector>

#include "bench_pair_inputs.h"
#include "hx_bench.h"
#include "linked_module.h"
#include "stereo_balance.h"

namespace {

using P = Module;

// Mode and volume mode are sent as events and delivered by one warm-up block, so SelectEntry has
// already chosen the table entry before timing starts.
void ThroughHost(benchmark::State& state, int16_t mode, int16_t volumeMode, bool streaming) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Instance& m = rig.Open();
  mixbench::FeedPair(rig.host, m, {P::kAudioL, P::kAudioR, P::kBalance, P::kVolume}, block,
                     streaming);
  rig.host.SetValue(m, P::kBalanceMode, mode, 0);
  // Volume mode 1 picks the Squared volume entries, since SelectEntry treats any nonzero value as
  // squared.
  rig.host.SetValue(m, P::kVolumeMode, volumeMode, 0);
  rig.host.RunBlock();  // delivers the events
  // Times the module's process calls over the block and keeps the Right output alive.
  hxbench::MeasureProcess(state, m, block, m.Buffer(P::kRight));
}

// The control by value, a local as in the module: stores to the outputs cannot reach
// its gains.
template <class Law, class Control>
HX_BARE_LOOP void BareBalance(const float* l, const float* r, float* left, float* right, int32_t n,
                              Control control) {
  balance::Run<Law>(l, r, left, right, n, control);
}

template <class Law, class Volume>
void Bare(benchmark::State& state, bool streaming) {
  const int32_t block = hxbench::BlockOf(state);
  const mixbench::PairArrays in(block);
  std::vector<float> left(block), right(block);
  // Both controls are built outside the timed lambda, so the loop times only the law.
  const auto perSample = in.PerSample<Law, Volume>();
  const auto perCall = in.PerCall<Law, Volume>();
  hxbench::Measure(state, block, [&] {
    // Streaming uses gains formed at each sample from the control arrays; static uses gains formed
    // once per call.
    if (streaming)
      BareBalance<Law>(in.first.data(), in.second.data(), left.data(), right.data(), block,
                       perSample);
    else
      BareBalance<Law>(in.first.data(), in.second.data(), left.data(), right.data(), block,
                       perCall);
    benchmark::DoNotOptimize(right[block - 1]);
  });
}

using mix::LinearVolume;
using mix::SquaredVolume;

void LinearStatic(benchmark::State& s) {
  ThroughHost(s, P::kLinear, 0, false);
}
void LinearStreaming(benchmark::State& s) {
  ThroughHost(s, P::kLinear, 0, true);
}
// Matched by BareAnalogue1SquaredStreaming: Analogue1 law with the squared volume curve.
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

// Each case pairs a host-driven function with its bare loop, at block sizes 64 and 1024.
HX_BENCH_CASE("StereoBalance/linear_static", LinearStatic, BareLinearStatic)->Arg(64)->Arg(1024);
HX_BENCH_CASE("StereoBalance/linear_streaming", LinearStreaming, BareLinearStreaming)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("StereoBalance/analogue1_squared_streaming", Analogue1SquaredStreaming,
              BareAnalogue1SquaredStreaming)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("StereoBalance/width_static", WidthStatic, BareWidthStatic)->Arg(64)->Arg(1024);
HX_BENCH_CASE("StereoBalance/width_streaming", WidthStreaming, BareWidthStreaming)
    ->Arg(64)
    ->Arg(1024);

}  // namespace
