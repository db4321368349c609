// The shared gain laws against the roll-off formulas and the Volume Mode law.
#include "mix_laws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

enum Law { kLinear, kSquared, kParabolic };

// Reference roll-offs in double, from their definitions.
double Faded(Law law, double x) {
  switch (law) {
    case kLinear:
      return 1 - 2 * std::fabs(x);
    case kSquared:
      return (1 - 2 * std::fabs(x)) * (1 - 2 * std::fabs(x));
    default:
      return 1 - (2 * x) * (2 * x);
  }
}

mix::PairGains Pair(Law law, float x) {
  switch (law) {
    case kLinear:
      return mix::RollOffPair<mix::LinearRollOff>(x);
    case kSquared:
      return mix::RollOffPair<mix::SquaredRollOff>(x);
    default:
      return mix::RollOffPair<mix::ParabolicRollOff>(x);
  }
}

TEST(RollOffLaws, FadeOneSideChosenByTheSignBit) {
  const float controls[] = {-0.5f, -0.25f, -0.1f, -0.0f, 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, -1.0f};
  for (Law law : {kLinear, kSquared, kParabolic}) {
    for (float x : controls) {
      SCOPED_TRACE("law " + std::to_string(law) + " x " + std::to_string(x) +
                   (std::signbit(x) ? " (sign set)" : ""));
      const mix::PairGains g = Pair(law, x);
      const double f = Faded(law, x);
      const double first = std::signbit(x) ? 1.0 : f;
      const double second = std::signbit(x) ? f : 1.0;
      EXPECT_FLOAT_EQ(g.first, static_cast<float>(first));
      EXPECT_FLOAT_EQ(g.second, static_cast<float>(second));
    }
  }
}

TEST(RollOffLaws, WorkedValues) {
  struct Case {
    Law law;
    float x;
    float first, second;
  };
  const Case cases[] = {
      {kLinear, -0.25f, 1.0f, 0.5f},     // -2.5 V: the second side at half level
      {kSquared, 0.25f, 0.25f, 1.0f},    // fast roll-off
      {kParabolic, 0.25f, 0.75f, 1.0f},  // slow roll-off
      {kLinear, 0.5f, 0.0f, 1.0f},       // a full side
      {kParabolic, -0.5f, 1.0f, 0.0f},
      {kSquared, -0.0f, 1.0f, 1.0f},  // -0.0 takes the sign-set side with unit gains
      {kLinear, 1.0f, -1.0f, 1.0f},   // beyond the range the faded gain turns negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.law) + " " + std::to_string(c.x));
    const mix::PairGains g = Pair(c.law, c.x);
    EXPECT_EQ(g.first, c.first);
    EXPECT_EQ(g.second, c.second);
  }
}

TEST(VolumeModeLaw, LinearPassesSquaredSquares) {
  const float volumes[] = {1.0f, 0.5f, 0.0f, -1.0f, -0.5f, 2.0f};
  for (float v : volumes) {
    SCOPED_TRACE(v);
    EXPECT_EQ(mix::LinearVolume::Gain(v), v);
    EXPECT_FLOAT_EQ(mix::SquaredVolume::Gain(v), static_cast<float>(double(v) * v));
  }
  EXPECT_EQ(mix::SquaredVolume::Gain(-1.0f), 1.0f);  // -10 V: unity, not inverted
}

// A law that records what it was given, to see where the controls are read.
struct Echo {
  struct Gains {
    float control, volume;
  };
  static Gains Make(float control, float volume) { return {control, volume}; }
};

TEST(ControlSources, PerSampleReadsEverySamplePerCallOnlyOne) {
  const float control[] = {0.1f, 0.2f, 0.3f};
  const float volume[] = {-2.0f, 3.0f, 4.0f};
  const mix::PerSampleControl<Echo, mix::SquaredVolume> streaming{control, volume};
  const mix::PerCallControl<Echo, mix::SquaredVolume> fixed(control[0], volume[0]);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(streaming.At(i).control, control[i]);
    EXPECT_EQ(streaming.At(i).volume, volume[i] * volume[i]);
    EXPECT_EQ(fixed.At(i).control, control[0]);
    EXPECT_EQ(fixed.At(i).volume, 4.0f);
  }
}

}  // namespace
