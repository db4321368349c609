// The unison oscillator through the stand-in host. Most tests hand it the ramp link
// of the oscillators' test rig, so every output sample is a known function of its
// voice's phase; the test that needs the real band-limited tables opens the
// wavetable generator once.
#include "unison_oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
constexpr int32_t kVoices = 7;

// Increments as the Parts define them, computed here: "Hz" pitch v (1.0 = 10 Hz) and
// the octave pitch of 5 V (440 Hz).
const double kHzMultiplier = static_cast<float>(1.0 / (44100.0 * 0.1));
double HzInc(float v) {
  return v * kHzMultiplier;
}
const double kInc440 = 32.0 * static_cast<float>(13.75 / 44100.0);

// Multiplier of voice v of n (d = 0.001, s = 0.1: detune and stretch at 1 V).
double Detuned(int32_t n, int32_t v) {
  const double up[4] = {1.0, 1.0011, 1.0026, 1.0045};
  const double down[4] = {1.0, 1.0012, 1.0028, 1.0048};
  if (n == 1) return 1.001;
  const int32_t pairIndex = n % 2 == 1 ? v - 1 : v;  // odd: voice 1 is the centre
  if (pairIndex < 0) return 1.0;
  const int32_t j = pairIndex / 2 + 1;
  return pairIndex % 2 == 0 ? up[j] : 1.0 / down[j];
}

HXProcessFunction Fn(void (Module::*f)(int32_t, int32_t)) {
  return osctest::Fn(f);
}
const HXProcessFunction kNothing = static_cast<HXProcessFunction>(&HXModule_base::ProcessNothing);
HXProcessFunction Generator(int32_t n) {
  return Fn(Module::processTable[Module::GeneratorCode(n)]);
}

// A unison wired to the ramp link.
struct Rig : osctest::LinkedRig {
  explicit Rig(int32_t block = kBlock)
      : LinkedRig(kRate, block, Module::kVoiceOut1, Module::kLink, Ramps().PinValue()) {}
  float* Out(int32_t voice) { return m.Buffer(Module::VoiceOut(voice)); }
  int16_t& Member(int32_t pin) { return *static_cast<int16_t*>(m.Pin(pin).variable); }
  // Every voice of the ramp sine: "Hz" pitch v, detune and stretch as given.
  void PlaySines(float v, float detune, float stretch, int32_t voices) {
    Set(Module::kPitchMode, osc::PITCH_MODE_HZ);
    Static(Module::kPitch, v);
    Static(Module::kDetune, detune);
    Static(Module::kStretch, stretch);
    Set(Module::kUnison, voices);
    Set(Module::kActive, 1);
  }
};

struct UnisonTest : ::testing::Test, Rig {};

// ---- the built library ----

