// The double-press reset control driven through the stand-in host's GUI side,
// with the millisecond tick and the Ctrl key under the test's control.
#include "knob_rebound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

constexpr float kUntouched = -7.0f;  // a position no reset or random draw produces here
constexpr float kResetTo = 0.25f;

// Where a draw r (0..999) lands between the limits a and b, written out independently.
// Worked in double and rounded once, so positions compare exactly: a draw worked in
// float lands a step off for some limits.
float ExpectedRandom(float a, float b, int r) {
  const double lo = std::fmin(a, b);
  const double range = std::fabs(static_cast<double>(a) - static_cast<double>(b));
  return static_cast<float>(lo + r * range / 1000.0);
}

// The draw the module will make after srand(seed).
int DrawAfterSeed(unsigned seed) {
  std::srand(seed);
  const int r = std::rand() % 1000;
  std::srand(seed);
  return r;
}

const hxtest::Identity kIdentity = {"knob_rebound", "knob_rebound", "Knob Rebound", 2230, 512, 256};
const std::vector<hxtest::PinRow> kPins = {
    {"Mouse Down", DT_BOOL, DR_OUT, "", "", IO_UI_COMMUNICATION},
    {"Reset Value", DT_FLOAT, DR_IN, "", "", IO_UI_COMMUNICATION},
    {"Interval (ms)", DT_FLOAT, DR_IN, "", "", IO_UI_COMMUNICATION},
    {"Animation Position", DT_FLOAT, DR_OUT, "", "", IO_UI_COMMUNICATION},
    {"Reset", DT_BOOL, DR_IN, "", "", IO_UI_COMMUNICATION},
    {"Randomize", DT_BOOL, DR_IN, "", "", IO_UI_COMMUNICATION},
    {"Random (min)", DT_FLOAT, DR_IN, "", "", IO_UI_COMMUNICATION},
    {"Random (max)", DT_FLOAT, DR_IN, "", "", IO_UI_COMMUNICATION},
};

struct KnobFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  std::unique_ptr<hxhost::GuiInstance> gui;

  KnobFixture() { Fresh(); }
  ~KnobFixture() override {
    gui.reset();
    hxhost::SetCtrlHeld(false);
    hxhost::UseRealMilliseconds();
  }

  hxhost::GuiInstance& g() { return *gui; }

  // A new GUI object (no press seen yet), Ctrl up, the tick at 0.
  void Fresh() {
    gui.reset();
    hxhost::SetCtrlHeld(false);
    hxhost::SetMilliseconds(0);
    gui.reset(new hxhost::GuiInstance(plugin));
    g().SetFloat(Module::kResetValue, kResetTo);
    g().SetFloat(Module::kInterval, 200.0f);
    g().SetFloat(Module::kRandomMin, 0.0f);
    g().SetFloat(Module::kRandomMax, 1.0f);
    g().SetFloat(Module::kAnimationPosition, kUntouched);
  }

  // Mouse Down rises at `ms` and falls again.
  void Press(uint32_t ms) {
    hxhost::SetMilliseconds(ms);
    g().SetInt(Module::kMouseDown, 1);
    g().PinUpdated(Module::kMouseDown);
    g().SetInt(Module::kMouseDown, 0);
    g().PinUpdated(Module::kMouseDown);
  }
  float Position() { return g().GetFloat(Module::kAnimationPosition); }
  void ClearPosition() { g().SetFloat(Module::kAnimationPosition, kUntouched); }
};

// Where a draw r (0..999) lands: the kernel against the reference, and the worked bounds.
TEST(KnobReboundRandomPosition, Draws) {
  struct Case {
    float a, b;
    int r;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 0},    {0.0f, 1.0f, 500}, {0.0f, 1.0f, 999}, {0.8f, 0.2f, 0},
      {0.8f, 0.2f, 999},  {0.2f, 0.8f, 333}, {0.5f, 0.5f, 999}, {-1.0f, 3.0f, 250},
      {3.0f, -1.0f, 250}, {0.0f, 0.0f, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " r " + std::to_string(c.r));
    const float p = RandomPosition(c.a, c.b, c.r);
    EXPECT_EQ(p, ExpectedRandom(c.a, c.b, c.r));
    EXPECT_GE(p, std::fmin(c.a, c.b));
    if (c.a != c.b) {
      EXPECT_LT(p, std::fmax(c.a, c.b));  // the larger limit is never reached
    }
  }
  EXPECT_EQ(RandomPosition(-1.0f, 3.0f, 250), 0.0f);
  EXPECT_EQ(RandomPosition(0.5f, 0.5f, 999), 0.5f);
}

