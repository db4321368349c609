// The audio oscillator through the stand-in host. Most tests hand it the ramp link
// of the oscillators' test rig, so every output sample is a known function of the
// phase; the tests that need the real band-limited tables share one generator in
// one test.
#include "audio_oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hx_test.h"
#include "linked_module.h"
#include "pitch_tables.h"
#include "tests/oscillator_test_rig.h"

namespace {

using hxtest::Anns;
using osc::WAVETABLE_STRIDE;
using osctest::Frac;
using osctest::kStatic;
using osctest::kStream;
using osctest::kValue;
using osctest::Ramps;
constexpr int32_t kBlock = 16;
constexpr float kRate = 44100.0f;

// With the ramp link A(y) = frac(y) for the sine entry, and B(y) = harmonics / 1024 *
// frac(y) for every set played here (none is the falling Peak Ramp).

// The increment of an octave pitch at a static event (nearest rounding), from the
// library's tables, and the plain base increment.
double OctaveInc(float v) {
  return osc::OctaveIncrement(osc::pitchTables, v, osc::Rounding::Nearest);
}
const double kBase0 = static_cast<float>(13.75 / 44100.0);

// An oscillator wired to the ramp link.
struct Rig : osctest::LinkedRig {
  Rig() : LinkedRig(kRate, kBlock, Module::kWaveOut, Module::kLink, Ramps().PinValue()) {}
  const float* Out() { return m.Buffer(Module::kWaveOut); }
  // A static Sync edge: the phase is 0 at sample `at`.
  void ResetPhaseAt(uint32_t at) {
    Static(Module::kSync, -1.0f, at - 1);
    Static(Module::kSync, 1.0f, at);
  }
};
struct OscTest : ::testing::Test, Rig {};

HXProcessFunction Fn(void (Module::*f)(int32_t, int32_t)) {
  return osctest::Fn(f);
}

TEST(AudioOscillatorLibrary, DescribesItselfAndPlays) {
  std::string harmonics;
  for (int32_t n = 1; n <= 256; ++n) harmonics += (n > 1 ? "," : "") + std::to_string(n);
  const char* waveforms =
      "Sine,Saw,Ramp,Soft Ramp,Peak Ramp,Square,Triangle,Peak,Octava,Cluster1,Cluster2";
  const std::vector<hxtest::PinRow> rows = {
      {"Pitch", DT_FSAMPLE, DR_IN, "5.000"},
      {"Phase/Mix/Width/Depth +/-10", DT_FSAMPLE, DR_IN, "0.0"},
      {"Sync", DT_FSAMPLE, DR_IN, "0.0"},
      {"Wave.Out", DT_FSAMPLE, DR_OUT},
      {"Waveform A", DT_ENUM, DR_IN, "0", waveforms},
      {"Waveform B", DT_ENUM, DR_IN, "0", waveforms},
      {"Harmonics A", DT_ENUM, DR_IN, "255", harmonics.c_str()},
      {"Harmonics B", DT_ENUM, DR_IN, "255", harmonics.c_str()},
      {"Wave Mode", DT_ENUM, DR_IN, "0",
       "Single,Dual A+B,Dual A-B,Dual Mix,Dual Width A+B,Dual Width A-B,Ring Width,Ring Width "
       "+A,PhaseDistort,PhaseDist Ext"},
      {"Freq Limit (Hz)", DT_FSAMPLE, DR_IN, "20000", "22050,100,22050,100"},
      {"Limit Freq?", DT_ENUM, DR_IN, "1", "OFF,ON"},
      {"Pitch Mode", DT_ENUM, DR_IN, "0", "Oct,Khz,Hz"},
      {"PitchMod Accuracy", DT_ENUM, DR_IN, "1", "Low,High"},
      {"Sync Accuracy", DT_ENUM, DR_IN, "1", "Low,High"},
      {"HOLD: On/Off", DT_ENUM, DR_IN, "0", "OFF,ON"},
      {"Active", DT_ENUM, DR_IN, "0", "OFF,ON"},
      {"RZ_Osc_Link_2k", DT_INT, DR_IN},
  };
  const char* about =
      "Audio Oscillator A\nVer:3.00\n\n"
      "Pitch Mod Accuracy: High: Realtime Modulation (Recommended)  Low: Block Accurate (ok for "
      "Slow "
      "modulation)\n"
      "Sync Accuracy: High: (Recommended)\n"
      "Waveform A/B: Selects waveform shape\n"
      "Harmonics A/B: Set the number of active harmonics - can be used as a simple filter by "
      "removing "
      "high harmonics\n"
      "Wave Mode: Various Oscillator modes\n"
      "Freq Limit: Defines the Frequency (Hz) above which the harmonics are removed *Note Root "
      "Harmonic always sounds\n"
      "Limit Freq?: ON/OFF:\n"
      "   ON: standard setting for normal playing\n"
      "   OFF: Frequencies can go beyond Nyquist causing foldback frequencies/wierd FX etc\n"
      "HOLD: When ON the output of the oscillator freezes - can be useful for LFO use etc\n"
      "Active: Off,On ( When not used, set to Off to save CPU )";
  auto lib = hxtest::ExpectLibrary(
      "audio_oscillator", {"RZ_Audio_Osc_A_2k", "Audio_Osc_A_2k_RZ2006", about, 2240}, rows);
  ASSERT_TRUE(lib);

  // The library keeps its own pitch tables; played with the defaults and the ramp link.
  hxhost::Host host(kRate, kBlock);
  auto& source = host.Add(*lib);
  auto& m = host.Add(*lib);
  host.Connect(source, Module::kWaveOut, m, Module::kLink);
  m.Open();
  host.ApplyDefaults(m);  // 5 V, Sine, Active OFF ... and the link pin 0
  host.SetValue(m, Module::kLink, Ramps().PinValue(), 0);
  host.SetValue(m, Module::kWaveformA, 0, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();
  // HOLD OFF while inactive holds, Active OFF is silent, then Active ON runs.
  EXPECT_EQ(hxtest::Announcements(m, Module::kWaveOut),
            (Anns{{0, STATUS_CHANGED}, {0, STATUS_CHANGED}, {0, STATUS_STREAMING}}));
  for (int32_t k = 0; k < kBlock; ++k)
    EXPECT_NEAR(m.Buffer(Module::kWaveOut)[k], Frac(k * 32 * kBase0), 1e-7) << k;
}

// ---- selection ----

TEST_F(OscTest, SelectionFollowsAccuracyPitchSyncAndMode) {
  const osctest::SelectionCase cases[] = {
      {"Active OFF", {{Module::kActive, kValue, 0}}, Fn(&Module::ProcessSilence)},
      {"Active ON, static pitch",
       {{Module::kActive, kValue, 1}},
       Fn(&Module::GenerateSingleBlockPitch)},
      {"High accuracy, static pitch: block",
       {{Module::kPitchModAccuracy, kValue, 1},
        {Module::kPitch, kStatic, 0.3f},
        {Module::kActive, kValue, 1}},
       Fn(&Module::GenerateSingleBlockPitch)},
      {"High accuracy, streaming Hz pitch: linear",
       {{Module::kPitchModAccuracy, kValue, 1},
        {Module::kPitchMode, kValue, 2},
        {Module::kPitch, kStream, 0},
        {Module::kWaveMode, kValue, WAVE_MODE_DUAL_MIX},
        {Module::kActive, kValue, 1}},
       Fn(&Module::GenerateDualMixLinearPitch)},
      {"High accuracy, streaming Oct pitch: octave",
       {{Module::kPitchModAccuracy, kValue, 1},
        {Module::kPitch, kStream, 0},
        {Module::kWaveMode, kValue, WAVE_MODE_RING_WIDTH_PLUS_A},
        {Module::kActive, kValue, 1}},
       Fn(&Module::GenerateRingWidthPlusAOctavePitch)},
      {"Low accuracy, streaming pitch: block",
       {{Module::kPitchModAccuracy, kValue, 0},
        {Module::kPitch, kStream, 0},
        {Module::kWaveMode, kValue, WAVE_MODE_PHASE_DISTORT},
        {Module::kActive, kValue, 1}},
       Fn(&Module::GeneratePhaseDistortBlockPitch)},
      {"PhaseDist Ext on the linear path",
       {{Module::kPitchModAccuracy, kValue, 1},
        {Module::kPitchMode, kValue, 1},
        {Module::kPitch, kStream, 0},
        {Module::kWaveMode, kValue, WAVE_MODE_PHASE_DIST_EXT},
        {Module::kActive, kValue, 1}},
       Fn(&Module::GeneratePhaseDistExt)},
      {"PhaseDist Ext on the block path",
       {{Module::kWaveMode, kValue, WAVE_MODE_PHASE_DIST_EXT}, {Module::kActive, kValue, 1}},
       Fn(&Module::GeneratePhaseDistExt)},
      {"streaming Sync, Low accuracy, any pitch mode",
       {{Module::kSyncAccuracy, kValue, 0},
        {Module::kPitchMode, kValue, 2},
        {Module::kSync, kStream, 0},
        {Module::kActive, kValue, 1}},
       Fn(&Module::SyncSampleAccurate)},
      {"streaming Sync, High, Oct",
       {{Module::kSyncAccuracy, kValue, 1},
        {Module::kSync, kStream, 0},
        {Module::kActive, kValue, 1}},
       Fn(&Module::SyncIntraSampleOctave)},
      {"streaming Sync, High, Khz",
       {{Module::kSyncAccuracy, kValue, 1},
        {Module::kPitchMode, kValue, 1},
        {Module::kSync, kStream, 0},
        {Module::kActive, kValue, 1}},
       Fn(&Module::SyncIntraSampleLinear)},
      {"Sync back to static: the generator itself",
       {{Module::kSyncAccuracy, kValue, 1},
        {Module::kSync, kStream, 0},
        {Module::kActive, kValue, 1},
        {Module::kSync, kStatic, 0}},
       Fn(&Module::GenerateSingleBlockPitch)},
      {"a wave mode outside the list changes nothing",
       {{Module::kActive, kValue, 1},
        {Module::kWaveMode, kValue, 10},
        {Module::kWaveMode, kValue, -1}},
       Fn(&Module::GenerateSingleBlockPitch)},
      {"a wave mode outside the list from the start selects nothing",
       {{Module::kWaveMode, kValue, 12}, {Module::kActive, kValue, 1}},
       static_cast<HXProcessFunction>(&HXModule_base::ProcessNothing)},
      {"nor does a streaming Sync without a stored generator",
       {{Module::kWaveMode, kValue, 12}, {Module::kSync, kStream, 0}, {Module::kActive, kValue, 1}},
       static_cast<HXProcessFunction>(&HXModule_base::ProcessNothing)},
      {"HOLD ON",
       {{Module::kActive, kValue, 1}, {Module::kHold, kValue, 1}},
       Fn(&Module::ProcessHold)},
      {"HOLD ON, then a pitch event keeps holding",
       {{Module::kActive, kValue, 1}, {Module::kHold, kValue, 1}, {Module::kPitch, kStream, 0}},
       Fn(&Module::ProcessHold)},
  };
  for (const osctest::SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.Send(c.events);
    r.host.RunBlock();
    EXPECT_TRUE(r.Current() == c.expected);
  }
}

// ---- pitch paths and wave modes ----

TEST_F(OscTest, StaticPitchConversionInEachMode) {
  struct Case {
    const char* what;
    int16_t mode;
    float pitch;
    double increment;
  };
  const Case cases[] = {
      {"Oct 5 V: 440 Hz", 0, 0.5f, 32 * kBase0},
      {"Oct 0 V: 13.75 Hz", 0, 0.0f, kBase0},
      {"Khz 0.1 V: 100 Hz", 1, 0.01f, 0.01f * osc::pitchTables.khzMultiplier},
      {"Hz 1 V", 2, 0.1f, 0.1f * osc::pitchTables.hzMultiplier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t t = host.Clock();
    Set(Module::kPitchMode, c.mode, t);
    Static(Module::kPitch, c.pitch, t);
    Set(Module::kActive, 1, t);
    host.RunBlock();
    // The phase runs on from the previous case; differences show the increment.
    for (int32_t k = 1; k < kBlock; ++k) {
      const double d = Frac(static_cast<long double>(Out()[k]) - Out()[k - 1]);
      EXPECT_NEAR(d, c.increment, 2e-7) << k;
    }
  }
  EXPECT_NEAR(osc::pitchTables.khzMultiplier * 0.1, 1000.0 / kRate, 1e-8);
}

TEST_F(OscTest, EveryWaveModeFromRampTables) {
  // A = entry 0: frac(y). B = set, 512 harmonics: 0.5 frac(y). Limit off, c = 0.3.
  const double c = 0.3f;
  auto a = [](long double y) { return Frac(y); };
  auto b = [](long double y) { return 0.5 * Frac(y); };
  struct Case {
    const char* what;
    int16_t mode;
    std::function<double(long double p)> sample;
  };
  const Case cases[] = {
      {"Single", WAVE_MODE_SINGLE, [&](long double p) { return a(p + c); }},
      {"Dual A+B", WAVE_MODE_DUAL_SUM, [&](long double p) { return a(p + c) + b(p + c); }},
      {"Dual A-B", WAVE_MODE_DUAL_DIFFERENCE, [&](long double p) { return a(p + c) - b(p + c); }},
      {"Dual Mix", WAVE_MODE_DUAL_MIX, [&](long double p) { return a(p) * (1 - c) + b(p) * c; }},
      {"Dual Width A+B", WAVE_MODE_WIDTH_SUM, [&](long double p) { return a(p) + b(p + c); }},
      {"Dual Width A-B", WAVE_MODE_WIDTH_DIFFERENCE,
       [&](long double p) { return a(p) - b(p + c); }},
      {"Ring Width", WAVE_MODE_RING_WIDTH, [&](long double p) { return 2 * a(p) * b(p + c); }},
      {"Ring Width +A", WAVE_MODE_RING_WIDTH_PLUS_A,
       [&](long double p) { return a(p) + 2 * a(p) * b(p + c); }},
      {"PhaseDistort", WAVE_MODE_PHASE_DISTORT, [&](long double p) { return a(p + c * b(p)); }},
      {"PhaseDist Ext", WAVE_MODE_PHASE_DIST_EXT, [&](long double) { return a(c); }},
  };
  Set(Module::kWaveformB, osc::WAVE_SAW);
  Set(Module::kHarmonicsB, 511);
  Static(Module::kMod, 0.3f);
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1);
  const double inc = 32 * kBase0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each mode from phase 0 at sample 1.
    const uint32_t t = host.Clock();
    Set(Module::kWaveMode, k.mode, t);
    ResetPhaseAt(t + 1);
    host.RunBlock();
    for (int32_t i = 1; i < kBlock; ++i) EXPECT_NEAR(Out()[i], k.sample((i - 1) * inc), 2e-7) << i;
  }
}

TEST_F(OscTest, ModulationStreamsPerSampleAndPhaseDistExtReadsTheBuffer) {
  Set(Module::kWaveformB, osc::WAVE_SAW);
  Set(Module::kHarmonicsB, 1023);  // B(y) = frac(y)
  Stream(Module::kMod, [](uint32_t t) { return 0.0625f * (t % 16); });
  Static(Module::kPitch, 0.5f);
  Set(Module::kWaveMode, WAVE_MODE_DUAL_MIX);
  Set(Module::kActive, 1);
  host.RunBlock();
  const double inc = 32 * kBase0;
  // A(p)(1 - c) + B(p) c = frac(p) whatever c: the mix of two equal ramps...
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_NEAR(Out()[i], Frac(i * inc), 2e-7) << i;
  // ...so make them differ: B with 256 harmonics is a quarter of A.
  Set(Module::kHarmonicsB, 255, host.Clock());
  host.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i) {
    const double c = 0.0625 * i, p = Frac((kBlock + i) * inc);
    EXPECT_NEAR(Out()[i], p * (1 - c) + 0.25 * p * c, 2e-7) << i;
  }
  // "PhaseDist Ext": A at the position the input gives, sample by sample.
  Set(Module::kWaveMode, WAVE_MODE_PHASE_DIST_EXT, host.Clock());
  host.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_NEAR(Out()[i], 0.0625 * i, 1e-7) << i;
  // A static value of 0.25 is the constant point 512 of table A.
  Static(Module::kMod, 0.25f, host.Clock());
  host.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_EQ(Out()[i], 0.25f) << i;
}

