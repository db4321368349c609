// The soft limiter: its knee on its own, then the module driven through the stand-in host.
#include "soft_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

// The sleep tests count samples against this block size of 16.
constexpr int32_t kBlock = 16;

// The knee, written out independently: y = L + 0.1·t/(t+1), t = 10(|x| − L).
double Knee(double x, double limit) {
  const double e = std::fabs(x) - limit;
  if (!(e > 0)) return x;
  const double t = 10 * e;
  const double y = limit + 0.1 * t / (t + 1);
  return std::signbit(x) ? -y : y;
}

TEST(SoftKnee, Values) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Smallest float above 0.5, so the excess is tiny but still positive and takes the bending path.
  const float justAbove = std::nextafter(0.5f, 1.0f);
  struct Case {
    const char* what;
    float x;
    double limit;
  };
  const Case cases[] = {
      {"at the limit", 0.5f, 0.5},
      {"at the negative limit", -0.5f, 0.5},
      {"below the limit", 0.3f, 0.5},
      {"below the negative limit", -0.3f, 0.5},
      {"first value above the limit", justAbove, 0.5},
      {"t = 15", 2.0f, 0.5},
      {"t = 15, negative", -2.0f, 0.5},
      {"limit 0", 0.25f, 0.0},
      {"limit 0, zero", 0.0f, 0.0},
      {"negative limit, +0", 0.0f, -0.5},
      {"negative limit, -0", -0.0f, -0.5},
      {"far above", 1.0e6f, 0.5},
      {"streaming limit sample", 0.35f, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(SoftLimit(c.x, c.limit), static_cast<float>(Knee(c.x, c.limit)));
  }
  // x = 2, L = 0.5: e = 1.5, t = 15, y = 0.5 + 0.1·15/16 = 0.59375, exact in float, so exact
  // equality holds.
  EXPECT_EQ(SoftLimit(2.0f, 0.5), 0.59375f);
  EXPECT_EQ(SoftLimit(-2.0f, 0.5), -0.59375f);
  EXPECT_EQ(SoftLimit(0.5f, 0.5), 0.5f);
  // A negative limit bends both zeros, to results of opposite sign.
  EXPECT_EQ(SoftLimit(0.0f, -0.5), -SoftLimit(-0.0f, -0.5));
  EXPECT_LT(SoftLimit(0.0f, -0.5), 0.0f);
  // As t grows, t/(t+1) approaches 1: x = 1e6 gives t ≈ 1e7, so y stays just under 0.6.
  EXPECT_LT(SoftLimit(1.0e6f, 0.5), 0.5f + 0.1f);
  // fabs(NaN) - L is NaN, and e > 0 is false for NaN, so x is returned.
  EXPECT_TRUE(std::isnan(SoftLimit(nan, 0.5)));  // no excess to bend: passes as it is
}

struct LimiterFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{44100.0f, kBlock};
  hxhost::Instance& m = host.Add(plugin);

  LimiterFixture() {
    host.honourSleep = false;
    m.Open();
  }
};

TEST_F(LimiterFixture, KneeValues) {
  struct Case {
    float x, limit, expected;
  };
  const Case cases[] = {
      {0.5f, 0.5f, 0.5f},            // at the limit: unchanged
      {-0.5f, 0.5f, -0.5f},          //
      {2.0f, 0.5f, 0.59375f},        // t = 15
      {-2.0f, 0.5f, -0.59375f},      //
      {0.25f, 0.0f, 0.0714285714f},  // L = 0: 0.1·2.5/3.5
      {0.0f, 0.0f, 0.0f},
  };
  host.SetValue(m, Module::kMode, Module::kModeLimit, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " / " + std::to_string(c.limit));
    host.SetStatic(m, Module::kSignalIn, c.x, host.Clock());
    host.SetStatic(m, Module::kLimit, c.limit, host.Clock());
    host.RunBlock();
    // The last sample is read so the events sent at the current clock have taken effect.
    EXPECT_FLOAT_EQ(m.Buffer(Module::kOut)[kBlock - 1], c.expected);
    EXPECT_FLOAT_EQ(m.Buffer(Module::kOut)[kBlock - 1], static_cast<float>(Knee(c.x, c.limit)));
  }
}

TEST_F(LimiterFixture, NegativeLimitSignFollowsSignBit) {
  host.SetValue(m, Module::kMode, Module::kModeLimit, 0);
  host.SetStatic(m, Module::kLimit, -0.5f, 0);
  host.SetStreaming(
      m, Module::kSignalIn, [](uint32_t c) { return c % 2 ? -0.0f : 0.0f; }, 0);
  host.RunBlock();
  // Even counters give +0 and odd give -0, so samples 0 and 1 differ only by the sign bit.
  const float y = static_cast<float>(-0.5 + 0.1 * 5.0 / 6.0);
  EXPECT_FLOAT_EQ(m.Buffer(Module::kOut)[0], y);   // +0.0
  EXPECT_FLOAT_EQ(m.Buffer(Module::kOut)[1], -y);  // -0.0
}