TEST(KnobReboundIdentity, PropertiesAndPins) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxtest::ExpectIdentity(plugin, kIdentity);
  hxtest::ExpectNoOtherModule(plugin, 2230);
  hxtest::ExpectDescriptionsOverHostRecord(plugin, kPins, false);
}

// The DSP object binds no pin, whatever count the host reports, and sleeps on every call.
TEST(KnobReboundDsp, SleepsOnEveryCall) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (int32_t pinCount : {-1, 0, 8, 12}) {
    SCOPED_TRACE(pinCount);
    hxhost::Host host(44100.0f, 32);
    host.honourSleep = false;
    hxhost::Instance& m = host.Add(plugin, pinCount);
    m.Open();
    ASSERT_EQ(hxtest::Count(m, REQUEST_PROCESS_CHANGED), 1u);
    EXPECT_EQ(m.log.front().opcode, REQUEST_PROCESS_CHANGED);  // selected before the pins
    EXPECT_EQ(hxtest::Count(m, REQUEST_PIN_BUFFER), 0u);
    m.log.clear();
    host.Run(5 * 32);
    EXPECT_EQ(m.sleepRequests, 5u);
    for (const auto& r : m.log) {
      EXPECT_EQ(r.opcode, REQUEST_SLEEP);
      EXPECT_TRUE(r.inProcess);
    }
  }
}

TEST_F(KnobFixture, StartDefaults) {
  struct Case {
    bool flag;
    float interval, min, max;
    float expectedInterval, expectedMax;
  };
  const Case cases[] = {
      {false, 0.0f, 0.0f, 0.0f, 200.0f, 1.0f},    // a new instance gets both defaults
      {false, 350.0f, 0.0f, 0.0f, 350.0f, 1.0f},  // an interval of its own stays
      {false, 0.0f, 0.0f, 0.5f, 200.0f, 0.5f},    // a range of its own stays
      {false, 0.0f, -0.5f, 0.0f, 200.0f, 0.0f},   // only both limits at 0 count as unset
      {true, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},       // a started instance keeps everything
      {true, 350.0f, 0.0f, 0.5f, 350.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.interval) + " " +
                 std::to_string(c.min) + " " + std::to_string(c.max));
    hxhost::GuiInstance fresh(plugin);
    fresh.SetFloat(Module::kInterval, c.interval);
    fresh.SetFloat(Module::kRandomMin, c.min);
    fresh.SetFloat(Module::kRandomMax, c.max);
    fresh.Start(c.flag);
    EXPECT_EQ(fresh.GetFloat(Module::kInterval), c.expectedInterval);
    EXPECT_EQ(fresh.GetFloat(Module::kRandomMin), c.min);
    EXPECT_EQ(fresh.GetFloat(Module::kRandomMax), c.expectedMax);
    ASSERT_FALSE(fresh.log.empty());
    EXPECT_EQ(fresh.log.front().opcode, GUI_REQUEST_22);
    if (c.flag) {
      EXPECT_EQ(fresh.log.size(), 1u);
    }
  }
}