TEST_F(OscTest, PitchPaths) {
  // Khz per-sample pitch ramp: each sample's pitch sets the next step.
  auto pitch = [](uint32_t t) { return 0.1f * static_cast<float>(t % 16 + 1); };
  const double mul = osc::pitchTables.khzMultiplier;
  Set(Module::kPitchMode, osc::PITCH_MODE_KHZ);
  Set(Module::kPitchModAccuracy, 1);
  Stream(Module::kPitch, pitch);
  Set(Module::kActive, 1);
  host.RunBlock();
  long double p = 0.0L;
  for (int32_t i = 0; i < kBlock; ++i) {
    EXPECT_NEAR(Out()[i], Frac(p), 2e-7) << i;
    p += static_cast<double>(pitch(i)) * mul;
  }
  // The block path takes only the first pitch sample of the call.
  Set(Module::kPitchModAccuracy, 0, host.Clock());
  host.RunBlock();
  const double stored = Frac(p);
  for (int32_t i = 0; i < kBlock; ++i)
    EXPECT_NEAR(Out()[i], Frac(stored + i * (pitch(0) * mul)), 2e-7) << i;
  p = stored + kBlock * (pitch(0) * mul);

  // Octave per-sample: floor-rounded conversion of every sample.
  auto octave = [](uint32_t t) { return 0.4f + 0.01f * static_cast<float>(t % 16); };
  Set(Module::kPitchMode, osc::PITCH_MODE_OCT, host.Clock());
  Set(Module::kPitchModAccuracy, 1, host.Clock());
  Stream(Module::kPitch, octave, host.Clock());
  host.RunBlock();
  p = Frac(p);
  for (int32_t i = 0; i < kBlock; ++i) {
    EXPECT_NEAR(Out()[i], Frac(p), 2e-7) << i;
    p += osc::OctaveIncrement(osc::pitchTables, octave(i), osc::Rounding::Floor);
  }
  EXPECT_TRUE(Current() == Fn(&Module::GenerateSingleOctavePitch));

  // A negative increment still leaves the stored phase in [0, 1).
  Set(Module::kPitchMode, osc::PITCH_MODE_HZ, host.Clock());
  Static(Module::kPitch, -300.0f, host.Clock());
  host.RunBlock();
  m.Process(0, 0);  // an empty call writes nothing and keeps the phase
  host.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i) {
    EXPECT_GE(Out()[i], 0.0f);
    EXPECT_LT(Out()[i], 1.0f);
  }
}

