// The LFO oscillator through the stand-in host: selection, announcements, hold,
// silence and sleep, exact samples of every waveform family, pitch on the three
// paths, the random sources, sync, and the built library.
#include "lfo_oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"
#include "tests/oscillator_test_rig.h"

namespace {

using hxtest::Ann;
using hxtest::Anns;
using M = Module;

// At 40960 Hz the Hz mode's multiplier 1 / (0.1 rate) is 2^-12 exactly, so a pitch of
// 64.0 advances the phase by exactly 1/64 per sample and every phase below is exact.
constexpr float kExactRate = 40960.0f;
constexpr float kSixtyFourth = 64.0f;  // pitch for 1/64 cycle per sample
constexpr float kQuarter = 1024.0f;    // pitch for 1/4 cycle per sample
constexpr int16_t kOct = 0, kKhz = 1, kHz = 2;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

HXProcessFunction Current(hxhost::Instance& m) {
  return static_cast<HXModule_base*>(m.Record()->object)->CurrentProcessFunction();
}
HXProcessFunction Entry(int32_t e) {
  return static_cast<HXProcessFunction>(M::processTable[e]);
}

// The value of the xor-add generator after a step, s0 read as signed times 2^-32.
float Signed(uint32_t s0) {
  return static_cast<float>(static_cast<double>(static_cast<int32_t>(s0)) / 4294967296.0);
}
// The first draws of each seed (s0 after steps 1..4), worked by hand.
const std::vector<float> kDrawsA = {Signed(0x78564511u), Signed(0x693521AAu), Signed(0x03211EDDu),
                                    Signed(0x9DEC02CBu)};
const std::vector<float> kDrawsB = {Signed(0xCDDE7899u), Signed(0x000F0F10u), Signed(0x324EA877u),
                                    Signed(0x32BFD987u)};

// Opens an instance, gives every pin its default, then the pitch mode, a static pitch
// and the waveform, and switches it on, all at `clock`.
hxhost::Instance& OpenLfo(hxhost::Host& h, const hxhost::Plugin& plugin) {
  hxhost::Instance& m = h.Add(plugin);
  m.Open();
  return m;
}
void Start(hxhost::Host& h, hxhost::Instance& m, int16_t waveform, int16_t mode, float pitch,
           uint32_t clock = 0, bool defaults = true) {
  if (defaults) h.ApplyDefaults(m, clock);
  h.SetValue(m, M::kPitchVoltMode, mode, clock);
  h.SetStatic(m, M::kPitch, pitch, clock);
  h.SetValue(m, M::kWaveform, waveform, clock);
  h.SetValue(m, M::kActive, 1, clock);
}

struct LfoFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{kExactRate, 64};
  hxhost::Instance& m = OpenLfo(host, plugin);
  LfoFixture() { host.honourSleep = false; }
  std::vector<float> Render(uint32_t samples) {
    return hxtest::Render(host, m, M::kModOut, samples);
  }
};

// ---- identity, pins, built library ----

const char kAbout[] =
    "Oscillator specifically for LFO & Modulators\nVer:4.00\n\n"
    "Generates Pure Non-Bandlimited(*) waveforms\n"
    "(*)Which means:- Not suitable for Direct Audio (apart from Sine waveforms!)\n"
    "All waveforms are generated in realtime using math functions*\n"
    "Therefore, each waveform will use a slightly different amount of CPU\n\n"
    "Phase acts as PulseWidth for Pulse waveforms\n"
    "Phase acts as Slew rate (slide) for Rnd2 waveform\n\n"
    "Pitch Mod Accuracy:\n"
    "   High: Realtime Modulation (Recommended)\n"
    "   Low: Block Accurate (ok for Slow modulation)\n"
    "Sync Accuracy:\n"
    "   High: Intra-Sample Precision (Recommended)\n"
    "   Low: Sample Accurate (Can cause noise)\n"
    "Active: Off,On ( When not used, set to Off to save CPU )\n"
    "Pulse2: Slew/Rounding: Smooths out the edges of Pulse2 wave (*)Block level mod only\n"
    "HOLD: Freezes the output when ON: Resumes when OFF\n\n"
    "*Notes:\n"
    "   PureSine: Generates perfect sine waves at All frequencies but is slow\n"
    "   Sine: Uses an interpolated wavetable for speed (low frequencies affected most)\n"
    "   Sinic: Similar in shape to Sine without interpolation errors";
const hxtest::Identity kIdentity = {"RE_Rav_Azu3", "Ziz_Ara_DE2008", kAbout, 2240};
const std::vector<hxtest::PinRow> kPins = {
    {"Pitch", DT_FSAMPLE, DR_IN, "5.000"},
    {"Phase:+/-10", DT_FSAMPLE, DR_IN, "0.0"},
    {"Sync", DT_FSAMPLE, DR_IN, "0.0"},
    {"Waveform", DT_ENUM, DR_IN, "1",
     "Off,Sine,Sinic,Tri,TrapA,TrapB,TrapC,Square,Pulse,Pulse2,Peak,Dip,Hump,Saw,RipSaw1,RipSaw2,"
     "Ramp,RipRamp1,RipRamp2,SharkR,SharkL,Rnd,Rnd2,Noise,PureSine"},
    {"Mod.Out", DT_FSAMPLE, DR_OUT},
    {"PitchMod Accuracy", DT_ENUM, DR_IN, "1", "Low,High"},
    {"Sync Accuracy", DT_ENUM, DR_IN, "1", "Low,High"},
    {"Active", DT_ENUM, DR_IN, "0", "OFF,ON"},
    {"Pitch Volt Mode", DT_ENUM, DR_IN, "0", "Oct,Khz,Hz"},
    {"Pulse2: Slew/Rounding", DT_FSAMPLE, DR_IN, "0.0"},
    {"HOLD: On/Off", DT_ENUM, DR_IN, "0", "OFF,ON"},
};

TEST(LfoPins, DescriptionsOverTheHostsRecord) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxtest::ExpectDescriptionsOverHostRecord(plugin, kPins, true);
}

