// Volt to index: the two rounding rules alone, then announcements, sleep and a
// wire into another module's enum input through the stand-in host.
#include "volt_to_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using hxtest::Anns;
using P = Module;
constexpr int32_t kBlock = 16;
constexpr float kRate = 44100.0f;
constexpr int32_t kChanged = STATUS_CHANGED;
const float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(IndexRules, Floor) {
  struct Case {
    float v;
    int32_t expected;
  };
  const Case cases[] = {
      {0.69999f, 6},  // 6.9999 V
      {0.7f, 7},      // 7 V, held as 0.699999988
      {-0.15f, -1},   // -1.5 V: toward zero
      {-0.7f, -7},    // the offset works on the magnitude
      {-0.0f, 0},      {0.0f, 0},
      {0.2999996f, 3},                   // 4 µV below 3 V: within the 5 µV offset
      {0.2999993f, 2},                   // 7 µV below: not
      {30.0f, 300},    {-1e10f, -kMax},  // saturated, then negated
      {1e10f, kMax},   {std::numeric_limits<float>::quiet_NaN(), 0},
      {kInf, 0},       {-kInf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(FloorIndex(c.v), c.expected);
  }
}

TEST(IndexRules, NearestTiesToEven) {
  struct Case {
    float v;
    int32_t expected;
  };
  const Case cases[] = {
      {0.349f, 3},  // 3.49 V
      {0.35f, 3},   // 3.5 V: the float nearest 0.35 lies below the tie
      {0.25f, 2},   // 2.5 V: tie to even
      {0.75f, 8},   // 7.5 V
      {-0.25f, -2},  {0.125f, 1},    {1.25f, 12},
      {-1.25f, -12}, {-0.0f, 0},     {0.04999f, 0},
      {0.05f, 1},  // 0.05f lies just above 0.5 V
      {1e10f, kMax}, {-1e10f, kMin}, {std::numeric_limits<float>::quiet_NaN(), 0},
      {kInf, 0},     {-kInf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(NearestIndex(c.v), c.expected);
  }
}

struct IndexFixture : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{kRate, kBlock};
  hxhost::Instance& m = host.Add(plugin);

  IndexFixture() {
    host.honourSleep = false;
    m.Open();
  }
  int16_t Index() { return *static_cast<int16_t*>(m.Pin(P::kIndex).variable); }
  Anns Announced(uint32_t from = 0) { return hxtest::Announcements(m, P::kIndex, from); }
};

TEST_F(IndexFixture, StaticInputAnnouncesEveryEventAndSleeps) {
  host.SetValue(m, P::kMode, P::kNearest, 0);  // static step with 0 V: index 0
  host.SetStatic(m, P::kVolts, 0.3f, 3);       // 3
  host.SetStatic(m, P::kVolts, 0.3f, 7);       // the same index, announced again
  host.SetValue(m, P::kMode, P::kFloor, 11);   // recomputed: still 3
  host.RunBlock();
  EXPECT_EQ(Announced(), (Anns{{0, kChanged}, {3, kChanged}, {7, kChanged}, {11, kChanged}}));
  EXPECT_EQ(Index(), 3);
  EXPECT_EQ(hxtest::SleepClocks(m), (std::vector<uint32_t>{0, 3, 7, 11}));
}

TEST_F(IndexFixture, RealtimeAnnouncesEachChangeAtItsSample) {
  host.SetValue(m, P::kMode, P::kFloor, 0);
  // A ramp from 0 to 0.3 over one call: 0.02 per sample.
  host.SetStreaming(
      m, P::kVolts, [](uint32_t c) { return 0.02f * static_cast<float>(c % kBlock); }, 0);
  host.RunBlock();
  // First samples at or above 1, 2 and 3 V (with the 5 µV offset): 0.02·5, 0.02·10, 0.02·15.
  EXPECT_EQ(Announced(1), (Anns{{5, kChanged}, {10, kChanged}, {15, kChanged}}));
  EXPECT_EQ(Index(), 3);
  EXPECT_EQ(hxtest::Count(m, REQUEST_SLEEP), 0u);  // streaming from before the first call
}

TEST_F(IndexFixture, BlockRateConvertsOnlyTheFirstSampleOfEachCall) {
  host.SetValue(m, P::kMode, P::kNearest, 0);
  host.SetValue(m, P::kUpdateRate, 1, 0);
  auto ramp = [](uint32_t c) { return 0.03f * static_cast<float>(c); };
  host.SetStreaming(m, P::kVolts, ramp, 0);
  host.SetValue(m, P::kUpdateRate, 1, 21);  // splits the second block: a call at 21
  host.Run(kBlock * 3);
  // 4.8 V at 16, 6.3 V at 21, 9.6 V at 32; the steps in between go unseen.
  EXPECT_EQ(Announced(1), (Anns{{16, kChanged}, {21, kChanged}, {32, kChanged}}));
  EXPECT_EQ(Index(), 10);
}

TEST_F(IndexFixture, StreamingThenStaticAnnouncesOnlyANewIndex) {
  struct Case {
    float staticValue;
    bool announced;
  };
  const Case cases[] = {{0.5f, false}, {0.52f, false}, {0.6f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staticValue);
    hxhost::Host h{kRate, kBlock};
    auto& inst = h.Add(plugin);
    inst.Open();
    h.SetValue(inst, P::kMode, P::kNearest, 0);
    h.SetStreaming(
        inst, P::kVolts, [](uint32_t) { return 0.5f; }, 0);
    h.SetStatic(inst, P::kVolts, c.staticValue, 20);
    h.SetStatic(inst, P::kVolts, c.staticValue, 25);  // static again: always announced
    h.Run(kBlock * 2);
    Anns expected{{0, kChanged}};  // the mode event reads 5 V from the streaming buffer
    if (c.announced) expected.push_back({20, kChanged});
    expected.push_back({25, kChanged});
    EXPECT_EQ(hxtest::Announcements(inst, P::kIndex), expected);
  }
}

TEST_F(IndexFixture, ModeChangeWhileStreamingTakesEffectNextCall) {
  host.SetValue(m, P::kMode, P::kNearest, 0);
  host.SetStreaming(
      m, P::kVolts, [](uint32_t) { return 0.27f; }, 0);  // Nearest 3, Floor 2
  host.SetValue(m, P::kMode, P::kFloor, 9);
  host.RunBlock();
  EXPECT_EQ(Announced(1), (Anns{{9, kChanged}}));  // from the call at 9, not the event
  EXPECT_EQ(Index(), 2);
  const auto changes = hxtest::Requests(m, REQUEST_PIN_STATUS);
  EXPECT_TRUE(changes.back().inProcess);
}

TEST_F(IndexFixture, IndicesBeyondSixteenBitsKeepTheirLowBits) {
  host.SetValue(m, P::kMode, P::kNearest, 0);
  host.SetStatic(m, P::kVolts, 6553.7f, 1);  // 65537 V
  host.RunBlock();
  EXPECT_EQ(Index(), 1);
  host.SetStatic(m, P::kVolts, std::numeric_limits<float>::quiet_NaN(), host.Clock());
  host.RunBlock();
  EXPECT_EQ(Index(), 0);
}

// The index drives the cross mixer's "Mix Mode" (Balanced, Analogue, Peak1, ...).
TEST(VoltToIndexWire, SelectsAnEnumInputOfAnotherModule) {
  std::string error;
  auto mixerLib = hxhost::Plugin::Open(hxtest::LibraryPath("cross_mixer"), &error);
  ASSERT_TRUE(mixerLib) << error;
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host h{kRate, kBlock};
  auto& vti = h.Add(plugin);  // first, so its changes reach the mixer in the same block
  auto& mixer = h.Add(*mixerLib);
  h.Connect(vti, P::kIndex, mixer, 5);  // "Mix Mode"
  h.OpenAll();
  h.ApplyDefaults(vti);
  h.ApplyDefaults(mixer);
  h.SetStatic(mixer, 0, 0.4f, 0);  // A
  h.SetStatic(mixer, 1, 0.2f, 0);  // B
  // 0 V, then 1 V from clock 6, 2 V from 11: Balanced, Analogue, Peak1 at the centre.
  h.SetStreaming(
      vti, P::kVolts, [](uint32_t c) { return c < 6    ? 0.0f
                                              : c < 11 ? 0.1f
                                                       : 0.2f; }, 0);
  h.RunBlock();
  const float* out = mixer.Buffer(4);
  for (int32_t i = 0; i < kBlock; ++i) {
    const float expected = i < 6 ? 0.5f * (0.4f + 0.2f) : i < 11 ? 0.75f * (0.4f + 0.2f) : 0.6f;
    EXPECT_FLOAT_EQ(out[i], expected) << i;
  }
}

// Defaults are for unwired inputs: applying them again leaves a wired enum to its wire.
TEST(VoltToIndexWire, DefaultsDoNotOverrideTheWiredIndex) {
  std::string error;
  auto mixerLib = hxhost::Plugin::Open(hxtest::LibraryPath("cross_mixer"), &error);
  ASSERT_TRUE(mixerLib) << error;
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host h{kRate, kBlock};
  auto& vti = h.Add(plugin);
  auto& mixer = h.Add(*mixerLib);
  h.Connect(vti, P::kIndex, mixer, 5);  // "Mix Mode"
  h.OpenAll();
  h.ApplyDefaults(vti);
  h.ApplyDefaults(mixer);
  h.SetStatic(mixer, 0, 0.4f, 0);
  h.SetStatic(mixer, 1, 0.2f, 0);
  h.SetStatic(vti, P::kVolts, 0.2f, 0);  // Peak1
  h.RunBlock();
  EXPECT_FLOAT_EQ(mixer.Buffer(4)[kBlock - 1], 0.6f);
  h.ApplyDefaults(mixer, h.Clock());  // "Mix Mode" would fall back to Balanced (0.3)
  h.SetStatic(mixer, 0, 0.4f, h.Clock());
  h.SetStatic(mixer, 1, 0.2f, h.Clock());
  h.RunBlock();
  EXPECT_FLOAT_EQ(mixer.Buffer(4)[kBlock - 1], 0.6f);
}

TEST(VoltToIndexLibrary, BuiltLibraryDescribesItselfAndConverts) {
  const hxtest::Identity id{
      "RZ_Volt_to_Index", "Volt_to_DT_ENUM_Index_RZ2003a",
      "Converts a Volt Value to DIRECT Choice Index\nVer:2.90\n\n"
      "*Note: Index 0 = 1st Choice List Item\n\nModes:-\n"
      "   Nearest: Voltage is rounded to nearest number/index\n"
      "   Floor: Voltage is rounded down\n"
      "    *Note: Due to the number system used in HX this mode is only accurate up to 300v\n"
      "Update Rate: Realtime or Block-Rate(lower CPU)",
      2240};
  const std::vector<hxtest::PinRow> pins = {{"Volts", DT_FSAMPLE, DR_IN},
                                            {"(Choice) Index", DT_ENUM, DR_OUT},
                                            {"Mode", DT_ENUM, DR_IN, "1", "Floor,Nearest"},
                                            {"Update Rate", DT_ENUM, DR_IN, "0", "Realtime,Block"}};
  auto lib = hxtest::ExpectLibrary("volt_to_index", id, pins);
  ASSERT_TRUE(lib);
  hxtest::ExpectNoOtherModule(*lib);
  hxtest::ExpectDescriptionsOverHostRecord(*lib, pins, true);
  hxhost::Host h{kRate, kBlock};
  auto& inst = h.Add(*lib);
  inst.Open();
  h.ApplyDefaults(inst);                   // Nearest
  h.SetStatic(inst, P::kVolts, 0.75f, 4);  // 7.5 V: 8
  h.RunBlock();
  EXPECT_EQ(*static_cast<int16_t*>(inst.Pin(P::kIndex).variable), 8);
  EXPECT_EQ(hxtest::Announcements(inst, P::kIndex).back(), (hxtest::Ann{4, kChanged}));
  hxhost::GuiInstance gui(*lib);
  EXPECT_TRUE(gui.Valid());
}

}  // namespace