TEST_F(OscTest, HarmonicLimitChoosesTheTable) {
  struct Case {
    const char* what;
    int16_t limitOn;
    float limitSample;  // 1 V = 1 Hz
    int16_t harmonicsChoice;
    int16_t pitchMode;
    float pitch;
    int32_t count;
  };
  const Case cases[] = {
      {"440 Hz under 20 kHz: 45 harmonics", 1, 2000.0f, 255, 0, 0.5f, 45},
      {"440 Hz under 100 Hz: the fundamental", 1, 10.0f, 255, 0, 0.5f, 1},
      {"limit off: the harmonics setting", 0, 10.0f, 99, 0, 0.5f, 100},
      {"1024 harmonics from a wire, 13.75 Hz", 1, 2000.0f, 1023, 0, 0.0f, 1024},
      {"0.5 V limit counts as 1 Hz", 1, 0.05f, 255, 0, 0.5f, 1},
      {"Khz 0 Hz: no limit", 1, 2000.0f, 200, 1, 0.0f, 201},
      {"Hz -440 Hz is limited like 440 Hz", 1, 2000.0f, 255, 2, -44.0f, 45},
      {"harmonics 0 count as 1", 1, 2000.0f, -1, 0, 0.5f, 1},
      {"harmonics above 1024 clamp", 0, 2000.0f, 30000, 0, 0.5f, 1024},
  };
  Set(Module::kWaveformA, osc::WAVE_SQUARE);
  Static(Module::kMod, 0.5f);  // read every table at half a cycle: count / 2048
  Set(Module::kActive, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t t = host.Clock();
    Set(Module::kLimitFreq, c.limitOn, t);
    Static(Module::kFreqLimit, c.limitSample, t);
    Set(Module::kHarmonicsA, c.harmonicsChoice, t);
    Set(Module::kPitchMode, c.pitchMode, t);
    Static(Module::kPitch, c.pitch, t);
    ResetPhaseAt(t + 1);
    host.RunBlock();
    EXPECT_FLOAT_EQ(Out()[1], c.count / 2048.0f);
  }
}

