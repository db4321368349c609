// The unison oscillator per sample through the stand-in host, for one, three and
// seven voices (plain saws with drift), seven pulse voices and seven synced voices,
// beside a bare loop of one interpolated table read per voice and sample.
#include <vector>

#include "hx_bench.h"
#include "linked_module.h"
#include "oscillator_paths.h"
#include "unison_oscillator.h"

namespace {

constexpr double kRate = 44100.0;

// A link whose tables hold a constant: what is read does not change the cost.
struct BenchLink {
  std::vector<float> sine = std::vector<float>(osc::WAVETABLE_STRIDE, 0.25f);
  std::vector<float> set = std::vector<float>(osc::TABLESET_FLOATS, 0.25f);
  osc::WavetableLink link{};
  BenchLink() {
    link.entry[0] = sine.data();
    for (int32_t w = 1; w < osc::WAVETABLE_LINK_ENTRIES; ++w) link.entry[w] = set.data();
  }
};

enum Variant { kPlain, kPulse, kSynced };

void Unison(benchmark::State& state, int16_t voices, Variant variant) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  static BenchLink tables;
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  host.honourSleep = false;
  auto& source = host.Add(plugin);
  auto& m = host.Add(plugin);
  host.Connect(source, Module::kVoiceOut1, m, Module::kLink);
  m.Open();
  host.SetValue(m, Module::kLink, osc::LinkToPinValue(&tables.link), 0);
  for (int32_t v = 0; v < unison::VOICES_MAX; ++v) {
    host.SetValue(m, Module::Waveform(v), variant == kPulse ? 11 : osc::WAVE_SAW, 0);
    host.SetValue(m, Module::Harmonics(v), 255, 0);
    host.SendStatus(m, Module::PulseWidth(v), STATUS_STREAMING, 0);
  }
  host.SetValue(m, Module::kLimitFreqSystem, 1, 0);
  host.SetStatic(m, Module::kFreqLimit, 2000.0f, 0);
  host.SetStatic(m, Module::kPitch, 0.45f, 0);
  host.SetStatic(m, Module::kDetune, 0.1f, 0);
  host.SetStatic(m, Module::kStretch, 0.1f, 0);
  host.SetStatic(m, Module::kDriftDepth, 0.5f, 0);
  host.SetValue(m, Module::kDriftRate, 7, 0);
  host.SetValue(m, Module::kSyncAccuracy, 1, 0);
  if (variant == kSynced) host.SendStatus(m, Module::kSync, STATUS_STREAMING, 0);
  host.SetValue(m, Module::kUnison, voices, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();  // delivers the events
  for (int32_t v = 0; v < unison::VOICES_MAX; ++v)
    hxbench::FillSine(m.Buffer(Module::PulseWidth(v)), block, 1.0, 0.2);
  for (int32_t i = 0; i < block; ++i) m.Buffer(Module::PulseWidth(0))[i] += 0.5f;
  hxbench::FillSine(m.Buffer(Module::kSync), block, block / 100.0,
                    1.0);  // an edge every 100 samples
  for (auto _ : state) {
    m.Process(0, block);
    benchmark::DoNotOptimize(m.Buffer(Module::kVoiceOut1)[block - 1]);
  }
  hxbench::ReportPerSample(state, block, kRate);
}

// One interpolated read per voice and sample of a phase carried in extended
// precision (out of line, so instruction counters can attribute it per call).
__attribute__((noinline)) void BareBlock(const float* table, float* const* out, int32_t voices,
                                         int32_t block, double* phase, const double* inc) {
  for (int32_t v = 0; v < voices; ++v) {
    long double x = phase[v] * osc::WAVETABLE_LENGTH;
    const long double w = inc[v] * osc::WAVETABLE_LENGTH;
    for (int32_t i = 0; i < block; ++i) {
      out[v][i] = osc::ReadWavetable(table, static_cast<double>(x));
      x += w;
    }
    phase[v] = osc::WrapPhase(x / osc::WAVETABLE_LENGTH);
  }
}

void BareTableReads(benchmark::State& state, int32_t voices) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  static BenchLink tables;
  std::vector<std::vector<float>> buffers(voices, std::vector<float>(block));
  std::vector<float*> out;
  for (auto& b : buffers) out.push_back(b.data());
  std::vector<double> phase(voices, 0.0), inc(voices);
  for (int32_t v = 0; v < voices; ++v) inc[v] = 440.0 * (1.0 + 0.001 * v) / kRate;
  const float* table = tables.set.data() + 44 * osc::WAVETABLE_STRIDE;
  for (auto _ : state) {
    BareBlock(table, out.data(), voices, block, phase.data(), inc.data());
    benchmark::DoNotOptimize(out[0][block - 1]);
    benchmark::ClobberMemory();
  }
  hxbench::ReportPerSample(state, block, kRate);
}

void GenerateUnison1(benchmark::State& s) {
  Unison(s, 1, kPlain);
}
void GenerateUnison3(benchmark::State& s) {
  Unison(s, 3, kPlain);
}
void GenerateUnison7(benchmark::State& s) {
  Unison(s, 7, kPlain);
}
void GenerateUnison7Pulse(benchmark::State& s) {
  Unison(s, 7, kPulse);
}
void SyncIntraSampleOctave7(benchmark::State& s) {
  Unison(s, 7, kSynced);
}
void BareTableRead1(benchmark::State& s) {
  BareTableReads(s, 1);
}
void BareTableRead3(benchmark::State& s) {
  BareTableReads(s, 3);
}
void BareTableRead7(benchmark::State& s) {
  BareTableReads(s, 7);
}

BENCHMARK(GenerateUnison1)->Arg(64)->Arg(1024);
BENCHMARK(GenerateUnison3)->Arg(64)->Arg(1024);
BENCHMARK(GenerateUnison7)->Arg(64)->Arg(1024);
BENCHMARK(GenerateUnison7Pulse)->Arg(64)->Arg(1024);
BENCHMARK(SyncIntraSampleOctave7)->Arg(64)->Arg(1024);
BENCHMARK(BareTableRead1)->Arg(64)->Arg(1024);
BENCHMARK(BareTableRead3)->Arg(64)->Arg(1024);
BENCHMARK(BareTableRead7)->Arg(64)->Arg(1024);

}  // namespace
