// The double-press reset control driven through the stand-in host's GUI side,
// with the millisecond tick and the Ctrl key under the test's control.
#include "knob_rebound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "host.h"
#include "linked_module.h"

namespace {

enum {
  kMouseDown = 0,
  kResetValue = 1,
  kInterval = 2,
  kPosition = 3,
  kReset = 4,
  kRandomize = 5,
  kMin = 6,
  kMax = 7,
};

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

size_t Count(const std::vector<hxhost::Request>& log, int32_t opcode) {
  size_t n = 0;
  for (const auto& r : log) n += r.opcode == opcode ? 1 : 0;
  return n;
}

void ExpectIdentity(hxhost::GetModulePropertiesFn get) {
  HXModuleInfo info;
  ASSERT_EQ(get(0, &info), 1);
  EXPECT_STREQ(info.unique_id, "knob_rebound");
  EXPECT_STREQ(info.name, "knob_rebound");
  EXPECT_EQ(info.flags_a, 512);
  EXPECT_EQ(info.flags_b, 256);
  EXPECT_EQ(info.sdk_version, 2230);

  // Other indexes: only the version word is written.
  for (int32_t index : {1, -1, 2, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(index);
    const char* const marker = "untouched";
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
    g().SetFloat(kResetValue, kResetTo);
    g().SetFloat(kInterval, 200.0f);
    g().SetFloat(kMin, 0.0f);
    g().SetFloat(kMax, 1.0f);
    g().SetFloat(kPosition, kUntouched);
  }

  // Mouse Down rises at `ms` and falls again.
  void Press(uint32_t ms) {
    hxhost::SetMilliseconds(ms);
    g().SetInt(kMouseDown, 1);
    g().PinUpdated(kMouseDown);
    g().SetInt(kMouseDown, 0);
    g().PinUpdated(kMouseDown);
  }
  float Position() { return g().GetFloat(kPosition); }
  void ClearPosition() { g().SetFloat(kPosition, kUntouched); }
};

TEST(KnobReboundIdentity, PropertiesAndPins) {
  ExpectIdentity(&getModuleProperties);

  hxhost::Plugin plugin{hxhost::LinkedModule()};
  struct Row {
    const char* label;
    int32_t datatype, direction;
  };
  const Row rows[] = {
      {"Mouse Down", DT_BOOL, DR_OUT},    {"Reset Value", DT_FLOAT, DR_IN},
      {"Interval (ms)", DT_FLOAT, DR_IN}, {"Animation Position", DT_FLOAT, DR_OUT},
      {"Reset", DT_BOOL, DR_IN},          {"Randomize", DT_BOOL, DR_IN},
      {"Random (min)", DT_FLOAT, DR_IN},  {"Random (max)", DT_FLOAT, DR_IN},
  };
  hxhost::Host host;
  hxhost::Instance& m = host.Add(plugin);
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // The host's record keeps whatever the description does not write.
    HXPinProperties p;
    std::memset(&p, 0x5A, sizeof p);
    const HXPinProperties before = p;
    ASSERT_EQ(m.Dispatch(DISPATCH_DESCRIBE_PIN, i, 0, &p), 1);
    EXPECT_STREQ(p.name, rows[i].label);
    EXPECT_EQ(p.datatype, rows[i].datatype);
    EXPECT_EQ(p.direction, rows[i].direction);
    EXPECT_EQ(p.flags, IO_UI_COMMUNICATION);
    EXPECT_EQ(p.variable, before.variable);
    EXPECT_EQ(p.default_value, before.default_value);
    EXPECT_EQ(p.datatype_extra, before.datatype_extra);
    EXPECT_EQ(p.spare, before.spare);
  }
  for (int32_t i : {8, -1, 100}) {
    HXPinProperties p{};
    EXPECT_EQ(m.Dispatch(DISPATCH_DESCRIBE_PIN, i, 0, &p), 0) << i;
  }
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
    ASSERT_EQ(Count(m.log, REQUEST_PROCESS_CHANGED), 1u);
    EXPECT_EQ(m.log.front().opcode, REQUEST_PROCESS_CHANGED);  // selected before the pins
    EXPECT_EQ(Count(m.log, REQUEST_PIN_BUFFER), 0u);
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
    fresh.SetFloat(kInterval, c.interval);
    fresh.SetFloat(kMin, c.min);
    fresh.SetFloat(kMax, c.max);
    fresh.Start(c.flag);
    EXPECT_EQ(fresh.GetFloat(kInterval), c.expectedInterval);
    EXPECT_EQ(fresh.GetFloat(kMin), c.min);
    EXPECT_EQ(fresh.GetFloat(kMax), c.expectedMax);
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
    g().SetInt(kMouseDown, down);
    g().PinUpdated(kMouseDown);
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
    g().SetFloat(kInterval, c.interval);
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
    g().SetFloat(kMin, c.min);
    g().SetFloat(kMax, c.max);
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
  g().SetFloat(kMin, 0.8f);
  g().SetFloat(kMax, 0.2f);
  const float lo = 0.2f;
  const float top = static_cast<float>(0.2f + 0.999 * (static_cast<double>(0.8f) - 0.2f));
  hxhost::SetCtrlHeld(true);
  std::srand(12345);
  for (int i = 0; i < 300; ++i) {
    ClearPosition();
    g().SetInt(kRandomize, 0);
    g().PinUpdated(kReset);  // with Ctrl: randomise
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
      {false, kReset, 1, 1, kResets},  // any change of Reset resets
      {false, kReset, 0, 0, kResets},
      {false, kRandomize, 0, 0, kRandomizes},  // Randomize back at 0
      {false, kRandomize, 0, 1, kNothing},     // Randomize rising
      // Ctrl swaps the two inputs; the swapped Reset still tests Randomize.
      {true, kRandomize, 0, 1, kResets},
      {true, kRandomize, 0, 0, kResets},
      {true, kReset, 1, 0, kRandomizes},
      {true, kReset, 0, 1, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ctrl) + " pin " + std::to_string(c.updated) + " reset " +
                 std::to_string(c.resetPin) + " randomize " + std::to_string(c.randomizePin));
    Fresh();
    g().SetFloat(kMin, 0.8f);
    g().SetFloat(kMax, 0.2f);
    g().SetInt(kReset, c.resetPin);
    g().SetInt(kRandomize, c.randomizePin);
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
    for (int32_t pin : std::initializer_list<int32_t>{kResetValue, kInterval, kPosition, kMin, kMax,
                                                      8, -1, 1000}) {
      SCOPED_TRACE(std::to_string(ctrl) + " pin " + std::to_string(pin));
      g().log.clear();
      g().PinUpdated(pin);
      EXPECT_EQ(Count(g().log, GUI_WRITE_PIN_VALUE), 0u);
      EXPECT_EQ(Position(), kUntouched);
    }
  }
}