// Default pins, switched on: the default 5 V pitch plays 440 Hz through the sine table.
TEST(LfoLibrary, BuiltLibraryDescribesItselfAndPlaysItsDefaultSine) {
  auto lib = hxtest::ExpectLibrary("lfo_oscillator", kIdentity, kPins);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxhost::Host host{44100.0f, 64};
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, M::kActive, 1, 0);
  const auto out = hxtest::Render(host, m, M::kModOut, 200);
  for (int k : {0, 25, 50, 75, 100, 199}) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(out[k], 0.5 * std::sin(2 * M_PI * 440.0 * k / 44100.0), 2e-5);
  }
}

// ---- selection, announcements, silence, hold, sleep ----

TEST_F(LfoFixture, DefaultsAreSilentAndSleepAfterABlock) {
  host.ApplyDefaults(m);
  m.Buffer(M::kModOut)[5] = 0.7f;  // whatever the host left there
  host.RunBlock();
  // Active OFF, then HOLD OFF while inactive: both announce a constant output.
  EXPECT_EQ(hxtest::Announcements(m, M::kModOut), (Anns{{0, STATUS_CHANGED}, {0, STATUS_CHANGED}}));
  EXPECT_EQ(m.sleepRequests, 1u);
  host.SetValue(m, M::kActive, 1, 64);
  host.RunBlock();
  EXPECT_EQ(hxtest::Announcements(m, M::kModOut, 64), (Anns{{64, STATUS_STREAMING}}));
  EXPECT_EQ(Current(m), Entry(M::kEntryBlock));  // static pitch, no sync
  EXPECT_EQ(m.sleepRequests, 1u);                // the generators never count down
  EXPECT_NE(m.Buffer(M::kModOut)[63], 0.0f);
}

TEST_F(LfoFixture, AnnouncementsFollowWaveformActiveAndHold) {
  Start(host, m, lfo::LFO_SAW, kHz, kSixtyFourth);
  host.SetStatic(m, M::kPitch, 128.0f, 5);  // nothing announced for these
  host.SetStatic(m, M::kPhase, 0.3f, 6);
  host.SetStatic(m, M::kSync, 0.5f, 7);
  host.SetValue(m, M::kPitchModAccuracy, 0, 8);
  host.SetValue(m, M::kSyncAccuracy, 0, 9);
  host.SetValue(m, M::kPitchVoltMode, kKhz, 10);
  host.SetValue(m, M::kWaveform, lfo::LFO_OFF, 20);
  host.SetValue(m, M::kWaveform, lfo::LFO_SINE, 30);
  host.SetValue(m, M::kHold, 1, 40);
  host.SetValue(m, M::kHold, 0, 50);
  host.SetValue(m, M::kActive, 0, 60);
  host.SetValue(m, M::kWaveform, lfo::LFO_TRI, 61);  // inactive: nothing
  host.RunBlock();
  // Defaults: Active OFF, then HOLD OFF while inactive; Start's Active ON.
  const Anns got = hxtest::Announcements(m, M::kModOut);
  const Anns expected = {{0, STATUS_CHANGED},    {0, STATUS_CHANGED},    {0, STATUS_STREAMING},
                         {20, STATUS_CHANGED},   {30, STATUS_STREAMING}, {40, STATUS_CHANGED},
                         {50, STATUS_STREAMING}, {60, STATUS_CHANGED}};
  EXPECT_EQ(got, expected);
}

TEST_F(LfoFixture, SelectionFollowsPitchSyncAndAccuracy) {
  struct Row {
    const char* what;
    bool pitchStreams;
    int16_t accuracy;
    int16_t mode;
    bool syncStreams;
    int16_t syncAccuracy;
    int32_t expected;
  };
  const Row rows[] = {
      {"static pitch", false, 1, kOct, false, 1, M::kEntryBlock},
      {"streaming Oct, High", true, 1, kOct, false, 1, M::kEntryOctave},
      {"streaming Oct, Low", true, 0, kOct, false, 1, M::kEntryBlock},
      {"streaming Khz, High", true, 1, kKhz, false, 1, M::kEntryLinear},
      {"streaming Hz, High", true, 1, kHz, false, 1, M::kEntryLinear},
      {"streaming, mode outside the list", true, 1, 7, false, 1, M::kEntryLinear},
      {"streaming, accuracy 5 counts as High", true, 5, kOct, false, 1, M::kEntryOctave},
      {"sync Low", true, 1, kOct, true, 0, M::kEntrySyncSampleAccurate},
      {"sync High, Oct", false, 1, kOct, true, 1, M::kEntrySyncIntraSampleOctave},
      {"sync High, Hz with block pitch", false, 0, kHz, true, 1, M::kEntrySyncIntraSampleLinear},
      {"sync High, mode outside the list", true, 1, -3, true, 1, M::kEntrySyncIntraSampleLinear},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hxhost::Host h{44100.0f, 16};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_SINE, kOct, 0.5f);
    h.SetValue(inst, M::kPitchModAccuracy, r.accuracy, 0);
    h.SetValue(inst, M::kSyncAccuracy, r.syncAccuracy, 0);
    if (r.pitchStreams)
      h.SetStreaming(
          inst, M::kPitch, [](uint32_t) { return 0.1f; }, 0);
    if (r.syncStreams)
      h.SetStreaming(
          inst, M::kSync, [](uint32_t) { return 0.0f; }, 0);
    h.SetValue(inst, M::kPitchVoltMode, r.mode, 0);
    h.RunBlock();
    EXPECT_EQ(Current(inst), Entry(r.expected));
  }
}

