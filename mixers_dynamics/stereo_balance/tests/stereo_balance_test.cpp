// Stereo balance: the laws alone against their formulas, then selection,
// announcements and sleep through the stand-in host.
#include "stereo_balance.h"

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
// Every host in this file runs blocks of 32 samples, so the worked examples read the last sample
// at index 31 and the streaming test's clocks 32..63 line up with indexes 0..31.
constexpr int32_t kBlock = 32;
constexpr float kRate = 44100.0f;
constexpr int32_t kChanged = STATUS_CHANGED;
constexpr int32_t kStreaming = STATUS_STREAMING;

// kVolumeOnly has no Module::BalanceMode counterpart; it is here so the reference and dispatcher
// can also check balance::VolumeOnly.
enum Law { kLinear, kAnalogue1, kAnalogue2, kWidth, kVolumeOnly };

// The laws as written for a user: left and right from L, R, balance b and volume gain v.
void Reference(Law law, double l, double r, double b, double v, double* left, double* right) {
  // signbit sends -0.0 down the left branch; with b = -0.0 every fade is still 1, so both zeros
  // give the same reference output.
  const bool towardLeft = std::signbit(b);
  double fade = 1;
  switch (law) {
    case kLinear:
      // Only the side away from b is faded: b = +0.25 gives fade 0.5 on the left and 1 on the
      // right, and b = ±0.5 silences the far side.
      fade = towardLeft ? 1 + 2 * b : 1 - 2 * b;
      break;
    case kAnalogue1:
      // The linear fade squared: b = +0.25 gives 0.5² = 0.25 on the left.
      fade = towardLeft ? (1 + 2 * b) * (1 + 2 * b) : (1 - 2 * b) * (1 - 2 * b);
      break;
    case kAnalogue2:
      // Symmetric in b: b = ±0.25 gives 1 - 0.25 = 0.75, and b = ±0.5 gives 0.
      fade = 1 - (2 * b) * (2 * b);
      break;
    case kWidth: {
      // At b = 0, h = 0.5v and k = 1, so both outputs are 0.5v(l + r), i.e. mono; at |b| = 0.5, h
      // = v and k = 0, so plain stereo times v. The 0.7 balance in the sweep gives k = -0.4.
      const double h = (0.5 + std::fabs(b)) * v, k = 1 - 2 * std::fabs(b);
      *left = h * (l + k * r);
      *right = h * (r + k * l);
      return;
    }
    case kVolumeOnly:
      break;
  }
  *left = l * v * (towardLeft ? 1 : fade);
  *right = r * v * (towardLeft ? fade : 1);
}

// Per sample, the control reads b[i] and v[i]; per call, it takes b[0] and v[0] once for the whole
// run.
template <class L, class Volume>
void RunLaw(const float* l, const float* r, const float* b, const float* v, float* left,
            float* right, int32_t n, bool perSample) {
  if (perSample)
    balance::Run<L>(l, r, left, right, n, mix::PerSampleControl<L, Volume>{b, v});
  else
    balance::Run<L>(l, r, left, right, n, mix::PerCallControl<L, Volume>(b[0], v[0]));
}

// Maps the runtime Law onto the template law class so one loop can sweep every law.
template <class Volume>
void RunLaw(Law law, const float* l, const float* r, const float* b, const float* v, float* left,
            float* right, int32_t n, bool perSample) {
  switch (law) {
    case kLinear:
      return RunLaw<balance::Linear, Volume>(l, r, b, v, left, right, n, perSample);
    case kAnalogue1:
      return RunLaw<balance::Analogue1, Volume>(l, r, b, v, left, right, n, perSample);
    case kAnalogue2:
      return RunLaw<balance::Analogue2, Volume>(l, r, b, v, left, right, n, perSample);
    case kWidth:
      return RunLaw<balance::Width, Volume>(l, r, b, v, left, right, n, perSample);
    case kVolumeOnly:
      return RunLaw<balance::VolumeOnly, Volume>(l, r, b, v, left, right, n, perSample);
  }
}