TEST_F(KnobFixture, SecondPressWithinTheIntervalResets) {
  struct Case {
    uint32_t gap;
    bool acts;
  };
  const Case cases[] = {{0, true}, {150, true}, {200, true}, {201, false}, {250, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    Fresh();
    Press(1000);
    EXPECT_EQ(Position(), kUntouched);
    Press(1000 + c.gap);
    EXPECT_EQ(Position(), c.acts ? kResetTo : kUntouched);
    if (!c.acts) {
      // The late press was remembered: one soon after it acts.
      Press(1000 + c.gap + 150);
      EXPECT_EQ(Position(), kResetTo);
    }
  }
}

TEST_F(KnobFixture, FirstPressNeverActs) {
  for (uint32_t at : {0u, 1u, 50u, 200u}) {
    SCOPED_TRACE(at);
    Fresh();
    Press(at);
    EXPECT_EQ(Position(), kUntouched);
  }
}

TEST_F(KnobFixture, EveryPressWithinTheIntervalOfThePreviousActs) {
  Press(1000);
  EXPECT_EQ(Position(), kUntouched);
  Press(1100);
  EXPECT_EQ(Position(), kResetTo);
  ClearPosition();
  Press(1200);
  EXPECT_EQ(Position(), kResetTo);
  // 300 ms after the first press, but 100 after the acting one before it.
  ClearPosition();
  Press(1300);
  EXPECT_EQ(Position(), kResetTo);
}

TEST_F(KnobFixture, OnlyARisingMouseDownIsAPress) {
  Press(1000);
  // Mouse Down reading anything but 1 neither acts nor counts as a press.
  for (int32_t down : {0, 2, -1}) {
    hxhost::SetMilliseconds(1100);
    g().SetInt(Module::kMouseDown, down);
    g().PinUpdated(Module::kMouseDown);
    EXPECT_EQ(Position(), kUntouched) << down;
  }
  // Still measured from the press at 1000.
  Press(1150);
  EXPECT_EQ(Position(), kResetTo);
}

// Interval values a wire can carry: truncated toward zero, NaN as 0, the rest
// clamped to the 32-bit range; and a tick that wraps between two presses.
TEST_F(KnobFixture, IntervalAndTickExtremes) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float interval;
    uint32_t first, gap;
    bool acts;
  };
  const Case cases[] = {
      {199.9f, 1000, 199, true},
      {199.9f, 1000, 200, false},
      {-0.9f, 1000, 0, true},
      {-5.0f, 1000, 0, false},
      {nan, 1000, 0, true},
      {nan, 1000, 1, false},
      {1e20f, 1000, 100000000, true},
      {inf, 1000, 0x7FFFFFFF, true},
      {-1e20f, 1000, 0, false},
      {-inf, 1000, 0, false},
      {200.0f, 0xFFFFFF9Cu, 150, true},  // wraps: 100 ms before the wrap, 50 after
      {200.0f, 0xFFFFFF9Cu, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.interval) + " " + std::to_string(c.first) + " +" +
                 std::to_string(c.gap));
    Fresh();
    g().SetFloat(Module::kInterval, c.interval);
    Press(c.first);
    Press(c.first + c.gap);
    EXPECT_EQ(Position(), c.acts ? kResetTo : kUntouched);
  }
}

TEST_F(KnobFixture, CtrlDoublePressSetsARandomPosition) {
  struct Case {
    float min, max;
    unsigned seed;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 1u}, {0.8f, 0.2f, 7u},   {0.2f, 0.8f, 7u},
      {0.5f, 0.5f, 3u}, {-1.0f, 3.0f, 42u}, {0.0f, 0.0f, 5u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + " " + std::to_string(c.max));
    Fresh();
    g().SetFloat(Module::kRandomMin, c.min);
    g().SetFloat(Module::kRandomMax, c.max);
    hxhost::SetCtrlHeld(true);
    Press(1000);
    EXPECT_EQ(Position(), kUntouched);
    const int r = DrawAfterSeed(c.seed);
    Press(1100);
    EXPECT_EQ(Position(), ExpectedRandom(c.min, c.max, r));
    if (c.min == c.max) {
      EXPECT_EQ(Position(), c.min);
    }
  }
}

// Whatever rand() yields, the draw stays in [lo, lo + 0.999·range] and below the larger limit.
TEST_F(KnobFixture, RandomPositionsStayBelowTheLargerLimit) {
  g().SetFloat(Module::kRandomMin, 0.8f);
  g().SetFloat(Module::kRandomMax, 0.2f);
  const float lo = 0.2f;
  const float top = static_cast<float>(0.2f + 0.999 * (static_cast<double>(0.8f) - 0.2f));
  hxhost::SetCtrlHeld(true);
  std::srand(12345);
  for (int i = 0; i < 300; ++i) {
    ClearPosition();
    g().SetInt(Module::kRandomize, 0);
    g().PinUpdated(Module::kReset);  // with Ctrl: randomise
    const float p = Position();
    ASSERT_GE(p, lo);
    ASSERT_LE(p, top);
    ASSERT_LT(p, 0.8f);
  }
}

