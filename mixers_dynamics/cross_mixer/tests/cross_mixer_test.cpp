// Cross mixer: the laws alone against their formulas, then selection, Active,
// announcements and sleep through the stand-in host.
#include "cross_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using hxtest::Anns;
using P = Module;
// One host block. The sleep clocks asserted below are multiples of it.
constexpr int32_t kBlock = 32;
constexpr float kRate = 44100.0f;
constexpr int32_t kChanged = STATUS_CHANGED;
constexpr int32_t kStreaming = STATUS_STREAMING;

// The laws as written for a user, with c = 0.5 + m and volume gain v.
double Reference(int law, double a, double b, double m, double v) {
  const double c = 0.5 + m;
  const bool towardA = std::signbit(m);
  switch (law) {
    case P::kBalanced:
      return ((1 - c) * a + c * b) * v;
    case P::kAnalogue:
      return ((1 - c + c * (1 - c)) * a + (c + c * (1 - c)) * b) * v;
    case P::kPeak1:
      return towardA ? (a + (1 + 2 * m) * b) * v : ((1 - 2 * m) * a + b) * v;
    case P::kPeak2:
      return towardA ? (a + (1 + 2 * m) * (1 + 2 * m) * b) * v
                     : ((1 - 2 * m) * (1 - 2 * m) * a + b) * v;
    default:
      return towardA ? (a + (1 - 4 * m * m) * b) * v : ((1 - 4 * m * m) * a + b) * v;
  }
}

// Runs one law through either control source. Per-call gains come only from the first mix and
// volume samples.
template <class Law, class Volume>
void RunLaw(const float* a, const float* b, const float* m, const float* v, float* out, int32_t n,
            bool perSample) {
  if (perSample)
    xmix::Run(a, b, out, n, mix::PerSampleControl<Law, Volume>{m, v});
  else
    xmix::Run(a, b, out, n, mix::PerCallControl<Law, Volume>(m[0], v[0]));
}

// Maps a Mix Mode value to its law type. Any value past kPeak3 falls through to Peak3.
template <class Volume>
void RunLaw(int law, const float* a, const float* b, const float* m, const float* v, float* out,
            int32_t n, bool perSample) {
  switch (law) {
    case P::kBalanced:
      return RunLaw<xmix::Balanced, Volume>(a, b, m, v, out, n, perSample);
    case P::kAnalogue:
      return RunLaw<xmix::Analogue, Volume>(a, b, m, v, out, n, perSample);
    case P::kPeak1:
      return RunLaw<xmix::Peak1, Volume>(a, b, m, v, out, n, perSample);
    case P::kPeak2:
      return RunLaw<xmix::Peak2, Volume>(a, b, m, v, out, n, perSample);
    default:
      return RunLaw<xmix::Peak3, Volume>(a, b, m, v, out, n, perSample);
  }
}

// Covers every law, both volume laws and both control sources, including mixes beyond ±0.5 and
// both signed zeros. For the squared volume, the reference receives v·v.
TEST(CrossMixLaws, EveryLawAndVolumeModeAgainstTheFormulas) {
  const float mixes[] = {-0.5f, -0.35f, -0.0f, 0.0f, 0.1f, 0.25f, 0.5f, -0.8f};
  const float volumes[] = {1.0f, 0.4f, -1.0f, -0.7f, 1.5f};
  constexpr int32_t n = 3;
  const float a[n] = {0.6f, -0.9f, 0.3f}, b[n] = {0.2f, 0.5f, -0.3f};
  for (int law = P::kBalanced; law <= P::kPeak3; ++law)
    for (bool squared : {false, true})
      for (bool perSample : {false, true})
        for (float m : mixes)
          for (float v : volumes) {
            SCOPED_TRACE("law " + std::to_string(law) + (squared ? " squared" : "") +
                         (perSample ? " per sample" : "") + " m " + std::to_string(m) +
                         (std::signbit(m) ? "(-)" : "") + " v " + std::to_string(v));
            // Constant controls make per-sample and per-call gains equal, so both sources must
            // match the same reference.
            const float ms[n] = {m, m, m}, vs[n] = {v, v, v};
            float out[n];
            if (squared)
              RunLaw<mix::SquaredVolume>(law, a, b, ms, vs, out, n, perSample);
            else
              RunLaw<mix::LinearVolume>(law, a, b, ms, vs, out, n, perSample);
            // The 1e-6 tolerance absorbs the difference between float gains and the double
            // formulas.
            for (int32_t i = 0; i < n; ++i)
              EXPECT_NEAR(out[i], Reference(law, a[i], b[i], m, squared ? double(v) * v : v), 1e-6)
                  << i;
          }
}

