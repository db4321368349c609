// The animation position quantiser driven through the stand-in host's GUI side.
#include "bitmap_quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

// Half-to-even rounding written out with floor, independent of the rounding mode.
double RoundHalfEven(double x) {
  // Example: 2.5 floors to 2, frac 0.5, and 2 is even, so the result is 2. For −2.5 the floor is
  // −3 and fmod(−3, 2) is −1, so the result is −2.
  const double f = std::floor(x);
  const double frac = x - f;
  if (frac > 0.5) return f + 1.0;
  if (frac < 0.5) return f;
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

// The snapped position: d = s − 1 and q = d·pos as floats, n = q to even, n / d as a float.
float Snap(float pos, float steps) {
  // The subtraction is done in double and then narrowed, as in QuantizePosition. Example: steps 5,
  // pos 0.63 gives d 4, q 2.52 and n 3, so the result is 0.75. With steps 1, d is 0 and the
  // division is 0/0.
  const float d = static_cast<float>(static_cast<double>(steps) - 1.0);
  const float q = d * pos;
  return static_cast<float>(RoundHalfEven(q) / d);
}

// flags_a is not this module's to write: left at 0, the host's marker stays.
const hxtest::Identity kIdentity = {"pb:RuzAduvoziz", "pb:RuzAduvoziz", "", 2230, 0, 256};
// Rows follow the order of Module's Pin enum, which the description check compares against.
const std::vector<hxtest::PinRow> kPins = {
    {"Animation Position", DT_FLOAT, DR_IN, "", "", IO_UI_COMMUNICATION},
    {"AnimOut", DT_FLOAT, DR_OUT, "", "", IO_UI_COMMUNICATION},
    {"Steps", DT_FLOAT, DR_IN, "", "", IO_UI_COMMUNICATION},
};

struct QuantizeFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::GuiInstance g{plugin};

  // Steps and position are written first because GuiPinUpdated reads both. AnimOut is preset to
  // −99 so that a missing write shows up instead of matching a leftover value.
  float SnapThroughHost(float pos, float steps) {
    g.SetFloat(Module::kSteps, steps);
    g.SetFloat(Module::kAnimationPosition, pos);
    g.SetFloat(Module::kAnimOut, -99.0f);
    g.PinUpdated(Module::kAnimationPosition);
    return g.GetFloat(Module::kAnimOut);
  }
};

// The snapping rule on its own: worked values, then step counts off the usual grid
// (none, fractional, negative) and huge positions against the reference.
TEST(BitmapQuantizeKernel, SnapsToTheReference) {
  struct Case {
    float steps, pos, expected;
  };
  // Example: steps 5 and pos 0.375 give q 1.5, which rounds to even 2, so 0.5. Steps 1 returns 0
  // without rounding. Steps 5 at 1e30 gives q 4e30, already whole, so the position comes back
  // unchanged.
  const Case worked[] = {
      {5, 0.6f, 0.5f},  {5, 0.63f, 0.75f}, {5, 0.375f, 0.5f}, {5, 0.625f, 0.5f},
      {2, 0.5f, 0.0f},  {2, 0.51f, 1.0f},  {5, 1.3f, 1.25f},  {5, -0.3f, -0.25f},
      {3, 0.75f, 1.0f}, {1, 0.3f, 0.0f},   {1, 1e30f, 0.0f},  {5, 1e30f, 1e30f},
  };
  for (const Case& c : worked) {
    SCOPED_TRACE(std::to_string(c.steps) + " @ " + std::to_string(c.pos));
    EXPECT_EQ(QuantizePosition(c.pos, c.steps), c.expected);
    // Steps 1 is skipped here because the reference divides by zero.
    if (c.steps != 1) {
      EXPECT_EQ(QuantizePosition(c.pos, c.steps), Snap(c.pos, c.steps));
    }
  }
  // With one step the result is a literal +0.0, never a −0.0 from rounding a negative position.
  EXPECT_FALSE(std::signbit(QuantizePosition(-2.0f, 1.0f)));  // one step: +0.0
  for (float steps : {0.0f, 2.5f, -3.0f, 1000.0f}) {
    // 2147483648 is beyond int32 and −8.5e37 is near the float limit; the rounding in double must
    // still match.
    for (float pos : {-0.7f, 0.0f, 0.3f, 0.5f, 0.7f, 1.0f, 2147483648.0f, -8.5e37f}) {
      SCOPED_TRACE(std::to_string(steps) + " @ " + std::to_string(pos));
      EXPECT_EQ(QuantizePosition(pos, steps), Snap(pos, steps));
    }
  }
}

TEST(BitmapQuantizeIdentity, PropertiesAndPins) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxtest::ExpectIdentity(plugin, kIdentity);
  hxtest::ExpectNoOtherModule(plugin, 2230);
  hxtest::ExpectDescriptionsOverHostRecord(plugin, kPins, false);
}