TEST(UnisonOscillatorLibrary, DescribesItselfAndPlaysItsDefaults) {
  std::string harmonics;
  for (int32_t n = 1; n <= 256; ++n) harmonics += (n > 1 ? "," : "") + std::to_string(n);
  const char* waveforms =
      "Sine,Saw,Ramp,Soft Ramp,Peak Ramp,Square,Triangle,Peak,Octava,Cluster1,Cluster2,"
      "Pulse:Saw,Pulse:Ramp,Pulse:Soft Ramp,Pulse:Peak Ramp,Pulse:Square,Pulse:Triangle,"
      "Pulse:Peak,Pulse:Octava,Pulse:Cluster1,Pulse:Cluster2";
  std::vector<hxtest::PinRow> rows = {
      {"Pitch", DT_FSAMPLE, DR_IN, "5.000"},
      {"Pitch Ref (System B)", DT_FSAMPLE, DR_IN, "5.000"},
      {"Analogue Drift Depth", DT_FSAMPLE, DR_IN, "0.0"},
      {"Analogue Drift Rate(s)", DT_ENUM, DR_IN, "10",
       "1/100,1/50,1/25,1/10,1/5,1/3,1/2,1,2,3,4,6,10,20,40"},
      {"Unison", DT_ENUM, DR_IN, "3", "1=1,2,3,4,5,6,7"},
      {"Unison Detune", DT_FSAMPLE, DR_IN, "1.000"},
      {"Detune Stretch", DT_FSAMPLE, DR_IN, "1.000"},
      {"Sync", DT_FSAMPLE, DR_IN, "0.0"},
  };
  std::vector<std::string> labels;  // storage for the numbered labels
  labels.reserve(4 * kVoices);
  for (const char* form : {"Osc_Voice_%d Out", "Waveform %d", "Harmonics %d"})
    for (int32_t v = 1; v <= kVoices; ++v) {
      char label[32];
      std::snprintf(label, sizeof label, form, v);
      labels.push_back(label);
    }
  for (int32_t v = 0; v < kVoices; ++v) rows.push_back({labels[v].c_str(), DT_FSAMPLE, DR_OUT});
  for (int32_t v = 0; v < kVoices; ++v)
    rows.push_back({labels[kVoices + v].c_str(), DT_ENUM, DR_IN, "1", waveforms});
  for (int32_t v = 0; v < kVoices; ++v)
    rows.push_back({labels[2 * kVoices + v].c_str(), DT_ENUM, DR_IN, "255", harmonics.c_str()});
  const std::vector<hxtest::PinRow> more = {
      {"Wave Quality", DT_ENUM, DR_IN, "1", "High=1"},
      {"Freq Limit (Hz)", DT_FSAMPLE, DR_IN, "20000", "22050,100,22050,100"},
      {"Limit Freq System", DT_ENUM, DR_IN, "1", "OFF,A,B"},
      {"Pitch Mode", DT_ENUM, DR_IN, "0", "Oct,Khz,Hz"},
      {"PitchMod Accuracy", DT_ENUM, DR_IN, "0", "Low"},
      {"Sync Accuracy", DT_ENUM, DR_IN, "1", "Low,High"},
      {"HOLD: On/Off", DT_ENUM, DR_IN, "0", "OFF,ON"},
      {"Active", DT_ENUM, DR_IN, "0", "OFF,ON"},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  for (int32_t v = 1; v <= kVoices; ++v) {
    char label[32];
    std::snprintf(label, sizeof label, "Pulse Width %d", v);
    labels.push_back(label);
    rows.push_back({labels.back().c_str(), DT_FSAMPLE, DR_IN, "5.000"});
  }
  rows.push_back({"RZ_Osc_Link_2k", DT_INT, DR_IN});
  ASSERT_EQ(rows.size(), 45u);
  const char* about =
      "Audio Unison Oscillator2 Multi Output - Independent 'Voice' Outputs\n"
      "Ver:3.01\n"
      "\n"
      "Analogue Drift: Depth + Rate: Controls the depth and rate of Pitch drift\n"
      "   Pitch Drift is the slight detuning caused by component/heat variation in Analogue "
      "synths\n"
      "Unison 1-7: Number of 'Voices'/waveforms generated\n"
      "Detune: Amount 'Voices' are detuned from each other\n"
      "Detune Stretch: Adjusts Detuning from Linear to Non-Linear system\n"
      "   Breaks up phase cancellation pattern creating a richer/phatter sound\n"
      "Waveform 1-7: Selects waveform shape for each 'Voice'\n"
      "Harmonics 1-7: Set the number of active harmonics in each wave\n"
      "   *Can be used as a simple filter by removing high harmonics\n"
      "Wave Quality: Low/High: Wavetable Interpolation Off/On - Low=Reduced CPU use\n"
      "Pitch Mod Accuracy: Low: Block Rate only supported at present\n"
      "Sync Accuracy: High: (Recommended)\n"
      "Freq Limit: Defines the Frequency (Hz) above which the harmonics are removed\n"
      "   *Note: Root Harmonic always sounds\n"
      "Limit Freq System: OFF/A/B:\n"
      "   OFF: Frequencies can go beyond Nyquist causing foldback frequencies/wierd FX etc\n"
      "HOLD: When ON the output of the oscillator freezes - can be useful for LFO use etc\n"
      "Active: Off,On ( When not used, set to Off to save CPU )";
  auto lib = hxtest::ExpectLibrary(
      "unison_oscillator",
      {"RZ_Unison_Raz2_Multi_2k", "Audio_Unison_Raz2_V2_Multi_2k_RZ2008", about, 2240}, rows);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxtest::ExpectDescriptionsOverHostRecord(*lib, rows, true);

  // Every default as a host applies it, the ramp link, then Active on: three voices
  // of a saw (256 harmonics) at 440 Hz, 1 V detune and stretch, limit A at 20 kHz,
  // so every voice plays table 44 (45 harmonics) and the others are silent.
  hxhost::Host host(kRate, kBlock);
  auto& source = host.Add(*lib);
  auto& m = host.Add(*lib);
  host.Connect(source, Module::kVoiceOut1, m, Module::kLink);
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, Module::kLink, Ramps().PinValue(), 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();
  for (int32_t v = 0; v < kVoices; ++v) {
    SCOPED_TRACE("voice " + std::to_string(v + 1));
    const Anns a = hxtest::Announcements(m, Module::VoiceOut(v));
    ASSERT_GE(a.size(), 2u);
    if (v < 3) {
      EXPECT_EQ(a.back(), (hxtest::Ann{0, STATUS_STREAMING}));
    } else {
      EXPECT_EQ(Anns(a.end() - 2, a.end()), (Anns{{0, STATUS_STREAMING}, {0, STATUS_CHANGED}}));
    }
    for (int32_t k = 0; k < kBlock; ++k) {
      const double want = v < 3 ? 45.0 / 1024 * Frac(k * kInc440 * Detuned(3, v)) : 0.0;
      EXPECT_NEAR(m.Buffer(Module::VoiceOut(v))[k], want, 1e-7) << k;
    }
  }
}

// ---- voice status and count, selection ----

TEST_F(UnisonTest, InactiveByDefaultSilentThenAsleep) {
  for (int32_t v = 0; v < kVoices; ++v)
    for (int32_t k = 0; k < kBlock; ++k) Out(v)[k] = 123.0f;
  Set(Module::kActive, 0, 5);
  host.RunBlock();
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const auto& q : hxtest::Requests(m, REQUEST_PIN_STATUS)) {
    EXPECT_EQ(q.ptr, 5u);
    order.push_back({q.index, q.value});
  }
  std::vector<std::pair<int32_t, int32_t>> want;
  for (int32_t v = 0; v < kVoices; ++v) want.push_back({Module::VoiceOut(v), STATUS_CHANGED});
  for (int32_t v = 1; v < kVoices; ++v) want.push_back({Module::VoiceOut(v), STATUS_CHANGED});
  EXPECT_EQ(order, want);
  EXPECT_TRUE(Current() == Fn(&Module::ProcessSilence));
  // Output 1 is zero from the event on, the others for the whole block.
  for (int32_t k = 0; k < kBlock; ++k) {
    EXPECT_EQ(Out(0)[k], k < 5 ? 123.0f : 0.0f) << k;
    for (int32_t v = 1; v < kVoices; ++v) EXPECT_EQ(Out(v)[k], 0.0f) << v << " " << k;
  }
  EXPECT_TRUE(hxtest::SleepClocks(m).empty());
  host.RunBlock();  // 11 + 16 samples: a block size reached
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{16}));
  host.RunBlock();
  EXPECT_EQ(m.sleepRequests, 2u);  // and on every call after
}

TEST_F(UnisonTest, ActiveAnnouncesTheVoicesInUseAndZeroesTheRest) {
  for (int32_t v = 0; v < kVoices; ++v)
    for (int32_t k = 0; k < kBlock; ++k) Out(v)[k] = 123.0f;
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1, 5);
  host.RunBlock();
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const auto& q : hxtest::Requests(m, REQUEST_PIN_STATUS)) {
    EXPECT_EQ(q.ptr, 5u);
    order.push_back({q.index, q.value});
  }
  std::vector<std::pair<int32_t, int32_t>> want;
  for (int32_t v = 0; v < kVoices; ++v) want.push_back({Module::VoiceOut(v), STATUS_STREAMING});
  for (int32_t v = 3; v < kVoices; ++v) want.push_back({Module::VoiceOut(v), STATUS_CHANGED});
  EXPECT_EQ(order, want);
  EXPECT_TRUE(Current() == Fn(&Module::GenerateUnison3));
  for (int32_t k = 0; k < kBlock; ++k) {
    for (int32_t v = 0; v < 3; ++v) EXPECT_EQ(Out(v)[k] == 123.0f, k < 5) << v << " " << k;
    for (int32_t v = 3; v < kVoices; ++v) EXPECT_EQ(Out(v)[k], 0.0f) << v << " " << k;
  }
  EXPECT_EQ(m.sleepRequests, 0u);
}

