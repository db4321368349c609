// The tracking capacitor: its coefficient and step alone, then through the stand-in host.
#include "tracking_capacitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using hxtest::Anns;
using P = Module;
// Checks the kernel's coefficient and step against their closed forms, then drives the linked
// module through the host and inspects what comes out. Each host test sets pins with SetStatic,
// SetStreaming or SetValue at a chosen clock, then renders or runs a block. It then checks the
// samples on Capacitor Out, the status announcements made there, the process entry the record ends
// up with, and the clocks of sleep requests. Tests that vary a setting case by case build a fresh
// host and instance for each case.
constexpr int32_t kBlock = 64;
constexpr float kRate = 44100.0f;
constexpr int32_t kChanged = STATUS_CHANGED;
constexpr int32_t kStreaming = STATUS_STREAMING;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Coefficient of a time-mode rate, written out: exp(-400 / ((r' + 0.0001)·fs)).
double Coefficient(double rate, double fs) {
  // The NaN test is written out here, while the kernel lets `rate >= 0.0f` fail for NaN. Worked: r
  // = 0.1 at 44100 gives 400 / 4414.41 ≈ 0.09061 and exp(-0.09061) ≈ 0.913372; r = 1.0 gives 400 /
  // 44104.41 ≈ 0.009069 and a coefficient of 0.990972.
  const double r = std::isnan(rate) || rate < 0 ? 0.0 : rate;
  return std::exp(-400.0 / ((r + 0.0001) * fs));
}

TEST(TimeCoefficient, WorkedValuesAndTheFormula) {
  struct Case {
    float rate;
    double fs;
    // The formula's exp is always positive, so -1 can never clash with a listed value.
    double expected;  // < 0: from the formula
  };
  const Case cases[] = {
      {0.1f, 44100, 0.913372},  // "1" ms: the default charge
      {1.0f, 44100, 0.990972},  // "10.0" ms: the default discharge
      {0.0f, 44100, -1},       {-0.5f, 44100, -1}, {kNaN, 44100, -1},
      {10.0f, 44100, -1},      {0.1f, 48000, -1},  {2.5f, 96000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " at " + std::to_string(c.fs));
    const float k = capacitor::TimeCoefficient(c.rate, c.fs);
    // Listed values are held to 5e-7 absolute; the rest are compared as floats with the double
    // formula rounded to float, the same cast the kernel makes.
    if (c.expected >= 0)
      EXPECT_NEAR(k, c.expected, 5e-7);
    else
      EXPECT_FLOAT_EQ(k, static_cast<float>(Coefficient(c.rate, c.fs)));
  }
  // A negative or NaN rate is the fastest: the same as 0, practically no memory.
  EXPECT_EQ(capacitor::TimeCoefficient(-3.0f, 44100), capacitor::TimeCoefficient(0.0f, 44100));
  // At rate 0 the exponent is -400 / (0.0001·44100) ≈ -90.7, so the coefficient is far below 1e-30
  // and the state lands on the input within one sample.
  EXPECT_LT(capacitor::TimeCoefficient(0.0f, 44100), 1e-30f);
}

TEST(TrackingStep, ChargeAndDischargeCurves) {
  struct Case {
    const char* what;
    double start;
    float target;
    double charge, discharge;
  };
  const Case cases[] = {
      {"charge toward 0.5", 0.0, 0.5f, 0.913372, 0.5},
      {"discharge toward 0", 0.5, 0.0f, 0.1, 0.990972},
      {"discharge toward -0.3", 0.2, -0.3f, 0.0, 0.9},
      {"charge from below zero", -1.0, 0.25f, 0.75, 0.0},
  };
  constexpr int32_t n = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> in(n, c.target), out(n);
    const double s = capacitor::Track(c.start, in.data(), out.data(), n,
                                      capacitor::FixedCoefficients{c.charge, c.discharge});
    // Each case starts on one side of a constant target with a coefficient in [0, 1), so d keeps
    // its sign and a single branch, hence one k, predicts every sample.
    const double k = c.start <= c.target ? c.charge : c.discharge;
    for (int32_t i = 0; i < n; ++i) {
      // s_i = x + (s_0 - x)·k^(i+1)
      const double expected = c.target + (c.start - c.target) * std::pow(k, i + 1);
      // The 1e-7 tolerance absorbs the float rounding of the output, while the returned double
      // state below is held to 1e-12.
      ASSERT_NEAR(out[i], expected, 1e-7) << i;
    }
    EXPECT_NEAR(s, c.target + (c.start - c.target) * std::pow(k, n), 1e-12);
  }
}

TEST(TrackingStep, GuardFlushesTinyValuesAndTheStateStaysUnrounded) {
  const float in[] = {0.0f, 0.0f};
  float out[2];
  // 1e-39 would be a denormal float.
  const double s = capacitor::Track(1e-39, in, out, 2, capacitor::FixedCoefficients{1.0, 1.0});
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(s, 1e-39);  // held: only the output is guarded
  EXPECT_EQ(capacitor::Guarded(0.5), 0.5);
  EXPECT_EQ(capacitor::Guarded(-1e-36), 0.0);
  // A double step near 1e-18 is about 2e-34, so passing 1e-30 through the guard can shift it by
  // that much; the 1e-33 tolerance allows for it.
  EXPECT_NEAR(capacitor::Guarded(1e-30), 1e-30, 1e-33);  // a normal float keeps its size
}

// Counts which coefficient each sample asked for.
struct Counting {
  mutable int charges = 0, discharges = 0;
  // The comma operator counts the request and then returns 0.5.
  double Charge(int32_t) const { return ++charges, 0.5; }
  double Discharge(int32_t) const { return ++discharges, 0.5; }
};

TEST(TrackingStep, OnlyTheBranchTakenAsksForItsCoefficient) {
  const float in[] = {1.0f, 1.0f, -1.0f, -1.0f, -1.0f};  // up, up, down, down, down
  float out[5];
  Counting k;
  // Trace from s = 0: x = 1 gives d = -1 (charge, s = 0.5), then d = -0.5 (charge, s = 0.75). x =
  // -1 gives d = 1.75 (discharge, s = 0.375), then 0.875 and 0.4375, which stay positive.
  capacitor::Track(0.0, in, out, 5, k);
  EXPECT_EQ(k.charges, 2);
  EXPECT_EQ(k.discharges, 3);
}

template <class F>
uintptr_t EntryOf(F f) {  // a non-virtual member's address, as the record carries it
  // The member pointer's bytes are copied into two words and the first is returned. The
  // static_assert stops the build wherever a member pointer is not exactly two words.
  uintptr_t words[2];
  static_assert(sizeof f == sizeof words, "member-pointer layout");
  std::memcpy(words, &f, sizeof words);
  return words[0];
}

struct CapacitorFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{kRate, kBlock};
  hxhost::Instance& m = host.Add(plugin);

  CapacitorFixture() {
    host.honourSleep = false;
    m.Open();
  }
  // Read as an integer so it can be compared with EntryOf of the expected member.
  uintptr_t Current() { return reinterpret_cast<uintptr_t>(m.Record()->process_entry); }
  Anns Announced(uint32_t from = 0) { return hxtest::Announcements(m, P::kCapacitorOut, from); }
  std::vector<float> Out(uint32_t samples) {
    return hxtest::Render(host, m, P::kCapacitorOut, samples);
  }
  // Defaults (1 ms charge, 10 ms discharge), a mode, and Active ON.
  void Start(int16_t mode, uint32_t clock = 0) {
    host.SetStatic(m, P::kCharge, 0.1f, clock);
    host.SetStatic(m, P::kDischarge, 1.0f, clock);
    host.SetValue(m, P::kMode, mode, clock);
    host.SetValue(m, P::kActive, 1, clock);
  }
};

TEST_F(CapacitorFixture, StaticInputRisesSettlesAndSleeps) {
  host.SetStatic(m, P::kSignalIn, 0.5f, 0);
  Start(P::kEconomy);
  const std::vector<float> out = Out(kBlock * 8);
  const double c = 0.913372;  // 1 ms at 44.1 kHz
  // From 0 toward a static 0.5, s_n = 0.5·(1 − c^(n+1)). The 2e-6 tolerance covers c being given
  // to six digits over 100 powers. At n = 44, c^45 ≈ e^-4.08 ≈ 0.017, so the output is about
  // 0.4915.
  for (int32_t n = 0; n < 100; ++n) ASSERT_NEAR(out[n], 0.5 * (1 - std::pow(c, n + 1)), 2e-6) << n;
  EXPECT_GT(out[44], 0.98f * 0.5f);  // about 98 % after 1 ms
  // The first block whose every sample rounds to 0.5 settles at its end.
  int32_t flat = 0;
  while (static_cast<float>(0.5 - 0.5 * std::pow(c, flat * kBlock + 1)) != 0.5f) ++flat;
  const uint32_t settled = (flat + 1) * kBlock;
  // Events before Active ON only record; ON announces twice.
  EXPECT_EQ(Announced(), (Anns{{0, kStreaming}, {0, kStreaming}, {settled, kChanged}}));
  for (uint32_t i = settled; i < out.size(); ++i) ASSERT_EQ(out[i], 0.5f) << i;
  // Once settled, the record points at the settled entry rather than a tracking loop.
  EXPECT_EQ(Current(), EntryOf(&Module::ProcessSettled));
  // The countdown, reloaded at the last event, runs down in the first settled call.
  EXPECT_EQ(hxtest::SleepClocks(m).front(), settled);
}

TEST_F(CapacitorFixture, SelectionByModeAndStreamingRates) {
  struct Case {
    int16_t mode;
    bool chargeStreams, dischargeStreams;
    uintptr_t expected;
  };
  // Per these cases, Economy converts at block rate whether or not its rates stream, while
  // Realtime and Coeff switch to a per-sample loop when either rate streams. Bypass copies even
  // with a streaming charge rate.
  const Case cases[] = {
      {P::kBypass, true, false, EntryOf(&Module::ProcessCopy)},
      {P::kEconomy, false, false, EntryOf(&Module::ProcessTimedBlock)},
      {P::kEconomy, true, true, EntryOf(&Module::ProcessTimedBlock)},
      {P::kRealtime, false, false, EntryOf(&Module::ProcessTimedBlock)},
      {P::kRealtime, true, false, EntryOf(&Module::ProcessTimedPerSample)},
      {P::kRealtime, false, true, EntryOf(&Module::ProcessTimedPerSample)},
      {P::kCoeff, false, false, EntryOf(&Module::ProcessCoeffBlock)},
      {P::kCoeff, false, true, EntryOf(&Module::ProcessCoeffPerSample)},
      {7, false, false, EntryOf(&Module::ProcessSilence)},  // outside the list: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.chargeStreams ? " charge~" : "") +
                 (c.dischargeStreams ? " discharge~" : ""));
    // A fresh host and instance per case, so one case's selected entry cannot carry into the next.
    hxhost::Host h{kRate, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    auto rate = [&](int32_t pin, bool streams) {
      if (streams)
        h.SetStreaming(
            inst, pin, [](uint32_t) { return 0.2f; }, 0);
      else
        h.SetStatic(inst, pin, 0.2f, 0);
    };
    rate(P::kCharge, c.chargeStreams);
    rate(P::kDischarge, c.dischargeStreams);
    h.SetValue(inst, P::kMode, c.mode, 0);
    h.SetStreaming(
        inst, P::kSignalIn, [](uint32_t) { return 0.3f; }, 0);
    h.SetValue(inst, P::kActive, 1, 0);
    h.RunBlock();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inst.Record()->process_entry), c.expected);
  }
}