TEST(BitmapQuantizeDsp, SleepsOnEveryCall) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  // The DSP object binds no pin, so any reported count, even −1, gives the same behaviour.
  for (int32_t pinCount : {-1, 3, 9}) {
    SCOPED_TRACE(pinCount);
    hxhost::Host host(44100.0f, 64);
    // With sleep ignored the host calls process on every block, so four blocks of 64 must give
    // four sleep requests and nothing else in the log.
    host.honourSleep = false;
    hxhost::Instance& m = host.Add(plugin, pinCount);
    m.Open();
    EXPECT_EQ(hxtest::Count(m, REQUEST_PROCESS_CHANGED), 1u);
    m.log.clear();
    host.Run(4 * 64);
    EXPECT_EQ(m.sleepRequests, 4u);
    EXPECT_EQ(hxtest::Count(m, REQUEST_SLEEP), m.log.size());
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
  // Positions run from −0.1 to 1.1 in steps of 0.005, so the grid is crossed and overshot on both
  // sides.
  for (float steps : {2.0f, 3.0f, 5.0f, 8.0f, 17.0f, 100.0f, 2.5f, 0.0f, -3.0f}) {
    for (int i = -20; i <= 220; ++i) {
      const float pos = i / 200.0f;
      SCOPED_TRACE(std::to_string(steps) + " @ " + std::to_string(pos));
      const float out = SnapThroughHost(pos, steps);
      ASSERT_EQ(out, Snap(pos, steps));
      // Re-snapping a snapped value is checked only for whole step counts of 2 or more.
      if (steps == std::floor(steps) && steps >= 2.0f) {
        ASSERT_EQ(SnapThroughHost(out, steps), out);
      }
    }
  }
}

TEST_F(QuantizeFixture, HugePositionsStayFinite) {
  // With 5 steps, 8.5e37 × 4 is 3.4e38, still below the float maximum, so the product stays
  // finite.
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
  g.SetFloat(Module::kSteps, 5.0f);
  g.SetFloat(Module::kAnimationPosition, 0.1f);
  g.SetFloat(Module::kAnimOut, 0.75f);
  g.log.clear();
  // Only a write to AnimOut's partner is expected: position 0.1 becomes 0.75, and AnimOut is not
  // written again.
  g.PinUpdated(Module::kAnimOut);
  EXPECT_EQ(g.GetFloat(Module::kAnimationPosition), 0.75f);
  EXPECT_EQ(g.GetFloat(Module::kAnimOut), 0.75f);
  const auto written = hxtest::Requests(g, GUI_WRITE_PIN_VALUE);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].index, Module::kAnimationPosition);
}

TEST_F(QuantizeFixture, StepsAloneWritesNothing) {
  g.SetFloat(Module::kAnimationPosition, 0.6f);
  g.SetFloat(Module::kAnimOut, 0.5f);
  // Steps and the indices 3, −1 and 77 all reach the default case.
  for (int32_t pin : std::initializer_list<int32_t>{Module::kSteps, 3, -1, 77}) {
    SCOPED_TRACE(pin);
    g.SetFloat(Module::kSteps, 2.0f);
    g.log.clear();
    g.PinUpdated(pin);
    EXPECT_EQ(hxtest::Count(g, GUI_WRITE_PIN_VALUE), 0u);
    EXPECT_EQ(g.GetFloat(Module::kAnimOut), 0.5f);
  }
  // The new step count applies at the next change of the position.
  g.PinUpdated(Module::kAnimationPosition);
  // Steps 2 gives width 1, so position 0.6 gives q 0.6, which rounds to 1.
  EXPECT_EQ(g.GetFloat(Module::kAnimOut), 1.0f);
}

TEST(BitmapQuantizeLibrary, BuiltLibraryWorksThroughItsExports) {
  auto plugin = hxtest::ExpectLibrary("bitmap_quantize", kIdentity, kPins);
  ASSERT_TRUE(plugin);
  hxtest::ExpectNoOtherModule(*plugin, 2230);
  // The exported factory returns no object for these arguments.
  EXPECT_EQ(plugin->Entry().makeModule(0, 0, nullptr, 0), nullptr);

  {
    hxhost::GuiInstance g(*plugin);
    g.Start(false);
    g.SetFloat(Module::kSteps, 5.0f);
    g.SetFloat(Module::kAnimationPosition, 0.63f);
    g.PinUpdated(Module::kAnimationPosition);
    EXPECT_EQ(g.GetFloat(Module::kAnimOut), 0.75f);
    g.SetFloat(Module::kAnimOut, 0.25f);
    g.PinUpdated(Module::kAnimOut);
    EXPECT_EQ(g.GetFloat(Module::kAnimationPosition), 0.25f);
    // Poll returns false because the module has no poll work.
    EXPECT_FALSE(g.Poll());  // no poll work here
  }

  hxhost::Host host;
  host.honourSleep = false;
  hxhost::Instance& m = host.Add(*plugin);
  m.Open();
  // Two blocks at the default block size must give exactly two sleep requests.
  host.Run(2 * host.BlockSize());
  EXPECT_EQ(m.sleepRequests, 2u);
}

}  // namespace
