// The HAHDSR envelope driven through the stand-in host.
//
// The rig runs at 256 Hz with a time ratio of 0.04 (0.4 V): 0.04 × 256 × 100
// rounds to exactly 1024 in float, so a time sample of n/1024 is a stage of n
// samples and ramps of 2, 4, 8 or 16 samples step by exact binary fractions.
#include "hahdsr_envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

constexpr float kRate = 256.0f;
constexpr int32_t kBlock = 16;
constexpr float kRatioSample = 0.04f;
constexpr int32_t CHANGED = STATUS_CHANGED;
constexpr int32_t STREAMING = STATUS_STREAMING;

// Time sample of a stage that lasts n samples on the rig.
float Samples(double n) {
  return static_cast<float>(n / 1024.0);
}

using hxtest::Anns;
using hxtest::ExpectSamples;

class Rig {
 public:
  explicit Rig(const hxhost::Plugin& plugin, int32_t block = kBlock)
      : host(kRate, block), m(host.Add(plugin)) {
    host.honourSleep = false;
    m.Open();
    host.ApplyDefaults(m);
    host.SetStatic(m, Module::kRatio, kRatioSample, 0);
  }

  // Stage lengths in samples, from clock 0.
  void Lengths(double hold1, double attack, double hold2, double decay, double release) {
    Static(Module::kHold1, Samples(hold1));
    Static(Module::kAttack, Samples(attack));
    Static(Module::kHold2, Samples(hold2));
    Static(Module::kDecay, Samples(decay));
    Static(Module::kRelease, Samples(release));
  }
  void Static(int32_t pin, float value, uint32_t clock = 0) {
    host.SetStatic(m, pin, value, clock);
  }
  void Set(int32_t pin, int32_t value, uint32_t clock = 0) { host.SetValue(m, pin, value, clock); }
  void Gate(float value, uint32_t clock) { Static(Module::kGate, value, clock); }

  // Output from clock 0, rendered in whole blocks up to at least `samples`.
  const std::vector<float>& Render(uint32_t samples) {
    if (out.size() < samples) {
      const uint32_t block = static_cast<uint32_t>(host.BlockSize());
      const uint32_t more =
          (samples - static_cast<uint32_t>(out.size()) + block - 1) / block * block;
      const auto rendered = hxtest::Render(host, m, Module::kOut, more);
      out.insert(out.end(), rendered.begin(), rendered.end());
    }
    return out;
  }

  Anns Announcements() const { return hxtest::Announcements(m, Module::kOut); }
  Anns Announcements(uint32_t from) const { return hxtest::Announcements(m, Module::kOut, from); }
  Anns Announcements(uint32_t from, uint32_t to) const {
    return hxtest::Announcements(m, Module::kOut, from, to);
  }

  hxhost::Host host;
  hxhost::Instance& m;
  std::vector<float> out;
};

struct HahdsrEnvelopeTest : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  Rig rig{plugin};
};

// One full envelope: every stage, its announcements at their sample clocks, and
// sleep one block after the output settles.
void CheckFullEnvelope(const hxhost::Plugin& plugin) {
  ASSERT_EQ(kRatioSample * (kRate * 100.0f), 1024.0f);
  Rig rig(plugin);
  rig.Lengths(2, 4, 2, 4, 4);
  rig.Static(Module::kSustain, 0.5f);
  rig.Static(Module::kVolume, 0.5f);
  rig.Gate(1.0f, 10);
  rig.Gate(0.0f, 40);
  const auto& out = rig.Render(64);

  EXPECT_EQ(rig.Announcements(), (Anns{{0, CHANGED},      // release at level 0 ends at once
                                       {10, CHANGED},     // hold 1 at level 0
                                       {12, STREAMING},   // attack
                                       {15, CHANGED},     // hold 2
                                       {17, STREAMING},   // decay
                                       {20, CHANGED},     // sustain
                                       {40, STREAMING},   // release
                                       {43, CHANGED}}));  // idle
  const double v = 0.5;
  std::vector<double> want(64, 0.0);
  for (int k = 1; k <= 3; ++k) want[11 + k] = k / 4.0 * v;          // attack, 1/4 per sample
  want[15] = want[16] = v;                                          // hold 2 writes the volume
  for (int k = 1; k <= 3; ++k) want[16 + k] = (1.0 - k / 8.0) * v;  // decay to 0.5 in 4
  for (int c = 20; c < 40; ++c) want[c] = 0.5 * v;                  // sustain
  for (int k = 1; k <= 3; ++k) want[39 + k] = (0.5 - k / 8.0) * v;  // release from 0.5 in 4
  ExpectSamples(out, 0, want);
  // Idle from 43 settles the call that ends at 48; the next 16 samples end in sleep.
  EXPECT_EQ(hxtest::SleepClocks(rig.m), std::vector<uint32_t>{48});
}