// The splitter calls the generator the selection would have chosen without sync: a Sync
// input that streams without an edge changes nothing on any of the three paths.
TEST_F(LfoFixture, SplitterRunsTheGeneratorOfTheSameSelection) {
  struct Row {
    const char* what;
    int16_t accuracy;
    int16_t mode;
  };
  const Row rows[] = {{"octave", 1, kOct}, {"linear", 1, kKhz}, {"block", 0, kOct}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<float> outs[2];
    for (int withSync = 0; withSync < 2; ++withSync) {
      hxhost::Host h{44100.0f, 32};
      auto& inst = OpenLfo(h, plugin);
      Start(h, inst, lfo::LFO_SAW, r.mode, 0.5f);
      h.SetValue(inst, M::kPitchModAccuracy, r.accuracy, 0);
      h.SetStreaming(
          inst, M::kPitch, [](uint32_t c) { return 0.01f * static_cast<float>(c % 7); }, 0);
      if (withSync)
        h.SetStreaming(
            inst, M::kSync, [](uint32_t) { return -0.5f; }, 0);
      outs[withSync] = hxtest::Render(h, inst, M::kModOut, 96);
    }
    EXPECT_EQ(outs[0], outs[1]);
  }
}

TEST_F(LfoFixture, WaveformOffSilencesWhileActiveAndSleeps) {
  Start(host, m, lfo::LFO_SAW, kHz, kSixtyFourth);
  host.SetValue(m, M::kWaveform, lfo::LFO_OFF, 10);  // countdown reloaded at 10
  host.RunBlock();                                   // 54 samples of silence
  EXPECT_EQ(Current(m), Entry(M::kEntrySilence));
  EXPECT_EQ(m.Buffer(M::kModOut)[9], static_cast<float>(9.0 / 64 - 0.5));
  for (int k = 10; k < 64; ++k) ASSERT_EQ(m.Buffer(M::kModOut)[k], 0.0f) << k;
  EXPECT_EQ(m.sleepRequests, 0u);
  host.RunBlock();  // 118 >= 64: asks in this call, and in every call after
  EXPECT_EQ(m.sleepRequests, 1u);
  host.RunBlock();
  EXPECT_EQ(m.sleepRequests, 2u);
  // Active ON again with a waveform: streaming, and the generator is back.
  host.SetValue(m, M::kWaveform, lfo::LFO_SAW, host.Clock());
  host.RunBlock();
  EXPECT_EQ(Current(m), Entry(M::kEntryBlock));
  EXPECT_EQ(m.sleepRequests, 2u);
}

// HOLD freezes the last sample written (also across blocks) and lets the module sleep;
// HOLD OFF resumes from the phase where it stopped.
TEST_F(LfoFixture, HoldFreezesAndResumesFromTheFrozenPhase) {
  Start(host, m, lfo::LFO_SAW, kHz, kSixtyFourth);
  host.SetValue(m, M::kHold, 1, 10);
  host.SetValue(m, M::kHold, 0, 100);
  const auto out = Render(192);
  const float frozen = static_cast<float>(9.0 / 64 - 0.5);
  for (int k = 10; k < 100; ++k) ASSERT_EQ(out[k], frozen) << k;
  for (int k = 100; k < 150; ++k) ASSERT_EQ(out[k], static_cast<float>((k - 90) / 64.0 - 0.5)) << k;
  EXPECT_EQ(hxtest::Announcements(m, M::kModOut, 1),
            (Anns{{10, STATUS_CHANGED}, {100, STATUS_STREAMING}}));
  // Countdown from 10: the block 64..127 reaches 64 samples at its first call.
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{64}));
}

TEST_F(LfoFixture, ActiveOnWhileHoldKeepsTheHold) {
  Start(host, m, lfo::LFO_SAW, kHz, kSixtyFourth);
  host.SetValue(m, M::kHold, 1, 0);
  host.SetValue(m, M::kActive, 0, 0);
  host.SetValue(m, M::kActive, 1, 20);
  host.RunBlock();
  EXPECT_EQ(hxtest::Announcements(m, M::kModOut, 20), (Anns{{20, STATUS_STREAMING}}));
  EXPECT_EQ(Current(m), Entry(M::kEntrySilence));  // Active OFF selected silence last
  for (int k = 0; k < 64; ++k) ASSERT_EQ(m.Buffer(M::kModOut)[k], 0.0f);
  host.SetValue(m, M::kHold, 0, 64);
  host.RunBlock();
  EXPECT_EQ(Current(m), Entry(M::kEntryBlock));
  EXPECT_EQ(m.Buffer(M::kModOut)[0], -0.5f);  // the phase never moved
}

// ---- waveforms ----

// 0.5 sin(2 pi i / 512) in extended precision, as the table holds it.
float TableSine(int i) {
  return static_cast<float>(0.5L * std::sin(6.283185307179586476925286766559005768L * i / 512));
}
float TableDelta(int i) {
  const long double twoPi = 6.283185307179586476925286766559005768L;
  return static_cast<float>(0.5L * std::sin(twoPi * (i + 1) / 512) -
                            0.5L * std::sin(twoPi * i / 512));
}
double PeakB(double slope, double offset, double t) {
  const double b = slope * t + offset;
  return b * std::fabs(b);
}

