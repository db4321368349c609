// The LFO through the stand-in host (Sine, Saw and Rnd2 on the block and octave
// paths) beside bare loops of the same kernels, so the frame's overhead shows as a ratio.
#include <vector>

#include "hx_bench.h"
#include "lfo_oscillator.h"
#include "linked_module.h"
#include "pitch_tables.h"

namespace {

// kBlock renders with one increment per block, while kOctave converts every pitch sample. In the
// host runs, kOctave is set up by giving the pitch pin a streaming status.
enum Path { kBlock, kOctave };

// Shifts the ±0.5 V sine up by 0.2 V, so the pitch swings between -0.3 V and 0.7 V.
void FillPitch(float* pitch, int32_t block) {
  hxbench::FillSine(pitch, block, 2.0, 0.05);  // +-0.5 V around 0 V
  for (int32_t i = 0; i < block; ++i) pitch[i] += 0.2f;
}

// Opens one module in the rig and sets its static pitch, phase, waveform and Active pins. It
// delivers those events in one run, then measures only the process calls that follow.
void LfoThroughHost(benchmark::State& state, int16_t waveform, Path path) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = rig.Open();
  host.ApplyDefaults(m);
  host.SetStatic(m, Module::kPitch, 0.25f, 0);
  host.SetStatic(m, Module::kPhase, 0.3f, 0);  // Rnd2: a glide
  host.SetValue(m, Module::kWaveform, waveform, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  // Only the octave case marks the pitch as streaming. SelectGenerator passes that status to
  // SelectPitchPath, so each case measures a different generator.
  if (path == kOctave) host.SendStatus(m, Module::kPitch, STATUS_STREAMING, 0);
  host.RunBlock();  // delivers the events
  // Filled only after the event run, so the measured calls read the swept pitch.
  FillPitch(m.Buffer(Module::kPitch), block);
  hxbench::MeasureProcess(state, m, block, m.Buffer(Module::kModOut));
}

// The same kernels without host or frame: a wave functor over the phase accumulator,
// its state held in a local through the call.
template <class Wave>
HX_BARE_LOOP double BareBlock(Wave& state, Path path, const float* pitch, float* out, int32_t block,
                              double increment, double phase) {
  Wave wave = state;
  double p;
  // The bare loop mirrors Module::Increments(OctavePath). Each pitch sample becomes an increment
  // (Floor rounding), staged in out, and RenderWave reads the increments from out.
  if (path == kOctave) {
    for (int32_t k = 0; k < block; ++k)
      out[k] = static_cast<float>(
          osc::OctaveIncrement(osc::pitchTables, pitch[k], osc::Rounding::Floor));
    p = lfo::RenderWave(out, block, osc::StagedIncrements{out}, wave, lfo::StaticOffset{0.3f},
                        phase);
  } else {
    // The block path takes one increment, computed once in BareLoop for the static 0.25 V pitch.
    p = lfo::RenderWave(out, block, osc::BlockPitch{increment}, wave, lfo::StaticOffset{0.3f},
                        phase);
  }
  // Writes the wave's state back, so Rnd2's draw and glide level carry over into the next measured
  // block.
  state = wave;
  // Keeps only the wrapped phase, as Module::EndCall does, as the start of the next block.
  return osc::WrapRunningPhase(p).phase;
}

template <class Wave>
void BareLoop(benchmark::State& state, Wave wave, Path path) {
  const int32_t block = hxbench::BlockOf(state);
  // OctaveIncrement reads the shared pitch tables, so they are built at the bench rate first. In
  // the host runs, OnOpen rebuilds them.
  osc::pitchTables.Rebuild(static_cast<float>(hxbench::kRate), false);
  std::vector<float> pitch(block), out(block);
  FillPitch(pitch.data(), block);
  const double increment = osc::OctaveIncrement(osc::pitchTables, 0.25f, osc::Rounding::Nearest);
  double phase = 0.0;
  hxbench::Measure(state, block, [&] {
    phase = BareBlock(wave, path, pitch.data(), out.data(), block, increment, phase);
    // Keeps the render's result observable, so the measured work is not optimised away.
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

lfo::SineTable& Table() {
  // Built once, on first use, and shared by both bare sine cases.
  static lfo::SineTable t = [] {
    lfo::SineTable s;
    s.Build();
    return s;
  }();
  return t;
}
lfo::Rnd2 Glide(lfo::XorAddRandom* source) {
  // Starts with cycle 0 and a zero value and level. Its glide factor comes from 0.3, the same
  // Phase value the host runs set.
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
  // A fresh source per case, with the seed the module gives randomStateB at every open.
  lfo::XorAddRandom source = lfo::kSeedB;
  BareLoop(s, Glide(&source), kBlock);
}
void BareRnd2Octave(benchmark::State& s) {
  lfo::XorAddRandom source = lfo::kSeedB;
  BareLoop(s, Glide(&source), kOctave);
}

// Each case runs the host version and the bare version at blocks of 64 and 1024 samples.
HX_BENCH_CASE("LFO/sine_block_pitch", SineBlock, BareSineBlock)->Arg(64)->Arg(1024);
HX_BENCH_CASE("LFO/sine_octave_pitch", SineOctave, BareSineOctave)->Arg(64)->Arg(1024);
HX_BENCH_CASE("LFO/saw_block_pitch", SawBlock, BareSawBlock)->Arg(64)->Arg(1024);
HX_BENCH_CASE("LFO/saw_octave_pitch", SawOctave, BareSawOctave)->Arg(64)->Arg(1024);
HX_BENCH_CASE("LFO/rnd2_block_pitch", Rnd2Block, BareRnd2Block)->Arg(64)->Arg(1024);
HX_BENCH_CASE("LFO/rnd2_octave_pitch", Rnd2Octave, BareRnd2Octave)->Arg(64)->Arg(1024);

}  // namespace