TEST_F(HahdsrEnvelopeTest, FullEnvelopeInProcess) {
  CheckFullEnvelope(plugin);
}

const char* const kAbout =
    "Envelope HAHDSR\n"
    "Hold, Attack, Hold, Decay, Sustain, Release\n"
    "Ver:2.90\n"
    "\n"
    "Features:\n"
    "Times set in Seconds(s): Absolute 0.0 Time supported\n"
    "Output Contours:\n"
    "    Linear, Exp, Inv.Exp, Exp2, Root, Inv.Root,\n"
    "    Exp.Root, S_Curve, Inv.S_Curve, S_Curve2\n"
    "    *Lin+Exp, *Exp2+Exp, *Inv.Exp+Exp\n"
    "Linear Volume: Applied AFTER contouring to maintain Env shape\n"
    "Re_Trigger Modes: ReStart (0 Level), PickUp (Last Level)\n"
    "Time Scaling input (Ratio: 0.5= x1/2, 1.0= x1, 2.0= x2)\n"
    "FAST GATE Mode:-\n"
    "  Allows Audio(Osc) Rate Re-Triggering without CPU Penalty\n"
    "  (for Shaped-Gating / Granular - Type FX)\n"
    "\n"
    "*1st Attack Contour : 2nd Decay + Release Contour";

const char* const kRange20 = "20,0,20,0";
const std::vector<hxtest::PinRow> kPins = {
    {"Gate/Trigger", DT_FSAMPLE, DR_IN, "0"},
    {"Hold1 (s)", DT_FSAMPLE, DR_IN, "0.00", kRange20},
    {"Attack (s)", DT_FSAMPLE, DR_IN, "0.00", kRange20},
    {"Hold2 (s)", DT_FSAMPLE, DR_IN, "0.00", kRange20},
    {"Decay (s)", DT_FSAMPLE, DR_IN, "0.00", kRange20},
    {"Sustain (0/10+)", DT_FSAMPLE, DR_IN, "10.00", "10,0,10,0"},
    {"Release (s)", DT_FSAMPLE, DR_IN, "0.00", kRange20},
    {"Volume +/-10", DT_FSAMPLE, DR_IN, "10.00", "10,0,10,0"},
    {"Out", DT_FSAMPLE, DR_OUT},
    {"Output Contour", DT_ENUM, DR_IN, "0",
     "Linear,Exp,Inv.Exp,Exp2,Root,Inv.Root,Exp.Root,S_Crv,Inv.S_Crv,S_Crv2,Lin+Exp,Exp2+Exp,"
     "I.Exp+Exp"},
    {"ReTrigger Mode", DT_ENUM, DR_IN, "0", "ReStart,PickUp", 0x4000},
    {"Fast Gate", DT_ENUM, DR_IN, "0", "OFF,ON"},
    {"Time Scaler (Ratio)", DT_FSAMPLE, DR_IN, "1.00", "2,0,2,0"},
};

TEST(HahdsrEnvelopeLibrary, DescribesItselfAndRunsFromTheBuiltLibrary) {
  auto plugin = hxtest::ExpectLibrary(
      "hahdsr_envelope", {"RZ_ENV_HAHDSR", "ENV_HAHDSR_RZ2003a_PRO", kAbout, 2240}, kPins);
  ASSERT_TRUE(plugin);
  // Every row binds its member and writes only the fields it gives; description 13 answers false.
  hxtest::ExpectDescriptionsOverHostRecord(*plugin, kPins, true);

  CheckFullEnvelope(*plugin);
}

// Zero-length stages pass a rising gate through to the sustain on one sample,
// and a falling gate through the release to idle.
TEST_F(HahdsrEnvelopeTest, ZeroLengthStagesChainOnOneSample) {
  rig.Set(Module::kContour, CONTOUR_EXP);
  rig.Static(Module::kSustain, 0.5f);
  rig.Static(Module::kVolume, 0.5f);
  rig.Gate(1.0f, 5);
  rig.Gate(0.0f, 40);
  const auto& out = rig.Render(48);
  EXPECT_EQ(rig.Announcements(5, 6),
            (Anns{{5, CHANGED}, {5, STREAMING}, {5, CHANGED}, {5, STREAMING}, {5, CHANGED}}));
  EXPECT_EQ(rig.Announcements(40), (Anns{{40, STREAMING}, {40, CHANGED}}));
  ExpectSamples(out, 4, {0.0, 0.125, 0.125});  // Exp(0.5) × 0.5
  ExpectSamples(out, 39, {0.125, 0.0, 0.0});
  // The call that settled at 5 ends with the countdown armed: sleep one block later,
  // and again at every call until the gate event at 40 reloads the countdown.
  EXPECT_EQ(hxtest::SleepClocks(rig.m), (std::vector<uint32_t>{16, 32}));
}