// Phase k/64 at sample k, exactly; a few samples of each family, on the block path
// (static pitch) and the linear path (streaming pitch), with the offset each needs.
TEST(LfoWaveformSamples, ExactSamplesOfEveryFamily) {
  struct Row {
    const char* what;
    int16_t waveform;
    float offset;
    std::vector<std::pair<int, double>> samples;  // sample k -> value
  };
  const float sixth = 0.1666667f;
  const Row rows[] = {
      {"Sine on table points",
       lfo::LFO_SINE,
       0.0f,
       {{0, 0.0}, {8, TableSine(64)}, {16, 0.5}, {48, -0.5}, {63, TableSine(504)}}},
      {"Sine between points",
       lfo::LFO_SINE,
       1.0f / 1024,
       {{0, TableSine(0) + 0.5 * TableDelta(0)}, {5, TableSine(40) + 0.5 * TableDelta(40)}}},
      {"Sinic", lfo::LFO_SINIC, 0.0f, {{0, 0.0}, {8, 0.375}, {16, 0.5}, {48, -0.5}}},
      {"Tri", lfo::LFO_TRI, 0.0f, {{0, 0.0}, {8, 0.25}, {16, 0.5}, {40, -0.25}, {48, -0.5}}},
      {"Peak",
       lfo::LFO_PEAK,
       0.0f,
       {{8, PeakB(1.4142135f, -0.7071068f, 0.75)}, {40, PeakB(-1.4142135f, 0.7071068f, 0.75)}}},
      {"TrapA", lfo::LFO_TRAP_A, 0.0f, {{2, 0.5 * sixth}, {16, 0.5}, {48, -0.5}}},
      {"TrapB", lfo::LFO_TRAP_B, 0.0f, {{2, 0.125}, {36, -0.25}}},
      {"TrapC", lfo::LFO_TRAP_C, 0.0f, {{1, 0.125}, {2, 0.25}, {4, 0.5}, {60, -0.5}}},
      {"Square", lfo::LFO_SQUARE, 0.0f, {{0, 0.5}, {32, 0.5}, {33, -0.5}, {63, -0.5}}},
      {"Square, offset 1/4", lfo::LFO_SQUARE, 0.25f, {{16, 0.5}, {17, -0.5}}},
      {"Pulse, width 5 V", lfo::LFO_PULSE, 0.5f, {{32, 0.5}, {48, 0.5}, {49, -0.5}}},
      {"Pulse, width -10 V", lfo::LFO_PULSE, -1.0f, {{0, 0.5}, {1, -0.5}, {32, -0.5}}},
      {"Pulse, width +10 V", lfo::LFO_PULSE, 1.0f, {{0, 0.5}, {63, 0.5}}},
      {"Dip", lfo::LFO_DIP, 0.0f, {{0, 0.5}, {16, -0.25}, {32, -0.5}}},
      {"Hump", lfo::LFO_HUMP, 0.0f, {{16, 0.25}, {32, 0.5}}},
      {"Saw", lfo::LFO_SAW, 0.0f, {{0, -0.5}, {16, -0.25}, {63, 63.0 / 64 - 0.5}}},
      {"Saw, a whole cycle of offset", lfo::LFO_SAW, 1.0f, {{0, -0.5}, {16, -0.25}}},
      {"RipSaw1", lfo::LFO_RIP_SAW1, 0.0f, {{32, -0.25}}},
      {"RipSaw2", lfo::LFO_RIP_SAW2, 0.0f, {{32, -0.4375}}},
      {"Ramp", lfo::LFO_RAMP, 0.0f, {{0, 0.5}, {16, 0.25}}},
      {"RipRamp1", lfo::LFO_RIP_RAMP1, 0.0f, {{16, 0.0625}}},
      {"RipRamp2", lfo::LFO_RIP_RAMP2, 0.0f, {{32, -0.4375}}},
      {"SharkR", lfo::LFO_SHARK_R, 0.0f, {{32, 0.25}}},
      {"SharkL", lfo::LFO_SHARK_L, 0.0f, {{16, -0.0625}, {32, 0.25}}},
      {"PureSine", lfo::LFO_PURE_SINE, 0.0f, {{0, 0.0}, {16, 0.5}, {48, -0.5}}},
  };
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (const Row& r : rows) {
    for (bool streamingPitch : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (streamingPitch ? ", linear path" : ", block path"));
      hxhost::Host h{kExactRate, 64};
      auto& inst = OpenLfo(h, plugin);
      Start(h, inst, r.waveform, kHz, kSixtyFourth);
      h.SetStatic(inst, M::kPhase, r.offset, 0);
      if (streamingPitch)
        h.SetStreaming(
            inst, M::kPitch, [](uint32_t) { return kSixtyFourth; }, 0);
      const auto out = hxtest::Render(h, inst, M::kModOut, 128);
      for (const auto& s : r.samples) {
        SCOPED_TRACE("sample " + std::to_string(s.first));
        EXPECT_EQ(out[s.first], static_cast<float>(s.second));
        EXPECT_EQ(out[s.first + 64], static_cast<float>(s.second));  // the next cycle
      }
    }
  }
}

// A streaming Phase input is read per sample; +1.0 (10 V) is a whole cycle.
TEST_F(LfoFixture, StreamingOffsetIsReadPerSample) {
  Start(host, m, lfo::LFO_SAW, kHz, kSixtyFourth);
  host.SetStreaming(
      m, M::kPhase, [](uint32_t c) { return c % 2 ? 1.0f : 0.25f; }, 0);
  const auto out = Render(64);
  for (int k = 0; k < 64; ++k) {
    const double f = k / 64.0 + (k % 2 ? 0.0 : 0.25);
    ASSERT_EQ(out[k], static_cast<float>(f - std::floor(f) - 0.5)) << k;
  }
}

// Pulse2: the pulse through y = t - (t - y) k, k from the slew at the call's first
// sample; a slew of 0 is the plain pulse.
TEST_F(LfoFixture, Pulse2SmoothsThePulseEdges) {
  Start(host, m, lfo::LFO_PULSE2, kHz, kSixtyFourth);
  host.SetStatic(m, M::kSlew, 0.5f, 0);  // k = 1 - 0.5^2 = 0.75
  const auto out = Render(128);
  float y = 0.0f;
  for (int k = 0; k < 128; ++k) {
    const double g = (k % 64) / 64.0;
    const double target = g <= 0.5 ? 0.5 : -0.5;
    y = static_cast<float>(target - (target - y) * 0.75);
    ASSERT_EQ(out[k], y) << k;
  }
}

// Noise takes no pitch and no phase: two objects give the same sequence, the phase
// stands still meanwhile.
TEST_F(LfoFixture, NoiseIsPerObjectAndLeavesThePhase) {
  auto& other = OpenLfo(host, plugin);
  Start(host, m, lfo::LFO_SAW, kHz, kSixtyFourth);
  host.SetValue(m, M::kWaveform, lfo::LFO_NOISE, 10);
  host.SetValue(m, M::kWaveform, lfo::LFO_SAW, 20);
  Start(host, other, lfo::LFO_NOISE, kHz, kSixtyFourth);
  host.RunBlock();
  const float* a = m.Buffer(M::kModOut);
  const float* b = other.Buffer(M::kModOut);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(a[10 + k], kDrawsA[k]);
    EXPECT_EQ(b[k], kDrawsA[k]);
  }
  EXPECT_EQ(a[20], static_cast<float>(10.0 / 64 - 0.5));
}