// 5 laws × 2 volume laws × 2 control modes × 8 balances × 5 volumes = 800 traced combinations; the
// sweep includes both zeros, a balance beyond ±0.5, negative volumes and one above unity.
TEST(BalanceLaws, EveryLawAndVolumeModeAgainstTheFormulas) {
  const float balances[] = {-0.5f, -0.3f, -0.0f, 0.0f, 0.125f, 0.4f, 0.5f, 0.7f};
  const float volumes[] = {1.0f, 0.6f, -1.0f, -0.35f, 1.8f};
  constexpr int32_t n = 3;
  const float l[n] = {0.8f, -0.25f, 0.5f}, r[n] = {-0.6f, 0.9f, 0.5f};
  for (Law law : {kLinear, kAnalogue1, kAnalogue2, kWidth, kVolumeOnly})
    for (bool squared : {false, true})
      for (bool perSample : {false, true})
        for (float b : balances)
          for (float v : volumes) {
            SCOPED_TRACE("law " + std::to_string(law) + (squared ? " squared" : "") +
                         (perSample ? " per sample" : "") + " b " + std::to_string(b) +
                         (std::signbit(b) ? "(-)" : "") + " v " + std::to_string(v));
            // Constant buffers give the per-sample and per-call paths identical inputs, so both
            // must match one reference.
            const float bs[n] = {b, b, b}, vs[n] = {v, v, v};
            float left[n], right[n];
            if (squared)
              RunLaw<mix::SquaredVolume>(law, l, r, bs, vs, left, right, n, perSample);
            else
              RunLaw<mix::LinearVolume>(law, l, r, bs, vs, left, right, n, perSample);
            for (int32_t i = 0; i < n; ++i) {
              double el, er;
              // The squared law gets v·v: v = -1 becomes 1, so it never inverts, and v = -0.35
              // becomes 0.1225.
              Reference(law, l[i], r[i], b, squared ? double(v) * v : v, &el, &er);
              EXPECT_NEAR(left[i], el, 1e-6) << i;
              EXPECT_NEAR(right[i], er, 1e-6) << i;
            }
          }
}

TEST(BalanceLaws, PerSampleControlsFollowTheirBuffers) {
  constexpr int32_t n = 4;
  const float l[n] = {1, 1, 1, 1}, r[n] = {1, 1, 1, 1};
  const float b[n] = {-0.5f, -0.25f, 0.25f, 0.5f}, v[n] = {1, 0.5f, 1, 2};
  float left[n], right[n];
  RunLaw<balance::Linear, mix::LinearVolume>(l, r, b, v, left, right, n, true);
  const float expectLeft[n] = {1, 0.5f, 0.5f, 0}, expectRight[n] = {0, 0.25f, 1, 2};
  for (int32_t i = 0; i < n; ++i) {
    // Exact comparison holds because every factor and product here is exact in binary.
    EXPECT_EQ(left[i], expectLeft[i]) << i;
    EXPECT_EQ(right[i], expectRight[i]) << i;
  }
}

template <class F>
uintptr_t EntryOf(F f) {  // a non-virtual member's address, as the record carries it
  // The static_assert stops the build wherever a member-function pointer is not exactly two words,
  // so the copy never reads past it.
  uintptr_t words[2];
  static_assert(sizeof f == sizeof words, "member-pointer layout");
  std::memcpy(words, &f, sizeof words);
  return words[0];
}

// One setting of the module's inputs; a control below -9 streams (a slow ramp).
struct Setting {
  int16_t mode = 0;
  float balance = 0.0f;
  float volume = 1.0f;
  int16_t volumeMode = 0;
  int16_t swap = 0;
  float l = 0.8f, r = 0.4f;
  bool inputsStream = false;
};
// Compared exactly in Apply: the sentinel is replaced by a stream around 0.5 for volume or 0.1 for
// balance.
constexpr float kStreams = -10.0f;

