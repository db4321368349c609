// The stereo echo through the stand-in host, with a static and a streaming delay read
// whole-sample and interpolated (Time1 feedback, damped), each beside a bare loop of the
// same arithmetic.
#include <cmath>
#include <vector>

#include "echo_kernels.h"
#include "hx_bench.h"
#include "linked_module.h"
#include "stereo_echo.h"

namespace {

constexpr double kRate = 44100.0;

void EchoThroughHost(benchmark::State& state, int16_t accuracy, bool streamingTime) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, Module::kTimeMode, 2, 0);  // samples
  host.SetValue(m, Module::kAccuracy, accuracy, 0);
  host.SetValue(m, Module::kFeedbackMode, FEEDBACK_TIME1, 0);
  host.SetStatic(m, Module::kFeedback, 0.5f, 0);
  host.SetStatic(m, Module::kDamping, 0.3f, 0);
  host.SetStatic(m, Module::kTapVolume, 0.8f, 0);
  host.SetStatic(m, Module::kTapPan, 0.1f, 0);
  host.SetStatic(m, Module::kTapTime, 100.25f, 0);  // 1002.5 samples
  host.SetStreaming(
      m, Module::kAudioIn, [block](uint32_t c) { return 0.8f * std::sin(0.1f * (c % block)); }, 0);
  if (streamingTime)
    host.SetStreaming(
        m, Module::kTapTime, [](uint32_t c) { return 100.25f + 0.001f * (c % 64); }, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();  // delivers the events and fills the input buffers
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(Module::kLeft)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

struct BareState {
  std::vector<float> line = std::vector<float>(32768);
  int32_t pos = 0;
  float damp = 0.0f;
};

// The same loop written plainly: whole or interpolated read, per-sample delay or not,
// Time1 feedback through the damper, guarded outputs. Kept out of line, as the module's
// loop is, so that both cost one call per block.
template <bool kInterpolated, bool kStreamingTime>
__attribute__((noinline)) void BareEchoLoop(BareState& st, const float* in, const float* time,
                                            const float* master, const float* volume,
                                            const float* pan, float* left, float* right,
                                            int32_t n) {
  float* const line = st.line.data();
  const int32_t mask = static_cast<int32_t>(st.line.size()) - 1;
  const double f = 0.5, gainLeft = 0.32, gainRight = 0.48, scale = 100.0;
  int32_t pos = st.pos;
  echo::Damper damper{st.damp, 0.3};
  for (int32_t i = 0; i < n; ++i) {
    const int32_t w = pos & mask;
    const float x = in[i];
    line[w] = x;
    echo::Delay d{1002, 0.5};
    if (kStreamingTime) d = echo::SplitDelay(static_cast<double>(time[i]) * (master[i] * scale));
    const uint32_t r = echo::LinePlace(w, d.whole, mask);
    double y = line[r];
    if (kInterpolated) y += (line[(r + 1) & static_cast<uint32_t>(mask)] - y) * d.fraction;
    line[w] = static_cast<float>(x + f * damper.Step(y));
    if (kStreamingTime) {  // a streaming time takes the levels per sample too
      const double a = y * volume[i];
      const double k = (0.5 - pan[i]) * a;
      left[i] = static_cast<float>(echo::Guard(k));
      right[i] = static_cast<float>(echo::Guard(a - k));
    } else {
      left[i] = static_cast<float>(echo::Guard(y * gainLeft));
      right[i] = static_cast<float>(echo::Guard(y * gainRight));
    }
    pos = w - 1;
  }
  st.pos = pos;
  st.damp = static_cast<float>(damper.state);
}

template <bool kInterpolated, bool kStreamingTime>
void BareEcho(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  BareState st;
  std::vector<float> in(block), time(block), master(block, 0.1f), volume(block, 0.8f),
      pan(block, 0.1f), left(block), right(block);
  hxbench::FillSine(in.data(), block, 3.0, 0.8);
  for (int32_t i = 0; i < block; ++i) time[i] = 100.25f + 0.001f * static_cast<float>(i);
  for (auto _ : state) {
    BareEchoLoop<kInterpolated, kStreamingTime>(st, in.data(), time.data(), master.data(),
                                                volume.data(), pan.data(), left.data(),
                                                right.data(), block);
    benchmark::DoNotOptimize(left[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

void SampleStaticDelay(benchmark::State& s) {
  EchoThroughHost(s, 0, false);
}
void SampleStreamingDelay(benchmark::State& s) {  // not followed per sample
  EchoThroughHost(s, 0, true);
}
void InterpolatedStaticDelay(benchmark::State& s) {
  EchoThroughHost(s, 1, false);
}
void InterpolatedStreamingDelay(benchmark::State& s) {
  EchoThroughHost(s, 1, true);
}

BENCHMARK(SampleStaticDelay)->Arg(64)->Arg(1024);
BENCHMARK(SampleStreamingDelay)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BareEcho, false, false)->Arg(64)->Arg(1024);
BENCHMARK(InterpolatedStaticDelay)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BareEcho, true, false)->Arg(64)->Arg(1024);
BENCHMARK(InterpolatedStreamingDelay)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(BareEcho, true, true)->Arg(64)->Arg(1024);

}  // namespace
