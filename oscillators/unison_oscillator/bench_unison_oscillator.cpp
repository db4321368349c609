// The unison oscillator through the stand-in host: one, three and seven saw voices
// with drift, seven pulse voices and seven synced voices; each beside a bare loop of
// the same interpolated (or pulse) reads per voice and sample.
#include <vector>

#include "bench_wavetable_link.h"
#include "hx_bench.h"
#include "linked_module.h"
#include "oscillator_paths.h"
#include "oscillator_sync.h"
#include "unison_oscillator.h"

namespace {

// Picks the setup for both paths: kPulse gives every voice waveform value 11 and the pulse read in
// the bare loop, while kSynced keeps the saw and streams Sync into the module or routes the bare
// loop through the edge splitter.
enum Variant { kSaw, kPulse, kSynced };

// The module's static pitch and the bare sync loop's pitch buffer both use this value, so both
// paths restart their phases from the same pitch.
constexpr float kPitch = 0.45f;

// Each of the VOICES_MAX buffers gets the same sine, and voice 0 alone is then raised by 0.5, so
// the first voice's width differs from the others. The widths array must hold VOICES_MAX pointers,
// each to at least block floats.
void FillWidths(float* const* widths, int32_t block) {
  for (int32_t v = 0; v < unison::VOICES_MAX; ++v) hxbench::FillSine(widths[v], block, 1.0, 0.2);
  for (int32_t i = 0; i < block; ++i) widths[0][i] += 0.5f;
}

// state.range(1) is the voice count, narrowed to int16_t to be sent as a pin value. Waveform,
// harmonics and streaming pulse width are set on all VOICES_MAX voices, whatever the count.
void Unison(benchmark::State& state, Variant variant) {
  const int32_t block = hxbench::BlockOf(state);
  const int16_t voices = static_cast<int16_t>(state.range(1));
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = oscbench::OpenOnLink(rig, Module::kVoiceOut1, Module::kLink);
  for (int32_t v = 0; v < unison::VOICES_MAX; ++v) {
    host.SetValue(m, Module::Waveform(v), variant == kPulse ? 11 : osc::WAVE_SAW, 0);
    host.SetValue(m, Module::Harmonics(v), 255, 0);
    host.SendStatus(m, Module::PulseWidth(v), STATUS_STREAMING, 0);
  }
  host.SetValue(m, Module::kLimitFreqSystem, 1, 0);
  host.SetStatic(m, Module::kFreqLimit, 2000.0f, 0);
  host.SetStatic(m, Module::kPitch, kPitch, 0);
  host.SetStatic(m, Module::kDetune, 0.1f, 0);
  host.SetStatic(m, Module::kStretch, 0.1f, 0);
  host.SetStatic(m, Module::kDriftDepth, 0.5f, 0);
  host.SetValue(m, Module::kDriftRate, 7, 0);
  host.SetValue(m, Module::kSyncAccuracy, 1, 0);
  if (variant == kSynced) host.SendStatus(m, Module::kSync, STATUS_STREAMING, 0);
  host.SetValue(m, Module::kUnison, voices, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  // The width and sync buffers are filled after this block and before MeasureProcess, so the
  // measured calls read those contents.
  host.RunBlock();  // delivers the events
  float* widths[unison::VOICES_MAX];
  for (int32_t v = 0; v < unison::VOICES_MAX; ++v) widths[v] = m.Buffer(Module::PulseWidth(v));
  FillWidths(widths, block);
  oscbench::FillSync(m.Buffer(Module::kSync), block);
  hxbench::MeasureProcess(state, m, block, m.Buffer(Module::kVoiceOut1));
}

// ---- bare loops: per voice a position and step in table points, carried in extended
// precision through the call

struct BareVoices {
  // Buffers, phases and increments exist for all VOICES_MAX voices even when count is lower,
  // because the sync callback resets every phase. Voice v steps 0.01 × (1 + 0.001·v) cycles per
  // sample; for example, voice 3 steps 0.01003.
  BareVoices(int32_t count, int32_t block) : count(count) {
    out.reserve(unison::VOICES_MAX);
    width.reserve(unison::VOICES_MAX);
    for (int32_t v = 0; v < unison::VOICES_MAX; ++v) {
      out.emplace_back(block);
      width.emplace_back(block);
      phase[v] = 0.0;
      inc[v] = 0.01 * (1.0 + 0.001 * v);
      widths[v] = width[v].data();
    }
    FillWidths(widths, block);
  }
  int32_t count;
  const float* table = oscbench::Link().Table();
  std::vector<std::vector<float>> out, width;
  float* widths[unison::VOICES_MAX];
  double phase[unison::VOICES_MAX], inc[unison::VOICES_MAX];
};

template <bool kPulse>
inline void RunVoices(BareVoices& b, int32_t start, int32_t n) {
  const float* const table = b.table;
  for (int32_t v = 0; v < b.count; ++v) {
    float* out = b.out[v].data() + start;
    const float* width = b.widths[v] + start;
    long double x = static_cast<long double>(b.phase[v]) * osc::WAVETABLE_LENGTH;
    const long double w = static_cast<long double>(b.inc[v]) * osc::WAVETABLE_LENGTH;
    for (int32_t k = 0; k < n; ++k) {
      if constexpr (kPulse)
        out[k] = unison::PulseRead(table, static_cast<double>(x),
                                   static_cast<double>(width[k]) * osc::WAVETABLE_LENGTH);
      else
        out[k] = osc::ReadWavetable(table, static_cast<double>(x));
      x += w;
    }
    b.phase[v] = osc::WrapPhase(x / osc::WAVETABLE_LENGTH);
  }
}

template <bool kPulse>
HX_BARE_LOOP void BareUnison(BareVoices& b, int32_t n) {
  RunVoices<kPulse>(b, 0, n);
}

// Every voice restarts at the phase travelled since the crossing, from the plain pitch.
HX_BARE_LOOP void BareUnisonSync(BareVoices& b, const float* sync, const float* pitch, int32_t n,
                                 float& prevSync) {
  // The first lambda runs the saw voices over each stretch between rising edges. At each edge, the
  // second lambda gives every voice the same phase, from the pitch at that sample and the sync
  // values around it, so any per-voice difference restarts together.
  osc::SplitAtRisingEdges(
      sync, n, prevSync, [&](int32_t start, int32_t count) { RunVoices<false>(b, start, count); },
      [&](int32_t k, float prev, float cur) {
        const double phase = osc::OctaveEdge::Phase(osc::pitchTables, 0.0f, pitch[k], prev, cur);
        for (double& p : b.phase) p = phase;
      });
}

void Bare(benchmark::State& state, Variant variant) {
  const int32_t block = hxbench::BlockOf(state);
  // OctaveEdge::Phase reads pitchTables, so the tables must be built at the bench rate before the
  // sync loop runs.
  osc::pitchTables.Rebuild(static_cast<float>(hxbench::kRate), true);
  BareVoices voices(static_cast<int32_t>(state.range(1)), block);
  std::vector<float> sync(block), pitch(block, kPitch);
  oscbench::FillSync(sync.data(), block);
  // prevSync carries the last sync sample across measured iterations so that an edge spanning two
  // calls is still found.
  float prevSync = -1.0f;
  hxbench::Measure(state, block, [&] {
    switch (variant) {
      case kSaw:
        BareUnison<false>(voices, block);
        break;
      case kPulse:
        BareUnison<true>(voices, block);
        break;
      case kSynced:
        BareUnisonSync(voices, sync.data(), pitch.data(), block, prevSync);
        break;
    }
    // This keeps the compiler from dropping the output writes.
    benchmark::DoNotOptimize(voices.out[0][block - 1]);
  });
}

void Saw(benchmark::State& s) {
  Unison(s, kSaw);
}
void Pulse(benchmark::State& s) {
  Unison(s, kPulse);
}
void SyncIntraSampleOctave(benchmark::State& s) {
  Unison(s, kSynced);
}
void BareSaw(benchmark::State& s) {
  Bare(s, kSaw);
}
void BarePulse(benchmark::State& s) {
  Bare(s, kPulse);
}
void BareSyncIntraSampleOctave(benchmark::State& s) {
  Bare(s, kSynced);
}

// Each case pairs the module with its bare loop: the saw case covers 1, 3 and 7 voices, while the
// pulse and sync cases use 7 only.
HX_BENCH_CASE("UnisonOscillator/saw", Saw, BareSaw)
    ->ArgNames({"block", "voices"})
    ->ArgsProduct({{64, 1024}, {1, 3, 7}});
HX_BENCH_CASE("UnisonOscillator/pulse", Pulse, BarePulse)
    ->ArgNames({"block", "voices"})
    ->ArgsProduct({{64, 1024}, {7}});
HX_BENCH_CASE("UnisonOscillator/sync_octave", SyncIntraSampleOctave, BareSyncIntraSampleOctave)
    ->ArgNames({"block", "voices"})
    ->ArgsProduct({{64, 1024}, {7}});

}  // namespace