TEST_F(UnisonTest, TheCountIsClampedAndWrittenBack) {
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1);
  host.RunBlock();
  struct Case {
    int16_t value, count;
  };
  const Case cases[] = {{9, 7}, {0, 1}, {-5, 1}, {4, 4}, {32767, 7}, {1, 1}, {7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    for (int32_t v = 0; v < kVoices; ++v) Out(v)[kBlock - 1] = 123.0f;
    const uint32_t t = host.Clock();
    Set(Module::kUnison, c.value, t);
    host.RunBlock();
    EXPECT_EQ(Member(Module::kUnison), c.count);
    EXPECT_TRUE(Current() == Generator(c.count));
    for (int32_t v = 0; v < kVoices; ++v) {
      const Anns a = hxtest::Announcements(m, Module::VoiceOut(v), t);
      const Anns want = v < c.count ? Anns{{t, STATUS_STREAMING}}
                                    : Anns{{t, STATUS_STREAMING}, {t, STATUS_CHANGED}};
      EXPECT_EQ(a, want) << v;
      EXPECT_EQ(Out(v)[kBlock - 1] == 0.0f, v >= c.count) << v;  // the voices in use play
    }
  }
}

TEST(UnisonSelection, FollowsHoldActiveSyncAndCount) {
  const osctest::SelectionCase cases[] = {
      {"opened: nothing", {}, kNothing},
      {"Active OFF", {{Module::kActive, kValue, 0}}, Fn(&Module::ProcessSilence)},
      {"Active ON: three voices", {{Module::kActive, kValue, 1}}, Fn(&Module::GenerateUnison3)},
      {"any non-zero value is ON", {{Module::kActive, kValue, -2}}, Fn(&Module::GenerateUnison3)},
      {"a streaming pitch keeps the block-rate generator",
       {{Module::kUnison, kValue, 6}, {Module::kPitch, kStream, 0}, {Module::kActive, kValue, 1}},
       Fn(&Module::GenerateUnison6)},
      {"streaming Sync, Low, any pitch mode",
       {{Module::kSyncAccuracy, kValue, 0},
        {Module::kPitchMode, kValue, 2},
        {Module::kSync, kStream, 0},
        {Module::kActive, kValue, 1}},
       Fn(&Module::SyncSampleAccurate)},
      {"streaming Sync, High, Oct",
       {{Module::kSync, kStream, 0},
        {Module::kSyncAccuracy, kValue, 1},
        {Module::kActive, kValue, 1}},
       Fn(&Module::SyncIntraSampleOctave)},
      {"streaming Sync, High, Khz",
       {{Module::kSyncAccuracy, kValue, 1},
        {Module::kPitchMode, kValue, 1},
        {Module::kSync, kStream, 0},
        {Module::kActive, kValue, 1}},
       Fn(&Module::SyncIntraSampleLinear)},
      {"Sync back to static: the generator itself",
       {{Module::kUnison, kValue, 2},
        {Module::kSync, kStream, 0},
        {Module::kActive, kValue, 1},
        {Module::kSync, kStatic, 0}},
       Fn(&Module::GenerateUnison2)},
      {"HOLD ON",
       {{Module::kActive, kValue, 1}, {Module::kHold, kValue, 1}},
       Fn(&Module::ProcessHold)},
      {"HOLD ON, then events keep holding",
       {{Module::kActive, kValue, 1},
        {Module::kHold, kValue, 1},
        {Module::kUnison, kValue, 5},
        {Module::kPitch, kStream, 0},
        {Module::kActive, kValue, 1}},
       Fn(&Module::ProcessHold)},
      {"HOLD OFF while inactive holds", {{Module::kHold, kValue, 0}}, Fn(&Module::ProcessHold)},
      {"Active OFF while holding: silence",
       {{Module::kActive, kValue, 1}, {Module::kHold, kValue, 1}, {Module::kActive, kValue, 0}},
       Fn(&Module::ProcessSilence)},
      {"Wave Quality and PitchMod Accuracy re-run the selection only",
       {{Module::kActive, kValue, 1},
        {Module::kWaveQuality, kValue, 0},
        {Module::kPitchModAccuracy, kValue, 1}},
       Fn(&Module::GenerateUnison3)},
  };
  for (const osctest::SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.Send(c.events);
    r.host.RunBlock();
    EXPECT_TRUE(r.Current() == c.expected);
  }
  // The table: hold, silence, the generators for sync, the splitters, the generators.
  EXPECT_TRUE(Module::processTable[0] == &Module::ProcessHold);
  EXPECT_TRUE(Module::processTable[1] == &Module::ProcessSilence);
  EXPECT_TRUE(Module::processTable[9] == &Module::SyncIntraSampleLinear);
  EXPECT_TRUE(Module::processTable[10] == &Module::SyncIntraSampleOctave);
  EXPECT_TRUE(Module::processTable[11] == &Module::SyncSampleAccurate);
  const Module::Process generators[] = {&Module::GenerateUnison1, &Module::GenerateUnison2,
                                        &Module::GenerateUnison3, &Module::GenerateUnison4,
                                        &Module::GenerateUnison5, &Module::GenerateUnison6,
                                        &Module::GenerateUnison7};
  for (int32_t n = 1; n <= kVoices; ++n) {
    EXPECT_TRUE(Module::processTable[n + 1] == generators[n - 1]) << n;
    EXPECT_TRUE(Module::processTable[n + 11] == generators[n - 1]) << n;
  }
}

TEST(UnisonLink, UnconnectedAtOpenStaysInert) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host(kRate, kBlock);
  host.honourSleep = false;
  auto& m = host.Add(plugin);
  auto& later = host.Add(plugin);
  m.Open();
  host.Connect(later, Module::kVoiceOut1, m, Module::kLink);  // wired after the open: too late
  for (int32_t v = 0; v < kVoices; ++v)
    for (int32_t k = 0; k < kBlock; ++k) m.Buffer(Module::VoiceOut(v))[k] = 123.0f;
  host.SetValue(m, Module::kLink, Ramps().PinValue(), 0);
  host.SetStatic(m, Module::kPitch, 0.5f, 0);
  host.SetValue(m, Module::kUnison, 9, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.SetValue(m, Module::kHold, 1, 3);
  host.SetValue(m, Module::kActive, 0, 5);
  host.Run(3 * kBlock);
  for (int32_t v = 0; v < kVoices; ++v)
    for (int32_t k = 0; k < kBlock; ++k) EXPECT_EQ(m.Buffer(Module::VoiceOut(v))[k], 123.0f);
  EXPECT_EQ(hxtest::Count(m, REQUEST_PIN_STATUS), 0u);
  EXPECT_EQ(hxtest::Count(m, REQUEST_PROCESS_CHANGED), 0u);
  EXPECT_EQ(m.sleepRequests, 0u);
  EXPECT_EQ(*static_cast<int16_t*>(m.Pin(Module::kUnison).variable), 9);  // not even clamped
}