// ---- pitch ----

// The octave conversion written out: base_k and slope_k from 13.75 / rate and 2^(k/256)
// in extended precision, rounded to single; i by floor or nearest-even.
double RefOctaveIncrement(float v, bool floorRounding, float rate) {
  const long double base = static_cast<double>(13.75L / rate);
  const double x = static_cast<double>(v) * 2560.0;
  const double i = floorRounding ? std::floor(x) : std::nearbyint(x);
  const int ii = static_cast<int>(i);
  const int k = ii & 255, o = ii >> 8;
  const long double here = base * std::exp2(static_cast<long double>(k) / 256);
  const long double next = base * std::exp2(static_cast<long double>(k + 1) / 256);
  const float b = static_cast<float>(here), s = static_cast<float>(next - here);
  return static_cast<double>((static_cast<long double>(x - i) * s + b) *
                             std::exp2(static_cast<long double>(o)));
}

// Saw over a run of increments: out[k] = frac(p_k) - 0.5 with p the running sum.
std::vector<float> SawOf(const std::vector<double>& increments) {
  std::vector<float> out;
  double p = 0.0;
  for (double inc : increments) {
    out.push_back(static_cast<float>(p - std::floor(p) - 0.5));
    p += inc;
  }
  return out;
}
void ExpectClose(const std::vector<float>& got, const std::vector<float>& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) ASSERT_NEAR(got[k], want[k], tol) << k;
}

// v = 1.03 (10.3 V): x = 2636.8, so floor and nearest pick neighbouring steps whose
// interpolations differ by a few parts in a million, enough to show over 256 samples.
TEST(LfoPitch, ThreePathsConvertAsTheyShould) {
  const float rate = 44100.0f, v = 1.03f;
  const int n = 256;
  const double nearest = RefOctaveIncrement(v, false, rate);
  const double floored = static_cast<float>(RefOctaveIncrement(v, true, rate));  // staged
  struct Row {
    const char* what;
    int16_t accuracy;
    bool streaming;
    double increment;
  };
  const Row rows[] = {
      {"static pitch, nearest", 1, false, nearest},
      {"block path, nearest", 0, true, nearest},
      {"octave path, floor, staged in single precision", 1, true, floored},
  };
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hxhost::Host h{rate, 64};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_SAW, kOct, v);
    h.SetValue(inst, M::kPitchModAccuracy, r.accuracy, 0);
    if (r.streaming)
      h.SetStreaming(
          inst, M::kPitch, [v](uint32_t) { return v; }, 0);
    const auto out = hxtest::Render(h, inst, M::kModOut, n);
    ExpectClose(out, SawOf(std::vector<double>(n, r.increment)), 2e-6);
    // The other rounding drifts away measurably.
    const double other = r.increment == nearest ? floored : nearest;
    const auto wrong = SawOf(std::vector<double>(n, other));
    EXPECT_GT(std::fabs(out[n - 1] - wrong[n - 1]), 2e-5);
  }
  // 5 V is 440 Hz: base_0 (13.75 / rate in single precision) times 32.
  EXPECT_EQ(RefOctaveIncrement(0.5f, false, rate), static_cast<float>(13.75 / 44100.0) * 32.0);
}

// Per-sample linear pitch and the block path's first sample of each call.
TEST(LfoPitch, LinearPerSampleAndBlockPerCall) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  const auto pitch = [](uint32_t c) { return static_cast<float>(c % 5) * 16.0f; };  // k/256 cycles
  for (int16_t accuracy : {1, 0}) {
    SCOPED_TRACE(accuracy ? "linear" : "block");
    hxhost::Host h{kExactRate, 16};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_SAW, kHz, 0.0f);
    h.SetValue(inst, M::kPitchModAccuracy, accuracy, 0);
    h.SetStreaming(inst, M::kPitch, pitch, 0);
    const auto out = hxtest::Render(h, inst, M::kModOut, 64);
    std::vector<double> inc;
    for (uint32_t c = 0; c < 64; ++c) inc.push_back(pitch(accuracy ? c : c - c % 16) / 4096.0);
    EXPECT_EQ(out, SawOf(inc));
  }
}

// Khz and Hz with a negative pitch run the phase backwards, wrapped into [0, 1).
TEST(LfoPitch, NegativeLinearPitchRunsBackwards) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (int16_t mode : {kHz, kKhz}) {
    SCOPED_TRACE(mode);
    hxhost::Host h{kExactRate, 16};
    auto& inst = OpenLfo(h, plugin);
    // Khz: the multiplier is 1 / 4.096, in single precision.
    const double mult = mode == kHz ? 1.0 / 4096 : static_cast<float>(1.0 / (40960 * 0.0001));
    const float v = mode == kHz ? -kSixtyFourth : -0.01f;
    Start(h, inst, lfo::LFO_SAW, mode, v);
    const auto out = hxtest::Render(h, inst, M::kModOut, 64);
    std::vector<double> inc(64, static_cast<double>(v) * mult);
    ExpectClose(out, SawOf(inc), 1e-6);
    EXPECT_GT(out[1], out[2]);
  }
}

// ---- random sources ----

// Increment 1/4, blocks of 8: draws at sample 4, then at the first sample of each call.
TEST(LfoRandom, RndAndRnd2DrawAtCycleBoundaries) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  struct Row {
    const char* what;
    int16_t waveform;
    const std::vector<float>* draws;
  };
  const Row rows[] = {{"Rnd", lfo::LFO_RND, &kDrawsA},
                      {"Rnd2 with offset 0 jumps", lfo::LFO_RND2, &kDrawsB}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hxhost::Host h{kExactRate, 8};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, r.waveform, kHz, kQuarter);
    const auto out = hxtest::Render(h, inst, M::kModOut, 16);
    const auto& d = *r.draws;
    const std::vector<float> want = {0,    0,    0,    0,    d[0], d[0], d[0], d[0],
                                     d[1], d[1], d[1], d[1], d[2], d[2], d[2], d[2]};
    EXPECT_EQ(out, want);
  }
}