TEST_F(CapacitorFixture, AnnouncementsByModeAndInput) {
  struct Case {
    int16_t mode;
    bool inputStreams;
    int32_t expected;
  };
  const Case cases[] = {
      {P::kBypass, false, kChanged},
      {P::kBypass, true, kStreaming},
      {P::kEconomy, false, kStreaming},
      {P::kCoeff, true, kStreaming},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.inputStreams ? " streaming" : " static"));
    hxhost::Host h{kRate, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    h.SetValue(inst, P::kActive, 1, 3);  // Active ON announces streaming, then the mode's status
    if (c.inputStreams)
      h.SetStreaming(
          inst, P::kSignalIn, [](uint32_t) { return 0.3f; }, 3);
    else
      h.SetStatic(inst, P::kSignalIn, 0.3f, 3);
    h.SetValue(inst, P::kMode, c.mode, 9);
    h.RunBlock();
    const Anns got = hxtest::Announcements(inst, P::kCapacitorOut);
    // Active ON at clock 3 plus the input and mode events give four announcements. Only the first
    // and the mode's answer at 9 are pinned: changed for Bypass with a static input, streaming
    // otherwise.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], (hxtest::Ann{3, kStreaming}));
    EXPECT_EQ(got[3], (hxtest::Ann{9, c.expected}));
  }
}