TEST_F(LimiterFixture, StreamingLimitIsReadPerSample) {
  host.SetValue(m, Module::kMode, Module::kModeLimit, 0);
  host.SetStreaming(
      m, Module::kLimit, [](uint32_t c) { return 0.1f * static_cast<float>(c % 4); }, 0);
  host.SetStatic(m, Module::kSignalIn, 0.35f, 0);
  host.RunBlock();
  for (int i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(m.Buffer(Module::kOut)[i], static_cast<float>(Knee(0.35f, 0.1f * i))) << i;
}

TEST_F(LimiterFixture, OutputStatusTable) {
  struct Row {
    const char* what;
    int16_t mode;
    bool inStreams;
    float inValue;
    bool limitStreams;
    int32_t expected;
  };
  // Rows follow AnnounceOutputStatus: Off is static even with a streaming input, a static zero
  // input stays static under a streaming limit, and mode 7 takes the Limit rule.
  const Row rows[] = {
      {"off", Module::kModeOff, true, 0, true, STATUS_CHANGED},
      {"bypass streaming", Module::kModeBypass, true, 0, false, STATUS_STREAMING},
      {"bypass static", Module::kModeBypass, false, 0.3f, true, STATUS_CHANGED},
      {"limit streaming", Module::kModeLimit, true, 0, false, STATUS_STREAMING},
      {"limit static, streaming limit", Module::kModeLimit, false, 0.3f, true, STATUS_STREAMING},
      {"limit all static", Module::kModeLimit, false, 0.3f, false, STATUS_CHANGED},
      {"limit static zero", Module::kModeLimit, false, 0.0f, true, STATUS_CHANGED},
      {"mode outside list", 7, false, 0.3f, true, STATUS_STREAMING},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hxhost::Host h{44100.0f, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    if (r.limitStreams)
      h.SetStreaming(
          inst, Module::kLimit, [](uint32_t) { return 0.5f; }, 0);
    else
      h.SetStatic(inst, Module::kLimit, 0.5f, 0);
    if (r.inStreams)
      h.SetStreaming(
          inst, Module::kSignalIn, [](uint32_t) { return 0.2f; }, 0);
    else
      h.SetStatic(inst, Module::kSignalIn, r.inValue, 0);
    // The other events sit at clock 0, so the Mode event's announcement at clock 5 is the last
    // one, as checked below.
    h.SetValue(inst, Module::kMode, r.mode, 5);  // the last event decides, at clock 5
    h.RunBlock();
    const auto announced = hxtest::Requests(inst, REQUEST_PIN_STATUS);
    ASSERT_FALSE(announced.empty());
    // Every status request must target Out, the module's only output.
    for (const auto& q : announced) EXPECT_EQ(q.index, Module::kOut);
    EXPECT_EQ(hxtest::Announcements(inst, Module::kOut).back(), (hxtest::Ann{5, r.expected}));
  }
}

TEST_F(LimiterFixture, NothingRunsBeforeTheFirstModeEvent) {
  // A sentinel value: with no process function selected the buffer must stay untouched.
  m.Buffer(Module::kOut)[0] = 123.0f;
  host.SetStatic(m, Module::kSignalIn, 0.3f, 0);
  host.RunBlock();
  EXPECT_EQ(m.Buffer(Module::kOut)[0], 123.0f);
  EXPECT_TRUE(hxtest::Requests(m, REQUEST_PROCESS_CHANGED).empty());
}

TEST_F(LimiterFixture, ModeOutsideTheListKeepsTheProcessFunction) {
  host.SetStatic(m, Module::kSignalIn, 0.3f, 0);
  host.SetValue(m, Module::kMode, Module::kModeBypass, 0);
  // Both 3 and -1 fail the range guard, so only the Bypass event changes the process function.
  host.SetValue(m, Module::kMode, 3, 4);
  host.SetValue(m, Module::kMode, -1, 8);
  host.RunBlock();
  EXPECT_EQ(hxtest::Count(m, REQUEST_PROCESS_CHANGED), 1u);
  EXPECT_FLOAT_EQ(m.Buffer(Module::kOut)[kBlock - 1], 0.3f);  // still copying
}

TEST_F(LimiterFixture, SleepsOneBlockSizeAfterTheLastEventAndEveryCallAfter) {
  host.SetStatic(m, Module::kSignalIn, 0.3f, 0);
  // The countdown restarts at 6; this block covers 10 samples, under 16; the next adds 16 (26 ≥
  // 16), and each later call asks again.
  host.SetValue(m, Module::kMode, Module::kModeBypass, 6);  // countdown reloaded at clock 6
  host.RunBlock();  // calls 0..5 (nothing), 6..15: 10 samples
  EXPECT_EQ(m.sleepRequests, 0u);
  host.RunBlock();  // 16 more: total 26 >= 16 → asks in this call
  EXPECT_EQ(m.sleepRequests, 1u);
  host.RunBlock();
  EXPECT_EQ(m.sleepRequests, 2u);
}

TEST_F(LimiterFixture, SleepCountsSamplesNotCalls) {
  host.SetStatic(m, Module::kSignalIn, 0.3f, 0);
  host.SetValue(m, Module::kMode, Module::kModeOff, 0);
  host.RunBlock();  // exactly one block size after the event
  ASSERT_EQ(m.sleepRequests, 1u);
  // The sleep request is made from inside a process call.
  EXPECT_TRUE(m.log.back().inProcess);
  EXPECT_EQ(m.log.back().opcode, REQUEST_SLEEP);
}

TEST_F(LimiterFixture, StreamingOutputNeverSleeps) {
  host.SetValue(m, Module::kMode, Module::kModeLimit, 0);
  host.SetStatic(m, Module::kSignalIn, 0.3f, 0);
  host.SetStreaming(
      m, Module::kLimit, [](uint32_t) { return 0.1f; }, 0);
  // A nonzero static input with a streaming limit announces streaming, so m_canSleep stays 0 and
  // ProcessLimit never counts down.
  host.Run(kBlock * 4);
  EXPECT_EQ(m.sleepRequests, 0u);
}

TEST_F(LimiterFixture, LimitEventInOffOrBypassAnnouncesNothing) {
  host.SetStatic(m, Module::kSignalIn, 0.3f, 0);
  host.SetValue(m, Module::kMode, Module::kModeBypass, 0);
  host.RunBlock();
  const size_t announced = hxtest::Count(m, REQUEST_PIN_STATUS);
  host.SetStatic(m, Module::kLimit, 0.1f,
                 host.Clock() + 3);  // would reload the countdown if it counted
  host.RunBlock();
  // PinStatusChanged returns before announcing when the mode is Bypass, so no request and no
  // reload.
  EXPECT_EQ(hxtest::Count(m, REQUEST_PIN_STATUS), announced);
  // The countdown ran out one block after the Mode event; both calls of the split
  // block ask again (a reload would have left 3 samples to go after the event).
  EXPECT_EQ(m.sleepRequests, 3u);
}

TEST_F(LimiterFixture, SilenceSleepsEvenWhileTheInputStreams) {
  host.SetStreaming(
      m, Module::kSignalIn, [](uint32_t c) { return 0.001f * c; }, 0);
  host.SetValue(m, Module::kMode, Module::kModeOff, 0);
  host.RunBlock();
  // Off writes zeros whatever the input, and ProcessSilence counts down regardless.
  EXPECT_EQ(m.Buffer(Module::kOut)[3], 0.0f);
  EXPECT_EQ(m.sleepRequests, 1u);
}

const hxtest::Identity kIdentity = {"RZ_Soft_Limit", "Soft_Limit_RZ2006",
                                    "Soft Limiter\nVer:2.90\n\nFeatures:\nModes: Off, Bypass, On",
                                    2240};
// Rows mirror pinTable in pin order, with the same defaults and ranges.
const std::vector<hxtest::PinRow> kPins = {
    {"Signal_In", DT_FSAMPLE, DR_IN},
    {"Limit: 0-10+", DT_FSAMPLE, DR_IN, "5.00", "10,0,10,0"},
    {"Mode", DT_ENUM, DR_IN, "0", "Off,Bypass,Limit"},
    {"Out", DT_FSAMPLE, DR_OUT},
};

// Every row writes its member's address and only the fields it gives.
TEST(SoftLimiterPins, DescriptionsOverTheHostsRecord) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxtest::ExpectDescriptionsOverHostRecord(plugin, kPins, true);
}

TEST(SoftLimiterLibrary, BuiltLibraryDescribesItselfAndLimits) {
  auto lib = hxtest::ExpectLibrary("soft_limiter", kIdentity, kPins);
  ASSERT_TRUE(lib);

  hxhost::Host host{44100.0f, kBlock};
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);  // limit 5 V = 0.5, mode Off
  host.SetStatic(m, Module::kSignalIn, 2.0f, 0);
  host.SetValue(m, Module::kMode, Module::kModeLimit, 0);
  host.RunBlock();
  // The default limit 0.5 with x = 2 gives 0.59375, as traced in SoftKnee.Values.
  EXPECT_FLOAT_EQ(m.Buffer(Module::kOut)[0], 0.59375f);
}

}  // namespace
