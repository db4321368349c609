// The soft limiter driven through the stand-in host.
#include "soft_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host.h"
#include "linked_module.h"

namespace {

enum { kIn = 0, kLimit = 1, kMode = 2, kOut = 3 };
enum { kOff = 0, kBypass = 1, kLimitMode = 2 };
constexpr int32_t kBlock = 16;

// The knee, written out independently: y = L + 0.1·t/(t+1), t = 10(|x| − L).
double Knee(double x, double limit) {
  const double e = std::fabs(x) - limit;
  if (!(e > 0)) return x;
  const double t = 10 * e;
  const double y = limit + 0.1 * t / (t + 1);
  return std::signbit(x) ? -y : y;
}

struct LimiterFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{44100.0f, kBlock};
  hxhost::Instance& m = host.Add(plugin);

  LimiterFixture() {
    host.honourSleep = false;
    m.Open();
  }

  std::vector<hxhost::Request> Requests(int32_t opcode) const {
    std::vector<hxhost::Request> r;
    for (const auto& q : m.log)
      if (q.opcode == opcode) r.push_back(q);
    return r;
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
  host.SetValue(m, kMode, kLimitMode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " / " + std::to_string(c.limit));
    host.SetStatic(m, kIn, c.x, host.Clock());
    host.SetStatic(m, kLimit, c.limit, host.Clock());
    host.RunBlock();
    EXPECT_FLOAT_EQ(m.Buffer(kOut)[kBlock - 1], c.expected);
    EXPECT_FLOAT_EQ(m.Buffer(kOut)[kBlock - 1], static_cast<float>(Knee(c.x, c.limit)));
  }
}

TEST_F(LimiterFixture, FirstValueAboveTheLimitIsBent) {
  const float limit = 0.5f;
  const float above = std::nextafter(limit, 1.0f);
  EXPECT_EQ(SoftLimit(limit, limit), limit);
  EXPECT_LT(SoftLimit(1.0e6f, limit), limit + 0.1f);
  EXPECT_FLOAT_EQ(SoftLimit(above, limit), static_cast<float>(Knee(above, limit)));
}

TEST_F(LimiterFixture, NegativeLimitSignFollowsSignBit) {
  host.SetValue(m, kMode, kLimitMode, 0);
  host.SetStatic(m, kLimit, -0.5f, 0);
  host.SetStreaming(
      m, kIn, [](uint32_t c) { return c % 2 ? -0.0f : 0.0f; }, 0);
  host.RunBlock();
  const float y = static_cast<float>(-0.5 + 0.1 * 5.0 / 6.0);
  EXPECT_FLOAT_EQ(m.Buffer(kOut)[0], y);   // +0.0
  EXPECT_FLOAT_EQ(m.Buffer(kOut)[1], -y);  // -0.0
}