// Rnd2 glides by g = (1 - |w|)^4 per sample from its level towards the drawn value.
TEST(LfoRandom, Rnd2GlidesAtTheOffsetsRate) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  struct Row {
    float offset;
    double g;
  };
  // 30 V lies beyond the recursion's range: clamped to a jump.
  const Row rows[] = {{0.5f, 0.0625}, {-0.5f, 0.0625}, {1.5f, 0.0625}, {3.0f, 1.0}, {kNaN, 0.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.offset);
    hxhost::Host h{kExactRate, 8};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_RND2, kHz, kQuarter);
    h.SetStatic(inst, M::kPhase, r.offset, 0);
    const auto out = hxtest::Render(h, inst, M::kModOut, 16);
    float y = 0.0f, value = 0.0f;
    for (int k = 0; k < 16; ++k) {
      if (k >= 4 && k % 4 == 0) value = kDrawsB[k / 4 - 1];
      y = static_cast<float>(y + (value - static_cast<double>(y)) * r.g);
      ASSERT_EQ(out[k], y) << k;
    }
  }
}

// A sync edge forces a draw at the edge sample, static or streaming.
TEST(LfoRandom, SyncEdgeDraws) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  const auto& d = kDrawsA;
  {
    SCOPED_TRACE("streaming sync, edge at 5");
    hxhost::Host h{kExactRate, 16};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_RND, kHz, kQuarter);
    h.SetValue(inst, M::kSyncAccuracy, 0, 0);
    h.SetStreaming(
        inst, M::kSync, [](uint32_t c) { return c == 5 ? 1.0f : 0.0f; }, 0);
    const auto out = hxtest::Render(h, inst, M::kModOut, 16);
    // Boundary at 4, edge at 5 (phase 0 again), boundary at 9 and 13.
    const std::vector<float> want = {0,    0,    0,    0,    d[0], d[1], d[1], d[1],
                                     d[1], d[2], d[2], d[2], d[2], d[3], d[3], d[3]};
    EXPECT_EQ(out, want);
  }
  {
    SCOPED_TRACE("static sync rising at 6");
    hxhost::Host h{kExactRate, 16};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_RND, kHz, kQuarter);
    h.SetStatic(inst, M::kSync, 0.3f, 6);
    const auto out = hxtest::Render(h, inst, M::kModOut, 12);
    const std::vector<float> want = {0, 0, 0, 0, d[0], d[0], d[1], d[1], d[1], d[1], d[2], d[2]};
    EXPECT_EQ(out, want);
  }
}

// Rnd's source is library-wide: two objects playing Rnd share one sequence, and opening
// another object restarts it.
TEST(LfoRandom, RndSequenceIsSharedAndRestartedByAnyOpen) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host h{kExactRate, 8};
  auto& a = OpenLfo(h, plugin);
  auto& b = OpenLfo(h, plugin);
  Start(h, a, lfo::LFO_RND, kHz, kQuarter);
  Start(h, b, lfo::LFO_RND, kHz, kQuarter);
  h.RunBlock();  // a draws first, then b
  EXPECT_EQ(a.Buffer(M::kModOut)[4], kDrawsA[0]);
  EXPECT_EQ(b.Buffer(M::kModOut)[4], kDrawsA[1]);
  OpenLfo(h, plugin);  // a third object, at the same rate
  h.RunBlock();        // each draws at its samples 0 and 4, a first
  EXPECT_EQ(a.Buffer(M::kModOut)[0], kDrawsA[0]);
  EXPECT_EQ(a.Buffer(M::kModOut)[4], kDrawsA[1]);
  EXPECT_EQ(b.Buffer(M::kModOut)[0], kDrawsA[2]);
  EXPECT_EQ(b.Buffer(M::kModOut)[4], kDrawsA[3]);
}

// Rnd and Rnd2 draw the same values at the same samples however the host splits its
// blocks (static pitch, offset and slew); the draws land where floor(k inc) changes.
TEST(LfoRandom, DrawsDoNotDependOnTheBlockSize) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  const float pitch = 371.3f;  // Hz mode: 37.13 Hz at 44100
  const double inc = pitch * static_cast<double>(static_cast<float>(1.0 / 4410.0));
  const int n = 6000;
  std::vector<bool> drawAt(n, false);
  for (int k = 1; k < n; ++k) {
    const long double x = k * static_cast<long double>(inc);
    ASSERT_GT(std::fabs(x - std::nearbyint(x)), 1e-9L);  // no sample on a boundary
    drawAt[k] = std::floor(x) != std::floor(x - static_cast<long double>(inc));
  }
  for (int16_t waveform : {lfo::LFO_RND, lfo::LFO_RND2}) {
    SCOPED_TRACE(waveform);
    std::vector<float> reference;
    for (int32_t block : {1024, 1, 7, 64}) {
      SCOPED_TRACE(block);
      hxhost::Host h{44100.0f, block};
      auto& inst = OpenLfo(h, plugin);
      Start(h, inst, waveform, kHz, pitch);
      h.SetStatic(inst, M::kPhase, 0.2f, 0);
      h.SetStatic(inst, M::kSlew, 0.4f, 0);
      const auto out = hxtest::Render(h, inst, M::kModOut, n);
      if (reference.empty()) {
        reference = out;
        if (waveform == lfo::LFO_RND) {
          for (int k = 1; k < n; ++k) ASSERT_EQ(out[k] != out[k - 1], drawAt[k]) << k;
        }
      } else {
        EXPECT_EQ(out, reference);
      }
    }
  }
}

// ---- sync ----