struct BalanceFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};

  // Heap-allocated so that the host, and the instance pointer into it, stay put when the
  // unique_ptr is returned.
  struct Run {
    hxhost::Host host{kRate, kBlock};
    hxhost::Instance* m;
  };
  std::unique_ptr<Run> Apply(const Setting& s, uint32_t clock = 0) {
    std::unique_ptr<Run> run(new Run);
    hxhost::Host& h = run->host;
    run->m = &h.Add(plugin);
    hxhost::Instance& m = *run->m;
    // With sleep not honoured, later blocks still reach the module, which lets the sleep test see
    // a request at every call.
    h.honourSleep = false;
    m.Open();
    // A streamed value wobbles by up to 0.006 over a period of 7 clocks, so the module cannot
    // treat it as constant.
    auto drive = [&](int32_t pin, float value, bool streams) {
      if (streams)
        h.SetStreaming(
            m, pin, [value](uint32_t c) { return value + 0.001f * static_cast<float>(c % 7); },
            clock);
      else
        h.SetStatic(m, pin, value, clock);
    };
    drive(P::kAudioL, s.l, s.inputsStream);
    drive(P::kAudioR, s.r, s.inputsStream);
    drive(P::kVolume, s.volume == kStreams ? 0.5f : s.volume, s.volume == kStreams);
    drive(P::kBalance, s.balance == kStreams ? 0.1f : s.balance, s.balance == kStreams);
    // The three enum settings arrive at the same clock as the audio and controls; one block then
    // delivers them all and processes.
    h.SetValue(m, P::kBalanceMode, s.mode, clock);
    h.SetValue(m, P::kSwapOutputs, s.swap, clock);
    h.SetValue(m, P::kVolumeMode, s.volumeMode, clock);
    h.RunBlock();
    return run;
  }
};

TEST_F(BalanceFixture, WorkedExamples) {
  struct Case {
    const char* what;
    Setting s;
    float left, right;
  };
  const float L = 0.8f, R = 0.4f;
  // With L = 0.8, R = 0.4: Width centred at volume 0.5 gives h = 0.25 on L + R; volume -1 squares
  // to 1 under the Analogue law but inverts under Linear; swap exchanges the outputs after the
  // law, so Linear +0.25 swapped gives (R, 0.5L); mode 12 acts as Analogue2.
  const Case cases[] = {
      {"Linear -2.5 V", {P::kLinear, -0.25f}, L, 0.5f * R},
      {"Analogue1 +2.5 V", {P::kAnalogue1, 0.25f}, 0.25f * L, R},
      {"Analogue2 +2.5 V", {P::kAnalogue2, 0.25f}, 0.75f * L, R},
      {"Width centred", {P::kWidth, 0.0f, 0.5f}, 0.25f * (L + R), 0.25f * (L + R)},
      {"Width full side", {P::kWidth, -0.5f, 1.0f}, L, R},
      {"Analogue volume -10 V", {P::kLinear, 0.0f, -1.0f, 1}, L, R},
      {"linear volume -10 V inverts", {P::kLinear, 0.0f, -1.0f, 0}, -L, -R},
      {"swap centred unity", {P::kLinear, 0.0f, 1.0f, 0, 1}, R, L},
      {"swap with a law", {P::kLinear, 0.25f, 1.0f, 0, 1}, R, 0.5f * L},
      {"mode outside the list: Analogue2", {12, -0.25f}, L, 0.75f * R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = Apply(c.s);
    // The last sample of the block is read, after every event at clock 0 has taken effect.
    EXPECT_FLOAT_EQ(run->m->Buffer(P::kLeft)[kBlock - 1], c.left);
    EXPECT_FLOAT_EQ(run->m->Buffer(P::kRight)[kBlock - 1], c.right);
  }
}

// Entries traced: centred balance at unity copies, centred otherwise only scales (except Width,
// whose centre is mono); a full Width side scales; any non-zero volume mode (1, 3, -4) selects the
// squared variant; a streaming or -0.0 balance keeps the law; a mode outside 0..3 (such as -3)
// acts as Analogue2.
TEST_F(BalanceFixture, SelectionTable) {
  struct Case {
    const char* what;
    Setting s;
    uintptr_t expected;
  };
  const Case cases[] = {
      {"Width full side, unity", {P::kWidth, 0.5f, 1.0f}, EntryOf(&Module::ProcessCopy)},
      {"Width full side", {P::kWidth, -0.5f, 0.3f}, EntryOf(&Module::ProcessVolumeOnly)},
      {"Width full side, Analogue",
       {P::kWidth, 0.5f, 0.3f, 1},
       EntryOf(&Module::ProcessVolumeOnlySquared)},
      {"Width inside", {P::kWidth, 0.2f}, EntryOf(&Module::BalanceWidth)},
      {"Width centred", {P::kWidth, 0.0f, 1.0f, 3}, EntryOf(&Module::BalanceWidthSquared)},
      {"Width streaming", {P::kWidth, kStreams}, EntryOf(&Module::BalanceWidth)},
      {"centred unity", {P::kAnalogue1, 0.0f, 1.0f}, EntryOf(&Module::ProcessCopy)},
      {"centred", {P::kLinear, 0.0f, 0.7f}, EntryOf(&Module::ProcessVolumeOnly)},
      {"centred, volume streams",
       {P::kLinear, 0.0f, kStreams, 1},
       EntryOf(&Module::ProcessVolumeOnlySquared)},
      {"-0.0 is not the centre", {P::kLinear, -0.0f}, EntryOf(&Module::BalanceLinear)},
      {"Linear", {P::kLinear, 0.1f}, EntryOf(&Module::BalanceLinear)},
      {"Linear, Analogue", {P::kLinear, 0.1f, 1.0f, 1}, EntryOf(&Module::BalanceLinearSquared)},
      {"Analogue1", {P::kAnalogue1, -0.1f}, EntryOf(&Module::BalanceAnalogue1)},
      {"Analogue1, Analogue",
       {P::kAnalogue1, 0.1f, 1.0f, -4},
       EntryOf(&Module::BalanceAnalogue1Squared)},
      {"Analogue2", {P::kAnalogue2, kStreams}, EntryOf(&Module::BalanceAnalogue2)},
      {"outside the list", {-3, 0.1f, 1.0f, 1}, EntryOf(&Module::BalanceAnalogue2Squared)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = Apply(c.s);
    // The entry the module handed the host record is compared with the first word of the expected
    // member pointer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(run->m->Record()->process_entry), c.expected);
  }
  // A module opened with no pin events at all starts on the Linear law.
  hxhost::Host h{kRate, kBlock};
  auto& fresh = h.Add(plugin);
  fresh.Open();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh.Record()->process_entry),
            EntryOf(&Module::BalanceLinear));
}