TEST_F(HahdsrEnvelopeTest, GateFallingInTheAttackReleasesFromTheLevelReached) {
  rig.Lengths(0, 8, 0, 0, 4);
  rig.Gate(1.0f, 2);
  rig.Gate(0.0f, 5);
  const auto& out = rig.Render(16);
  EXPECT_EQ(rig.Announcements(2),
            (Anns{{2, CHANGED}, {2, STREAMING}, {5, STREAMING}, {8, CHANGED}}));
  // Attack 1/8 per sample to 0.375; the release then takes 0.375 to 0 in 4 samples.
  ExpectSamples(out, 2, {0.125, 0.25, 0.375, 0.28125, 0.1875, 0.09375, 0.0, 0.0});
}

TEST_F(HahdsrEnvelopeTest, GateFallingInTheFirstHoldAtLevelZeroEndsAtOnce) {
  rig.Lengths(8, 4, 0, 0, 4);
  rig.Gate(1.0f, 2);
  rig.Gate(0.0f, 5);
  const auto& out = rig.Render(16);
  EXPECT_EQ(rig.Announcements(2), (Anns{{2, CHANGED}, {5, STREAMING}, {5, CHANGED}}));
  for (int c = 2; c < 16; ++c) EXPECT_EQ(out[c], 0.0f) << c;
}