TEST_F(CapacitorFixture, StreamingInputNeverSettles) {
  host.SetStreaming(
      m, P::kSignalIn, [](uint32_t) { return 0.5f; }, 0);
  Start(P::kEconomy);
  const std::vector<float> out = Out(kBlock * 10);
  // A streaming input keeps the module tracking even when flat, so no sleep request and no
  // announcement after clock 0 follow.
  EXPECT_EQ(out.back(), 0.5f);  // flat, yet still tracking
  EXPECT_EQ(hxtest::Count(m, REQUEST_SLEEP), 0u);
  EXPECT_EQ(Announced(1), Anns{});
}

TEST_F(CapacitorFixture, StaticZeroWithAStreamingRateSettlesToZero) {
  host.SetStatic(m, P::kSignalIn, 0.5f, 0);
  Start(P::kRealtime);
  host.SetStreaming(
      m, P::kDischarge, [](uint32_t) { return 0.05f; }, 0);
  // The input drops to 0 at clock 128 while the discharge rate streams, so Realtime stays on its
  // per-sample loop. The output must still settle and announce changed.
  host.SetStatic(m, P::kSignalIn, 0.0f, kBlock * 2);
  const std::vector<float> out = Out(kBlock * 60);
  const Anns after = Announced(1);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], (hxtest::Ann{kBlock * 2, kStreaming}));  // the input event
  EXPECT_EQ(after[1].status, kChanged);                        // settled
  // The settle clock is taken from the announcement itself, since the decay length depends on the
  // streamed 0.05 rate.
  for (uint32_t i = after[1].clock; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_GT(out[kBlock * 2], 0.0f);  // decaying from the event on
}