TEST_F(KnobFixture, PollAsksUntilThreeUpdatesWereSeen) {
  for (int updates = 0; updates <= 5; ++updates) {
    SCOPED_TRACE(updates);
    Fresh();
    for (int i = 0; i < updates; ++i) g().PinUpdated(kResetValue);
    for (int poll = 0; poll < 3; ++poll) {
      g().log.clear();
      EXPECT_TRUE(g().Poll());
      EXPECT_EQ(Count(g().log, GUI_REQUEST_22), updates <= 2 ? 1u : 0u);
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
  std::string error;
  auto plugin = hxhost::Plugin::Open(std::string(HX_PLUGIN_DIR) + "/knob_rebound.so", &error);
  ASSERT_TRUE(plugin) << error;
  ExpectIdentity(plugin->Entry().getModuleProperties);
  EXPECT_EQ(plugin->Entry().makeModule(0, 3, nullptr, 0), nullptr);
  EXPECT_EQ(plugin->Entry().makeModule(1, 2, nullptr, 0), nullptr);

  hxhost::SetCtrlHeld(false);
  {
    hxhost::GuiInstance g(*plugin);
    g.Start(false);
    EXPECT_EQ(g.GetFloat(kInterval), 200.0f);
    EXPECT_EQ(g.GetFloat(kMax), 1.0f);
    g.SetFloat(kResetValue, kResetTo);
    g.SetFloat(kPosition, kUntouched);

    // The library's platform layer reads the host's tick and Ctrl key.
    auto press = [&g](uint32_t ms) {
      hxhost::SetMilliseconds(ms);
      g.SetInt(kMouseDown, 1);
      g.PinUpdated(kMouseDown);
    };
    press(5000);
    press(5150);
    EXPECT_EQ(g.GetFloat(kPosition), kResetTo);

    hxhost::SetCtrlHeld(true);
    const int r = DrawAfterSeed(2024);
    press(5300);
    EXPECT_EQ(g.GetFloat(kPosition), ExpectedRandom(0.0f, 1.0f, r));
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
