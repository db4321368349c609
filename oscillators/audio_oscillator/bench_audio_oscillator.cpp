// The audio oscillator per sample through the stand-in host, for a plain, a dual
// and a synced mode, beside a bare loop of one interpolated table read.
#include <vector>

#include "audio_oscillator.h"
#include "hx_bench.h"
#include "linked_module.h"
#include "oscillator_paths.h"

namespace {

constexpr double kRate = 44100.0;

// A link whose tables hold a plain ramp: what is read does not change the cost.
struct BenchLink {
  std::vector<float> sine = std::vector<float>(osc::WAVETABLE_STRIDE, 0.25f);
  std::vector<float> set = std::vector<float>(osc::TABLESET_FLOATS, 0.25f);
  osc::WavetableLink link{};
  BenchLink() {
    link.entry[0] = sine.data();
    for (int32_t w = 1; w < osc::WAVETABLE_LINK_ENTRIES; ++w) link.entry[w] = set.data();
  }
};

enum Variant { kPlain, kDual, kSynced, kOctavePerSample };

void Oscillator(benchmark::State& state, Variant variant) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  static BenchLink tables;
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& source = host.Add(plugin);
  auto& m = host.Add(plugin);
  host.Connect(source, Module::kWaveOut, m, Module::kLink);
  m.Open();
  host.SetValue(m, Module::kLink, osc::LinkToPinValue(&tables.link), 0);
  host.SetValue(m, Module::kWaveformA, osc::WAVE_SAW, 0);
  host.SetValue(m, Module::kWaveformB, osc::WAVE_SQUARE, 0);
  host.SetValue(m, Module::kHarmonicsA, 255, 0);
  host.SetValue(m, Module::kHarmonicsB, 255, 0);
  host.SetValue(m, Module::kLimitFreq, 1, 0);
  host.SetStatic(m, Module::kFreqLimit, 2000.0f, 0);
  host.SetStatic(m, Module::kMod, 0.25f, 0);
  host.SetValue(m, Module::kPitchModAccuracy, 1, 0);
  host.SetValue(m, Module::kSyncAccuracy, 1, 0);
  host.SetValue(m, Module::kWaveMode, variant == kDual ? WAVE_MODE_DUAL_SUM : WAVE_MODE_SINGLE, 0);
  if (variant == kOctavePerSample || variant == kSynced) {
    host.SendStatus(m, Module::kPitch, STATUS_STREAMING, 0);
  } else {
    host.SetStatic(m, Module::kPitch, 0.45f, 0);
  }
  if (variant == kSynced) host.SendStatus(m, Module::kSync, STATUS_STREAMING, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();  // delivers the events
  hxbench::FillSine(m.Buffer(Module::kPitch), block, 2.0, 0.05);
  for (int32_t i = 0; i < block; ++i) m.Buffer(Module::kPitch)[i] += 0.45f;
  hxbench::FillSine(m.Buffer(Module::kSync), block, block / 100.0,
                    1.0);  // an edge every 100 samples
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(Module::kWaveOut)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

// One interpolated read per sample of a phase carried in extended precision
// (out of line, so instruction counters can attribute it per call).
__attribute__((noinline)) double BareBlock(const float* table, float* out, int32_t block,
                                           double phase, double inc) {
  long double p = phase;
  for (int32_t i = 0; i < block; ++i) {
    out[i] = osc::ReadCycles(table, p);
    p += inc;
  }
  return osc::WrapPhase(p);
}

void BareTableRead(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  static BenchLink tables;
  std::vector<float> out(block);
  const float* table = tables.set.data() + 44 * osc::WAVETABLE_STRIDE;
  double phase = 0.0;
  for (auto _ : state) {
    phase = BareBlock(table, out.data(), block, phase, 440.0 / kRate);
    benchmark::DoNotOptimize(out[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

void SingleBlockPitch(benchmark::State& s) {
  Oscillator(s, kPlain);
}
void DualSumBlockPitch(benchmark::State& s) {
  Oscillator(s, kDual);
}
void SingleOctavePitch(benchmark::State& s) {
  Oscillator(s, kOctavePerSample);
}
void SyncIntraSampleOctave(benchmark::State& s) {
  Oscillator(s, kSynced);
}

BENCHMARK(SingleBlockPitch)->Arg(64)->Arg(1024);
BENCHMARK(DualSumBlockPitch)->Arg(64)->Arg(1024);
BENCHMARK(SingleOctavePitch)->Arg(64)->Arg(1024);
BENCHMARK(SyncIntraSampleOctave)->Arg(64)->Arg(1024);
BENCHMARK(BareTableRead)->Arg(64)->Arg(1024);

}  // namespace