// ---- sync ----

TEST_F(OscTest, SyncSplittersResetThePhaseAtEdges) {
  const double khz = osc::pitchTables.khzMultiplier;
  struct Case {
    const char* what;
    int16_t accuracy, pitchMode;
    int16_t pitchAccuracy;
    std::vector<float> sync;                  // the block's Sync samples
    std::function<float(uint32_t)> pitch;     // streaming pitch
    std::function<double(int32_t)> expected;  // output sample i
  };
  auto constant = [](float v) { return [v](uint32_t) { return v; }; };
  const float oct = 0.5f;
  const double octInc = OctaveInc(oct);
  const std::vector<float> edgeAt5 = {-1, -1, -1, -1, -1, 0.5f, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1};
  const std::vector<float> edgeAt0 = {0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<float> twoEdges = {-1,    -1, 0.25f, 1, -1, -1, -1, -1,
                                       0.75f, 1,  1,     1, 1,  1,  1,  1};
  const Case cases[] = {
      {"Low: phase 0 at the edge sample", 0, 0, 1, edgeAt5, constant(oct),
       [&](int32_t i) { return Frac(i < 5 ? i * octInc : (i - 5) * octInc); }},
      {"High Oct: after open prev is -1, c = 1/3", 1, 0, 1, edgeAt0, constant(oct),
       [&](int32_t i) { return Frac(static_cast<float>(octInc / 3) + i * octInc); }},
      {"High Oct: c = 2/3 between -1 and 0.5", 1, 0, 1, edgeAt5, constant(oct),
       [&](int32_t i) {
         return Frac(i < 5 ? i * octInc
                           : static_cast<float>(octInc * (0.5 / 1.5)) + (i - 5) * octInc);
       }},
      {"High Khz, block pitch re-read at each piece", 1, 1, 0, twoEdges,
       [](uint32_t t) { return 0.01f * static_cast<float>(t % 16 + 1); },
       [&](int32_t i) {
         auto inc = [&](int32_t s) {
           return static_cast<double>(0.01f * static_cast<float>(s + 1)) * khz;
         };
         if (i < 2) return Frac(i * inc(0));
         const double c1 = 0.25 / 1.25, c2 = 0.75 / 1.75;
         if (i < 8) return Frac(static_cast<float>(inc(2) * c1) + (i - 2) * inc(2));
         return Frac(static_cast<float>(inc(8) * c2) + (i - 8) * inc(8));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.Set(Module::kSyncAccuracy, c.accuracy);
    r.Set(Module::kPitchMode, c.pitchMode);
    r.Set(Module::kPitchModAccuracy, c.pitchAccuracy);
    r.Stream(Module::kPitch, c.pitch);
    const std::vector<float> sync = c.sync;
    r.Stream(Module::kSync, [sync](uint32_t t) { return sync[t % kBlock]; });
    r.Set(Module::kActive, 1);
    r.host.RunBlock();
    for (int32_t i = 0; i < kBlock; ++i) EXPECT_NEAR(r.Out()[i], c.expected(i), 2e-7) << i;
  }
}

TEST_F(OscTest, SyncKeepsTheStoredGeneratorAndTheLastSample) {
  // An edge at sample 3 of every block; Dual A+B stored, then a mode outside the list.
  Set(Module::kSyncAccuracy, 0);
  Stream(Module::kSync, [](uint32_t t) { return t % kBlock == 3 ? 1.0f : -1.0f; });
  Set(Module::kWaveformB, osc::WAVE_SAW);
  Set(Module::kHarmonicsB, 1023);
  Set(Module::kWaveMode, WAVE_MODE_DUAL_SUM);
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1);
  Set(Module::kWaveMode, 42);
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::SyncSampleAccurate));
  EXPECT_FLOAT_EQ(Out()[3], 0.0f);
  EXPECT_NEAR(Out()[4], 2 * 32 * kBase0, 1e-7);  // A + B, both frac(p)
  // Static 1.0 after the streaming block's last sample -1.0: an edge at the event.
  Static(Module::kSync, 1.0f, host.Clock() + 6);
  host.RunBlock();
  EXPECT_FLOAT_EQ(Out()[6], 0.0f);
  EXPECT_NEAR(Out()[7], 2 * 32 * kBase0, 1e-7);
}