// Centre and quarter-mix gains: Balanced gives 0.5 each, Analogue gives 0.5 plus a 0.25 bump each,
// and Peak3 at 0.25 gives 1 - 0.5² = 0.75 on A.
TEST(CrossMixLaws, WorkedValues) {
  struct Case {
    int law;
    float m;
    float gainA, gainB;
  };
  const Case cases[] = {
      {P::kBalanced, 0.0f, 0.5f, 0.5f}, {P::kAnalogue, 0.0f, 0.75f, 0.75f},
      {P::kPeak1, 0.0f, 1.0f, 1.0f},    {P::kPeak1, 0.25f, 0.5f, 1.0f},
      {P::kPeak2, 0.25f, 0.25f, 1.0f},  {P::kPeak3, 0.25f, 0.75f, 1.0f},
      {P::kPeak3, -0.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.law) + " at " + std::to_string(c.m));
    // Each gain is read separately by feeding unit A with silent B, then the reverse.
    const float a[1] = {1.0f}, zero[1] = {0.0f}, m[1] = {c.m}, v[1] = {1.0f};
    float out[1];
    RunLaw<mix::LinearVolume>(c.law, a, zero, m, v, out, 1, false);
    EXPECT_FLOAT_EQ(out[0], c.gainA);
    RunLaw<mix::LinearVolume>(c.law, zero, a, m, v, out, 1, false);
    EXPECT_FLOAT_EQ(out[0], c.gainB);
  }
  // At either end every law passes one signal alone, scaled by the volume.
  for (int law = P::kBalanced; law <= P::kPeak3; ++law) {
    SCOPED_TRACE(law);
    // At m = -0.5, A's gain is the volume and B's is 0: Balanced has c = 0, and Peak1 fades B by 1
    // - 1 = 0. At m = 0.5 the roles swap.
    const float a[1] = {0.6f}, b[1] = {0.2f}, left[1] = {-0.5f}, right[1] = {0.5f}, v[1] = {-1};
    float out[1];
    RunLaw<mix::LinearVolume>(law, a, b, left, v, out, 1, false);
    EXPECT_FLOAT_EQ(out[0], -0.6f);
    RunLaw<mix::SquaredVolume>(law, a, b, right, v, out, 1, false);
    EXPECT_FLOAT_EQ(out[0], 0.2f);  // Analogue volume: -10 V is unity
  }
}

// A member pointer is two words here, the first holding the function address for a non-virtual
// member. The static_assert stops the build wherever the size differs.
template <class F>
uintptr_t EntryOf(F f) {  // a non-virtual member's address, as the record carries it
  uintptr_t words[2];
  static_assert(sizeof f == sizeof words, "member-pointer layout");
  std::memcpy(words, &f, sizeof words);
  return words[0];
}

struct MixerFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{kRate, kBlock};
  hxhost::Instance& m = host.Add(plugin);

  MixerFixture() {
    // The host keeps calling process after a sleep request, so each later request shows up in
    // SleepClocks.
    host.honourSleep = false;
    m.Open();
  }
  // The process the host would call next, compared against EntryOf of the expected member.
  uintptr_t Current() { return reinterpret_cast<uintptr_t>(m.Record()->process_entry); }
  Anns Announced(uint32_t from = 0) { return hxtest::Announcements(m, P::kOut, from); }
  void Signals(float a, float b, float mix, float volume, uint32_t clock = 0) {
    host.SetStatic(m, P::kSignalA, a, clock);
    host.SetStatic(m, P::kSignalB, b, clock);
    host.SetStatic(m, P::kMix, mix, clock);
    host.SetStatic(m, P::kVolume, volume, clock);
  }
};

// OnOpen selects no process, so the first block leaves the marker in the output untouched.
TEST_F(MixerFixture, NothingIsWrittenUntilAnEventSelects) {
  m.Buffer(P::kOut)[3] = 42.0f;
  host.RunBlock();
  EXPECT_EQ(m.Buffer(P::kOut)[3], 42.0f);
  // Any event while "Active" is still 0 (its default ON not yet delivered) selects silence.
  Signals(0.5f, 0.25f, 0.0f, 1.0f, host.Clock());
  host.RunBlock();
  EXPECT_EQ(m.Buffer(P::kOut)[3], 0.0f);
  EXPECT_EQ(Current(), EntryOf(&Module::ProcessSilence));
  // Active ON reselects through SelectLaw with Mix Mode 0 and Volume Mode 0, which is Balanced:
  // 0.5·0.5 + 0.5·0.25.
  host.SetValue(m, P::kActive, 1, host.Clock());
  host.RunBlock();
  EXPECT_EQ(m.Buffer(P::kOut)[3], 0.5f * (0.5f + 0.25f));  // Balanced, centred
}