TEST_F(CapacitorFixture, RealtimeConvertsEverySampleEconomyTheFirstOfEachCall) {
  // Charge rate: 100 ms for the first half of each block, 0 for the second.
  auto rate = [](uint32_t c) { return c % kBlock < kBlock / 2 ? 10.0f : 0.0f; };
  for (int16_t mode : {P::kRealtime, P::kEconomy}) {
    SCOPED_TRACE(mode);
    hxhost::Host h{kRate, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    h.SetStatic(inst, P::kSignalIn, 0.5f, 0);
    h.SetStreaming(inst, P::kCharge, rate, 0);
    h.SetStatic(inst, P::kDischarge, 1.0f, 0);
    h.SetValue(inst, P::kMode, mode, 0);
    h.SetValue(inst, P::kActive, 1, 0);
    h.RunBlock();
    const float* out = inst.Buffer(P::kCapacitorOut);
    const double slow = Coefficient(10.0, kRate);
    EXPECT_NEAR(out[kBlock / 2 - 1], 0.5 * (1 - std::pow(slow, kBlock / 2)), 1e-6);
    if (mode == P::kRealtime)
      EXPECT_EQ(out[kBlock / 2], 0.5f);  // rate 0: at the input at once
    else
      EXPECT_NEAR(out[kBlock / 2], 0.5 * (1 - std::pow(slow, kBlock / 2 + 1)), 1e-6);
  }
}

TEST_F(CapacitorFixture, RateZeroFollowsTheInput) {
  auto sine = [](uint32_t c) { return 0.7f * static_cast<float>(std::sin(0.05 * c)); };
  host.SetStreaming(m, P::kSignalIn, sine, 0);
  host.SetStatic(m, P::kCharge, 0.0f, 0);
  // With both rates at 0, each step leaves x plus a residue about e^-90.7 times d, which rounds
  // away in float. So the output equals the sine within ASSERT_FLOAT_EQ's ulps.
  host.SetStatic(m, P::kDischarge, -0.2f, 0);  // negative: as 0
  host.SetValue(m, P::kMode, P::kRealtime, 0);
  host.SetValue(m, P::kActive, 1, 0);
  const std::vector<float> out = Out(kBlock * 3);
  for (uint32_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], sine(i)) << i;
}

