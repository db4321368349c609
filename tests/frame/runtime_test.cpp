// The shared helpers modules build on: conversions, edges, pin tables, the platform layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host.h"
#include "hx_module.h"

namespace {

// NaN converts to 0 and values past the int32 range clamp to its limits. Near the top,
// 2147483646.7 truncates and floors to 2147483646 but rounds to 2147483647. At the bottom,
// -2147483648.7 floors below INT_MIN and so clamps to it.
TEST(Conversions, SafeForNanInfinitiesAndRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double v;
    int32_t trunc, floor, even;
  };
  const Case cases[] = {
      {2.5, 2, 2, 2},
      {3.5, 3, 3, 4},
      {-2.5, -2, -3, -2},
      {-0.5, 0, -1, 0},
      {nan, 0, 0, 0},
      {inf, 2147483647, 2147483647, 2147483647},
      {-inf, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1},
      {3e9, 2147483647, 2147483647, 2147483647},
      {-3e9, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1},
      {2147483646.5, 2147483646, 2147483646, 2147483646},
      {2147483646.7, 2147483646, 2147483646, 2147483647},
      {2147483647.5, 2147483647, 2147483647, 2147483647},
      {-2147483647.2, -2147483647, -2147483647 - 1, -2147483647},
      {-2147483647.5, -2147483647, -2147483647 - 1, -2147483647 - 1},
      {-2147483648.7, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1},
      {-1e-300, 0, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hx::TruncToInt(c.v), c.trunc) << c.v;
    EXPECT_EQ(hx::FloorToInt(c.v), c.floor) << c.v;
    EXPECT_EQ(hx::RoundEvenToInt(c.v), c.even) << c.v;
  }
}

// Both rules agree on signed zeros, negatives, the smallest denormal and infinity. They split only
// on a NaN with a clear sign bit, which is high by the sign-bit rule and not by comparison.
TEST(Gates, TheTwoHighRulesDifferOnlyOnNan) {
  struct Case {
    float v;
    bool compare, signBit;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0.0f, false, false},    {-0.0f, false, false},
      {0.000001f, true, true}, {std::numeric_limits<float>::denorm_min(), true, true},
      {-1.0f, false, false},   {std::numeric_limits<float>::infinity(), true, true},
      {nan, false, true},      {-nan, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hx::IsHigh(c.v), c.compare) << c.v;
    EXPECT_EQ(hx::IsHighBySignBit(c.v), c.signBit) << c.v;
  }
}

TEST(DenormalGuard, FlushesSubnormalsAndKeepsOrdinaryValues) {
  const double subnormal = std::numeric_limits<double>::denorm_min() * 12345;
  // A subnormal input is flushed to exactly 0. An ordinary value passes unchanged, or within 1e-11
  // with the larger guard.
  EXPECT_EQ(hx::DenormalGuard(subnormal, 1e-18), 0.0);
  EXPECT_EQ(hx::DenormalGuard(1e-36, 1e-18), 0.0);  // below g·2^-53
  EXPECT_EQ(hx::DenormalGuard(0.5, 1e-18), 0.5);
  EXPECT_NEAR(hx::DenormalGuard(0.123456789, 1e-5), 0.123456789, 1e-11);
}

TEST(Gates, HighAboveZeroAndRisingEdges) {
  // The first argument is the previous value: an edge needs it at or below 0 and the current value
  // above 0, so a value already high (0.1) or still at 0 gives no edge.
  EXPECT_TRUE(hx::IsRisingEdge(0.0f, 0.5f));
  EXPECT_TRUE(hx::IsRisingEdge(-1.0f, 0.5f));
  EXPECT_FALSE(hx::IsRisingEdge(0.1f, 0.5f));
  EXPECT_FALSE(hx::IsRisingEdge(0.0f, 0.0f));
}

TEST(HoldLast, RepeatsThePreviousSampleOrTheLastOfThePreviousBlock) {
  float b[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  // At offset 0 there is no earlier sample in the block, so the three samples take b[7].
  hx::HoldLast(b, 0, 3, 8);  // the block's last sample, left from the previous block
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b[2], 9);
  // At offset 4 the two samples repeat b[3] = 4, and b[6] is left as it was.
  hx::HoldLast(b, 4, 2, 8);
  EXPECT_EQ(b[4], 4);
  EXPECT_EQ(b[5], 4);
  EXPECT_EQ(b[6], 7);
}

struct Table;
struct Table : HXModule_base {
  // A null callback and handle 0 are enough here, since only DescribeFromTable reads this module.
  Table() : HXModule_base(nullptr, 0) {}
  float* buffer = nullptr;
  int16_t choice = 0;
  static const HXPinRow<Table> rows[2];
};
// The first row binds the buffer member with a default and extra text; the second has no member
// and gives only flags.
const HXPinRow<Table> Table::rows[2] = {
    {"In", DT_FSAMPLE, DR_IN, &Table::buffer, "5.00", "10,0,10,0"},
    {"MIDI", DT_MIDI, DR_OUT, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
};

TEST(PinTable, WritesOnlyTheFieldsARowGives) {
  Table t;
  HXPinProperties p;
  // Filling with 0xEE shows every field DescribeFromTable leaves alone, since those keep the
  // pattern.
  std::memset(&p, 0xEE, sizeof p);
  ASSERT_TRUE(DescribeFromTable(&t, Table::rows, 2, 0, &p));
  EXPECT_EQ(p.variable, &t.buffer);
  EXPECT_EQ(p.direction, DR_IN);
  EXPECT_STREQ(p.default_value, "5.00");
  EXPECT_STREQ(p.datatype_extra, "10,0,10,0");
  EXPECT_EQ(p.flags, static_cast<int32_t>(0xEEEEEEEE));  // no flags in the row: not written
  EXPECT_EQ(p.spare, static_cast<int32_t>(0xEEEEEEEE));

  std::memset(&p, 0xEE, sizeof p);
  ASSERT_TRUE(DescribeFromTable(&t, Table::rows, 2, 1, &p));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.variable), 0xEEEEEEEEu);  // no variable for MIDI
  EXPECT_EQ(p.flags, IO_UI_COMMUNICATION);
  // An index past the last row, or a negative one, returns false.
  EXPECT_FALSE(DescribeFromTable(&t, Table::rows, 2, 2, &p));
  EXPECT_FALSE(DescribeFromTable(&t, Table::rows, 2, -1, &p));
}

TEST(Platform, CtrlKeyAndClockComeFromTheHost) {
  hxhost::SetCtrlHeld(true);
  EXPECT_TRUE(hx_platform::CtrlKeyHeld());
  hxhost::SetCtrlHeld(false);
  EXPECT_FALSE(hx_platform::CtrlKeyHeld());
  hxhost::SetMilliseconds(123456);
  EXPECT_EQ(hx_platform::Milliseconds(), 123456u);
  // Restores the real clock, so later tests do not read the fixed value.
  hxhost::UseRealMilliseconds();
}

}  // namespace