// Each case starts from Peak2 with linear volume, then sends Volume Mode before Mix Mode. The
// out-of-range rows therefore keep Peak2 under whichever volume law was just chosen, and -2 and 7
// count as squared.
TEST_F(MixerFixture, SelectionTable) {
  struct Case {
    int16_t mixMode, volumeMode;
    uintptr_t expected;
  };
  const Case cases[] = {
      {P::kBalanced, 0, EntryOf(&Module::MixBalanced)},
      {P::kBalanced, 1, EntryOf(&Module::MixBalancedSquared)},
      {P::kAnalogue, 0, EntryOf(&Module::MixAnalogue)},
      {P::kAnalogue, -2, EntryOf(&Module::MixAnalogueSquared)},
      {P::kPeak1, 0, EntryOf(&Module::MixPeak1)},
      {P::kPeak1, 1, EntryOf(&Module::MixPeak1Squared)},
      {P::kPeak2, 0, EntryOf(&Module::MixPeak2)},
      {P::kPeak2, 1, EntryOf(&Module::MixPeak2Squared)},
      {P::kPeak3, 0, EntryOf(&Module::MixPeak3)},
      {P::kPeak3, 7, EntryOf(&Module::MixPeak3Squared)},
      {P::kModeOff, 0, EntryOf(&Module::ProcessSilence)},
      {6, 0, EntryOf(&Module::MixPeak2)},          // outside the list: the previous law stays
      {-1, 1, EntryOf(&Module::MixPeak2Squared)},  // ... with the new Volume Mode
  };
  host.SetValue(m, P::kActive, 1, 0);
  host.SetValue(m, P::kMixMode, P::kPeak2, 0);
  host.RunBlock();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mixMode) + "/" + std::to_string(c.volumeMode));
    host.SetValue(m, P::kMixMode, P::kPeak2, host.Clock());  // from a law each time
    host.SetValue(m, P::kVolumeMode, 0, host.Clock());
    host.SetValue(m, P::kVolumeMode, c.volumeMode, host.Clock());
    host.SetValue(m, P::kMixMode, c.mixMode, host.Clock());
    host.RunBlock();
    EXPECT_EQ(Current(), c.expected);
  }
}

// Peak1 at mix 0.25 fades A to 1 - 0.5 = 0.5 and keeps B at 1. Active OFF from 40 to 100 writes
// zeros, yet an input event while OFF still announces and reloads the countdown.
TEST_F(MixerFixture, ActiveOffSilencesAndOnSelectsTheLawAgain) {
  Signals(0.5f, 0.25f, 0.25f, 1.0f);
  host.SetValue(m, P::kMixMode, P::kPeak1, 0);
  host.SetValue(m, P::kActive, 1, 0);
  host.SetValue(m, P::kActive, 0, 40);
  host.SetStatic(m, P::kSignalA, 0.1f, 50);  // while OFF: announces, reloads the countdown
  host.SetValue(m, P::kActive, 1, 100);
  // Four blocks cover the events at 40, 50 and 100 in one render.
  const std::vector<float> out = hxtest::Render(host, m, P::kOut, 4 * kBlock);
  EXPECT_FLOAT_EQ(out[39], 0.5f * 0.5f + 0.25f);  // Peak1 at +2.5 V: 0.5·A + B
  for (int i = 40; i < 100; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // After Active returns, the law sees the new A: 0.5·0.1 + 0.25.
  EXPECT_FLOAT_EQ(out[100], 0.5f * 0.1f + 0.25f);
  EXPECT_EQ(Current(), EntryOf(&Module::MixPeak1));
  EXPECT_EQ(Announced(1), (Anns{{40, kChanged}, {50, kChanged}, {100, kChanged}}));
  // Static output: each event reloads a block's countdown. The law from 0 runs it out in
  // its first call and asks again at 32; silence, reloaded at 40 and 50, runs out at 64.
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{0, 32, 64, 96}));
}