TEST_F(BalanceFixture, StreamingControlsAreReadPerSample) {
  Setting s;
  s.mode = P::kLinear;
  auto run = Apply(s);
  hxhost::Host& h = run->host;
  hxhost::Instance& m = *run->m;
  // The events come at clock 32, and 32 + i ≡ i modulo both 32 and 4, so sample i sees balance(i)
  // and volume(i); at i = 16, b = 0 and v = 1 gives (0.8, 0.4).
  auto balance = [](uint32_t c) { return -0.5f + static_cast<float>(c % kBlock) / kBlock; };
  auto volume = [](uint32_t c) { return 1.0f - static_cast<float>(c % 4) * 0.25f; };
  h.SetStreaming(m, P::kBalance, balance, h.Clock());
  h.SetStreaming(m, P::kVolume, volume, h.Clock());
  h.RunBlock();
  for (int32_t i = 0; i < kBlock; ++i) {
    double el, er;
    Reference(kLinear, s.l, s.r, balance(i), volume(i), &el, &er);
    ASSERT_NEAR(m.Buffer(P::kLeft)[i], el, 1e-6) << i;
    ASSERT_NEAR(m.Buffer(P::kRight)[i], er, 1e-6) << i;
  }
}

TEST_F(BalanceFixture, OutputStatusAndSleep) {
  struct Case {
    const char* what;
    Setting s;
    int32_t expected;
  };
  // Zero volume or zero static inputs make the outputs static whatever streams; a streaming
  // control over a non-zero input, even one input zero, keeps them streaming.
  const Case cases[] = {
      {"all static", {P::kLinear, 0.2f}, kChanged},
      {"inputs stream", {P::kLinear, 0.2f, 1.0f, 0, 0, 0.8f, 0.4f, true}, kStreaming},
      {"static volume 0, inputs stream",
       {P::kLinear, 0.2f, 0.0f, 0, 0, 0.8f, 0.4f, true},
       kChanged},
      {"streaming balance, static inputs", {P::kLinear, kStreams}, kStreaming},
      {"streaming balance, static zero inputs",
       {P::kLinear, kStreams, 1.0f, 0, 0, 0.0f, 0.0f},
       kChanged},
      {"streaming volume, one input zero",
       {P::kWidth, 0.1f, kStreams, 0, 0, 0.0f, 0.3f},
       kStreaming},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = Apply(c.s, 5);
    hxhost::Instance& m = *run->m;
    // Every event announces both outputs at its clock, left first; the last one counts.
    const auto all = hxtest::Requests(m, REQUEST_PIN_STATUS);
    // Apply sends seven events (two audio inputs, volume, balance and three enums), each
    // announcing both outputs: 14 requests.
    ASSERT_EQ(all.size(), 14u);
    for (size_t k = 0; k < all.size(); k += 2) {
      EXPECT_EQ(all[k].index, P::kLeft);
      EXPECT_EQ(all[k + 1].index, P::kRight);
      EXPECT_EQ(all[k].ptr, 5u);
      EXPECT_EQ(all[k + 1].value, all[k].value);
    }
    EXPECT_EQ(all.back().value, c.expected);
    // Two more blocks, at clocks 32 and 64, to collect the sleep requests.
    run->host.Run(kBlock * 2);
    // Static outputs count one block from the event at 5: the call at 32 asks, then every call.
    const std::vector<uint32_t> sleeps = hxtest::SleepClocks(m);
    if (c.expected == kChanged)
      EXPECT_EQ(sleeps, (std::vector<uint32_t>{32, 64}));
    else
      EXPECT_TRUE(sleeps.empty());
  }
}

