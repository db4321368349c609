// The animation position quantiser driven through the stand-in host's GUI side.
#include "bitmap_quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "host.h"
#include "linked_module.h"

namespace {

enum { kPosition = 0, kAnimOut = 1, kSteps = 2 };

// Half-to-even rounding written out with floor, independent of the rounding mode.
double RoundHalfEven(double x) {
  const double f = std::floor(x);
  const double frac = x - f;
  if (frac > 0.5) return f + 1.0;
  if (frac < 0.5) return f;
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

// The snapped position: d = s − 1 and q = d·pos as floats, n = q to even, n / d as a float.
float Snap(float pos, float steps) {
  const float d = static_cast<float>(static_cast<double>(steps) - 1.0);
  const float q = d * pos;
  return static_cast<float>(RoundHalfEven(q) / d);
}

size_t Count(const std::vector<hxhost::Request>& log, int32_t opcode) {
  size_t n = 0;
  for (const auto& r : log) n += r.opcode == opcode ? 1 : 0;
  return n;
}

void ExpectIdentity(hxhost::GetModulePropertiesFn get) {
  const char* const marker = "untouched";
  HXModuleInfo info = {marker, marker, marker, 11, 22, 33};
  ASSERT_EQ(get(0, &info), 1);
  EXPECT_STREQ(info.unique_id, "pb:RuzAduvoziz");
  EXPECT_STREQ(info.name, "pb:RuzAduvoziz");
  EXPECT_STREQ(info.about, "");
  EXPECT_EQ(info.flags_a, 11);  // not this module's to write
  EXPECT_EQ(info.flags_b, 256);
  EXPECT_EQ(info.sdk_version, 2230);

  for (int32_t index : {1, -1, 3, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(index);
    HXModuleInfo other = {marker, marker, marker, 11, 22, 33};
    EXPECT_EQ(get(index, &other), 0);
    EXPECT_EQ(other.sdk_version, 2230);
    EXPECT_EQ(other.unique_id, marker);
    EXPECT_EQ(other.name, marker);
    EXPECT_EQ(other.about, marker);
    EXPECT_EQ(other.flags_a, 11);
    EXPECT_EQ(other.flags_b, 22);
  }
}

struct QuantizeFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::GuiInstance g{plugin};

  float SnapThroughHost(float pos, float steps) {
    g.SetFloat(kSteps, steps);
    g.SetFloat(kPosition, pos);
    g.SetFloat(kAnimOut, -99.0f);
    g.PinUpdated(kPosition);
    return g.GetFloat(kAnimOut);
  }
};

TEST(BitmapQuantizeIdentity, PropertiesAndPins) {
  ExpectIdentity(&getModuleProperties);

  hxhost::Plugin plugin{hxhost::LinkedModule()};
  struct Row {
    const char* label;
    int32_t direction;
  };
  const Row rows[] = {{"Animation Position", DR_IN}, {"AnimOut", DR_OUT}, {"Steps", DR_IN}};
  hxhost::Host host;
  hxhost::Instance& m = host.Add(plugin);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    HXPinProperties p;
    std::memset(&p, 0x5A, sizeof p);
    const HXPinProperties before = p;
    ASSERT_EQ(m.Dispatch(DISPATCH_DESCRIBE_PIN, i, 0, &p), 1);
    EXPECT_STREQ(p.name, rows[i].label);
    EXPECT_EQ(p.datatype, DT_FLOAT);
    EXPECT_EQ(p.direction, rows[i].direction);
    EXPECT_EQ(p.flags, IO_UI_COMMUNICATION);
    EXPECT_EQ(p.variable, before.variable);
    EXPECT_EQ(p.default_value, before.default_value);
    EXPECT_EQ(p.datatype_extra, before.datatype_extra);
    EXPECT_EQ(p.spare, before.spare);
  }
  for (int32_t i : {3, -1}) {
    HXPinProperties p{};
    EXPECT_EQ(m.Dispatch(DISPATCH_DESCRIBE_PIN, i, 0, &p), 0) << i;
  }
}

TEST(BitmapQuantizeDsp, SleepsOnEveryCall) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (int32_t pinCount : {-1, 3, 9}) {
    SCOPED_TRACE(pinCount);
    hxhost::Host host(44100.0f, 64);
    host.honourSleep = false;
    hxhost::Instance& m = host.Add(plugin, pinCount);
    m.Open();
    EXPECT_EQ(Count(m.log, REQUEST_PROCESS_CHANGED), 1u);
    m.log.clear();
    host.Run(4 * 64);
    EXPECT_EQ(m.sleepRequests, 4u);
    EXPECT_EQ(Count(m.log, REQUEST_SLEEP), m.log.size());
  }
}

