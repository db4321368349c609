// The phase paths on plain arrays: the pitch pin between events, the choice of path,
// the staged octave path, the modulation input and the phase wraps.
#include "oscillator_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kRate = 44100.0f;

struct PitchInputTest : ::testing::Test {
  osc::PitchTables t;
  PitchInputTest() { t.Rebuild(kRate, false); }
};

TEST_F(PitchInputTest, StaticValuesInEachModeAndTheFirstSampleOfACall) {
  const double khz = static_cast<float>(1.0 / (kRate * 0.0001));  // 1.0 = 1 kHz
  const double hz = static_cast<float>(1.0 / (kRate * 0.1));      // 1.0 = 10 Hz
  osc::PitchInput in;
  // "Oct" 5 V is 440 Hz; the multiplier waits for a linear mode.
  in.Convert(t, osc::PITCH_MODE_OCT, 0.5f);
  EXPECT_NEAR(in.increment, 440.0 / kRate, 1e-9);
  EXPECT_EQ(in.multiplier, 0.0f);
  in.Convert(t, osc::PITCH_MODE_KHZ, 0.44f);
  EXPECT_EQ(in.multiplier, static_cast<float>(khz));
  EXPECT_EQ(in.increment, static_cast<double>(0.44f) * static_cast<float>(khz));
  in.Convert(t, osc::PITCH_MODE_HZ, 44.0f);
  EXPECT_EQ(in.increment, 44.0 * static_cast<float>(hz));
  // A mode outside the list changes nothing; "Oct" keeps the last multiplier.
  in.Convert(t, 9, 0.1f);
  EXPECT_EQ(in.increment, 44.0 * static_cast<float>(hz));
  in.Convert(t, osc::PITCH_MODE_OCT, 0.0f);
  EXPECT_NEAR(in.increment, 13.75 / kRate, 1e-10);
  EXPECT_EQ(in.multiplier, static_cast<float>(hz));

  // block rate: the static increment, or the call's first sample in the mode.
  const float pitch[] = {0.5f, 0.1f};
  EXPECT_EQ(in.AtBlock(t, osc::PITCH_MODE_HZ, pitch).increment, in.increment);
  in.streaming = true;
  EXPECT_NEAR(in.AtBlock(t, osc::PITCH_MODE_OCT, pitch).increment, 440.0 / kRate, 1e-9);
  EXPECT_EQ(in.AtBlock(t, osc::PITCH_MODE_HZ, pitch).increment, 0.5 * static_cast<float>(hz));
  EXPECT_EQ(in.AtBlock(t, 9, pitch).increment, 0.5 * static_cast<float>(hz));
}

TEST(PitchPath, PerSampleOnlyWithHighAccuracyAndAStreamingPitch) {
  struct Case {
    int32_t accuracy;
    bool streaming;
    int32_t mode;
    osc::PitchPath expected;
  };
  const Case cases[] = {
      {1, false, osc::PITCH_MODE_OCT, osc::PATH_BLOCK},
      {0, true, osc::PITCH_MODE_OCT, osc::PATH_BLOCK},
      {1, true, osc::PITCH_MODE_OCT, osc::PATH_OCTAVE},
      {5, true, osc::PITCH_MODE_OCT, osc::PATH_OCTAVE},  // any value but 0 is High
      {1, true, osc::PITCH_MODE_KHZ, osc::PATH_LINEAR},
      {1, true, osc::PITCH_MODE_HZ, osc::PATH_LINEAR},
      {1, true, 7, osc::PATH_LINEAR},  // outside the list: linear
  };
  for (const Case& c : cases)
    EXPECT_EQ(osc::SelectPitchPath(c.accuracy, c.streaming, c.mode), c.expected)
        << c.accuracy << ", " << c.streaming << ", " << c.mode;
}

// Staged in single precision, and read before the loop overwrites the staging buffer.
TEST_F(PitchInputTest, StagedOctaveIncrements) {
  const float pitch[] = {0.5f, 0.0f, -0.1f, kNaN};
  float staging[4] = {};
  const osc::StagedIncrements staged = osc::StageOctaveIncrements(t, pitch, 4, staging);
  const double want[] = {440.0 / kRate, 13.75 / kRate, 13.75 / kRate / 2, 13.75 / kRate};
  for (int32_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(staged.Step(k), want[k], 1e-9) << k;
    EXPECT_EQ(staged.Step(k), static_cast<double>(static_cast<float>(staged.Step(k)))) << k;
  }
}

