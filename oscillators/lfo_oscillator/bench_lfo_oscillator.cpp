// The LFO through the stand-in host (Sine, Saw and Rnd2 on the block and octave
// paths) beside bare loops of the same kernels, so the frame's overhead shows as a ratio.
#include <vector>

#include "hx_bench.h"
#include "lfo_oscillator.h"
#include "linked_module.h"
#include "pitch_tables.h"

namespace {

constexpr double kRate = 44100.0;

enum Path { kBlock, kOctave };

void FillPitch(float* pitch, int32_t block) {
  hxbench::FillSine(pitch, block, 2.0, 0.05);  // +-0.5 V around 0 V
  for (int32_t i = 0; i < block; ++i) pitch[i] += 0.2f;
}

void LfoThroughHost(benchmark::State& state, int16_t waveform, Path path) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  m.Open();
  host.ApplyDefaults(m);
  host.SetStatic(m, Module::kPitch, 0.25f, 0);
  host.SetStatic(m, Module::kPhase, 0.3f, 0);  // Rnd2: a glide
  host.SetValue(m, Module::kWaveform, waveform, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  if (path == kOctave) host.SendStatus(m, Module::kPitch, STATUS_STREAMING, 0);
  host.RunBlock();  // delivers the events
  FillPitch(m.Buffer(Module::kPitch), block);
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(Module::kModOut)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

// The same kernels without host or frame: a wave functor over the phase accumulator.
// One call per block, kept out of line so that a call-counting profiler sees it.
template <class Wave>
__attribute__((noinline)) double BareBlock(Wave& wave, Path path, const float* pitch, float* out,
                                           int32_t block, double increment, double phase) {
  double p;
  if (path == kOctave) {
    for (int32_t k = 0; k < block; ++k)
      out[k] = static_cast<float>(
          osc::OctaveIncrement(osc::pitchTables, pitch[k], osc::Rounding::Floor));
    p = lfo::RenderWave(out, block, lfo::StagedIncrements{out}, wave, lfo::StaticOffset{0.3f},
                        phase);
  } else {
    p = lfo::RenderWave(out, block, osc::BlockPitch{increment}, wave, lfo::StaticOffset{0.3f},
                        phase);
  }
  return lfo::WrapRunningPhase(p).phase;
}

template <class Wave>
void BareLoop(benchmark::State& state, Wave wave, Path path) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  osc::pitchTables.Rebuild(static_cast<float>(kRate), false);
  std::vector<float> pitch(block), out(block);
  FillPitch(pitch.data(), block);
  const double increment = osc::OctaveIncrement(osc::pitchTables, 0.25f, osc::Rounding::Nearest);
  double phase = 0.0;
  for (auto _ : state) {
    phase = BareBlock(wave, path, pitch.data(), out.data(), block, increment, phase);
    benchmark::DoNotOptimize(out[block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

lfo::SineTable& Table() {
  static lfo::SineTable t = [] {
    lfo::SineTable s;
    s.Build();
    return s;
  }();
  return t;
}
lfo::Rnd2 Glide(lfo::XorAddRandom* source) {
  return lfo::Rnd2{source, 0, 0.0f, 0.0f, lfo::GlideFactor(0.3f)};
}

void SineBlock(benchmark::State& s) {
  LfoThroughHost(s, lfo::LFO_SINE, kBlock);
}
void SineOctave(benchmark::State& s) {
  LfoThroughHost(s, lfo::LFO_SINE, kOctave);
}
void SawBlock(benchmark::State& s) {
  LfoThroughHost(s, lfo::LFO_SAW, kBlock);
}
void SawOctave(benchmark::State& s) {
  LfoThroughHost(s, lfo::LFO_SAW, kOctave);
}
void Rnd2Block(benchmark::State& s) {
  LfoThroughHost(s, lfo::LFO_RND2, kBlock);
}
void Rnd2Octave(benchmark::State& s) {
  LfoThroughHost(s, lfo::LFO_RND2, kOctave);
}

void BareSineBlock(benchmark::State& s) {
  BareLoop(s, lfo::Sine{&Table()}, kBlock);
}
void BareSineOctave(benchmark::State& s) {
  BareLoop(s, lfo::Sine{&Table()}, kOctave);
}
void BareSawBlock(benchmark::State& s) {
  BareLoop(s, lfo::Saw{}, kBlock);
}
void BareSawOctave(benchmark::State& s) {
  BareLoop(s, lfo::Saw{}, kOctave);
}
void BareRnd2Block(benchmark::State& s) {
  lfo::XorAddRandom source = lfo::kSeedB;
  BareLoop(s, Glide(&source), kBlock);
}
void BareRnd2Octave(benchmark::State& s) {
  lfo::XorAddRandom source = lfo::kSeedB;
  BareLoop(s, Glide(&source), kOctave);
}

BENCHMARK(SineBlock)->Arg(64)->Arg(1024);
BENCHMARK(BareSineBlock)->Arg(64)->Arg(1024);
BENCHMARK(SineOctave)->Arg(64)->Arg(1024);
BENCHMARK(BareSineOctave)->Arg(64)->Arg(1024);
BENCHMARK(SawBlock)->Arg(64)->Arg(1024);
BENCHMARK(BareSawBlock)->Arg(64)->Arg(1024);
BENCHMARK(SawOctave)->Arg(64)->Arg(1024);
BENCHMARK(BareSawOctave)->Arg(64)->Arg(1024);
BENCHMARK(Rnd2Block)->Arg(64)->Arg(1024);
BENCHMARK(BareRnd2Block)->Arg(64)->Arg(1024);
BENCHMARK(Rnd2Octave)->Arg(64)->Arg(1024);
BENCHMARK(BareRnd2Octave)->Arg(64)->Arg(1024);

}  // namespace