// Each case gets a fresh host. Events at clock 6 set the inputs, and the last announcement from 6
// shows the resulting output status.
TEST_F(MixerFixture, OutputStatus) {
  struct Case {
    const char* what;
    bool signalsStream, mixStreams;
    float a, volume;
    int16_t mixMode;
    int32_t expected;
  };
  // Signal values do not matter to the status. A streaming mix with static zero signals still
  // streams, while a zero volume or mode OFF stays static whatever streams.
  const Case cases[] = {
      {"all static", false, false, 0.5f, 1.0f, P::kBalanced, kChanged},
      {"signals stream", true, false, 0.5f, 1.0f, P::kBalanced, kStreaming},
      {"static volume 0", true, true, 0.5f, 0.0f, P::kPeak3, kChanged},
      {"mix streams, signals static", false, true, 0.5f, 1.0f, P::kAnalogue, kStreaming},
      {"mix streams, signals static zero", false, true, 0.0f, 1.0f, P::kAnalogue, kStreaming},
      {"mode OFF", true, true, 0.5f, 1.0f, P::kModeOff, kChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hxhost::Host h{kRate, kBlock};
    h.honourSleep = false;
    auto& inst = h.Add(plugin);
    inst.Open();
    h.SetValue(inst, P::kActive, 1, 0);
    h.SetValue(inst, P::kMixMode, c.mixMode, 0);
    // A streaming input gets a generator that returns the same value at every clock.
    auto drive = [&](int32_t pin, float value, bool streams) {
      if (streams)
        h.SetStreaming(
            inst, pin, [value](uint32_t) { return value; }, 6);
      else
        h.SetStatic(inst, pin, value, 6);
    };
    drive(P::kSignalA, c.a, c.signalsStream);
    drive(P::kSignalB, c.a, c.signalsStream);
    drive(P::kMix, 0.1f, c.mixStreams);
    drive(P::kVolume, c.volume, false);
    h.Run(3 * kBlock);
    EXPECT_EQ(hxtest::Announcements(inst, P::kOut, 6).back(), (hxtest::Ann{6, c.expected}));
    // The clocks at which the module asked to sleep.
    const std::vector<uint32_t> sleeps = hxtest::SleepClocks(inst);
    if (c.expected == kChanged)  // one block from 6: the call at 32 asks, then every call
      EXPECT_EQ(sleeps, (std::vector<uint32_t>{32, 64}));
    else
      EXPECT_TRUE(sleeps.empty());
    // Index 5 of the last rendered block lies after the events. A zero volume makes every gain
    // zero, so the law writes 0.
    if (c.volume == 0.0f) {
      EXPECT_EQ(inst.Buffer(P::kOut)[5], 0.0f);  // the law still runs
    }
  }
}

// Loads the built library, checks its description and pin rows, and checks that it holds no other
// module. It then renders one block from the pin defaults.
TEST(CrossMixerLibrary, BuiltLibraryDescribesItselfAndMixes) {
  const hxtest::Identity id{
      "RZ_X_Mix_Vol", "X_Mix_Vol_RZ2004",
      "X-Mix : Signal Cross Mixing Plus Volume\nVer:2.0\n\nFeatures:\nVolume Modes:\n"
      "   Linear: +/- multiplication (for dB control put a dB to level module before the "
      "volume)\n"
      "   Analogue: Exponential (Exp of -ve Vol = +ve)\nMix Modes:-\n   Balanced\n   Analogue\n"
      "   Peak1: Linear Rolloff\n   Peak2: Fast Analogue Rolloff\n   Peak3: Slow Analogue "
      "Rolloff\nActive ON/OFF switch",
      2230};
  const std::vector<hxtest::PinRow> pins = {
      {"Signal_A", DT_FSAMPLE, DR_IN, "0"},
      {"Signal_B", DT_FSAMPLE, DR_IN, "0"},
      {"Mix +/-5", DT_FSAMPLE, DR_IN, "0.00", "5,-5,5,-5"},
      {"Volume +/-10", DT_FSAMPLE, DR_IN, "10.00"},
      {"Out", DT_FSAMPLE, DR_OUT},
      {"Mix Mode", DT_ENUM, DR_IN, "0", "Balanced,Analogue,Peak1,Peak2,Peak3,OFF"},
      {"Volume Mode", DT_ENUM, DR_IN, "0", "Linear,Analogue"},
      {"Active", DT_ENUM, DR_IN, "1", "OFF,ON"}};
  auto lib = hxtest::ExpectLibrary("cross_mixer", id, pins);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxtest::ExpectDescriptionsOverHostRecord(*lib, pins, true);
  hxhost::Host h{kRate, kBlock};
  auto& inst = h.Add(*lib);
  inst.Open();
  h.ApplyDefaults(inst);  // Balanced, unity volume, centred, active
  h.SetStatic(inst, P::kSignalA, 0.6f, 0);
  h.SetStatic(inst, P::kSignalB, 0.2f, 0);
  h.RunBlock();
  // Balanced at the centre gives 0.5·0.6 + 0.5·0.2 = 0.4, so the volume default acts as unity
  // gain.
  EXPECT_FLOAT_EQ(inst.Buffer(P::kOut)[0], 0.4f);
  hxhost::GuiInstance gui(*lib);
  // The GUI class exported beside the module must also instantiate.
  EXPECT_TRUE(gui.Valid());
}

}  // namespace