TEST(OscillatorPhase, WrapKeepsThePhaseInOneCycle) {
  struct Case {
    long double p;
    double wrapped;
  };
  const Case cases[] = {
      {0.25L, 0.25},
      {1.0L, 0.0},
      {3.5L, 0.5},
      {-0.25L, 0.75},
      {-2.75L, 0.25},
      {-1e-30L, 0.0},  // rounds up to 1.0: wraps to 0
      {std::numeric_limits<long double>::quiet_NaN(), 0.0},
      {std::numeric_limits<long double>::infinity(), 0.0},
      {-std::numeric_limits<long double>::infinity(), 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(osc::WrapPhase(c.p), c.wrapped) << static_cast<double>(c.p);
}

TEST(OscillatorPhase, ControlInputReadsBufferOrValue) {
  const float buffer[] = {1, 2, 3};
  const float value = 7;
  const osc::ControlInput streaming = osc::Control(true, buffer, &value);
  const osc::ControlInput fixed = osc::Control(false, buffer, &value);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(streaming[k], buffer[k]);
    EXPECT_EQ(fixed[k], value);
  }
}

TEST(OscillatorPhase, CycleIndexAndWrapOfARunningPhase) {
  struct Case {
    double p;
    int64_t cycle;
  };
  const Case cases[] = {
      {0.0, 0},
      {0.999, 0},
      {-0.25, -1},
      {-2.5, -3},
      {3e9, 3000000000},  // past 2^31 cycles
      {-3e9 - 0.5, -3000000001},
      {1e30, INT64_C(1) << 62},
      {-1e30, -(INT64_C(1) << 62)},
      // Either side of the fold limit 2^30 and of the clamp 2^62 (doubles there are
      // 512 apart).
      {0x1p30 - 0.5, (INT64_C(1) << 30) - 1},
      {-0x1p30 + 0.5, -(INT64_C(1) << 30)},
      {-0x1p30 - 0.5, -(INT64_C(1) << 30) - 1},
      {0x1p62 - 512, (INT64_C(1) << 62) - 512},
      {-0x1p62 + 512, -(INT64_C(1) << 62) + 512},
      {0x1p62, INT64_C(1) << 62},
      {-0x1p63, -(INT64_C(1) << 62)},
      {std::numeric_limits<double>::max(), INT64_C(1) << 62},
      {kInf, 0},
      {static_cast<double>(kNaN), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(osc::CycleIndex(c.p), c.cycle);
  }
  struct WrapCase {
    double p;
    double phase;
    int64_t cycles;
  };
  const WrapCase wraps[] = {
      {2.75, 0.75, 2},
      {-0.25, 0.75, -1},
      {0.0, 0.0, 0},
      {-1e-20, 0.0, 0},  // the fraction rounds up to 1: start of the next cycle
      {kInf, 0.0, 0},
      {static_cast<double>(kNaN), 0.0, 0},
      // Far phases are whole numbers: no fraction rounds up, so no saturated count
      // is stepped past the clamp.
      {0x1p62, 0.0, INT64_C(1) << 62},
      {-std::numeric_limits<double>::max(), 0.0, -(INT64_C(1) << 62)},
  };
  for (const WrapCase& c : wraps) {
    SCOPED_TRACE(c.p);
    const osc::Wrapped w = osc::WrapRunningPhase(c.p);
    EXPECT_EQ(w.phase, c.phase);
    EXPECT_EQ(w.cycles, c.cycles);
  }
}

// The kept cycle moved by the cycles a wrap took off: last - cycles, clamped to
// +-2^62, also where the two saturated ends are 2^63 apart or an input lies beyond them.
TEST(OscillatorPhase, RebaseCycleSaturates) {
  constexpr int64_t L = INT64_C(1) << 62;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t last;
    int64_t cycles;
    int64_t rebased;
  };
  const Case cases[] = {
      {0, 0, 0},
      {5, 2, 3},
      {1, 3000000000, -2999999999},  // a sync edge's 1 after a far call
      {L, -L, L},                    // 2^63: one past int64
      {-L, L, -L},                   // -2^63: int64's own end
      {L, L, 0},
      {-L, -L, 0},
      {0, -L, L},
      {0, L, -L},
      {L - 1, -1, L},
      {L, -1, L},
      {-L + 1, 1, -L},
      {-L, 1, -L},
      {1, -L, L},
      {-1, L, -L},
      {kMax, kMin, L},
      {kMin, kMax, -L},
      {kMin, kMin, 0},
      {kMax, 1, L},
      {kMin, -1, -L},
  };
  for (const Case& c : cases)
    EXPECT_EQ(osc::RebaseCycle(c.last, c.cycles), c.rebased) << c.last << " - " << c.cycles;
}

}  // namespace