// ---- voices ----

TEST(UnisonVoices, EveryCountDetunesItsVoicesAsTheFamilySays) {
  for (int32_t n = 1; n <= kVoices; ++n) {
    SCOPED_TRACE("voices " + std::to_string(n));
    Rig r;
    r.PlaySines(44.1f, 0.1f, 0.1f, n);  // 441 Hz: 0.01 cycles per sample
    r.host.RunBlock();
    EXPECT_TRUE(r.Current() == Generator(n));
    for (int32_t v = 0; v < kVoices; ++v)
      for (int32_t k = 0; k < kBlock; ++k) {
        const double want = v < n ? Frac(k * HzInc(44.1f) * Detuned(n, v)) : 0.0;
        EXPECT_NEAR(r.Out(v)[k], want, 1e-7) << v << " " << k;
      }
  }
  // No detune: every voice at the pitch; one voice ignores the stretch.
  Rig r;
  r.PlaySines(44.1f, 0.0f, 0.1f, 3);
  r.host.RunBlock();
  for (int32_t v = 0; v < 3; ++v)
    for (int32_t k = 0; k < kBlock; ++k) EXPECT_EQ(r.Out(v)[k], r.Out(0)[k]) << v;
  Rig one;
  one.PlaySines(44.1f, 0.1f, 50.0f, 1);
  one.host.RunBlock();
  for (int32_t k = 0; k < kBlock; ++k)
    EXPECT_NEAR(one.Out(0)[k], Frac(k * HzInc(44.1f) * 1.001), 1e-7) << k;
}

TEST_F(UnisonTest, PitchDetuneAndStretchAreReadOncePerCall) {
  // Streaming controls that change every sample: only the first sample of each call counts.
  Set(Module::kPitchMode, osc::PITCH_MODE_HZ);
  Stream(Module::kPitch, [](uint32_t t) { return 44.1f * (1 + t % kBlock); });
  Stream(Module::kDetune, [](uint32_t t) { return t % kBlock == 0 ? 0.1f : 5.0f; });
  Stream(Module::kStretch, [](uint32_t t) { return t % kBlock == 0 ? 0.1f : 3.0f; });
  Set(Module::kActive, 1);
  host.RunBlock();
  for (int32_t v = 0; v < 3; ++v)
    for (int32_t k = 0; k < kBlock; ++k)
      EXPECT_NEAR(Out(v)[k], Frac(k * HzInc(44.1f) * Detuned(3, v)), 1e-7) << v << " " << k;
  // Octave pitch streams too: 5 V is 440 Hz by the nearest step.
  Set(Module::kPitchMode, osc::PITCH_MODE_OCT, host.Clock());
  Stream(
      Module::kPitch, [](uint32_t) { return 0.5f; }, host.Clock());
  Stream(
      Module::kDetune, [](uint32_t) { return 0.0f; }, host.Clock());
  Static(Module::kSync, -1.0f, host.Clock());
  Static(Module::kSync, 1.0f, host.Clock() + 1);  // all phases 0 at sample 1
  host.RunBlock();
  for (int32_t k = 1; k < kBlock; ++k) EXPECT_NEAR(Out(2)[k], Frac((k - 1) * kInc440), 1e-7) << k;
}

