// The echo's host-independent pieces, each against values worked out by hand.
#include "echo_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Each case pairs a Max Delay choice and a sample rate with a line size. Each step up in choice
// halves the size (choice 0 at 44100 gives 524288, choice 4 gives 32768), and the size doubles
// once the rate passes 48000, 96000 or 192000, so 48000 still gives 524288 while 48001 gives
// 1048576.
TEST(EchoLineSize, PerChoiceAndRate) {
  struct Case {
    int16_t choice;
    float rate;
    int32_t size;
  };
  const Case cases[] = {
      {4, 44100.0f, 32768},    {0, 44100.0f, 524288},      {11, 44100.0f, 256},
      {0, 48000.0f, 524288},   {0, 48001.0f, 1048576},     {0, 96000.0f, 1048576},
      {0, 96000.5f, 2097152},  {0, 192000.0f, 2097152},    {0, 192001.0f, 4194304},
      {0, 384000.0f, 4194304}, {11, 384000.0f, 2048},      {7, 88200.0f, 8192},
      {-1, 44100.0f, 524288},  {-32768, 48000.0f, 524288},  // clamped to the first choice
      {12, 44100.0f, 256},     {32767, 192001.0f, 2048},    // clamped to the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.choice) + " at " + std::to_string(c.rate));
    EXPECT_EQ(echo::LineSize(c.choice, c.rate), c.size);
  }
}

TEST(EchoDelaySplit, WholeSamplesTowardZeroAndSignedFraction) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double t;
    int32_t whole;
    double fraction;
  };
  const Case cases[] = {
      {0.0, 0, 0.0},
      {3.25, 3, 0.25},
      {2.5, 2, 0.5},
      {-2.5, -2, -0.5},
      {-0.75, 0, -0.75},
      {48000.0, 48000, 0.0},
      {2147483647.0, 2147483647, 0.0},  // the largest that converts as it is
      {-2147483647.5, -2147483647, -0.5},
      // Beyond int32: reduced modulo 2^22 with the sign kept.
      {2147483648.0, 0, 0.0},         // 2^31 = 512 · 2^22
      {2684354880.25, 320, 0.25},     // 10 · 2^28 + 320.25
      {-2684354880.25, -320, -0.25},  //
      {1e300, 0, 0.0},                // a multiple of 2^22
      {std::nan(""), 0, 0.0},
      {inf, 0, 0.0},
      {-inf, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const echo::Delay d = echo::SplitDelay(c.t);
    EXPECT_EQ(d.whole, c.whole);
    EXPECT_EQ(d.fraction, c.fraction);
  }
}

// LinePlace adds the delay to the write position and masks the sum into the line, e.g. 250 + 10 =
// 260 and 260 & 255 = 4. The two int32 extremes show the sum wrapping instead of overflowing: 7 +
// (2^31 - 1) lands on (7 + 255) & 255 = 6.
TEST(EchoDelaySplit, LinePlaceWrapsEveryDelayIntoTheLine) {
  struct Case {
    int32_t w, delay, mask;
    uint32_t place;
  };
  const Case cases[] = {
      {10, 3, 255, 13},
      {250, 10, 255, 4},                      // past the end
      {3, -5, 255, 254},                      // before the start
      {0, 300, 255, 44},                      // longer than the line: 300 - 256
      {7, 2147483647, 255, (7 + 255) & 255},  // 2^31 - 1 ≡ 255 (mod 256)
      {7, -2147483647 - 1, 255, 7},           // -2^31 ≡ 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " + " + std::to_string(c.delay));
    EXPECT_EQ(echo::LinePlace(c.w, c.delay, c.mask), c.place);
  }
}

// Values far below kGuard come back as exactly zero, negative ones and float denormals included,
// while ordinary values keep their float value unchanged.
TEST(EchoGuard, TinyValuesVanishOthersKeepTheirFloatValue) {
  const double g = 9.99999975e-6;  // the float nearest 1e-5
  EXPECT_EQ(echo::kGuard, static_cast<double>(1e-5f));
  EXPECT_NEAR(echo::kGuard, g, 1e-13);
  struct Case {
    double v;
    double expected;
  };
  const Case cases[] = {
      {0.0, 0.0},    {1e-30, 0.0},
      {-1e-30, 0.0}, {static_cast<double>(std::numeric_limits<float>::denorm_min()), 0.0},
      {0.5, 0.5},    {-0.25, -0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(static_cast<float>(echo::Guard(c.v)), static_cast<float>(c.expected));
  }
}

// Step(v) returns v - d·(v - s), which is (1 - d)·v + d·s, and keeps that result as the new state.
// For d = 0.25, s = 0.8 and v = 0.4 this gives 0.3 + 0.2 = 0.5.
TEST(EchoDamper, OnePoleBetweenInputAndState) {
  struct Case {
    const char* what;
    double d, s, v;
    double u;
  };
  const Case cases[] = {
      {"d = 0 passes v", 0.0, 0.7, 0.3, 0.3},
      {"d = 1 holds s", 1.0, 0.7, 0.3, 0.7},
      {"d = 0.25 blends", 0.25, 0.8, 0.4, 0.75 * 0.4 + 0.25 * 0.8},
      {"d = 0.5 from rest", 0.5, 0.0, 1.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    echo::Damper damper{c.s, c.d};
    EXPECT_NEAR(damper.Step(c.v), c.u, 1e-15);
    EXPECT_NEAR(damper.state, c.u, 1e-15);
  }
  // A step response: (1 - d^n) after n steps of 1.0 from rest.
  echo::Damper damper{0.0, 0.5};
  // From rest with d = 0.5: step 1 gives 0.5, step 2 gives 1 - 0.5·(1 - 0.5) = 0.75, so after n
  // steps 1 - 0.5^n.
  for (int n = 1; n <= 5; ++n) EXPECT_NEAR(damper.Step(1.0), 1.0 - std::pow(0.5, n), 1e-15) << n;
}

}  // namespace