TEST(LfoSync, StaticSyncResetsOnARisingValue) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  struct Row {
    const char* what;
    float before;  // static value at 0 (none: the open's -1.0)
    bool setBefore;
    float value;  // at clock 10
    bool resets;
  };
  const Row rows[] = {
      {"first positive value after the open", 0, false, 0.5f, true},
      {"0 to 1", 0.0f, true, 1.0f, true},
      {"-0 to a tiny positive", -0.0f, true, 1e-30f, true},
      {"1 to 2", 1.0f, true, 2.0f, false},
      {"0 to 0", 0.0f, true, 0.0f, false},
      {"NaN to 1", kNaN, true, 1.0f, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hxhost::Host h{kExactRate, 64};
    auto& inst = OpenLfo(h, plugin);
    // Without the defaults the Sync pin has had no event: its previous value is the open's.
    Start(h, inst, lfo::LFO_SAW, kHz, kSixtyFourth, 0, r.setBefore);
    if (r.setBefore) h.SetStatic(inst, M::kSync, r.before, 0);
    h.SetStatic(inst, M::kSync, r.value, 10);
    h.RunBlock();
    const float at10 = inst.Buffer(M::kModOut)[10];
    EXPECT_EQ(at10, static_cast<float>(r.resets ? -0.5 : 10.0 / 64 - 0.5));
  }
}

// At a streaming edge the phase becomes 0 (Low) or the distance travelled since the
// straight-line crossing (High): increment x cur / (cur - prev), in single precision.
TEST(LfoSync, StreamingEdgesResetThePhase) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  const auto sync = [](uint32_t c) { return c == 5 ? 0.75f : -0.25f; };  // c = 0.75
  const double octaveInc = RefOctaveIncrement(0.5f, false, kExactRate);
  struct Row {
    const char* what;
    int16_t syncAccuracy;
    int16_t mode;
    float pitch;
    double increment;
    double phaseAtEdge;
  };
  const Row rows[] = {
      {"sample accurate", 0, kHz, kSixtyFourth, 1.0 / 64, 0.0},
      {"intra-sample, linear", 1, kHz, kSixtyFourth, 1.0 / 64, static_cast<float>(0.75 / 64)},
      {"intra-sample, octave", 1, kOct, 0.5f, octaveInc, static_cast<float>(octaveInc * 0.75)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hxhost::Host h{kExactRate, 16};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_SAW, r.mode, r.pitch);
    h.SetValue(inst, M::kSyncAccuracy, r.syncAccuracy, 0);
    h.SetStreaming(inst, M::kSync, sync, 0);
    const auto out = hxtest::Render(h, inst, M::kModOut, 16);
    EXPECT_NEAR(out[4], 4 * r.increment - 0.5, 1e-6);
    for (int k = 5; k < 16; ++k)
      EXPECT_NEAR(out[k], r.phaseAtEdge + (k - 5) * r.increment - 0.5, 1e-6) << k;
    EXPECT_EQ(out[5], static_cast<float>(r.phaseAtEdge - 0.5));
  }
}

// ---- mended faults ----

// Offsets of any size are reduced before the table lookup; a non-finite one reads
// table position 0 (for Tri and Peak the phase -1/4).
TEST(LfoFaults, HugeAndNonFiniteOffsetsAreSafe) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  const auto render = [&](int16_t waveform, std::function<float(uint32_t)> offset) {
    hxhost::Host h{kExactRate, 64};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, waveform, kHz, kSixtyFourth);
    h.SetStreaming(inst, M::kPhase, offset, 0);
    return hxtest::Render(h, inst, M::kModOut, 64);
  };
  struct Row {
    int16_t waveform;
    float phaseOfPositionZero;
  };
  const Row rows[] = {{lfo::LFO_SINE, 0.0f},   {lfo::LFO_TRI, -0.25f},  {lfo::LFO_TRAP_B, 0.0f},
                      {lfo::LFO_PEAK, -0.25f}, {lfo::LFO_SQUARE, 0.0f}, {lfo::LFO_PURE_SINE, 0.0f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.waveform);
    const auto plain = render(r.waveform, [](uint32_t) { return 0.0f; });
    // Whole cycles of 1e9 and -3e10 (10 and 300 GV).
    EXPECT_EQ(render(r.waveform, [](uint32_t c) { return c % 2 ? 1e9f : -3e10f; }), plain);
    const float atZero = render(r.waveform, [&](uint32_t) { return r.phaseOfPositionZero; })[0];
    for (float y : render(r.waveform, [](uint32_t c) { return c % 2 ? kNaN : kInf; }))
      ASSERT_EQ(y, atZero);
  }
}

// A pitch of 2^49 in Hz mode advances 2^37 whole cycles per sample: the cycle index of
// Rnd passes the 32-bit range at once and still draws at every sample.
TEST(LfoFaults, RndCycleIndexIsWide) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host h{kExactRate, 4};
  auto& inst = OpenLfo(h, plugin);
  Start(h, inst, lfo::LFO_RND, kHz, 0x1p49f);
  const auto out = hxtest::Render(h, inst, M::kModOut, 4);
  EXPECT_EQ(out, (std::vector<float>{0.0f, kDrawsA[0], kDrawsA[1], kDrawsA[2]}));
}

// -3.4e38 in Hz mode runs the phase past -2^62 cycles in every call, so Rnd's kept
// cycle, moved back by that much each time, stays saturated at +2^62 instead of
// overflowing: when Rnd takes over at a standing phase, its first sample is another
// cycle and draws, and no later one does.
TEST(LfoFaults, KeptCycleSaturatesWhenThePhaseRunsFarBack) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host h{88200.0f, 1024};
  auto& inst = OpenLfo(h, plugin);
  Start(h, inst, lfo::LFO_SINE, kHz, 0.0f);
  h.SetStreaming(
      inst, M::kPitch, [](uint32_t) { return -3.4e38f; }, 0);
  h.SetValue(inst, M::kPitchVoltMode, kHz, 16);  // calls of 16, 1008 and 1024 samples
  h.SetValue(inst, M::kWaveform, lfo::LFO_RND, 2048);
  h.SetStatic(inst, M::kPitch, 0.0f, 2048);
  const auto out = hxtest::Render(h, inst, M::kModOut, 2048 + 64);
  for (int k = 0; k < 2048; ++k) ASSERT_TRUE(std::isfinite(out[k])) << k;
  for (int k = 2048; k < 2048 + 64; ++k) ASSERT_EQ(out[k], kDrawsA[0]) << k;
}