TEST(UnisonVoices, HarmonicLimitOfEachSystem) {
  struct Case {
    const char* what;
    int16_t system, pitchMode;
    float pitch, pitchRef, limit;  // limit in sample units: 1 V = 1 Hz
    int16_t harmonicsChoice;
    int32_t table;  // the table every voice plays
    double inc;
  };
  const Case cases[] = {
      {"A: 440 Hz under 20 kHz, 256 harmonics: table 44", 1, 0, 0.5f, 0.0f, 2000.0f, 255, 44,
       kInc440},
      {"A reads the pitch, not the reference", 1, 0, 0.5f, -1.0f, 2000.0f, 255, 44, kInc440},
      {"B: reference 0 V (13.75 Hz) allows 1454: the harmonics decide", 2, 0, 0.5f, 0.0f, 2000.0f,
       255, 255, kInc440},
      {"B: reference 5 V", 2, 0, -0.5f, 0.5f, 2000.0f, 255, 44, kInc440 / 1024},
      {"OFF: 1024 harmonics from a wire", 0, 0, 0.5f, 3.0f, 1.0f, 1023, 1023, kInc440},
      {"a limit of 0.5 V is 1 Hz: the fundamental", 1, 0, 0.5f, 0.0f, 0.05f, 255, 0, kInc440},
      {"A with a negative Khz pitch: the absolute frequency", 1, 1, -0.044f, 0.0f, 2000.0f, 255, 44,
       -0.044 * static_cast<float>(1.0 / (44100 * 0.0001))},
      {"a system value 5 from a wire works as A", 5, 0, 0.5f, 0.0f, 2000.0f, 255, 44, kInc440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    for (int32_t v = 0; v < kVoices; ++v) {
      r.Set(Module::Waveform(v), osc::WAVE_SAW);
      r.Set(Module::Harmonics(v), c.harmonicsChoice);
    }
    r.Set(Module::kLimitFreqSystem, c.system);
    r.Static(Module::kFreqLimit, c.limit);
    r.Set(Module::kPitchMode, c.pitchMode);
    r.Static(Module::kPitch, c.pitch);
    r.Static(Module::kPitchRef, c.pitchRef);
    r.Static(Module::kDetune, 0.1f);
    r.Static(Module::kStretch, 0.1f);
    r.Set(Module::kUnison, 7);
    r.Set(Module::kActive, 1);
    r.host.RunBlock();
    for (int32_t v = 0; v < kVoices; ++v)
      for (int32_t k = 0; k < kBlock; ++k)
        EXPECT_NEAR(r.Out(v)[k], (c.table + 1) / 1024.0 * Frac(k * c.inc * Detuned(7, v)), 1e-7)
            << v << " " << k;
  }
}

TEST_F(UnisonTest, EachVoiceHasItsOwnWaveformAndHarmonics) {
  // Voice 1 the sine, voice 2 a saw of one harmonic ("1", value 0), voice 3 the Peak
  // Ramp as a pulse ("Pulse:Peak Ramp", link entry 14 = entry 4) of 1024 harmonics.
  Set(Module::Waveform(0), osc::WAVE_SINE);
  Set(Module::Waveform(1), osc::WAVE_SAW);
  Set(Module::Harmonics(1), 0);
  Set(Module::Waveform(2), 14);
  Set(Module::Harmonics(2), 1023);
  Static(Module::PulseWidth(2), 0.5f);
  PlaySines(44.1f, 0.0f, 0.0f, 3);
  host.RunBlock();
  const double inc = HzInc(44.1f);
  for (int32_t k = 0; k < kBlock; ++k) {
    const double p = k * inc;
    EXPECT_NEAR(Out(0)[k], Frac(p), 1e-7) << k;
    EXPECT_NEAR(Out(1)[k], Frac(p) / 1024, 1e-9) << k;
    EXPECT_NEAR(Out(2)[k], -Frac(p + 0.5) + Frac(p), 1e-7) << k;
  }
  // A waveform event changes the table at the next call, without a new selection.
  const size_t changes = hxtest::Count(m, REQUEST_PROCESS_CHANGED);
  Set(Module::Waveform(1), 11, host.Clock());  // "Pulse:Saw"
  Set(Module::Harmonics(1), 1023, host.Clock());
  Static(Module::PulseWidth(1), 0.25f, host.Clock());
  host.RunBlock();
  EXPECT_EQ(hxtest::Count(m, REQUEST_PROCESS_CHANGED), changes);
  for (int32_t k = 0; k < kBlock; ++k) {
    const double p = (kBlock + k) * inc;
    EXPECT_NEAR(Out(1)[k], Frac(p + 0.25) - Frac(p), 1e-6) << k;
  }
}

TEST_F(UnisonTest, PulseWidthsReadEverySampleAndSilentAtWholeCycles) {
  Set(Module::Waveform(0), 11);  // "Pulse:Saw"
  Set(Module::Harmonics(0), 1023);
  Stream(Module::PulseWidth(0), [](uint32_t t) { return 0.0625f * (t % kBlock); });
  PlaySines(44.1f, 0.0f, 0.0f, 1);
  host.RunBlock();
  const double inc = HzInc(44.1f);
  for (int32_t k = 0; k < kBlock; ++k) {
    const double p = k * inc, pw = 0.0625 * k;
    EXPECT_NEAR(Out(0)[k], Frac(p + pw) - Frac(p), 1e-6) << k;
  }
  for (float width : {0.0f, 1.0f, -1.0f, 3.0f}) {
    SCOPED_TRACE(width);
    Static(Module::PulseWidth(0), width, host.Clock());
    host.RunBlock();
    for (int32_t k = 0; k < kBlock; ++k) EXPECT_EQ(Out(0)[k], 0.0f) << k;
  }
}

// ---- sync ----

TEST_F(UnisonTest, AnEdgeSetsEveryPhaseAndTheVoicesRunApart) {
  // "Hz" pitch, High accuracy: after open the previous Sync is -1.0, so an edge to 0.5
  // lies a third of a sample back: every phase becomes a third of the plain increment.
  Set(Module::kSyncAccuracy, 1);
  Stream(Module::kSync, [](uint32_t t) { return t == 6 ? 0.5f : -1.0f; });
  PlaySines(44.1f, 0.1f, 0.1f, 3);
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::SyncIntraSampleLinear));
  const double inc = HzInc(44.1f);
  const double atEdge = static_cast<float>(inc / 3.0);
  for (int32_t v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    const double vinc = inc * Detuned(3, v);
    for (int32_t k = 0; k < kBlock; ++k)
      EXPECT_NEAR(Out(v)[k], k < 6 ? Frac(k * vinc) : Frac(atEdge + (k - 6) * vinc), 1e-7) << k;
  }
  // Low accuracy: every phase exactly 0 at the edge.
  Set(Module::kSyncAccuracy, 0, host.Clock());
  host.RunBlock();  // Sync stays low through this block
  Stream(
      Module::kSync, [](uint32_t t) { return t % kBlock == 9 ? 2.0f : 0.0f; }, host.Clock());
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::SyncSampleAccurate));
  for (int32_t v = 0; v < 3; ++v) {
    EXPECT_EQ(Out(v)[9], 0.0f) << v;
    EXPECT_NEAR(Out(v)[12], Frac(3 * inc * Detuned(3, v)), 1e-7) << v;
  }
  // A static rising value resets all phases at its event, a second higher one does not.
  Static(Module::kSync, 1.0f, host.Clock() + 4);
  Static(Module::kSync, 2.0f, host.Clock() + 10);
  host.RunBlock();
  for (int32_t v = 0; v < 3; ++v) {
    EXPECT_EQ(Out(v)[4], 0.0f) << v;
    EXPECT_NEAR(Out(v)[11], Frac(7 * inc * Detuned(3, v)), 1e-7) << v;
  }
}

TEST_F(UnisonTest, AnOctaveEdgeTakesThePitchAtTheEdgeSample) {
  // A whole increment after a 0.0 -> 0.25 edge, from the pitch sample at the edge.
  Stream(Module::kSync, [](uint32_t t) { return t == 3 ? 0.25f : 0.0f; });
  Stream(Module::kPitch, [](uint32_t t) { return t < 3 ? 0.4f : 0.5f; });
  Static(Module::kDetune, 0.0f);
  Set(Module::kSyncAccuracy, 1);
  Set(Module::kActive, 1);
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::SyncIntraSampleOctave));
  const double atEdge = static_cast<float>(kInc440);
  for (int32_t k = 3; k < kBlock; ++k)
    EXPECT_NEAR(Out(0)[k], Frac(atEdge + (k - 3) * kInc440), 1e-7) << k;
}

// ---- hold ----

