// The step arithmetic and the walk, apart from the host.
#include "arp_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "arp_reference.h"

namespace {

// Checks TempoStep, which gives samples per step as samples per minute × ratio ÷ BPM, with both
// pins read as sample values, and gives NaN for any input that makes no usable step.
TEST(ArpStep, StepLengthFromTempoAndRatio) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double rate, bpm, ratio, expected;  // expected NaN: no usable step
  };
  // For example, 44100 × 60 × 0.4 ÷ 3.0 = 352800 samples, a 30 BPM tempo at ratio 4.
  const Case cases[] = {
      {48000, 12.0, 0.1, 24000.0},  // 120 BPM, ratio 1.0
      {44100, 12.0, 0.1, 22050.0},  //
      {44100, 3.0, 0.4, 352800.0},  // 30 BPM, ratio 4
      {44100, 0.0, 0.1, nan},      {44100, -12.0, 0.1, nan}, {44100, 12.0, 0.0, nan},
      {44100, 12.0, -0.1, nan},    {44100, nan, 0.1, nan},   {44100, 12.0, inf, nan},
      {44100, inf, 0.1, nan},  // a step of zero samples
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bpm) + " / " + std::to_string(c.ratio));
    // The rate goes in as samples per minute, the form in which OnOpen keeps it.
    const double d = arp::TempoStep(c.rate * 60.0, c.bpm, c.ratio);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(d)) << d;
    else
      EXPECT_NEAR(d, c.expected, 1e-6 * c.expected);
  }
  // LimitStep keeps a step between 100 and 2^30 samples, and a fractional step inside that range
  // passes unchanged.
  EXPECT_EQ(arp::LimitStep(5.5), 100.0);
  EXPECT_EQ(arp::LimitStep(100.0), 100.0);
  EXPECT_EQ(arp::LimitStep(22050.25), 22050.25);
  EXPECT_EQ(arp::LimitStep(1e300), 1073741824.0);
}

// GateFraction scales the gate pin by 0.1, so 5.0 gives half a step, and turns negative or NaN
// values into 0. TruncGate truncates toward zero, maps negative and NaN lengths to 0 and caps at
// 2^30.
TEST(ArpStep, GateFractionAndLength) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(arp::GateFraction(5.0f), 0.5f);
  EXPECT_EQ(arp::GateFraction(10.0f), 1.0f);
  EXPECT_EQ(arp::GateFraction(-5.0f), 0.0f);
  EXPECT_EQ(arp::GateFraction(nan), 0.0f);
  EXPECT_EQ(arp::TruncGate(11025.9), 11025);
  EXPECT_EQ(arp::TruncGate(-0.5), 0);
  EXPECT_EQ(arp::TruncGate(std::nan("")), 0);
  EXPECT_EQ(arp::TruncGate(1e12), 1073741824);  // 2^30: stamps stay comparable with the clock
}

// Holds a note table and walk state set up as the module sets them: slots hold their own note
// number, odd modes start upwards at offset 0, and even modes start downwards at the top offset.
struct Walk {
  uint8_t notes[128];
  int32_t position, direction, offset;
  arp::WalkSetup setup;
  Walk(std::vector<int32_t> keys, int32_t mode, int32_t range, int32_t playMode = 0) {
    std::memset(notes, arp::kEmpty, sizeof notes);
    for (int32_t k : keys) notes[k] = static_cast<uint8_t>(k);
    int32_t lowest = 127, highest = 0;
    for (int32_t k : keys) lowest = std::min(lowest, k), highest = std::max(highest, k);
    // The key count stands in for m_arpCount. With no keys the bounds come out crossed, lowest 127
    // and highest 0.
    setup = {notes, lowest, highest, range, static_cast<int32_t>(keys.size()), mode, playMode};
    position = keys.empty() ? 0 : keys[0];
    direction = (mode & 1) ? 1 : -1;
    offset = (mode & 1) ? 0 : range;
  }
  // One step as the step clock makes it: walk, then move on.
  int32_t Step() {
    const int32_t v = arp::WalkToNextSlot(setup, position, direction, offset);
    position += direction;
    // The octave offset is added after the walk, so the offset that the walk itself moved is the
    // one sounded; unlike MakeStep, the result is not wrapped into 0..127.
    return v == arp::kRest ? v : v + offset;
  }
};

// With an empty table there is no slot to find, so every step must rest whatever the bounds hold,
// even crossed ones or ones past the table's ends.
TEST(ArpStep, WalkWithNothingToFindRests) {
  struct Case {
    const char* what;
    int32_t lowest, highest;
  };
  const Case cases[] = {
      {"empty table", 0, 127},
      {"bounds crossed", 100, 20},
      {"bounds outside the table", -5, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walk w({}, 3, 12);
    w.setup.lowestNote = c.lowest;
    w.setup.highestNote = c.highest;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.Step(), arp::kRest);
  }
}

