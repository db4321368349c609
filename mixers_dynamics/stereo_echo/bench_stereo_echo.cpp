// The stereo echo through the stand-in host, with a static and a streaming delay read
// whole-sample and interpolated (Time1 feedback, damped), each beside a bare loop of the
// same arithmetic. Reading whole samples, the echo does not follow a streaming delay per
// sample: that case runs the static loop.
#include <cmath>
#include <vector>

#include "echo_kernels.h"
#include "hx_bench.h"
#include "linked_module.h"
#include "stereo_echo.h"

namespace {

void EchoThroughHost(benchmark::State& state, int16_t accuracy, bool streamingTime) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = rig.Open();
  host.ApplyDefaults(m);
  // In Samples mode, 100.25 × master 1.0 × 10 = 1002.5 samples: 1002 whole and a fraction of 0.5.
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
  // Process timing starts only after this block, so the measured calls see the settled state.
  host.RunBlock();  // delivers the events and fills the input buffers
  hxbench::MeasureProcess(state, m, block, m.Buffer(Module::kLeft));
}

struct BareState {
  // 32768 floats, a power of two, so the mask 32767 wraps every place.
  std::vector<float> line = std::vector<float>(32768);
  int32_t pos = 0;
  float damp = 0.0f;
};

// The same loop written plainly: whole or interpolated read, per-sample delay or not,
// Time1 feedback through the damper, guarded outputs.
template <bool kInterpolated, bool kStreamingTime>
HX_BARE_LOOP void BareEchoLoop(BareState& st, const float* in, const float* time,
                               const float* master, const float* volume, const float* pan,
                               float* left, float* right, int32_t n) {
  float* const line = st.line.data();
  const int32_t mask = static_cast<int32_t>(st.line.size()) - 1;
  // The module's static gains for volume 0.8 and pan 0.1: left (0.5 - 0.1) × 0.8 = 0.32, right
  // (0.5 + 0.1) × 0.8 = 0.48; scale 100 turns time 100.25 × master 0.1 into 1002.5 samples.
  const double f = 0.5, gainLeft = 0.32, gainRight = 0.48, scale = 100.0;
  int32_t pos = st.pos;
  echo::Damper damper{st.damp, 0.3};
  for (int32_t i = 0; i < n; ++i) {
    const int32_t w = pos & mask;
    const float x = in[i];
    // The input goes in first, so a zero delay reads back the current input.
    line[w] = x;
    echo::Delay d{1002, 0.5};
    if (kStreamingTime) d = echo::SplitDelay(static_cast<double>(time[i]) * (master[i] * scale));
    // The write place moves downward (pos = w - 1), so w + delay lands on the sample written that
    // many steps ago and r + 1 on the one before it.
    const uint32_t r = echo::LinePlace(w, d.whole, mask);
    double y = line[r];
    if (kInterpolated) y += (line[(r + 1) & static_cast<uint32_t>(mask)] - y) * d.fraction;
    // Time1 feedback: the damped delayed sample, at half level, is added to the input written at
    // w.
    line[w] = static_cast<float>(x + f * damper.Step(y));
    // Pan p splits the level a as (0.5 - p)·a to the left and the rest to the right.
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
  // Write position and damper state carry over to the next call, as the module's do.
  st.pos = pos;
  st.damp = static_cast<float>(damper.state);
}

template <bool kInterpolated, bool kStreamingTime>
void BareEcho(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  BareState st;
  // Buffers hold the host case's values: master 0.1, volume 0.8, pan 0.1, and a time that ramps by
  // 0.001 per sample.
  std::vector<float> in(block), time(block), master(block, 0.1f), volume(block, 0.8f),
      pan(block, 0.1f), left(block), right(block);
  hxbench::FillSine(in.data(), block, 3.0, 0.8);
  for (int32_t i = 0; i < block; ++i) time[i] = 100.25f + 0.001f * static_cast<float>(i);
  hxbench::Measure(state, block, [&] {
    BareEchoLoop<kInterpolated, kStreamingTime>(st, in.data(), time.data(), master.data(),
                                                volume.data(), pan.data(), left.data(),
                                                right.data(), block);
    // Keeps the outputs observable so the loop is not optimised away.
    benchmark::DoNotOptimize(left[block - 1]);
  });
}

void SampleStaticDelay(benchmark::State& s) {
  EchoThroughHost(s, 0, false);
}
void SampleStreamingDelay(benchmark::State& s) {
  EchoThroughHost(s, 0, true);
}
void InterpolatedStaticDelay(benchmark::State& s) {
  EchoThroughHost(s, 1, false);
}
void InterpolatedStreamingDelay(benchmark::State& s) {
  EchoThroughHost(s, 1, true);
}

// Each case times the host run beside its bare loop at block sizes of 64 and 1024.
HX_BENCH_CASE("StereoEcho/sample_static_delay", SampleStaticDelay, (BareEcho<false, false>))
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("StereoEcho/sample_streaming_delay", SampleStreamingDelay, (BareEcho<false, false>))
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("StereoEcho/interpolated_static_delay", InterpolatedStaticDelay,
              (BareEcho<true, false>))
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("StereoEcho/interpolated_streaming_delay", InterpolatedStreamingDelay,
              (BareEcho<true, true>))
    ->Arg(64)
    ->Arg(1024);

}  // namespace