TEST_F(OscTest, StaticSyncResetsOnlyOnARisingValue) {
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1);
  host.RunBlock();
  struct Step {
    const char* what;
    float value;
    bool resets;
  };
  const Step steps[] = {
      {"0.0 after -1.0 (open)", 0.0f, false}, {"1.0 after 0.0", 1.0f, true},
      {"2.0 after 1.0", 2.0f, false},         {"NaN", std::nanf(""), false},
      {"1.0 after NaN", 1.0f, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Static(Module::kSync, s.value, host.Clock() + 8);
    host.RunBlock();
    if (s.resets) {
      EXPECT_EQ(Out()[8], 0.0f);
    } else {
      EXPECT_GT(Out()[8], 0.0f);
    }
  }
}

// ---- hold, silence, sleep ----

TEST_F(OscTest, ActiveAndHoldAnnounceSelectAndSleep) {
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1, 2);
  host.RunBlock();
  EXPECT_EQ(hxtest::Announcements(m, Module::kWaveOut), (Anns{{2, STATUS_STREAMING}}));
  host.Run(4 * kBlock);
  EXPECT_EQ(m.sleepRequests, 0u);  // a generator never sleeps

  // HOLD: the last sample repeats, also across a block start; sleep after one block size.
  const uint32_t t = host.Clock();
  Set(Module::kHold, 1, t + 5);
  host.RunBlock();
  const float held = Out()[4];
  for (int32_t i = 5; i < kBlock; ++i) EXPECT_EQ(Out()[i], held);
  EXPECT_EQ(hxtest::Announcements(m, Module::kWaveOut, t), (Anns{{t + 5, STATUS_CHANGED}}));
  host.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_EQ(Out()[i], held);
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{t + kBlock}));  // 11 + 16 samples
  // A waveform event does not reload the countdown: every call keeps asking.
  Set(Module::kWaveformA, osc::WAVE_SAW, host.Clock() + 3);
  host.RunBlock();
  EXPECT_EQ(m.sleepRequests, 3u);

  // Active ON while holding: announced as streaming, but still holding.
  Set(Module::kActive, 1, host.Clock());
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::ProcessHold));
  EXPECT_EQ(hxtest::Announcements(m, Module::kWaveOut).back(),
            (hxtest::Ann{host.Clock() - kBlock, STATUS_STREAMING}));

  // Active OFF: silence, CHANGED, sleep after one block size of samples.
  const uint32_t off = host.Clock() + 4;
  Set(Module::kActive, 0, off);
  host.RunBlock();
  for (int32_t i = 4; i < kBlock; ++i) EXPECT_EQ(Out()[i], 0.0f);
  EXPECT_EQ(hxtest::Announcements(m, Module::kWaveOut, off), (Anns{{off, STATUS_CHANGED}}));
  const size_t before = m.sleepRequests;
  host.RunBlock();
  EXPECT_EQ(m.sleepRequests, before + 1);  // 12 + 16 samples reach the countdown

  // HOLD OFF while inactive holds the silence.
  Set(Module::kHold, 0, host.Clock());
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::ProcessHold));
  EXPECT_EQ(hxtest::Announcements(m, Module::kWaveOut).back().status, STATUS_CHANGED);
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_EQ(Out()[i], 0.0f);

  // Both back on: a generator runs, streaming.
  Set(Module::kActive, 1, host.Clock() + 1);
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::GenerateSingleBlockPitch));
  EXPECT_EQ(hxtest::Announcements(m, Module::kWaveOut).back().status, STATUS_STREAMING);
}