TEST_F(UnisonTest, HoldRepeatsEveryOutputsLastSampleAndSleeps) {
  PlaySines(44.1f, 0.1f, 0.1f, 7);
  host.RunBlock();
  float last[kVoices];
  for (int32_t v = 0; v < kVoices; ++v) last[v] = Out(v)[kBlock - 1];
  // At a block start: the previous block's last samples.
  const uint32_t t = host.Clock();
  Set(Module::kHold, 1, t);
  host.RunBlock();
  for (int32_t v = 0; v < kVoices; ++v) {
    EXPECT_EQ(hxtest::Announcements(m, Module::VoiceOut(v), t), (Anns{{t, STATUS_CHANGED}})) << v;
    for (int32_t k = 0; k < kBlock; ++k) EXPECT_EQ(Out(v)[k], last[v]) << v << " " << k;
  }
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{t}));
  // Mid-block, after HOLD off: the sample before the event.
  Set(Module::kHold, 0, host.Clock());
  host.RunBlock();
  EXPECT_TRUE(Current() == Generator(7));
  Set(Module::kHold, 1, host.Clock() + 6);
  host.RunBlock();
  for (int32_t v = 0; v < kVoices; ++v) {
    EXPECT_NE(Out(v)[5], last[v]);
    for (int32_t k = 6; k < kBlock; ++k) EXPECT_EQ(Out(v)[k], Out(v)[5]) << v << " " << k;
  }
}

// ---- drift ----

// The drift needs the library's first draws: every drift test starts the shared state
// where the library starts it.
struct DriftTest : ::testing::Test {
  DriftTest() { unison::driftRandomState = unison::DRIFT_RANDOM_SEED; }
};

// Phase travelled by voice 1 over a block of ramp-sine output (less than a cycle).
double Travel(const float* out, int32_t block) {
  return Frac(static_cast<double>(out[block - 1]) - out[0]);
}

TEST_F(DriftTest, TheFirstTargetAndItsStepOverAOneSecondPeriod) {
  Rig r(1024);
  r.Static(Module::kDriftDepth, 1.0f);
  r.Set(Module::kDriftRate, 7);        // 1 s: 44100 samples, 43 blocks of 1024
  r.PlaySines(2.205f, 0.0f, 0.0f, 3);  // 22.05 Hz: half a cycle per block
  const double inc = HzInc(2.205f);
  // The factor heads for 1 - 0.012111370 by 0.012111370 / 43 per block, then rests
  // there; the next target is drawn at the first call from clock 44100 on (block 44).
  const float target1 = 0.98788863f;
  const float step1 = static_cast<float>(0.012111370 / 43);
  float factor = 1.0f;
  for (int32_t b = 0; b < 46; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    r.host.RunBlock();
    if (b < 44) {
      factor = std::max(factor - step1, target1);
      EXPECT_NEAR(Travel(r.Out(0), 1024), 1023 * inc * factor, 3e-7);
      EXPECT_EQ(unison::driftRandomState, 0x98A64EADu);  // one draw
    } else {
      EXPECT_EQ(unison::driftRandomState, 0x030FE13Cu);  // the second, at block 44
      // heading for 1.00035883 now: the factor rises
      EXPECT_GT(Travel(r.Out(0), 1024), 1023 * inc * target1 + 1e-6);
    }
  }
}

TEST_F(DriftTest, AHundredthOfASecondReachesEachTargetInOneBlock) {
  Rig r(1024);
  r.Static(Module::kDriftDepth, 1.0f);
  r.Set(Module::kDriftRate, 0);  // 441 samples, raised to one block
  r.PlaySines(2.205f, 0.0f, 0.0f, 3);
  const double inc = HzInc(2.205f);
  for (double factor : {0.98788863, 1.00035883169, 1.0029855147}) {
    r.host.RunBlock();
    EXPECT_NEAR(Travel(r.Out(0), 1024), 1023 * inc * factor, 3e-7) << factor;
    // the detuned voices share it
    EXPECT_NEAR(Travel(r.Out(1), 1024), 1023 * inc * factor * 1.0, 3e-7);
  }
  // Depth statically 0.0: no drift at once and no more draws.
  const uint32_t state = unison::driftRandomState;
  r.Static(Module::kDriftDepth, 0.0f, r.host.Clock());
  r.host.Run(3 * 1024);
  EXPECT_NEAR(Travel(r.Out(0), 1024), 1023 * inc, 3e-7);
  EXPECT_EQ(unison::driftRandomState, state);
  // Half depth: the next draw, scaled.
  r.Static(Module::kDriftDepth, 0.5f, r.host.Clock());
  r.host.RunBlock();
  uint32_t x = state;
  x = x * 196314165u + 907633515u;
  const double draw = static_cast<int32_t>(x) * (0.015 / 2147483648.0);
  EXPECT_NEAR(Travel(r.Out(0), 1024), 1023 * inc * (1.0 + 0.5 * draw), 3e-7);
}

TEST_F(DriftTest, ABlockSplitBySyncEdgesStepsThreeTimesAndRereadsThePitch) {
  Rig r(64);
  r.Static(Module::kDriftDepth, 1.0f);
  r.Set(Module::kDriftRate, 7);  // 44100 samples: 689 blocks of 64
  r.Set(Module::kSyncAccuracy, 0);
  r.Stream(Module::kSync, [](uint32_t t) { return t == 20 || t == 40 ? 1.0f : -1.0f; });
  r.Set(Module::kPitchMode, osc::PITCH_MODE_HZ);
  r.Stream(Module::kPitch, [](uint32_t t) { return 44.1f * (1 + t / 20); });
  r.Static(Module::kDetune, 0.0f);
  r.Set(Module::kUnison, 1);
  r.Set(Module::kActive, 1);
  r.host.RunBlock();
  const float step = static_cast<float>(0.012111370 / 689);
  const int32_t starts[3] = {0, 20, 40};
  float factor = 1.0f;
  for (int32_t piece = 0; piece < 3; ++piece) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    factor -= step;
    const double inc = HzInc(44.1f * (1 + piece)) * factor;
    for (int32_t k = starts[piece]; k < starts[piece] + 20; ++k)
      EXPECT_NEAR(r.Out(0)[k], Frac((k - starts[piece]) * inc), 2e-7) << k;
  }
  EXPECT_EQ(unison::driftRandomState, 0x98A64EADu);  // one draw for the whole block
}

// ---- mended faults and unsafe input ----