// Pitch at the float range's ends, infinite, NaN or subnormal, in every pitch mode and
// on every route: every sample is a finite value of the waveform (and the sanitizer
// build sees nothing overflow on the way), and an ordinary pitch afterwards plays
// again. Rnd moves its kept cycle with the phase at every sample, Sine leaves it to
// the wrap at the end of each call.
TEST(LfoFaults, ExtremePitchOnEveryRoute) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  const osctest::PitchPins pins = {M::kPitch, M::kPitchVoltMode, M::kPitchModAccuracy, M::kSync,
                                   M::kSyncAccuracy};
  osctest::ForEveryExtremePitch([&](const osctest::PitchRoute& route, int16_t mode, float v) {
    for (int16_t waveform : {lfo::LFO_SINE, lfo::LFO_RND}) {
      SCOPED_TRACE(waveform);
      hxhost::Host h{osctest::kExtremeRate, 64};
      auto& inst = OpenLfo(h, plugin);
      Start(h, inst, waveform, mode, 0.0f);
      osctest::PlayExtremePitch(h, inst, pins, route, mode, v, [&](bool recovered) {
        const float* out = inst.Buffer(M::kModOut);
        for (int k = 0; k < 64; ++k) ASSERT_LE(std::fabs(out[k]), 0.5f) << k;
        if (recovered) {
          EXPECT_NE(*std::min_element(out, out + 64), *std::max_element(out, out + 64));
        }
      });
    }
  });
}

// A non-finite phase does not latch: the call after it starts again from 0.
TEST(LfoFaults, NonFinitePhaseRestartsAtZero) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  struct Row {
    int16_t mode;
    float pitch;
  };
  const Row rows[] = {{kKhz, kInf}, {kHz, kNaN}, {kKhz, -kInf}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pitch);
    hxhost::Host h{kExactRate, 16};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_SAW, r.mode, r.pitch);
    h.SetStatic(inst, M::kPitch, 0.0f, 16);
    const auto out = hxtest::Render(h, inst, M::kModOut, 32);
    for (float y : out) ASSERT_TRUE(std::isfinite(y));
    for (int k = 16; k < 32; ++k) ASSERT_EQ(out[k], -0.5f) << k;
  }
}

// Pulse2's smoothing is clamped to [0, 1]: a NaN or 30 V slew plays the plain pulse;
// 15 V (inside +-20 V) keeps k = 1 - 0.5^2.
TEST(LfoFaults, Pulse2SlewBeyondTwentyVoltsIsClamped) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  struct Row {
    float slew;
    double k;
  };
  const Row rows[] = {{3.0f, 0.0}, {-3.0f, 0.0}, {kNaN, 0.0}, {1.5f, 0.75}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slew);
    hxhost::Host h{kExactRate, 64};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_PULSE2, kHz, kSixtyFourth);
    h.SetStatic(inst, M::kSlew, r.slew, 0);
    const auto out = hxtest::Render(h, inst, M::kModOut, 128);
    float y = 0.0f;
    for (int k = 0; k < 128; ++k) {
      const double target = (k % 64) <= 32 ? 0.5 : -0.5;
      y = static_cast<float>(target - (target - y) * r.k);
      ASSERT_EQ(out[k], y) << k;
    }
  }
}

// A Waveform value outside the list writes silence on every path (no staged increments
// left behind) and leaves the phase where it was.
TEST(LfoFaults, WaveformOutsideTheListIsSilentAndKeepsThePhase) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (int16_t bad : {25, 100, -1}) {
    for (bool octavePath : {false, true}) {
      SCOPED_TRACE(std::to_string(bad) + (octavePath ? " octave path" : " block path"));
      hxhost::Host h{kExactRate, 64};
      auto& inst = OpenLfo(h, plugin);
      Start(h, inst, lfo::LFO_SAW, octavePath ? kOct : kHz, kSixtyFourth);
      if (octavePath)
        h.SetStreaming(
            inst, M::kPitch, [](uint32_t) { return 0.3f; }, 0);
      h.SetValue(inst, M::kWaveform, bad, 10);
      h.SetValue(inst, M::kWaveform, lfo::LFO_SAW, 30);
      const auto out = hxtest::Render(h, inst, M::kModOut, 40);
      for (int k = 10; k < 30; ++k) ASSERT_EQ(out[k], 0.0f) << k;
      EXPECT_NEAR(out[30], 2.0 * out[9] - out[8], 1e-6);  // one step after sample 9
    }
  }
}

// A pitch mode outside the list is linear on every path, with the last multiplier.
TEST(LfoFaults, PitchModeOutsideTheListIsLinear) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (int16_t accuracy : {0, 1}) {
    SCOPED_TRACE(accuracy ? "linear path" : "block path");
    hxhost::Host h{kExactRate, 16};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_SAW, kHz, kSixtyFourth);  // multiplier 1/4096
    h.SetValue(inst, M::kPitchModAccuracy, accuracy, 0);
    h.SetStreaming(
        inst, M::kPitch, [](uint32_t) { return 2.0f * kSixtyFourth; }, 0);
    h.SetValue(inst, M::kPitchVoltMode, 9, 0);
    const auto out = hxtest::Render(h, inst, M::kModOut, 32);
    EXPECT_EQ(out, SawOf(std::vector<double>(32, 1.0 / 32)));
  }
}

// A host rate that is zero, negative or not finite would make every increment infinite:
// it is ignored and the object keeps the frame's 44100 Hz.
TEST(LfoFaults, UnusableSampleRateIsIgnored) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (float rate : {0.0f, -48000.0f, kNaN, kInf}) {
    SCOPED_TRACE(rate);
    hxhost::Host h{rate, 16};
    auto& inst = OpenLfo(h, plugin);
    Start(h, inst, lfo::LFO_SAW, kHz, 300.0f);  // 3 kHz
    const auto out = hxtest::Render(h, inst, M::kModOut, 16);
    ExpectClose(out, SawOf(std::vector<double>(16, 3000.0 / 44100)), 1e-6);
  }
}

}  // namespace