// With one key at 64 and a range of 12, each step must sound 64 or 76, whatever the starting
// position or direction.
TEST(ArpStep, WalkFindsTheOnlyNoteFromAnyPosition) {
  // One note inside wider bounds, the walk starting anywhere and in either direction.
  for (int32_t mode = 1; mode <= 6; ++mode) {
    for (int32_t start : {-3, 0, 20, 64, 90, 127, 140}) {
      SCOPED_TRACE(std::to_string(mode) + " from " + std::to_string(start));
      Walk w({64}, mode, 12);
      w.setup.lowestNote = 10;
      w.setup.highestNote = 100;
      w.position = start;
      for (int i = 0; i < 6; ++i) {
        const int32_t note = w.Step();
        EXPECT_TRUE(note == 64 || note == 76) << note;
      }
    }
  }
}

// Compares the module's walk, one step at a time, with the reference written out from the rules.
// The comparison covers mode and range values outside the lists, key counts of one and two, both
// play modes, and every kind of start state.
TEST(ArpStep, WalkFollowsTheRulesWhereverTheyFindANoteAndRestsWhereTheyGoRound) {
  // Tables of one slot, wide bounds round a single note at either end (the longest
  // searches: a scan across, a turn and a scan back), interior notes and full chords,
  // searched from every kind of state in every mode and octave range, listed or not.
  struct Table {
    std::vector<int32_t> notes;
    int32_t lowest, highest;
  };
  const Table tables[] = {
      {{64}, 64, 64},     {{0}, 0, 0},     {{127}, 127, 127},  {{0}, 0, 127},
      {{127}, 0, 127},    {{64}, 10, 100}, {{0, 127}, 0, 127}, {{60, 64, 67}, 60, 67},
      {{60, 61}, 60, 61}, {{61}, 60, 62},
  };
  const int32_t ranges[] = {-32768, -12, -1, 0, 1, 6, 11, 12, 13, 24, 36, 255, 32767};
  // These count the cases that found a note and the cases that went round, so that the checks at
  // the end prove both paths were exercised.
  int64_t found = 0, round = 0;
  for (const Table& t : tables) {
    const int32_t mid = (t.lowest + t.highest) / 2;
    for (int32_t mode = -1; mode <= 7; ++mode) {
      for (int32_t range : ranges) {
        for (int32_t count : {1, 2}) {
          for (int32_t playMode : {0, 1}) {
            for (int32_t position :
                 {t.lowest - 1, t.lowest, mid, t.highest, t.highest + 1, -5, 140}) {
              for (int32_t direction : {-1, 1}) {
                for (int32_t offset : {-12, 0, 6, 12, range}) {
                  Walk w(t.notes, mode, range, playMode);
                  w.setup.lowestNote = t.lowest;
                  w.setup.highestNote = t.highest;
                  w.setup.arpCount = count;
                  w.position = position;
                  w.direction = direction;
                  w.offset = offset;
                  arpref::Arpeggio ref(mode, range, playMode);
                  for (int32_t n : t.notes) ref.table[n] = n;
                  ref.lowest = t.lowest;
                  ref.highest = t.highest;
                  ref.count = count;
                  ref.position = position;
                  ref.direction = direction;
                  ref.offset = offset;

                  const int32_t got =
                      arp::WalkToNextSlot(w.setup, w.position, w.direction, w.offset);
                  w.position += w.direction;
                  const int slot = ref.Walk();
                  auto where = [&] {
                    return ::testing::Message()
                           << "notes " << t.notes.size() << " in " << t.lowest << ".." << t.highest
                           << ", mode " << mode << ", range " << range << ", count " << count
                           << ", play mode " << playMode << ", from " << position << " heading "
                           << direction << " at " << offset;
                  };
                  // When the reference went round, only the rest is required; the state the module
                  // leaves after that is not compared.
                  if (ref.wentRound) {
                    ++round;
                    ASSERT_EQ(got, arp::kRest) << where();
                    continue;
                  }
                  found += slot >= 0;
                  ASSERT_EQ(got, slot < 0 ? arp::kRest : slot) << where();
                  ASSERT_EQ(w.position, ref.position) << where();
                  ASSERT_EQ(w.direction, ref.direction) << where();
                  ASSERT_EQ(w.offset, ref.offset) << where();
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(found, 0);
  EXPECT_GT(round, 0);
}

// Play mode 1 stops at the empty slot 61 and rests there instead of skipping it. With range 0 the
// Up walk then wraps from 62 back to 60.
TEST(ArpStep, PlayModeOneRestsOnAnEmptySlot) {
  Walk w({60, 62}, 1, 0, 1);
  EXPECT_EQ(w.Step(), 60);
  EXPECT_EQ(w.Step(), arp::kRest);  // 61 is empty
  EXPECT_EQ(w.Step(), 62);
  EXPECT_EQ(w.Step(), 60);
}

}  // namespace