TEST_F(UnisonTest, WaveformValuesThatSelectNothingKeepTheVoicesSet) {
  // After "Sine", a value above 20 keeps the sine table, played whole (never as a set
  // of 1024 tables); compared as signed, 25 is a pulse form and -1 is not.
  Set(Module::Waveform(0), osc::WAVE_SINE);
  Set(Module::Waveform(0), 25);
  Set(Module::Harmonics(0), 255);
  Set(Module::Waveform(1), osc::WAVE_SINE);
  Set(Module::Waveform(1), -1);
  Set(Module::Harmonics(1), 255);
  Static(Module::PulseWidth(0), 0.25f);
  PlaySines(44.1f, 0.0f, 0.0f, 2);
  host.RunBlock();
  const double inc = HzInc(44.1f) * 1.0;
  for (int32_t k = 0; k < kBlock; ++k) {
    const double p = k * inc;
    EXPECT_NEAR(Out(0)[k], Frac(p + 0.25) - Frac(p), 1e-6) << k;
    EXPECT_NEAR(Out(1)[k], Frac(p), 1e-7) << k;
  }
}

TEST_F(UnisonTest, ADownVoiceWithADivisorOfZeroIsSilentAndRecovers) {
  PlaySines(44.1f, 0.0f, 0.0f, 2);
  host.RunBlock();
  // Detune -100 (-1000 V) and no stretch: d = -1, up_1 = 0 and down_1 = inc / 0.
  Static(Module::kDetune, -100.0f, host.Clock());
  host.RunBlock();
  for (int32_t k = 0; k < kBlock; ++k) {
    EXPECT_EQ(Out(0)[k], Out(0)[0]) << k;  // a zero increment stands still
    EXPECT_EQ(Out(1)[k], 0.0f) << k;       // silent from the call's first sample
  }
  EXPECT_NE(Out(0)[0], 0.0f);
  // NaN detune: every voice silent; then back to plain detune, nothing latched.
  Static(Module::kDetune, std::nanf(""), host.Clock());
  host.RunBlock();
  Static(Module::kDetune, 0.0f, host.Clock());
  host.RunBlock();
  for (int32_t v = 0; v < 2; ++v)
    for (int32_t k = 0; k < kBlock; ++k)
      EXPECT_NEAR(Out(v)[k], Frac(k * HzInc(44.1f)), 1e-7) << v << " " << k;
}

TEST_F(UnisonTest, ASyncSplitterNeverCallsAMissingGenerator) {
  Set(Module::kSyncAccuracy, 1);
  Static(Module::kPitch, 0.5f);
  Set(Module::kActive, 1);
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::GenerateUnison3));
  // A host writes an out-of-list Unison value before Sync's event at the same clock
  // reaches the module: no generator was ever stored, so nothing changes.
  Member(Module::kUnison) = 9;
  host.SendStatus(m, Module::kSync, STATUS_STREAMING, host.Clock());
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::GenerateUnison3));
  // Its own event clamps it, and the splitter runs seven voices.
  Set(Module::kUnison, 9, host.Clock());
  host.RunBlock();
  EXPECT_EQ(Member(Module::kUnison), 7);
  EXPECT_TRUE(Current() == Fn(&Module::SyncIntraSampleOctave));
  EXPECT_NE(Out(6)[kBlock - 1], 0.0f);
  // With a generator stored, a later out-of-list value keeps it.
  Member(Module::kUnison) = -3;
  Set(Module::kSyncAccuracy, 0, host.Clock());
  host.RunBlock();
  EXPECT_TRUE(Current() == Fn(&Module::SyncSampleAccurate));
  EXPECT_NE(Out(6)[kBlock - 1], 0.0f);
}

TEST(UnisonSetUp, DegenerateRateAndBlockSizeAreIgnored) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  const float inf = std::numeric_limits<float>::infinity();
  for (float rate : {std::nanf(""), 0.0f, -48000.0f, inf}) {
    SCOPED_TRACE(rate);
    hxhost::Host host(rate, kBlock);
    auto& src = host.Add(plugin);
    auto& m = host.Add(plugin);
    host.Connect(src, Module::kVoiceOut1, m, Module::kLink);
    m.Dispatch(DISPATCH_SAMPLE_RATE, 0, 0, nullptr, rate);
    m.Dispatch(DISPATCH_BLOCK_SIZE, 0, kBlock);
    m.Dispatch(DISPATCH_BLOCK_SIZE, 0, 0);
    m.Dispatch(DISPATCH_BLOCK_SIZE, 0, -64);
    m.Dispatch(DISPATCH_OPEN);
    host.SetValue(m, Module::kLink, Ramps().PinValue(), 0);
    host.SetStatic(m, Module::kPitch, 0.5f, 0);
    host.SetStatic(m, Module::kDriftDepth, 1.0f, 0);
    for (int16_t item : {0, 14, 99}) host.SetValue(m, Module::kDriftRate, item, 0);
    host.SetValue(m, Module::kActive, 1, 0);
    host.RunBlock();
    // The frame's default rate stays (440 Hz at 44100), the block size is the last usable.
    // (the last rate item is outside the list: the 40 s period stays, a tiny first step)
    const float* out = m.Buffer(Module::kVoiceOut1);
    EXPECT_NEAR(out[1], kInc440, 1e-8);
    for (int32_t k = 0; k < kBlock; ++k) EXPECT_TRUE(std::isfinite(out[k])) << k;
    unison::driftRandomState = unison::DRIFT_RANDOM_SEED;
  }
}