TEST_F(CapacitorFixture, BypassCopiesAndTheCapacitorContinuesFromTheLastInput) {
  auto ramp = [](uint32_t c) { return 0.001f * static_cast<float>(c); };
  host.SetStreaming(m, P::kSignalIn, ramp, 0);
  host.SetStatic(m, P::kCharge, 1.0f, 0);  // Coeff mode: 1.0 holds the state
  host.SetStatic(m, P::kDischarge, 1.0f, 0);
  host.SetValue(m, P::kMode, P::kBypass, 0);
  host.SetValue(m, P::kActive, 1, 0);
  // Bypass copies the ramp up to clock 99. At 100 Coeff takes over with coefficient 1.0, so the
  // state left at ramp(99) = 0.099 is held for the rest.
  host.SetValue(m, P::kMode, P::kCoeff, 100);
  const std::vector<float> out = Out(kBlock * 3);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(out[i], ramp(i)) << i;
  for (uint32_t i = 100; i < out.size(); ++i) ASSERT_EQ(out[i], ramp(99)) << i;
}

TEST_F(CapacitorFixture, CoefficientOfOneHoldsAndNeverJumpsToTheInput) {
  // Flat but short of the input is not settled: the output stays at 0.
  host.SetStatic(m, P::kSignalIn, 1.0f, 0);
  // A charge coefficient of 1 makes s = x + (s − x)·1, so the state stays at 0 below an input of
  // 1.
  host.SetStatic(m, P::kCharge, 1.0f, 0);
  host.SetStatic(m, P::kDischarge, 0.0f, 0);
  host.SetValue(m, P::kMode, P::kCoeff, 0);
  host.SetValue(m, P::kActive, 1, 0);
  const std::vector<float> out = Out(kBlock * 6);
  for (uint32_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(Announced(1), Anns{});
  // Charge 0 follows exactly, and settles.
  host.SetStatic(m, P::kCharge, 0.0f, host.Clock());
  const std::vector<float> follows = Out(kBlock * 2);
  for (float v : follows) ASSERT_EQ(v, 1.0f);
  EXPECT_EQ(Announced(kBlock * 6 + 1).back(), (hxtest::Ann{kBlock * 7, kChanged}));
}

TEST_F(CapacitorFixture, RunawayStateRestartsFromZeroAfterTheCallThatOverflowed) {
  // A coefficient above 1 moves away from the input, as meant, until float overflows.
  host.SetStatic(m, P::kSignalIn, 0.5f, 0);
  host.SetStatic(m, P::kCharge, 2.0f, 0);
  host.SetStatic(m, P::kDischarge, 2.0f, 0);
  host.SetValue(m, P::kMode, P::kCoeff, 0);
  host.SetValue(m, P::kActive, 1, 0);
  const std::vector<float> out = Out(kBlock * 6);
  // From 0 toward 0.5 with coefficient 2, s_n = 0.5 − 2^n: -0.5, -1.5, -3.5 and so on. At n = 128
  // the double -2^128 overflows the float cast to -inf, so firstInf is 128, nextCall is 192, and
  // sample 192 starts again at -0.5.
  EXPECT_EQ(out[0], -0.5f);  // 0.5 + (0 - 0.5)·2
  EXPECT_EQ(out[1], -1.5f);
  uint32_t firstInf = 0;
  while (std::isfinite(out[firstInf])) ++firstInf;
  ASSERT_LT(firstInf, out.size());
  const uint32_t nextCall = (firstInf / kBlock + 1) * kBlock;
  EXPECT_EQ(out[nextCall - 1], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(out[nextCall], -0.5f);  // from 0 again
}

TEST_F(CapacitorFixture, ActiveOffSilencesAndOnRestartsFromZero) {
  host.SetStatic(m, P::kSignalIn, 0.5f, 0);
  Start(P::kEconomy);
  host.SetValue(m, P::kActive, 0, 130);
  host.SetStatic(m, P::kSignalIn, 0.25f, 200);  // while OFF: recorded, countdown reloaded
  host.SetValue(m, P::kActive, 1, 300);
  const std::vector<float> out = Out(kBlock * 6);
  for (uint32_t i = 130; i < 300; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // ON at 300 restarts from 0 toward the 0.25 recorded at 200 with the default 1 ms charge:
  // 0.25·(1 − 0.913372) ≈ 0.02166.
  EXPECT_NEAR(out[300], 0.25 * (1 - 0.913372), 1e-6);
  EXPECT_EQ(Announced(1), (Anns{{130, kChanged}, {300, kStreaming}, {300, kStreaming}}));
  // Silence counts a block from each reload: from 130 it runs out in the call at 192,
  // from the event at 200 in the call at 256.
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{192, 256}));
}

TEST(TrackingCapacitorLibrary, BuiltLibraryDescribesItselfAndTracks) {
  const hxtest::Identity id{
      "RZ_Tracking_Capacitor", "Tracking_Capacitor_RZ2005",
      "Signal Tracking Capacitor\nVer:2.90\n\nFeatures:-\n"
      "Charge: Rate the Capacitor raises to a higher signal\n"
      "Discharge: Rate the Capacitor decreases to a lower signal\n"
      "Charge/Discharge Mode: *(ms) approx due to non-linear transition response\n"
      "   Economy (ms): Charge time is (ms) with BlockRate modulation (Low CPU)\n"
      "   Realtime (ms): Charge time is (ms) with Realtime modulation (High CPU)\n"
      "   Coeff (0-10v): Values are used directly as coefficients, not adapted to sample rate "
      "or time\nActive On/Off switch",
      2240};
  const std::vector<hxtest::PinRow> pins = {{"Signal In", DT_FSAMPLE, DR_IN},
                                            {"Capacitor Out", DT_FSAMPLE, DR_OUT},
                                            {"Charge", DT_FSAMPLE, DR_IN, "1", "100,0,100,0"},
                                            {"Discharge", DT_FSAMPLE, DR_IN, "10.0", "100,0,100,0"},
                                            {"Charge/Discharge Mode", DT_ENUM, DR_IN, "0",
                                             "Bypass=-1,Economy (ms),Realtime (ms),Coeff (0-10v)"},
                                            {"Active", DT_ENUM, DR_IN, "0", "OFF,ON"}};
  // The built library must carry exactly this identity and pin table, with no other module beside
  // it.
  auto lib = hxtest::ExpectLibrary("tracking_capacitor", id, pins);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxtest::ExpectDescriptionsOverHostRecord(*lib, pins, true);
  hxhost::Host h{kRate, kBlock};
  auto& inst = h.Add(*lib);
  inst.Open();
  h.ApplyDefaults(inst);
  h.SetStatic(inst, P::kSignalIn, 0.5f, 0);
  h.SetValue(inst, P::kActive, 1, 0);
  h.RunBlock();
  // After ApplyDefaults, the first sample toward 0.5 matches the 0.913372 coefficient these tests
  // use for the default 1 ms charge.
  EXPECT_NEAR(inst.Buffer(P::kCapacitorOut)[0], 0.5 * (1 - 0.913372), 1e-6);
  hxhost::GuiInstance gui(*lib);
  EXPECT_TRUE(gui.Valid());
}

}  // namespace