TEST_F(OscTest, HoldAtABlockStartRepeatsThePreviousBlocksLastSample) {
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1);
  host.RunBlock();
  const float last = Out()[kBlock - 1];
  Set(Module::kHold, 1, host.Clock());
  host.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_EQ(Out()[i], last);
}

// ---- link ----

TEST(AudioOscillatorLink, UnconnectedAtOpenStaysInert) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host(kRate, kBlock);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  auto& later = host.Add(plugin);
  m.Open();
  host.Connect(later, Module::kWaveOut, m, Module::kLink);  // wired after the open: too late
  for (int32_t i = 0; i < kBlock; ++i) m.Buffer(Module::kWaveOut)[i] = 123.0f;
  host.SetValue(m, Module::kLink, Ramps().PinValue(), 0);
  host.SetStatic(m, Module::kPitch, 0.5f, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.SetValue(m, Module::kHold, 1, 3);
  host.SetValue(m, Module::kActive, 0, 5);
  host.Run(3 * kBlock);
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_EQ(m.Buffer(Module::kWaveOut)[i], 123.0f);
  EXPECT_EQ(hxtest::Count(m, REQUEST_PIN_STATUS), 0u);
  EXPECT_EQ(hxtest::Count(m, REQUEST_PROCESS_CHANGED), 0u);
  EXPECT_EQ(m.sleepRequests, 0u);
}

TEST_F(OscTest, SilentUntilTheSetsArriveThenWaveformChangesApplyAtTheNextCall) {
  // Undo the fixture's link: a value of 0 is ignored and the sets stay unset.
  hxhost::Host h(kRate, kBlock);
  auto& src = h.Add(plugin);
  auto& o = h.Add(plugin);
  h.Connect(src, Module::kWaveOut, o, Module::kLink);
  o.Open();
  h.SetStatic(o, Module::kPitch, 0.5f, 0);
  h.SetStatic(o, Module::kMod, 0.5f, 0);
  h.SetValue(o, Module::kWaveMode, WAVE_MODE_DUAL_SUM, 0);
  h.SetValue(o, Module::kWaveformB, osc::WAVE_SAW, 0);
  h.SetValue(o, Module::kHarmonicsB, 1023, 0);
  h.SetValue(o, Module::kActive, 1, 0);
  h.SetValue(o, Module::kLink, 0, 0);
  h.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_EQ(o.Buffer(Module::kWaveOut)[i], 0.0f);
  h.SetValue(o, Module::kLink, Ramps().PinValue(), h.Clock() + 8);
  h.RunBlock();
  EXPECT_EQ(o.Buffer(Module::kWaveOut)[7], 0.0f);
  EXPECT_GT(o.Buffer(Module::kWaveOut)[8], 0.5f);  // A + B from the event on
  const size_t changes = hxtest::Count(o, REQUEST_PROCESS_CHANGED);
  h.SetValue(o, Module::kWaveformB, osc::WAVE_RAMP, h.Clock());
  h.SetValue(o, Module::kHarmonicsB, 0, h.Clock());  // B becomes 1/1024 of A
  h.RunBlock();
  EXPECT_EQ(hxtest::Count(o, REQUEST_PROCESS_CHANGED), changes);
  // The silent calls left the phase where it was: it started at the link's sample.
  const float* out = o.Buffer(Module::kWaveOut);
  const double p = Frac(0.5 + 8 * 32 * kBase0);
  EXPECT_NEAR(out[0], p + p / 1024, 2e-7);
}