TEST(StereoBalanceLibrary, BuiltLibraryDescribesItselfAndBalances) {
  // The unique id, name, about text and trailing number must match the built library's description
  // exactly.
  const hxtest::Identity id{
      "RZ_Stereo_Balance", "ST_Bal_Vol_RZ2003",
      "Stereo Balance\nVer:2.90\n\nFeatures:\nVolume Modes:\n"
      "   Linear: +/- multiplication (for dB control put a dB to level module before the "
      "volume)\n"
      "   Analogue: Exponential (Exp of -ve Vol = +ve)\nBalance Modes:-\n   Linear\n"
      "   Analogue1 - Fast Rolloff\n   Analogue2 - Slow Rolloff\n"
      "   Width: Balance[0]= Mono : Balance[+/-5]= STEREO\n"
      "Option to Swap the stereo outputs. Useful for FX",
      2240};
  const std::vector<hxtest::PinRow> pins = {
      {"Audio_L", DT_FSAMPLE, DR_IN, "0", "", 0x200},
      {"Audio_R", DT_FSAMPLE, DR_IN, "0", "", 0x200},
      {"Volume 10=100%", DT_FSAMPLE, DR_IN, "10.00"},
      {"Balance +/-5", DT_FSAMPLE, DR_IN, "0.00", "5,-5,5,-5"},
      {"Left", DT_FSAMPLE, DR_OUT},
      {"Right", DT_FSAMPLE, DR_OUT},
      {"Balance Mode", DT_ENUM, DR_IN, "0", "Linear,Analogue1,Analogue2,Width"},
      {"Swap Outputs", DT_ENUM, DR_IN, "0", "Inline,Swap"},
      {"Volume Mode", DT_ENUM, DR_IN, "0", "Linear,Analogue"}};
  auto lib = hxtest::ExpectLibrary("stereo_balance", id, pins);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxtest::ExpectDescriptionsOverHostRecord(*lib, pins, true);
  hxhost::Host h{kRate, kBlock};
  auto& inst = h.Add(*lib);
  inst.Open();
  // Defaults first, so volume sits at 10 V (1.0) and the balance mode is Linear before the inputs
  // are set.
  h.ApplyDefaults(inst);
  h.SetStatic(inst, P::kAudioL, 0.6f, 0);
  h.SetStatic(inst, P::kAudioR, 0.2f, 0);
  h.SetStatic(inst, P::kBalance, 0.25f, 0);  // Linear, +2.5 V: left at half level
  h.RunBlock();
  // 0.6 × (1 - 2 × 0.25) = 0.3 on the left; the right channel stays at 0.2.
  EXPECT_FLOAT_EQ(inst.Buffer(P::kLeft)[0], 0.3f);
  EXPECT_FLOAT_EQ(inst.Buffer(P::kRight)[0], 0.2f);
  hxhost::GuiInstance gui(*lib);
  EXPECT_TRUE(gui.Valid());
}

}  // namespace