TEST_F(LimiterFixture, StreamingLimitIsReadPerSample) {
  host.SetValue(m, kMode, kLimitMode, 0);
  host.SetStreaming(
      m, kLimit, [](uint32_t c) { return 0.1f * static_cast<float>(c % 4); }, 0);
  host.SetStatic(m, kIn, 0.35f, 0);
  host.RunBlock();
  for (int i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(m.Buffer(kOut)[i], static_cast<float>(Knee(0.35f, 0.1f * i))) << i;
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
  const Row rows[] = {
      {"off", kOff, true, 0, true, STATUS_CHANGED},
      {"bypass streaming", kBypass, true, 0, false, STATUS_STREAMING},
      {"bypass static", kBypass, false, 0.3f, true, STATUS_CHANGED},
      {"limit streaming", kLimitMode, true, 0, false, STATUS_STREAMING},
      {"limit static, streaming limit", kLimitMode, false, 0.3f, true, STATUS_STREAMING},
      {"limit all static", kLimitMode, false, 0.3f, false, STATUS_CHANGED},
      {"limit static zero", kLimitMode, false, 0.0f, true, STATUS_CHANGED},
      {"mode outside list", 7, false, 0.3f, true, STATUS_STREAMING},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hxhost::Host h{44100.0f, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    if (r.limitStreams)
      h.SetStreaming(
          inst, kLimit, [](uint32_t) { return 0.5f; }, 0);
    else
      h.SetStatic(inst, kLimit, 0.5f, 0);
    if (r.inStreams)
      h.SetStreaming(
          inst, kIn, [](uint32_t) { return 0.2f; }, 0);
    else
      h.SetStatic(inst, kIn, r.inValue, 0);
    h.SetValue(inst, kMode, r.mode, 5);  // the last event decides, at clock 5
    h.RunBlock();
    const auto& last = inst.log;
    int32_t status = -1;
    uint32_t clock = 0;
    for (const auto& q : last)
      if (q.opcode == REQUEST_PIN_STATUS) {
        EXPECT_EQ(q.index, kOut);
        status = q.value;
        clock = q.ptr;
      }
    EXPECT_EQ(status, r.expected);
    EXPECT_EQ(clock, 5u);
  }
}

TEST_F(LimiterFixture, NothingRunsBeforeTheFirstModeEvent) {
  m.Buffer(kOut)[0] = 123.0f;
  host.SetStatic(m, kIn, 0.3f, 0);
  host.RunBlock();
  EXPECT_EQ(m.Buffer(kOut)[0], 123.0f);
  EXPECT_TRUE(Requests(REQUEST_PROCESS_CHANGED).empty());
}

TEST_F(LimiterFixture, ModeOutsideTheListKeepsTheProcessFunction) {
  host.SetStatic(m, kIn, 0.3f, 0);
  host.SetValue(m, kMode, kBypass, 0);
  host.SetValue(m, kMode, 3, 4);
  host.SetValue(m, kMode, -1, 8);
  host.RunBlock();
  EXPECT_EQ(Requests(REQUEST_PROCESS_CHANGED).size(), 1u);
  EXPECT_FLOAT_EQ(m.Buffer(kOut)[kBlock - 1], 0.3f);  // still copying
}

TEST_F(LimiterFixture, SleepsOneBlockSizeAfterTheLastEventAndEveryCallAfter) {
  host.SetStatic(m, kIn, 0.3f, 0);
  host.SetValue(m, kMode, kBypass, 6);  // countdown reloaded at clock 6
  host.RunBlock();                      // calls 0..5 (nothing), 6..15: 10 samples
  EXPECT_EQ(m.sleepRequests, 0u);
  host.RunBlock();  // 16 more: total 26 >= 16 → asks in this call
  EXPECT_EQ(m.sleepRequests, 1u);
  host.RunBlock();
  EXPECT_EQ(m.sleepRequests, 2u);
}

TEST_F(LimiterFixture, SleepCountsSamplesNotCalls) {
  host.SetStatic(m, kIn, 0.3f, 0);
  host.SetValue(m, kMode, kOff, 0);
  host.RunBlock();  // exactly one block size after the event
  ASSERT_EQ(m.sleepRequests, 1u);
  EXPECT_TRUE(m.log.back().inProcess);
  EXPECT_EQ(m.log.back().opcode, REQUEST_SLEEP);
}

TEST_F(LimiterFixture, StreamingOutputNeverSleeps) {
  host.SetValue(m, kMode, kLimitMode, 0);
  host.SetStatic(m, kIn, 0.3f, 0);
  host.SetStreaming(
      m, kLimit, [](uint32_t) { return 0.1f; }, 0);
  host.Run(kBlock * 4);
  EXPECT_EQ(m.sleepRequests, 0u);
}

TEST_F(LimiterFixture, LimitEventInOffOrBypassAnnouncesNothing) {
  host.SetStatic(m, kIn, 0.3f, 0);
  host.SetValue(m, kMode, kBypass, 0);
  host.RunBlock();
  const size_t announced = Requests(REQUEST_PIN_STATUS).size();
  host.SetStatic(m, kLimit, 0.1f, host.Clock() + 3);  // would reload the countdown if it counted
  host.RunBlock();
  EXPECT_EQ(Requests(REQUEST_PIN_STATUS).size(), announced);
  // The countdown ran out one block after the Mode event; both calls of the split
  // block ask again (a reload would have left 3 samples to go after the event).
  EXPECT_EQ(m.sleepRequests, 3u);
}

TEST_F(LimiterFixture, SilenceSleepsEvenWhileTheInputStreams) {
  host.SetStreaming(
      m, kIn, [](uint32_t c) { return 0.001f * c; }, 0);
  host.SetValue(m, kMode, kOff, 0);
  host.RunBlock();
  EXPECT_EQ(m.Buffer(kOut)[3], 0.0f);
  EXPECT_EQ(m.sleepRequests, 1u);
}

TEST(SoftLimiterLibrary, BuiltLibraryDescribesItselfAndLimits) {
  std::string error;
  auto lib = hxhost::Plugin::Open(std::string(HX_PLUGIN_DIR) + "/soft_limiter.so", &error);
  ASSERT_TRUE(lib) << error;
  hxhost::ModuleIdentity id;
  ASSERT_TRUE(lib->Identity(&id));
  EXPECT_EQ(id.uniqueId, "RZ_Soft_Limit");
  EXPECT_EQ(id.name, "Soft_Limit_RZ2006");
  EXPECT_EQ(id.about, "Soft Limiter\nVer:2.90\n\nFeatures:\nModes: Off, Bypass, On");
  EXPECT_EQ(id.sdkVersion, 2240);

  const auto pins = lib->Describe();
  ASSERT_EQ(pins.size(), 4u);
  EXPECT_EQ(pins[1].name, "Limit: 0-10+");
  EXPECT_EQ(pins[1].defaultText, "5.00");
  EXPECT_EQ(pins[1].extraText, "10,0,10,0");
  EXPECT_EQ(pins[2].extraText, "Off,Bypass,Limit");
  EXPECT_EQ(pins[3].props.direction, DR_OUT);
  EXPECT_EQ(pins[0].props.flags, 0);

  hxhost::Host host{44100.0f, kBlock};
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);  // limit 5 V = 0.5, mode Off
  host.SetStatic(m, kIn, 2.0f, 0);
  host.SetValue(m, kMode, kLimitMode, 0);
  host.RunBlock();
  EXPECT_FLOAT_EQ(m.Buffer(kOut)[0], 0.59375f);
}

}  // namespace