// ---- unsafe input handled ----

TEST_F(OscTest, WaveformValuesThatSelectNothingKeepTheSlot) {
  Static(Module::kMod, 0.25f);
  Set(Module::kActive, 1);
  Set(Module::kWaveformA, 0);
  Set(Module::kWaveformA, -1);  // 65535 on the wire: still the sine entry, read as a sine
  Set(Module::kHarmonicsA, 255);
  host.RunBlock();
  EXPECT_EQ(Out()[0], 0.25f);
  // No pitch event: the increment is 0 and every sample reads A(0.25).
  Set(Module::kWaveformA, osc::WAVE_SAW, host.Clock());
  Set(Module::kWaveformA, 25, host.Clock());  // keeps the saw
  host.RunBlock();
  EXPECT_FLOAT_EQ(Out()[0], 0.25f * 256 / 1024);
}

TEST_F(OscTest, ExtremePositionsPitchesAndPhases) {
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1);
  struct Case {
    const char* what;
    float mod;
    double atFirstSample;  // where the phase is 0, or -1 for any value
  };
  const Case cases[] = {
      {"2^21 cycles ahead", 2097152.0f, 0.0},
      {"2^21 + 0.25 cycles back", -2097151.75f, 0.25},
      {"1e30 cycles", 1e30f, -1.0},
      {"NaN position reads point 0", std::nanf(""), 0.0},
      {"+inf position reads point 0", std::numeric_limits<float>::infinity(), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t t = host.Clock();
    Static(Module::kMod, c.mod, t);
    ResetPhaseAt(t + 1);
    host.RunBlock();
    if (c.atFirstSample >= 0.0) {
      EXPECT_EQ(Out()[1], static_cast<float>(c.atFirstSample));
    }
    for (int32_t i = 0; i < kBlock; ++i) {
      EXPECT_TRUE(Out()[i] >= 0.0f && Out()[i] <= 1.0f) << i << ": " << Out()[i];
    }
  }

  // Pitches at and beyond the table ends, and NaN, in both static and per-sample paths.
  Static(Module::kMod, 0.0f, host.Clock());
  Set(Module::kPitchModAccuracy, 1, host.Clock());
  const float pitches[] = {3.1f,   3.2f,          1e30f,
                           -1e30f, std::nanf(""), std::numeric_limits<float>::infinity()};
  for (float v : pitches) {
    SCOPED_TRACE(v);
    Static(Module::kPitch, v, host.Clock());
    host.RunBlock();
    for (int32_t i = 0; i < kBlock; ++i) EXPECT_TRUE(std::isfinite(Out()[i])) << i;
    Stream(
        Module::kPitch, [v](uint32_t) { return v; }, host.Clock());
    host.RunBlock();
    for (int32_t i = 0; i < kBlock; ++i) EXPECT_TRUE(std::isfinite(Out()[i])) << i;
  }

  // An infinite Hz pitch makes the phase non-finite; it restarts at 0 and plays on.
  Set(Module::kPitchMode, osc::PITCH_MODE_HZ, host.Clock());
  Static(Module::kPitch, std::numeric_limits<float>::infinity(), host.Clock());
  host.RunBlock();
  Static(Module::kPitch, 44.1f, host.Clock());  // 441 Hz: 0.01 cycles per sample
  host.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i)
    EXPECT_NEAR(Out()[i], i * (44.1f * static_cast<double>(osc::pitchTables.hzMultiplier)), 1e-6)
        << i;
}

// Pitch at the float range's ends, infinite, NaN or subnormal, in every pitch mode and
// on every route: every sample reads the ramp inside [0, 1] (and the sanitizer build
// sees nothing overflow on the way), and an ordinary pitch afterwards plays again.
TEST(AudioOscillatorSetUp, ExtremePitchOnEveryRoute) {
  const osctest::PitchPins pins = {Module::kPitch, Module::kPitchMode, Module::kPitchModAccuracy,
                                   Module::kSync, Module::kSyncAccuracy};
  osctest::ForEveryExtremePitch([&](const osctest::PitchRoute& route, int16_t mode, float v) {
    osctest::LinkedRig r(osctest::kExtremeRate, 64, Module::kWaveOut, Module::kLink,
                         Ramps().PinValue());
    r.Set(Module::kActive, 1);
    osctest::PlayExtremePitch(r.host, r.m, pins, route, mode, v, [&](bool recovered) {
      const float* out = r.m.Buffer(Module::kWaveOut);
      for (int32_t k = 0; k < 64; ++k) ASSERT_TRUE(out[k] >= 0.0f && out[k] <= 1.0f) << k;
      if (recovered) {
        EXPECT_NE(*std::min_element(out, out + 64), *std::max_element(out, out + 64));
      }
    });
  });
}

