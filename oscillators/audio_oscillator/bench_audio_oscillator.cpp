// The audio oscillator through the stand-in host: one waveform at a block-rate pitch,
// two summed, one at a per-sample octave pitch, and that one synced; each beside a
// bare loop of the same interpolated reads and phase steps.
#include <vector>

#include "audio_oscillator.h"
#include "bench_wavetable_link.h"
#include "hx_bench.h"
#include "linked_module.h"
#include "oscillator_paths.h"
#include "oscillator_sync.h"

namespace {

// Each variant picks both the module setup in Oscillator and the matching bare loop in Bare, so a
// benchmark case compares the two on the same work.
enum Variant { kPlain, kDual, kOctave, kSynced };

// The static pitch of the block-pitch variants, and also the centre that FillPitch adds to the
// streamed pitch.
constexpr float kStaticPitch = 0.45f;
// The position offset c that every read adds to the phase, in both the module and the bare loops.
constexpr float kMod = 0.25f;

// Gives the per-sample pitch variants a sine wobble around kStaticPitch, so they run near the same
// increment as the static ones.
void FillPitch(float* pitch, int32_t block) {
  hxbench::FillSine(pitch, block, 2.0, 0.05);
  for (int32_t i = 0; i < block; ++i) pitch[i] += kStaticPitch;
}

void Oscillator(benchmark::State& state, Variant variant) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = oscbench::OpenOnLink(rig, Module::kWaveOut, Module::kLink);
  host.SetValue(m, Module::kWaveformA, osc::WAVE_SAW, 0);
  host.SetValue(m, Module::kWaveformB, osc::WAVE_SQUARE, 0);
  host.SetValue(m, Module::kHarmonicsA, 255, 0);
  host.SetValue(m, Module::kHarmonicsB, 255, 0);
  host.SetValue(m, Module::kLimitFreq, 1, 0);
  host.SetStatic(m, Module::kFreqLimit, 2000.0f, 0);
  host.SetStatic(m, Module::kMod, kMod, 0);
  host.SetValue(m, Module::kPitchModAccuracy, 1, 0);
  host.SetValue(m, Module::kSyncAccuracy, 1, 0);
  // Only kDual sums two tables; every other variant reads table A alone.
  host.SetValue(m, Module::kWaveMode, variant == kDual ? WAVE_MODE_DUAL_SUM : WAVE_MODE_SINGLE, 0);
  // A streaming pitch with PitchMod Accuracy High in Oct mode selects the per-sample octave path;
  // with Sync also streaming and Sync Accuracy High, the intra-sample octave sync path.
  if (variant == kOctave || variant == kSynced) {
    host.SendStatus(m, Module::kPitch, STATUS_STREAMING, 0);
  } else {
    host.SetStatic(m, Module::kPitch, kStaticPitch, 0);
  }
  if (variant == kSynced) host.SendStatus(m, Module::kSync, STATUS_STREAMING, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();  // delivers the events
  // The buffers are filled once, after the events are delivered; every measured call reads the
  // same samples.
  FillPitch(m.Buffer(Module::kPitch), block);
  // Filled for every variant, but only kSynced declared the Sync pin streaming.
  oscbench::FillSync(m.Buffer(Module::kSync), block);
  hxbench::MeasureProcess(state, m, block, m.Buffer(Module::kWaveOut));
}

// ---- bare loops: the reads of the two wave modes, the phase stepped per call or per sample

struct SingleRead {
  // Ignores the second table, matching the single wave mode.
  static double At(const float* a, const float*, long double p, float c) {
    return osc::ReadCycles(a, p + c);
  }
};
struct DualSumRead {
  static double At(const float* a, const float* b, long double p, float c) {
    // Both reads are added in double before the caller narrows the sum to float.
    return static_cast<double>(osc::ReadCycles(a, p + c)) + osc::ReadCycles(b, p + c);
  }
};

// Holds the phase in long double and adds a fixed increment per sample; it wraps only once per
// call, so within a call p can rise to phase + n * inc.
template <class Wave>
HX_BARE_LOOP double BareBlockPitch(const float* a, const float* b, float c, float* out, int32_t n,
                                   double phase, double inc) {
  long double p = phase;
  for (int32_t k = 0; k < n; ++k) {
    out[k] = static_cast<float>(Wave::At(a, b, p, c));
    p += inc;
  }
  return osc::WrapPhase(p);
}

inline double OctavePitchRun(const float* a, float c, const float* pitch, float* out, int32_t n,
                             double phase) {
  long double p = phase;
  for (int32_t k = 0; k < n; ++k) {
    out[k] = static_cast<float>(SingleRead::At(a, nullptr, p, c));
    p += osc::OctaveIncrement(osc::pitchTables, pitch[k], osc::Rounding::Floor);
  }
  return osc::WrapPhase(p);
}

// A thin wrapper, so the same run can be inlined into BareSyncOctave's pieces.
HX_BARE_LOOP double BareOctavePitch(const float* a, float c, const float* pitch, float* out,
                                    int32_t n, double phase) {
  return OctavePitchRun(a, c, pitch, out, n, phase);
}

// The octave run between rising edges; at each edge the phase travelled since the
// crossing.
HX_BARE_LOOP double BareSyncOctave(const float* a, float c, const float* pitch, const float* sync,
                                   float* out, int32_t n, double phase, float& prevSync) {
  // The first callback plays each stretch between edges and carries the phase on; the second
  // restarts the phase at an edge from the two Sync samples around it. prevSync carries the last
  // sample into the next call.
  osc::SplitAtRisingEdges(
      sync, n, prevSync,
      [&](int32_t start, int32_t count) {
        phase = OctavePitchRun(a, c, pitch + start, out + start, count, phase);
      },
      [&](int32_t k, float prev, float cur) {
        phase = osc::OctaveEdge::Phase(osc::pitchTables, 0.0f, pitch[k], prev, cur);
      });
  return phase;
}

void Bare(benchmark::State& state, Variant variant) {
  const int32_t block = hxbench::BlockOf(state);
  // The tables must be rebuilt at the bench rate before OctaveIncrement reads them, both here and
  // in the loops.
  osc::pitchTables.Rebuild(static_cast<float>(hxbench::kRate), true);
  const float* a = oscbench::Link().Table();
  // Table B is the next table, one stride after A.
  const float* b = a + osc::WAVETABLE_STRIDE;
  std::vector<float> pitch(block), sync(block), out(block);
  FillPitch(pitch.data(), block);
  oscbench::FillSync(sync.data(), block);
  const double inc = osc::OctaveIncrement(osc::pitchTables, kStaticPitch, osc::Rounding::Nearest);
  double phase = 0.0;
  // Starts below zero, like the module after open, so a positive first Sync sample counts as a
  // rising edge.
  float prevSync = -1.0f;
  // phase and prevSync persist across measured calls, as the module's own state does.
  hxbench::Measure(state, block, [&] {
    switch (variant) {
      case kPlain:
        phase = BareBlockPitch<SingleRead>(a, b, kMod, out.data(), block, phase, inc);
        break;
      case kDual:
        phase = BareBlockPitch<DualSumRead>(a, b, kMod, out.data(), block, phase, inc);
        break;
      case kOctave:
        phase = BareOctavePitch(a, kMod, pitch.data(), out.data(), block, phase);
        break;
      case kSynced:
        phase =
            BareSyncOctave(a, kMod, pitch.data(), sync.data(), out.data(), block, phase, prevSync);
        break;
    }
    // Keeps the compiler from dropping the writes to out.
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

void SingleBlockPitch(benchmark::State& s) {
  Oscillator(s, kPlain);
}
void DualSumBlockPitch(benchmark::State& s) {
  Oscillator(s, kDual);
}
void SingleOctavePitch(benchmark::State& s) {
  Oscillator(s, kOctave);
}
void SyncIntraSampleOctave(benchmark::State& s) {
  Oscillator(s, kSynced);
}
void BareSingleBlockPitch(benchmark::State& s) {
  Bare(s, kPlain);
}
void BareDualSumBlockPitch(benchmark::State& s) {
  Bare(s, kDual);
}
void BareSingleOctavePitch(benchmark::State& s) {
  Bare(s, kOctave);
}
void BareSyncIntraSampleOctave(benchmark::State& s) {
  Bare(s, kSynced);
}

// Each case pairs the module run with its bare loop, at block sizes of 64 and 1024.
HX_BENCH_CASE("AudioOscillator/single_block_pitch", SingleBlockPitch, BareSingleBlockPitch)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("AudioOscillator/dual_sum_block_pitch", DualSumBlockPitch, BareDualSumBlockPitch)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("AudioOscillator/single_octave_pitch", SingleOctavePitch, BareSingleOctavePitch)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("AudioOscillator/sync_octave", SyncIntraSampleOctave, BareSyncIntraSampleOctave)
    ->Arg(64)
    ->Arg(1024);

}  // namespace