TEST_F(KnobFixture, ResetAndRandomizeInputs) {
  enum Effect { kNothing, kResets, kRandomizes };
  struct Case {
    bool ctrl;
    int32_t updated;
    int32_t resetPin, randomizePin;  // values the host holds
    Effect effect;
  };
  const Case cases[] = {
      {false, Module::kReset, 1, 1, kResets},  // any change of Reset resets
      {false, Module::kReset, 0, 0, kResets},
      {false, Module::kRandomize, 0, 0, kRandomizes},  // Randomize back at 0
      {false, Module::kRandomize, 0, 1, kNothing},     // Randomize rising
      // Ctrl swaps the two inputs; the swapped Reset still tests Randomize.
      {true, Module::kRandomize, 0, 1, kResets},
      {true, Module::kRandomize, 0, 0, kResets},
      {true, Module::kReset, 1, 0, kRandomizes},
      {true, Module::kReset, 0, 1, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ctrl) + " pin " + std::to_string(c.updated) + " reset " +
                 std::to_string(c.resetPin) + " randomize " + std::to_string(c.randomizePin));
    Fresh();
    g().SetFloat(Module::kRandomMin, 0.8f);
    g().SetFloat(Module::kRandomMax, 0.2f);
    g().SetInt(Module::kReset, c.resetPin);
    g().SetInt(Module::kRandomize, c.randomizePin);
    hxhost::SetCtrlHeld(c.ctrl);
    const int r = DrawAfterSeed(99);
    g().PinUpdated(c.updated);
    const float expected = c.effect == kResets       ? kResetTo
                           : c.effect == kRandomizes ? ExpectedRandom(0.8f, 0.2f, r)
                                                     : kUntouched;
    EXPECT_EQ(Position(), expected);
  }
}

TEST_F(KnobFixture, OtherPinsChangeNothing) {
  for (bool ctrl : {false, true}) {
    hxhost::SetCtrlHeld(ctrl);
    for (int32_t pin : std::initializer_list<int32_t>{
             Module::kResetValue, Module::kInterval, Module::kAnimationPosition, Module::kRandomMin,
             Module::kRandomMax, 8, -1, 1000}) {
      SCOPED_TRACE(std::to_string(ctrl) + " pin " + std::to_string(pin));
      g().log.clear();
      g().PinUpdated(pin);
      EXPECT_EQ(hxtest::Count(g(), GUI_WRITE_PIN_VALUE), 0u);
      EXPECT_EQ(Position(), kUntouched);
    }
  }
}

TEST_F(KnobFixture, PollAsksUntilThreeUpdatesWereSeen) {
  for (int updates = 0; updates <= 5; ++updates) {
    SCOPED_TRACE(updates);
    Fresh();
    for (int i = 0; i < updates; ++i) g().PinUpdated(Module::kResetValue);
    for (int poll = 0; poll < 3; ++poll) {
      g().log.clear();
      EXPECT_TRUE(g().Poll());
      EXPECT_EQ(hxtest::Count(g(), GUI_REQUEST_22), updates <= 2 ? 1u : 0u);
    }
  }
}

TEST_F(KnobFixture, CloseSendsRequest22) {
  g().log.clear();
  g().Close();
  ASSERT_EQ(g().log.size(), 1u);
  EXPECT_EQ(g().log[0].opcode, GUI_REQUEST_22);
}

TEST(KnobReboundLibrary, BuiltLibraryWorksThroughItsExports) {
  auto plugin = hxtest::ExpectLibrary("knob_rebound", kIdentity, kPins);
  ASSERT_TRUE(plugin);
  hxtest::ExpectNoOtherModule(*plugin, 2230);
  EXPECT_EQ(plugin->Entry().makeModule(0, 3, nullptr, 0), nullptr);
  EXPECT_EQ(plugin->Entry().makeModule(1, 2, nullptr, 0), nullptr);

  hxhost::SetCtrlHeld(false);
  {
    hxhost::GuiInstance g(*plugin);
    g.Start(false);
    EXPECT_EQ(g.GetFloat(Module::kInterval), 200.0f);
    EXPECT_EQ(g.GetFloat(Module::kRandomMax), 1.0f);
    g.SetFloat(Module::kResetValue, kResetTo);
    g.SetFloat(Module::kAnimationPosition, kUntouched);

    // The library's platform layer reads the host's tick and Ctrl key.
    auto press = [&g](uint32_t ms) {
      hxhost::SetMilliseconds(ms);
      g.SetInt(Module::kMouseDown, 1);
      g.PinUpdated(Module::kMouseDown);
    };
    press(5000);
    press(5150);
    EXPECT_EQ(g.GetFloat(Module::kAnimationPosition), kResetTo);

    hxhost::SetCtrlHeld(true);
    const int r = DrawAfterSeed(2024);
    press(5300);
    EXPECT_EQ(g.GetFloat(Module::kAnimationPosition), ExpectedRandom(0.0f, 1.0f, r));
    hxhost::SetCtrlHeld(false);
  }
  hxhost::UseRealMilliseconds();

  hxhost::Host host;
  host.honourSleep = false;
  hxhost::Instance& m = host.Add(*plugin);
  m.Open();
  host.Run(3 * host.BlockSize());
  EXPECT_EQ(m.sleepRequests, 3u);
}

}  // namespace
