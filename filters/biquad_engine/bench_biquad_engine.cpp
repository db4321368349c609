// The engine through the stand-in host with 1, 4 and 8 stages, beside a bare loop
// of the same recursion, so the frame's overhead shows as a ratio.
#include <vector>

#include "biquad_engine.h"
#include "hx_bench.h"
#include "linked_module.h"

namespace {

// A resonant low-pass near 1 kHz.
constexpr float kA0 = 0.0046f, kA1 = 0.0092f, kA2 = 0.0046f, kB1 = -1.8f, kB2 = 0.82f;

void EngineThroughHost(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  const int32_t stages = static_cast<int32_t>(state.range(1));
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = rig.Open();
  const float coefficients[5] = {kA0, kA1, kA2, kB1, kB2};
  for (int32_t p = 0; p < 5; ++p) host.SetStatic(m, Module::kA0 + p, coefficients[p], 0);
  host.SendStatus(m, Module::kAudioIn, STATUS_STREAMING, 0);
  host.SetValue(m, Module::kCascade, stages - 1, 0);
  host.SetValue(m, Module::kFilterFunction, biquad::FILTER_IIR, 0);
  host.SetValue(m, Module::kFilterActive, 1, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();  // delivers the events and fills the coefficient buffers
  hxbench::FillSine(m.Buffer(Module::kAudioIn), block, 3.0, 0.5);
  hxbench::MeasureProcess(state, m, block, m.Buffer(Module::kOut));
}

// One block of the same recursion on plain arrays.
HX_BARE_LOOP void BareCascadeBlock(const float* in, float* out, int32_t block, int32_t stages,
                                   double (*memory)[4]) {
  for (int32_t s = 0; s < stages; ++s) {
    const float* src = s == 0 ? in : out;
    double x1 = memory[s][0], x2 = memory[s][1], y1 = memory[s][2], y2 = memory[s][3];
    for (int32_t i = 0; i < block; ++i) {
      const double x = src[i];
      const double y = kA0 * x + kA1 * x1 + kA2 * x2 - kB1 * y1 - (kB2 * y2 + 1e-18);
      out[i] = static_cast<float>(y);
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
    }
    memory[s][0] = x1;
    memory[s][1] = x2;
    memory[s][2] = y1;
    memory[s][3] = y2;
  }
}

void BareCascade(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  const int32_t stages = static_cast<int32_t>(state.range(1));
  std::vector<float> in(block), out(block);
  hxbench::FillSine(in.data(), block, 3.0, 0.5);
  double memory[8][4] = {};
  hxbench::Measure(state, block, [&] {
    BareCascadeBlock(in.data(), out.data(), block, stages, memory);
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

HX_BENCH_CASE("BiquadEngine", EngineThroughHost, BareCascade)
    ->ArgNames({"block", "stages"})
    ->ArgsProduct({{64, 1024}, {1, 4, 8}});

}  // namespace