TEST(UnisonSetUp, ExtremeInputsGiveFiniteOutputs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    int32_t pin;
    float value;
  };
  const Case cases[] = {
      {"pitch +inf", Module::kPitch, inf},
      {"pitch NaN", Module::kPitch, nan},
      {"pitch 1e30", Module::kPitch, 1e30f},
      {"pitch -1e30", Module::kPitch, -1e30f},
      {"reference NaN", Module::kPitchRef, nan},
      {"detune inf", Module::kDetune, inf},
      {"stretch NaN", Module::kStretch, nan},
      {"stretch -inf", Module::kStretch, -inf},
      {"drift depth NaN", Module::kDriftDepth, nan},
      {"drift depth inf", Module::kDriftDepth, inf},
      {"drift depth 1e30", Module::kDriftDepth, 1e30f},
      {"pulse width NaN", Module::PulseWidth(1), nan},
      {"pulse width 1e30", Module::PulseWidth(1), 1e30f},
      {"limit NaN", Module::kFreqLimit, nan},
      {"limit -inf", Module::kFreqLimit, -inf},
  };
  for (int16_t mode : {0, 1, 2, 9}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", pitch mode " + std::to_string(mode));
      Rig r(512);  // the drift draws a target at every block
      for (int32_t v = 0; v < kVoices; ++v) {
        r.Set(Module::Waveform(v), v % 2 ? 11 + v : 1 + v);
        r.Set(Module::Harmonics(v), 255);
      }
      r.Set(Module::kPitchMode, mode);
      r.Static(Module::kPitch, 0.3f);
      r.Static(Module::kDetune, 0.1f);
      r.Static(Module::kStretch, 0.1f);
      r.Static(Module::kDriftDepth, 1.0f);
      r.Set(Module::kDriftRate, 0);
      r.Static(Module::kFreqLimit, 2000.0f);
      r.Set(Module::kUnison, 7);
      r.Set(Module::kActive, 1);
      r.host.RunBlock();
      r.Stream(
          c.pin, [&c](uint32_t t) { return t % 3 ? c.value : 0.2f; }, r.host.Clock() + 1);
      r.host.Run(2 * 512);
      r.Static(c.pin, c.value, r.host.Clock());
      r.host.Run(2 * 512);
      // and back to ordinary values: nothing latched
      r.Static(Module::kPitch, 0.3f, r.host.Clock());
      r.Static(Module::kDetune, 0.1f, r.host.Clock());
      r.Static(Module::kStretch, 0.1f, r.host.Clock());
      r.Static(Module::kDriftDepth, 1.0f, r.host.Clock());
      r.Static(Module::PulseWidth(1), 0.5f, r.host.Clock());
      r.Static(Module::kFreqLimit, 2000.0f, r.host.Clock());
      r.host.Run(2 * 512);
      for (int32_t v = 0; v < kVoices; ++v) {
        bool moving = v % 2 == 1 || mode == 9;  // plain voices move within a block
        for (int32_t k = 0; k < 512; ++k) {
          ASSERT_TRUE(std::isfinite(r.Out(v)[k])) << v << " " << k;
          ASSERT_LE(std::fabs(r.Out(v)[k]), 2.0f) << v << " " << k;
          moving = moving || r.Out(v)[k] != r.Out(v)[0];
        }
        EXPECT_TRUE(moving) << "voice " << v + 1 << " plays again";
      }
    }
  }
  unison::driftRandomState = unison::DRIFT_RANDOM_SEED;
}

// Pitch at the float range's ends, infinite, NaN or subnormal, in every pitch mode and
// on every route, under seven voices, plain and pulse: every sample is a finite read of
// the ramps (and the sanitizer build sees nothing overflow on the way), and an ordinary
// pitch afterwards plays on every voice again.
TEST(UnisonSetUp, ExtremePitchOnEveryRoute) {
  const osctest::PitchPins pins = {Module::kPitch, Module::kPitchMode, Module::kPitchModAccuracy,
                                   Module::kSync, Module::kSyncAccuracy};
  osctest::ForEveryExtremePitch([&](const osctest::PitchRoute& route, int16_t mode, float v) {
    osctest::LinkedRig r(osctest::kExtremeRate, 64, Module::kVoiceOut1, Module::kLink,
                         Ramps().PinValue());
    for (int32_t voice = 0; voice < kVoices; ++voice) {
      r.Set(Module::Waveform(voice), voice % 2 ? 11 : 0);  // Pulse:Saw or the sine entry
      r.Static(Module::PulseWidth(voice), 0.25f);
    }
    r.Static(Module::kDetune, 0.1f);
    r.Static(Module::kStretch, 0.1f);
    r.Set(Module::kUnison, kVoices);
    r.Set(Module::kActive, 1);
    osctest::PlayExtremePitch(r.host, r.m, pins, route, mode, v, [&](bool recovered) {
      for (int32_t voice = 0; voice < kVoices; ++voice) {
        const float* out = r.m.Buffer(Module::VoiceOut(voice));
        for (int32_t k = 0; k < 64; ++k)
          ASSERT_LE(std::fabs(out[k]), 1.0f) << "voice " << voice + 1 << ", sample " << k;
        if (recovered) {
          EXPECT_NE(*std::min_element(out, out + 64), *std::max_element(out, out + 64))
              << "voice " << voice + 1;
        }
      }
    });
  });
}

// ---- the real tables, from a generator added before the oscillator ----

TEST(UnisonWithGenerator, SevenVoicesPlayTheBandLimitedTables) {
  osctest::GeneratorRig rig(kRate, 64, Module::kLink);
  ASSERT_TRUE(rig.generator) << rig.error;
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = *rig.m;
  const osc::WavetableLink* link = rig.link;

  // Seven saws at 440 Hz under a 20 kHz limit (table 44), the even voices as pulses.
  for (int32_t v = 0; v < kVoices; ++v) {
    host.SetValue(m, Module::Waveform(v), v % 2 ? 11 : osc::WAVE_SAW, 0);
    host.SetValue(m, Module::Harmonics(v), 255, 0);
    host.SetStatic(m, Module::PulseWidth(v), 0.3f, 0);
  }
  host.SetValue(m, Module::kLimitFreqSystem, 1, 0);
  host.SetStatic(m, Module::kFreqLimit, 2000.0f, 0);
  host.SetStatic(m, Module::kPitch, 0.5f, 0);
  host.SetStatic(m, Module::kDetune, 0.1f, 0);
  host.SetStatic(m, Module::kStretch, 0.1f, 0);
  host.SetValue(m, Module::kUnison, 7, 0);
  host.SetValue(m, Module::kActive, 1, 0);
  host.RunBlock();
  const float* table44 = link->entry[osc::WAVE_SAW] + 44 * WAVETABLE_STRIDE;
  auto read = [&](long double cycles) {
    const long double x = (cycles - std::floor(cycles)) * 2048;
    const int32_t j = static_cast<int32_t>(x);
    const double t = static_cast<double>(x - j);
    return table44[j] + t * (table44[j + 1] - table44[j]);
  };
  for (int32_t v = 0; v < kVoices; ++v)
    for (int32_t k = 0; k < 64; k += 5) {
      const long double p = k * kInc440 * Detuned(7, v);
      const double want = v % 2 ? read(p + static_cast<long double>(0.3f)) - read(p) : read(p);
      EXPECT_NEAR(m.Buffer(Module::VoiceOut(v))[k], want, 2e-7) << v << " " << k;
    }
}

}  // namespace