TEST(AudioOscillatorSetUp, DegenerateRateAndBlockSizeAreIgnored) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (float rate : {std::nanf(""), 0.0f, -48000.0f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(rate);
    hxhost::Host host(rate, kBlock);
    auto& src = host.Add(plugin);
    auto& m = host.Add(plugin);
    host.Connect(src, Module::kWaveOut, m, Module::kLink);
    m.Dispatch(DISPATCH_SAMPLE_RATE, 0, 0, nullptr, rate);
    m.Dispatch(DISPATCH_BLOCK_SIZE, 0, 0);
    m.Dispatch(DISPATCH_OPEN);
    host.SetValue(m, Module::kLink, Ramps().PinValue(), 0);
    host.SetStatic(m, Module::kPitch, 0.5f, 0);
    host.SetValue(m, Module::kActive, 1, 0);
    host.RunBlock();
    // The frame's default rate stays: 440 Hz at 44100.
    EXPECT_NEAR(m.Buffer(Module::kWaveOut)[1], 32 * kBase0, 1e-7);
    EXPECT_TRUE(std::isfinite(osc::pitchTables.khzMultiplier));
  }
}

// ---- the real tables, from a generator added before the oscillator ----

// Magnitude of the DFT of x at `cycles` cycles per x.size() samples.
double Magnitude(const std::vector<float>& x, int32_t cycles,
                 const std::vector<std::complex<double>>& twiddle) {
  std::complex<double> sum = 0.0;
  const size_t n = x.size();
  for (size_t k = 0; k < n; ++k) sum += static_cast<double>(x[k]) * twiddle[(cycles * k) % n];
  return std::abs(sum);
}

TEST(AudioOscillatorWithGenerator, LinkThroughAWireAndBandLimitAsHeard) {
  osctest::GeneratorRig rig(kRate, 64, Module::kLink);
  ASSERT_TRUE(rig.generator) << rig.error;
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = *rig.m;
  const osc::WavetableLink* link = rig.link;

  // 440 Hz saw under a 20 kHz limit plays table 44 of the saw set.
  host.SetValue(m, Module::kWaveformA, osc::WAVE_SAW, 0);
  host.SetValue(m, Module::kHarmonicsA, 255, 0);
  host.SetValue(m, Module::kLimitFreq, 1, 0);
  host.SetStatic(m, Module::kFreqLimit, 2000.0f, 0);
  host.SetStatic(m, Module::kPitch, 0.5f, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();
  const float* table44 = link->entry[osc::WAVE_SAW] + 44 * WAVETABLE_STRIDE;
  const double inc = 32 * kBase0;
  for (int32_t i = 0; i < 64; i += 7) {
    const long double x = static_cast<long double>(i * inc) * 2048;
    const int32_t j = static_cast<int32_t>(x);
    const double t = static_cast<double>(x - j);
    EXPECT_NEAR(m.Buffer(Module::kWaveOut)[i], table44[j] + t * (table44[j + 1] - table44[j]), 1e-7)
        << i;
  }
  // "PhaseDist Ext" on the sine: 0.25 cycles is the sine's peak, 0.5.
  host.SetValue(m, Module::kWaveformA, 0, host.Clock());
  host.SetValue(m, Module::kWaveMode, WAVE_MODE_PHASE_DIST_EXT, host.Clock());
  host.SetStatic(m, Module::kMod, 0.25f, host.Clock());
  host.RunBlock();
  EXPECT_EQ(m.Buffer(Module::kWaveOut)[0], 0.5f);
  host.SetValue(m, Module::kWaveMode, WAVE_MODE_SINGLE, host.Clock());
  host.SetStatic(m, Module::kMod, 0.0f, host.Clock());

  // Saw and square at high pitches (Hz mode, 1 V = 1 Hz): over 4410 samples every
  // component sits on a multiple of 100 Hz; the strongest one that is not a harmonic
  // of the note (an alias or an interpolation product) against the fundamental.
  constexpr int32_t kLength = 4410;
  std::vector<std::complex<double>> twiddle(kLength);
  for (int32_t k = 0; k < kLength; ++k) twiddle[k] = std::polar(1.0, -2.0 * M_PI * k / kLength);
  double worst = -1000.0;
  std::string worstCase;
  for (int32_t waveform : {osc::WAVE_SAW, osc::WAVE_SQUARE})
    for (int32_t hz : {2000, 5000, 10000}) {
      host.SetValue(m, Module::kWaveformA, waveform, host.Clock());
      host.SetValue(m, Module::kPitchMode, osc::PITCH_MODE_HZ, host.Clock());
      host.SetStatic(m, Module::kPitch, hz / 10.0f, host.Clock());
      host.RunBlock();
      const std::vector<float> x = hxtest::Render(host, m, Module::kWaveOut, kLength);
      const double fundamental = Magnitude(x, hz / 10, twiddle);
      ASSERT_GT(fundamental, 100.0);
      for (int32_t f = 100; f < 22050; f += 100) {
        if (f % hz == 0) continue;
        const double db = 20.0 * std::log10(Magnitude(x, f / 10, twiddle) / fundamental + 1e-300);
        if (db > worst) {
          worst = db;
          worstCase = std::to_string(waveform) + " at " + std::to_string(hz) +
                      " Hz: " + std::to_string(f) + " Hz";
        }
      }
    }
  std::printf("worst component off the harmonics: %.1f dB (waveform %s)\n", worst,
              worstCase.c_str());
  EXPECT_LT(worst, -105.0) << worstCase;  // measured -112 dB
}

}  // namespace