// A gate rising during the release at level 0.5: ReStart holds and attacks from 0,
// PickUp from 0.5 and reaches full level sooner.
TEST(HahdsrEnvelopeRetrigger, ReStartAgainstPickUp) {
  struct Case {
    const char* name;
    int16_t mode;
    bool streamVolume;
    double startLevel;
    Anns announced;
  };
  const Case cases[] = {
      {"ReStart",
       0,
       false,
       0.0,
       {{14, CHANGED}, {16, STREAMING}, {23, CHANGED}, {23, STREAMING}, {23, CHANGED}}},
      {"PickUp",
       1,
       false,
       0.5,
       {{14, CHANGED}, {16, STREAMING}, {19, CHANGED}, {19, STREAMING}, {19, CHANGED}}},
      {"PickUp, any non-zero mode",
       7,
       false,
       0.5,
       {{14, CHANGED}, {16, STREAMING}, {19, CHANGED}, {19, STREAMING}, {19, CHANGED}}},
      {"ReStart, streaming volume",
       0,
       true,
       0.0,
       {{14, CHANGED}, {16, STREAMING}, {23, STREAMING}, {23, STREAMING}, {23, STREAMING}}},
      {"PickUp, streaming volume",
       1,
       true,
       0.5,
       {{14, STREAMING}, {16, STREAMING}, {19, STREAMING}, {19, STREAMING}, {19, STREAMING}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Lengths(2, 8, 0, 0, 4);
    rig.Set(Module::kRetrigger, c.mode);
    if (c.streamVolume)
      rig.host.SetStreaming(
          rig.m, Module::kVolume, [](uint32_t) { return 1.0f; }, 0);
    rig.Gate(1.0f, 1);   // attack 3..9, sustain at 1.0 from 10
    rig.Gate(0.0f, 12);  // release: 0.75, 0.5
    rig.Gate(1.0f, 14);
    const auto& out = rig.Render(32);
    EXPECT_EQ(rig.Announcements(14), c.announced);
    std::vector<double> want = {0.75, 0.5, c.startLevel, c.startLevel};
    for (double level = c.startLevel + 0.125; level < 1.0; level += 0.125) want.push_back(level);
    want.push_back(1.0);
    ExpectSamples(out, 12, want);
  }
}

// The value at each point of the ten plain contours (and the attack curves of the
// split ones): the attack passes 1/4, 1/2, 3/4, the release from 1 passes 3/4, 1/2, 1/4.
TEST(HahdsrEnvelopeContours, ReferenceValues) {
  struct Curve {
    double at25, at50, at75;
  };
  const Curve linear{0.25, 0.5, 0.75}, exp{0.0625, 0.25, 0.5625}, invExp{0.4375, 0.75, 0.9375},
      exp2{0.00390625, 0.0625, 0.31640625}, root{0.1339746, 0.2928932, 0.5},
      invRoot{0.5, 0.7071068, 0.8660254}, expRoot{0.0179492, 0.0857864, 0.25},
      sCurve{0.375, 0.5, 0.625}, invSCurve{0.125, 0.5, 0.875}, sCurve2{0.4375, 0.5, 0.5625};
  struct Case {
    int16_t contour;
    Curve attack, other;
  };
  const Case cases[] = {
      {CONTOUR_LINEAR, linear, linear},
      {CONTOUR_EXP, exp, exp},
      {CONTOUR_INV_EXP, invExp, invExp},
      {CONTOUR_EXP2, exp2, exp2},
      {CONTOUR_ROOT, root, root},
      {CONTOUR_INV_ROOT, invRoot, invRoot},
      {CONTOUR_EXP_ROOT, expRoot, expRoot},
      {CONTOUR_S_CURVE, sCurve, sCurve},
      {CONTOUR_INV_S_CURVE, invSCurve, invSCurve},
      {CONTOUR_S_CURVE2, sCurve2, sCurve2},
      {CONTOUR_LIN_EXP, linear, exp},
      {CONTOUR_EXP2_EXP, exp2, exp},
      {CONTOUR_INV_EXP_EXP, invExp, exp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("contour " + std::to_string(c.contour));
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Set(Module::kContour, c.contour);
    rig.Lengths(0, 4, 0, 0, 4);
    rig.Gate(1.0f, 1);
    rig.Gate(0.0f, 6);
    const auto& out = rig.Render(16);
    ExpectSamples(out, 0,
                  {0.0, c.attack.at25, c.attack.at50, c.attack.at75, 1.0, 1.0, c.other.at75,
                   c.other.at50, c.other.at25, 0.0},
                  1e-7);
  }
}

// Sustain above 10 V ends the decay on its first sample whatever its length and is
// contoured without limiting; the volume scales (and a negative one inverts) the
// contour. The square-root contours read a level beyond their range as its end.
TEST(HahdsrEnvelopeContours, SustainOutsideItsRangeAndVolume) {
  struct Case {
    int16_t contour;
    float sustain, volume;
    double expected;
  };
  const Case cases[] = {
      {CONTOUR_EXP, 1.2f, 1.0f, 1.44},         {CONTOUR_INV_EXP, 1.2f, 1.0f, 0.96},
      {CONTOUR_INV_S_CURVE, 1.2f, 1.0f, 0.92}, {CONTOUR_EXP, 1.2f, -0.5f, -0.72},
      {CONTOUR_S_CURVE, 0.75f, -1.0f, -0.625}, {CONTOUR_S_CURVE2, 0.25f, 0.0f, 0.0},
      {CONTOUR_ROOT, 1.2f, 1.0f, 1.0},         {CONTOUR_EXP_ROOT, 1.2f, 1.0f, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("contour " + std::to_string(c.contour) + " S " + std::to_string(c.sustain));
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Set(Module::kContour, c.contour);
    rig.Lengths(0, 0, 0, 100, 0);
    rig.Static(Module::kSustain, c.sustain);
    rig.Static(Module::kVolume, c.volume);
    rig.Gate(1.0f, 3);
    const auto& out = rig.Render(128);
    ExpectSamples(out, 120, {c.expected}, 1e-6);
    if (c.sustain > 1.0f) {
      // Decay and sustain both entered on the rising sample, despite 100 samples of decay.
      EXPECT_EQ(rig.Announcements(3, 4).size(), 5u);
      ExpectSamples(out, 3, {c.expected}, 1e-6);
    }
  }
}

// Split contours: the level is converted at both edges of the attack so the output
// continues. The hold at level 0.5 writes Exp(0.5) = 0.25; the attack then starts
// from the level x0 whose attack curve gives 0.25, and a gate falling in the attack
// at level a releases from the level r0 whose square is the attack's output there.
TEST(HahdsrEnvelopeContours, SplitContoursConvertAtTheAttackEdges) {
  struct Case {
    int16_t contour;
    std::function<double(double)> attackCurve, attackInverse;
  };
  const Case cases[] = {
      {CONTOUR_LIN_EXP, [](double x) { return x; }, [](double y) { return y; }},
      {CONTOUR_EXP2_EXP, [](double x) { return x * x * x * x; },
       [](double y) { return std::pow(y, 0.25); }},
      {CONTOUR_INV_EXP_EXP, [](double x) { return 1 - (1 - x) * (1 - x); },
       [](double y) { return 1 - std::sqrt(1 - y); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("contour " + std::to_string(c.contour));
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Set(Module::kContour, c.contour);
    rig.Set(Module::kRetrigger, 1);
    rig.Lengths(2, 16, 0, 0, 4);
    rig.Gate(1.0f, 1);   // attack 3..17, sustain at 1.0 from 18
    rig.Gate(0.0f, 20);  // release 0.75, 0.5
    rig.Gate(1.0f, 22);  // hold at 0.5 on 22 and 23, attack from 24
    rig.Gate(0.0f, 27);
    const auto& out = rig.Render(48);
    const double x0 = c.attackInverse(0.25);
    const double a = x0 + 3.0 / 16.0;  // level before the step of sample 27
    const double r0 = std::sqrt(c.attackCurve(a));
    ExpectSamples(out, 20,
                  {0.5625, 0.25, 0.25, 0.25, c.attackCurve(x0 + 1.0 / 16),
                   c.attackCurve(x0 + 2.0 / 16), c.attackCurve(a), std::pow(r0 * 0.75, 2),
                   std::pow(r0 * 0.5, 2), std::pow(r0 * 0.25, 2), 0.0},
                  1e-6);
  }
}

// Exp2+Exp as worked: a first hold at level 0.25 writes 0.0625 and enters the attack
// at level 0.5, whose fourth power is 0.0625 again.
TEST_F(HahdsrEnvelopeTest, Exp2ExpEntersTheAttackAtTheSquareRoot) {
  rig.Set(Module::kContour, CONTOUR_EXP2_EXP);
  rig.Set(Module::kRetrigger, 1);
  rig.Lengths(2, 4, 0, 0, 4);
  rig.Static(Module::kSustain, 0.5f);
  rig.Gate(1.0f, 1);   // attack 3..5 from 0, sustain 0.5 (writes 0.25) from 6
  rig.Gate(0.0f, 8);   // release 0.375, 0.25
  rig.Gate(1.0f, 10);  // hold at 0.25 on 10 and 11
  const auto& out = rig.Render(16);
  ExpectSamples(out, 3,
                {std::pow(0.25, 4), std::pow(0.5, 4), std::pow(0.75, 4), 0.25, 0.25, 0.140625,
                 0.0625, 0.0625, 0.0625, std::pow(0.75, 4), 0.25});
}

// The host splits a block at events; every call reads the time pins at its own
// first sample, whatever sample the transition happens on.
TEST(HahdsrEnvelopeTiming, TimePinsAreReadAtTheCallsFirstSample) {
  struct Case {
    const char* name;
    bool gateEvent;  // a static gate event splits the call at 24
    uint32_t hold2At;
    double secondSample;
  };
  const Case cases[] = {
      {"call split at the rise", true, 31, 0.25},  // attack of 8, read at 24
      {"rise inside the call", false, 27, 0.5},    // attack of 4, read at 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.host.SetStreaming(
        rig.m, Module::kAttack, [](uint32_t clock) { return Samples(clock < 20 ? 4 : 8); }, 0);
    if (c.gateEvent)
      rig.Gate(1.0f, 24);
    else
      rig.host.SetStreaming(
          rig.m, Module::kGate, [](uint32_t clock) { return clock >= 24 ? 1.0f : 0.0f; }, 0);
    const auto& out = rig.Render(48);
    EXPECT_EQ(rig.Announcements(24), (Anns{{24, CHANGED},
                                           {24, STREAMING},
                                           {c.hold2At, CHANGED},
                                           {c.hold2At, STREAMING},
                                           {c.hold2At, CHANGED}}));
    EXPECT_EQ(out[25], static_cast<float>(c.secondSample));
  }
}

// A streaming sustain: the decay's end test and the sustain level follow the
// current sustain sample.
TEST_F(HahdsrEnvelopeTest, StreamingSustainInTheDecay) {
  rig.Lengths(0, 0, 0, 4, 0);
  rig.host.SetStreaming(
      rig.m, Module::kSustain, [](uint32_t clock) { return clock < 18 ? 0.75f : 0.9f; }, 0);
  rig.Gate(1.0f, 16);
  const auto& out = rig.Render(32);
  // The decay heads for 0.75 at 1/16 per sample; at 18 the sustain sample is 0.9.
  EXPECT_EQ(
      rig.Announcements(16),
      (Anns{{16, CHANGED}, {16, STREAMING}, {16, CHANGED}, {16, STREAMING}, {18, STREAMING}}));
  ExpectSamples(out, 16, {0.9375, 0.875, 0.9f, 0.9f});
}

// Fast Gate: "Out" is declared streaming when the mode turns on and at each rise out
// of idle; nothing else is announced and the module never sleeps.
TEST_F(HahdsrEnvelopeTest, FastGateAnnouncesOnlyRisesOutOfIdle) {
  rig.Lengths(0, 2, 0, 2, 8);
  rig.Static(Module::kSustain, 0.5f);
  rig.Set(Module::kFastGate, 1);
  rig.host.SetStreaming(
      rig.m, Module::kGate,
      [](uint32_t c) { return (c >= 4 && c < 8) || (c >= 10 && c < 14) || c >= 40 ? 1.0f : 0.0f; },
      0);
  const auto& out = rig.Render(64);
  // 0: the pin event; 10 rises during a release; 40 rises out of idle.
  EXPECT_EQ(rig.Announcements(), (Anns{{0, STREAMING}, {4, STREAMING}, {40, STREAMING}}));
  ExpectSamples(out, 4, {0.5, 0.75, 0.5, 0.5, 0.4375, 0.375, 0.5, 0.75, 0.5});
  EXPECT_TRUE(hxtest::SleepClocks(rig.m).empty());
}

// The "Fast Gate" event: every non-zero value declares "Out" streaming and stops the
// countdown; turning it off announces nothing.
TEST(HahdsrEnvelopeFastGate, PinEvent) {
  struct Case {
    int16_t value;
    Anns announced;
    bool sleeps;
  };
  const Case cases[] = {
      {1, {{20, STREAMING}}, false},
      {2, {{20, STREAMING}}, false},
      {-1, {{20, STREAMING}}, false},
      {0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value));
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Set(Module::kFastGate, c.value, 20);
    rig.Render(64);
    EXPECT_EQ(rig.Announcements(1), c.announced);
    bool slept = false;
    for (uint32_t clock : hxtest::SleepClocks(rig.m)) slept |= clock > 20;
    EXPECT_EQ(slept, c.sleeps);
  }
}

// Announcements made by pin events, and whether the module then counts down to sleep.
TEST(HahdsrEnvelopePinEvents, SustainAndVolumeEvents) {
  enum Where { kInHold1, kInHold2, kInDecay, kInSustain };
  struct Case {
    const char* name;
    Where where;
    bool fastGate, volumeStreamsFirst;
    int32_t pin;
    bool streams;
    Anns announced;
    bool sleeps;
  };
  const Case cases[] = {
      {"sustain streams in the sustain",
       kInSustain,
       false,
       false,
       Module::kSustain,
       true,
       {{40, STREAMING}},
       false},
      {"sustain static in the sustain",
       kInSustain,
       false,
       false,
       Module::kSustain,
       false,
       {{40, CHANGED}},
       true},
      {"volume streams in the sustain",
       kInSustain,
       false,
       false,
       Module::kVolume,
       true,
       {{40, STREAMING}},
       false},
      {"volume static in the sustain",
       kInSustain,
       false,
       false,
       Module::kVolume,
       false,
       {{40, CHANGED}},
       true},
      {"sustain static while the volume streams",
       kInSustain,
       false,
       true,
       Module::kSustain,
       false,
       {},
       false},
      {"volume streams in hold 1",
       kInHold1,
       false,
       false,
       Module::kVolume,
       true,
       {{40, STREAMING}},
       false},
      {"volume static in hold 1",
       kInHold1,
       false,
       false,
       Module::kVolume,
       false,
       {{40, CHANGED}},
       false},
      {"volume static in hold 2",
       kInHold2,
       false,
       false,
       Module::kVolume,
       false,
       {{40, CHANGED}},
       false},
      {"sustain static in hold 1", kInHold1, false, false, Module::kSustain, false, {}, false},
      {"sustain static in the decay", kInDecay, false, false, Module::kSustain, false, {}, false},
      {"volume static in the decay", kInDecay, false, false, Module::kVolume, false, {}, false},
      {"volume static in the sustain, Fast Gate",
       kInSustain,
       true,
       false,
       Module::kVolume,
       false,
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Lengths(c.where == kInHold1 ? 200 : 0, 0, c.where == kInHold2 ? 200 : 0,
                c.where == kInDecay ? 200 : 0, 0);
    rig.Static(Module::kSustain, 0.5f);
    if (c.volumeStreamsFirst) rig.host.SendStatus(rig.m, Module::kVolume, STATUS_STREAMING, 0);
    if (c.fastGate) rig.Set(Module::kFastGate, 1, 30);
    rig.Gate(1.0f, 8);
    if (c.streams)
      rig.host.SendStatus(rig.m, c.pin, STATUS_STREAMING, 40);
    else
      rig.Static(c.pin, 0.25f, 40);
    rig.Render(96);
    EXPECT_EQ(rig.Announcements(40), c.announced);
    bool slept = false;
    for (uint32_t clock : hxtest::SleepClocks(rig.m)) slept |= clock >= 40;
    EXPECT_EQ(slept, c.sleeps);
  }
}

// A static volume change during a hold must not put the module to sleep there: with
// a host that honours sleep, the attack still starts when the hold ends.
TEST_F(HahdsrEnvelopeTest, VolumeChangeDuringAHoldKeepsTheModuleAwake) {
  rig.host.honourSleep = true;
  rig.Lengths(60, 4, 0, 0, 0);
  rig.Gate(1.0f, 2);
  rig.Static(Module::kVolume, 0.5f, 20);
  const auto& out = rig.Render(80);
  EXPECT_EQ(rig.Announcements(2), (Anns{{2, CHANGED},
                                        {20, CHANGED},
                                        {62, STREAMING},
                                        {65, CHANGED},
                                        {65, STREAMING},
                                        {65, CHANGED}}));
  ExpectSamples(out, 62, {0.125, 0.25, 0.375, 0.5});
  EXPECT_TRUE(hxtest::SleepClocks(rig.m).empty());
}

// A time or ratio outside its range that makes a stage length negative or not
// finite counts as zero, so every stage still ends.
TEST(HahdsrEnvelopeTiming, BadLengthsCountAsZero) {
  const float bad[] = {-0.05f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()};
  const int32_t pins[] = {Module::kHold1, Module::kAttack,  Module::kHold2,
                          Module::kDecay, Module::kRelease, Module::kRatio};
  for (int32_t pin : pins) {
    for (float value : bad) {
      SCOPED_TRACE("pin " + std::to_string(pin) + " value " + std::to_string(value));
      hxhost::Plugin plugin(hxhost::LinkedModule());
      Rig rig(plugin);
      if (pin == Module::kRatio) {
        for (int32_t t :
             {Module::kHold1, Module::kAttack, Module::kHold2, Module::kDecay, Module::kRelease})
          rig.Static(t, 0.1f);
      }
      rig.Static(pin, value);
      rig.Static(Module::kSustain, 0.5f);
      rig.Gate(1.0f, 4);
      rig.Gate(0.0f, 12);
      const auto& out = rig.Render(32);
      EXPECT_EQ(rig.Announcements(4), (Anns{{4, CHANGED},
                                            {4, STREAMING},
                                            {4, CHANGED},
                                            {4, STREAMING},
                                            {4, CHANGED},
                                            {12, STREAMING},
                                            {12, CHANGED}}));
      ExpectSamples(out, 3, {0.0, 0.5, 0.5});
      ExpectSamples(out, 11, {0.5, 0.0, 0.0});
    }
  }
}

// A sustain below 0 V followed by a release shorter than one sample: the release
// still heads for zero and ends on its first sample.
TEST_F(HahdsrEnvelopeTest, ReleaseFromANegativeLevelEnds) {
  rig.Lengths(0, 0, 0, 0, 0.25);
  rig.Static(Module::kSustain, -0.5f);
  rig.Gate(1.0f, 4);
  rig.Gate(0.0f, 8);
  const auto& out = rig.Render(16);
  ExpectSamples(out, 4, {-0.5, -0.5, -0.5, -0.5, 0.0, 0.0});
  EXPECT_EQ(rig.Announcements(8), (Anns{{8, STREAMING}, {8, CHANGED}}));
}

// The gate is on when the sample's sign bit is clear and it is not zero.
TEST(HahdsrEnvelopeGate, OnWhenPositiveByItsBits) {
  struct Case {
    float gate;
    bool on;
  };
  const Case cases[] = {
      {-0.0f, false},
      {0.0f, false},
      {-1.0f, false},
      {std::numeric_limits<float>::denorm_min(), true},
      {1e-6f, true},
      {std::numeric_limits<float>::quiet_NaN(), true},
      {-std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gate));
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Gate(c.gate, 4);
    const auto& out = rig.Render(16);
    EXPECT_EQ(out[4], c.on ? 1.0f : 0.0f);
  }
}

TEST(HahdsrEnvelopeContourEvent, NothingIsWrittenBeforeTheFirstContourEvent) {
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(kRate, kBlock);
  auto& m = host.Add(plugin);
  m.Open();
  host.SetStatic(m, Module::kGate, 1.0f, 0);
  host.SetStatic(m, Module::kVolume, 1.0f, 0);
  m.Buffer(Module::kOut)[3] = 7.0f;
  host.Run(32);
  EXPECT_EQ(m.Buffer(Module::kOut)[3], 7.0f);
  EXPECT_EQ(hxtest::Count(m, REQUEST_PIN_STATUS), 0u);
}

// Every "Output Contour" event cuts the envelope, also with the value in force.
TEST_F(HahdsrEnvelopeTest, ContourEventRestartsTheEnvelope) {
  rig.Lengths(0, 4, 0, 0, 0);
  rig.Gate(1.0f, 2);                 // sustain at 1.0 from 5
  rig.Set(Module::kContour, 0, 20);  // gate still on: hold 1 and attack from 0 again
  rig.Gate(0.0f, 30);                // idle at 30
  rig.Set(Module::kContour, 0, 40);  // gate off: idle again at once
  const auto& out = rig.Render(48);
  EXPECT_EQ(rig.Announcements(20), (Anns{{20, CHANGED},
                                         {20, STREAMING},
                                         {23, CHANGED},
                                         {23, STREAMING},
                                         {23, CHANGED},
                                         {30, STREAMING},
                                         {30, CHANGED},
                                         {40, CHANGED}}));
  ExpectSamples(out, 18, {1.0, 1.0, 0.25, 0.5, 0.75, 1.0});
  EXPECT_EQ(hxtest::Count(rig.m, REQUEST_PROCESS_CHANGED), 1u);  // Linear, selected once
}

TEST(HahdsrEnvelopeContourEvent, ValuesOutsideTheListSelectLinear) {
  for (int16_t value : {int16_t{13}, int16_t{-1}, int16_t{1000}}) {
    SCOPED_TRACE(value);
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Set(Module::kContour, CONTOUR_EXP);
    rig.Set(Module::kContour, value);
    rig.Lengths(0, 4, 0, 0, 0);
    rig.Gate(1.0f, 2);
    ExpectSamples(rig.Render(16), 2, {0.25, 0.5, 0.75, 1.0});
  }
}

// Sleep: a call that settles the output leaves the countdown at one block; the
// calls after it ask for sleep once a block of samples has passed, and keep asking
// until a wake reloads the countdown.
TEST_F(HahdsrEnvelopeTest, SleepsOneBlockAfterTheOutputSettles) {
  rig.host.RunBlock();  // idle from 0: settled
  auto sleeps = [&] { return hxtest::Count(rig.m, REQUEST_SLEEP); };
  rig.m.Process(0, 10);
  rig.m.Process(10, 5);
  EXPECT_EQ(sleeps(), 0u);
  rig.m.Process(15, 1);
  EXPECT_EQ(sleeps(), 1u);
  rig.m.Process(0, 3);
  EXPECT_EQ(sleeps(), 2u);
  rig.m.Wake(0);
  rig.m.Process(0, 15);
  EXPECT_EQ(sleeps(), 2u);
  rig.m.Process(15, 1);
  EXPECT_EQ(sleeps(), 3u);
}

// A host that honours sleep stops calling the module; the next event wakes it and
// the envelope starts at that event's clock.
TEST_F(HahdsrEnvelopeTest, AnEventWakesASleepingModule) {
  rig.host.honourSleep = true;
  rig.Lengths(0, 4, 0, 0, 0);
  rig.Gate(1.0f, 100);
  const auto& out = rig.Render(112);
  EXPECT_EQ(hxtest::SleepClocks(rig.m), std::vector<uint32_t>{16});
  EXPECT_EQ(
      rig.Announcements(1),
      (Anns{{100, CHANGED}, {100, STREAMING}, {103, CHANGED}, {103, STREAMING}, {103, CHANGED}}));
  ExpectSamples(out, 100, {0.25, 0.5, 0.75, 1.0});
}

// A wake with a count cuts the envelope back to level 0; a plain wake does not.
TEST(HahdsrEnvelopeWake, WakeResetRestartsFromLevelZero) {
  for (int32_t count : {0, 1}) {
    SCOPED_TRACE(count);
    hxhost::Plugin plugin(hxhost::LinkedModule());
    Rig rig(plugin);
    rig.Set(Module::kRetrigger, 1);  // PickUp would keep the level if the reset did not clear it
    rig.Lengths(0, 4, 0, 0, 0);
    rig.Gate(1.0f, 2);
    rig.Render(32);
    rig.m.Wake(count);
    const auto& out = rig.Render(48);
    if (count == 0) {
      EXPECT_TRUE(rig.Announcements(32).empty());
      ExpectSamples(out, 32, {1.0, 1.0, 1.0, 1.0});
    } else {
      EXPECT_EQ(
          rig.Announcements(32),
          (Anns{{32, CHANGED}, {32, STREAMING}, {35, CHANGED}, {35, STREAMING}, {35, CHANGED}}));
      ExpectSamples(out, 32, {0.25, 0.5, 0.75, 1.0});
    }
  }
}

}  // namespace
