// The envelope through the stand-in host with a streaming gate and volume. The
// gate is on for the first half of every block and the stages are short, so each
// block runs every stage, release and idle included.
#include "hahdsr_envelope.h"
#include "hx_bench.h"
#include "linked_module.h"

namespace {

constexpr double kRate = 44100.0;

void EnvelopeThroughHost(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  const int16_t contour = static_cast<int16_t>(state.range(1));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  host.ApplyDefaults(m);
  // Stage lengths in samples at ratio 1 V: a tenth of a block each, held a little.
  const float perSample = static_cast<float>(1.0 / (kRate * 100.0 * 0.1));
  host.SetStatic(m, kHold1, 0.02f * block * perSample, 0);
  host.SetStatic(m, kAttack, 0.1f * block * perSample, 0);
  host.SetStatic(m, kHold2, 0.02f * block * perSample, 0);
  host.SetStatic(m, kDecay, 0.1f * block * perSample, 0);
  host.SetStatic(m, kSustain, 0.6f, 0);
  host.SetStatic(m, kRelease, 0.15f * block * perSample, 0);
  host.SetValue(m, kContour, contour, 0);
  host.SendStatus(m, kGate, STATUS_STREAMING, 0);
  host.SendStatus(m, kVolume, STATUS_STREAMING, 0);
  host.RunBlock();  // delivers the events and fills the static inputs
  float* gate = m.Buffer(kGate);
  for (int32_t i = 0; i < block; ++i) gate[i] = i < block / 2 ? 1.0f : 0.0f;
  hxbench::FillSine(m.Buffer(kVolume), block, 2.0, 0.8);
  for (auto _ : state) {
    m.Process(0, block);
    m.log.clear();  // the host logs every announcement; keep it from growing
    benchmark::DoNotOptimize(m.Buffer(kOut)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

BENCHMARK(EnvelopeThroughHost)
    ->ArgNames({"block", "contour"})
    ->Args({64, CONTOUR_LINEAR})
    ->Args({1024, CONTOUR_LINEAR})
    ->Args({64, CONTOUR_EXP})
    ->Args({1024, CONTOUR_EXP})
    ->Args({64, CONTOUR_EXP_ROOT})
    ->Args({1024, CONTOUR_EXP_ROOT})
    ->Args({64, CONTOUR_INV_EXP_EXP})
    ->Args({1024, CONTOUR_INV_EXP_EXP});

}  // namespace