TEST_F(QuantizeFixture, WorkedExamples) {
  struct Case {
    float steps, pos, expected;
  };
  const Case cases[] =
      {
          {5, 0.0f, 0.0f},   {5, 0.25f, 0.25f},  {5, 0.5f, 0.5f},
          {5, 0.75f, 0.75f}, {5, 1.0f, 1.0f},    {5, 0.6f, 0.5f},
          {5, 0.63f, 0.75f}, {5, 0.375f, 0.5f},  // 1.5 steps: to 2
          {5, 0.625f, 0.5f},                     // 2.5 steps: to 2
          {2, 0.0f, 0.0f},   {2, 0.2f, 0.0f},    {2, 0.49f, 0.0f},
          {2, 0.5f, 0.0f},   {2, 0.51f, 1.0f},   {2, 1.0f, 1.0f},
          {5, 1.3f, 1.25f},  {5, -0.3f, -0.25f},  // outside 0..1: nearest multiple of 1/4
          {3, 0.75f, 1.0f},                       // 1.5 steps of 1/2: to 2
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + " @ " + std::to_string(c.pos));
    const float out = SnapThroughHost(c.pos, c.steps);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(out, Snap(c.pos, c.steps));
  }
}

TEST_F(QuantizeFixture, SweepMatchesTheReferenceAndIsIdempotent) {
  for (float steps : {2.0f, 3.0f, 5.0f, 8.0f, 17.0f, 100.0f, 2.5f, 0.0f, -3.0f}) {
    for (int i = -20; i <= 220; ++i) {
      const float pos = i / 200.0f;
      SCOPED_TRACE(std::to_string(steps) + " @ " + std::to_string(pos));
      const float out = SnapThroughHost(pos, steps);
      ASSERT_EQ(out, Snap(pos, steps));
      if (steps == std::floor(steps) && steps >= 2.0f) {
        ASSERT_EQ(SnapThroughHost(out, steps), out);
      }
    }
  }
}

TEST_F(QuantizeFixture, HugePositionsStayFinite) {
  for (float pos : {1e30f, -1e30f, 2147483648.0f, -4294967296.0f, 8.5e37f}) {
    SCOPED_TRACE(pos);
    const float out = SnapThroughHost(pos, 5.0f);
    EXPECT_EQ(out, Snap(pos, 5.0f));
    EXPECT_TRUE(std::isfinite(out));
  }
}

TEST_F(QuantizeFixture, OneStepWritesZero) {
  for (float pos : {0.0f, 0.3f, 0.5f, 1.0f, -2.0f, 1e30f}) {
    SCOPED_TRACE(pos);
    const float out = SnapThroughHost(pos, 1.0f);
    EXPECT_EQ(out, 0.0f);
    EXPECT_FALSE(std::signbit(out));
  }
}

TEST_F(QuantizeFixture, AnimOutIsMirroredBack) {
  g.SetFloat(kSteps, 5.0f);
  g.SetFloat(kPosition, 0.1f);
  g.SetFloat(kAnimOut, 0.75f);
  g.log.clear();
  g.PinUpdated(kAnimOut);
  EXPECT_EQ(g.GetFloat(kPosition), 0.75f);
  EXPECT_EQ(g.GetFloat(kAnimOut), 0.75f);
  ASSERT_EQ(Count(g.log, GUI_WRITE_PIN_VALUE), 1u);
  for (const auto& r : g.log)
    if (r.opcode == GUI_WRITE_PIN_VALUE) {
      EXPECT_EQ(r.index, kPosition);
    }
}

TEST_F(QuantizeFixture, StepsAloneWritesNothing) {
  g.SetFloat(kPosition, 0.6f);
  g.SetFloat(kAnimOut, 0.5f);
  for (int32_t pin : std::initializer_list<int32_t>{kSteps, 3, -1, 77}) {
    SCOPED_TRACE(pin);
    g.SetFloat(kSteps, 2.0f);
    g.log.clear();
    g.PinUpdated(pin);
    EXPECT_EQ(Count(g.log, GUI_WRITE_PIN_VALUE), 0u);
    EXPECT_EQ(g.GetFloat(kAnimOut), 0.5f);
  }
  // The new step count applies at the next change of the position.
  g.PinUpdated(kPosition);
  EXPECT_EQ(g.GetFloat(kAnimOut), 1.0f);
}

TEST(BitmapQuantizeLibrary, BuiltLibraryWorksThroughItsExports) {
  std::string error;
  auto plugin = hxhost::Plugin::Open(std::string(HX_PLUGIN_DIR) + "/bitmap_quantize.so", &error);
  ASSERT_TRUE(plugin) << error;
  ExpectIdentity(plugin->Entry().getModuleProperties);
  EXPECT_EQ(plugin->Entry().makeModule(0, 0, nullptr, 0), nullptr);

  {
    hxhost::GuiInstance g(*plugin);
    g.Start(false);
    g.SetFloat(kSteps, 5.0f);
    g.SetFloat(kPosition, 0.63f);
    g.PinUpdated(kPosition);
    EXPECT_EQ(g.GetFloat(kAnimOut), 0.75f);
    g.SetFloat(kAnimOut, 0.25f);
    g.PinUpdated(kAnimOut);
    EXPECT_EQ(g.GetFloat(kPosition), 0.25f);
    EXPECT_FALSE(g.Poll());  // no poll work here
  }

  hxhost::Host host;
  host.honourSleep = false;
  hxhost::Instance& m = host.Add(*plugin);
  m.Open();
  host.Run(2 * host.BlockSize());
  EXPECT_EQ(m.sleepRequests, 2u);
}

}  // namespace
