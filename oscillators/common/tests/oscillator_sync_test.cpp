// The sync edge finder and splitter on plain arrays, the edge fraction, the
// static check and the choice of splitter.
#include "oscillator_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kSubnormal = std::numeric_limits<float>::denorm_min();

// One piece callback: its first sample and count. The operator== lets whole vectors of pieces be
// compared with EXPECT_EQ.
struct Piece {
  int32_t start, count;
  bool operator==(const Piece& o) const { return start == o.start && count == o.count; }
};
// One edge callback: the edge's sample index and the previous and current sync values passed with
// it.
struct Edge {
  int32_t index;
  float prev, cur;
};
// Lets gtest print Piece vectors when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Piece& p) {
  return os << "{" << p.start << ", " << p.count << "}";
}

// Each case runs one buffer through SplitAtRisingEdges, starting from a given previous sample. It
// then compares the pieces and edges reported. An edge is a positive sample (a subnormal or +NaN
// counts) after one that is not. The buffer is cut before each edge except at index 0, so no empty
// piece appears. Trace with prev 0 and {0, 0.25, -1, -1, 1, 1}: edges at 1 and 4 give pieces
// {0,1}, {1,3}, {4,2}.
TEST(SyncSplitter, PiecesAndEdges) {
  struct Case {
    const char* what;
    float prevSync;
    std::vector<float> sync;
    std::vector<Piece> pieces;
    std::vector<Edge> edges;
  };
  const Case cases[] = {
      {"no edge: one piece", -1.0f, {-1, -0.5f, 0, -0.0f, -2}, {{0, 5}}, {}},
      {"stays high: no edge", 0.5f, {0.5f, 1, 2}, {{0, 3}}, {}},
      {"edge at sample 0: no empty piece",
       -1.0f,
       {0.5f, 0.5f, -1, -1},
       {{0, 4}},
       {{0, -1.0f, 0.5f}}},
      {"two edges: three pieces",
       0.0f,
       {0, 0.25f, -1, -1, 1, 1},
       {{0, 1}, {1, 3}, {4, 2}},
       {{1, 0.0f, 0.25f}, {4, -1.0f, 1.0f}}},
      {"two edges, the first at 0: two pieces",
       -0.0f,
       {0.25f, -1, 1},
       {{0, 2}, {2, 1}},
       {{0, -0.0f, 0.25f}, {2, -1.0f, 1.0f}}},
      {"zero is never an edge", -1.0f, {0, -0.0f, 0}, {{0, 3}}, {}},
      {"a positive subnormal is",
       -1.0f,
       {-1, kSubnormal},
       {{0, 1}, {1, 1}},
       {{1, -1.0f, kSubnormal}}},
      {"+NaN is positive, -NaN is not",
       -1.0f,
       {std::nanf(""), -std::nanf(""), 1},
       {{0, 2}, {2, 1}},
       {{0, -1.0f, std::nanf("")}, {2, -std::nanf(""), 1.0f}}},
      {"an empty call", -1.0f, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float prev = c.prevSync;
    std::vector<Piece> pieces;
    std::vector<Edge> edges;
    osc::SplitAtRisingEdges(
        c.sync.data(), static_cast<int32_t>(c.sync.size()), prev,
        [&](int32_t s, int32_t n) {
          pieces.push_back({s, n});
        },
        [&](int32_t k, float p, float cur) {
          edges.push_back({k, p, cur});
          // Each edge must arrive right after the piece that ends before it. Its index equals the
          // end of the last piece, or 0 if none has come yet. So an edge at sample 0 precedes
          // every piece.
          EXPECT_EQ(pieces.empty() ? 0 : pieces.back().start + pieces.back().count, k);
        });
    EXPECT_EQ(pieces, c.pieces);
    ASSERT_EQ(edges.size(), c.edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(edges[i].index, c.edges[i].index);
      // NaN never compares equal, so the sign bit and NaN-ness are checked apart. Values are
      // compared only when not NaN. The signbit check also tells -0.0 from 0.0, which == treats as
      // equal.
      EXPECT_EQ(std::signbit(edges[i].prev), std::signbit(c.edges[i].prev));
      EXPECT_EQ(std::isnan(edges[i].prev), std::isnan(c.edges[i].prev));
      EXPECT_EQ(std::isnan(edges[i].cur), std::isnan(c.edges[i].cur));
      if (!std::isnan(c.edges[i].prev)) {
        EXPECT_EQ(edges[i].prev, c.edges[i].prev);
      }
      if (!std::isnan(c.edges[i].cur)) {
        EXPECT_EQ(edges[i].cur, c.edges[i].cur);
      }
    }
    // The call's last sample becomes the next call's previous one.
    const float expectedPrev = c.sync.empty() ? c.prevSync : c.sync.back();
    // A byte comparison of the 4 float bytes, so a -0.0 or a NaN's sign carried over exactly is
    // checked, which a float == cannot do.
    EXPECT_EQ(std::memcmp(&prev, &expectedPrev, 4), 0);
  }
}

// The expected fractions fit cur / (cur - prev): -1 to 0.5 gives 0.5 / 1.5 = 1/3, and from -inf it
// gives 0. Cases that would give NaN there (inf over inf, a NaN input) expect 1.
TEST(SyncSplitter, EdgeFraction) {
  struct Case {
    const char* what;
    float prev, cur;
    double c;
  };
  const Case cases[] = {
      {"from 0.0", 0.0f, 0.25f, 1.0},
      {"from -0.0", -0.0f, 0.25f, 1.0},
      {"after open", -1.0f, 0.5f, 1.0 / 3.0},
      {"symmetric", -0.5f, 0.5f, 0.5},
      {"from -inf: the crossing is at the edge sample", -kInf, 0.5f, 0.0},
      {"to +inf", -1.0f, kInf, 1.0},
      {"to +NaN", -1.0f, std::nanf(""), 1.0},
      {"from -NaN", -std::nanf(""), 0.5f, 1.0},
      {"subnormal to subnormal", -kSubnormal, kSubnormal, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(osc::EdgeFraction(c.prev, c.cur), c.c);
  }
  // The phase at the edge is rounded to single precision.
  const double inc = 440.0 / 44100.0;
  // The phase is the increment times the edge fraction, rounded to float: inc / 3 for (-1, 0.5),
  // and the whole inc for (0, 0.25).
  EXPECT_EQ(osc::PhaseAfterEdge(inc, -1.0f, 0.5f),
            static_cast<double>(static_cast<float>(inc / 3.0)));
  EXPECT_EQ(osc::PhaseAfterEdge(inc, 0.0f, 0.25f), static_cast<double>(static_cast<float>(inc)));
}

TEST(SyncSplitter, PhaseAtTheEdgeByAccuracyAndPitchMode) {
  osc::PitchTables t;
  t.Rebuild(44100.0f, false);
  // 32 is 2^5, five octaves above the float-rounded base increment, and 0.5 is 5 V in Oct mode.
  const double inc440 = 32.0 * static_cast<float>(13.75 / 44100.0);  // Oct 5 V
  // Trace: 4.41 times hzMultiplier (1/4410) is 0.001, which equals 44.1 / 44100 cycles per sample.
  const double inc44Hz = 44.1 / 44100.0;  // Hz mode, 4.41 = 44.1 V = 44.1 Hz
  struct Case {
    const char* what;
    double phase, expected;
  };
  // ResetEdge gives 0 whatever the pitch. LinearEdge scales the pitch by the multiplier and then
  // by the edge fraction 1/3. OctaveEdge at pitch 0.5 from 0.0 has fraction 1, so the whole 440 Hz
  // increment.
  const Case cases[] = {
      {"Low: the start of the cycle, whatever the pitch",
       osc::ResetEdge::Phase(t, t.hzMultiplier, 4.41f, -1.0f, 0.5f), 0.0},
      {"High, Hz: a third of an increment after open",
       osc::LinearEdge::Phase(t, t.hzMultiplier, 4.41f, -1.0f, 0.5f), inc44Hz / 3.0},
      {"High, Oct: a whole increment from 0.0", osc::OctaveEdge::Phase(t, 0.0f, 0.5f, 0.0f, 0.25f),
       inc440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.phase, c.expected, 1e-9);
    // Each phase must survive a round trip through float, i.e. be already rounded to single
    // precision.
    EXPECT_EQ(c.phase, static_cast<double>(static_cast<float>(c.phase)));  // single precision
  }
}

// A reset needs a positive value after a previous one that is not positive. A NaN previous value
// lets 1.0 reset. A NaN value does not reset here, unlike the splitter, where +NaN makes an edge.
TEST(SyncSplitter, StaticCheck) {
  struct Case {
    float prev, value;
    bool resets;
  };
  const Case cases[] = {
      {0.0f, 1.0f, true},           {1.0f, 2.0f, false},         {-1.0f, 0.0f, false},
      {-1.0f, 1e-6f, true},         {std::nanf(""), 1.0f, true}, {-0.0f, kSubnormal, true},
      {0.0f, std::nanf(""), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(osc::StaticSyncResets(c.prev, c.value), c.resets) << c.prev << " -> " << c.value;
}

// Each TakeStatic compares the value with sync.prev, then stores it there byte for byte. Trace
// from -1: 0 no (zero is not positive); 1 yes; 2 no (already high); -0.5 no; NaN no; 0.5 yes,
// since NaN before it is not positive.
TEST(SyncSplitter, StaticValuesAfterAnOpen) {
  osc::SyncInput sync;
  sync.prev = -1.0f;  // as every oscillator's open leaves it
  struct Step {
    float value;
    bool resets;
  };
  const Step steps[] = {{0.0f, false},  {1.0f, true},           {2.0f, false},
                        {-0.5f, false}, {std::nanf(""), false}, {0.5f, true}};
  for (const Step& s : steps) {
    EXPECT_EQ(sync.TakeStatic(s.value), s.resets) << s.value;
    EXPECT_EQ(std::memcmp(&sync.prev, &s.value, sizeof(float)), 0) << s.value;
  }
}

// Accuracy 0 gives the sample-accurate splitter in any mode. Any other accuracy (1, 7) gives
// intra-sample splitting: octave for Oct mode, linear for every other mode, including -3.
TEST(SyncSplitter, ChoiceFollowsAccuracyAndPitchMode) {
  struct Case {
    int32_t accuracy, pitchMode;
    osc::SyncSplitter expected;
  };
  const Case cases[] = {
      {0, osc::PITCH_MODE_OCT, osc::SPLIT_SAMPLE_ACCURATE},
      {0, osc::PITCH_MODE_HZ, osc::SPLIT_SAMPLE_ACCURATE},
      {1, osc::PITCH_MODE_OCT, osc::SPLIT_INTRA_SAMPLE_OCTAVE},
      {1, osc::PITCH_MODE_KHZ, osc::SPLIT_INTRA_SAMPLE_LINEAR},
      {1, osc::PITCH_MODE_HZ, osc::SPLIT_INTRA_SAMPLE_LINEAR},
      {1, -3, osc::SPLIT_INTRA_SAMPLE_LINEAR},  // outside the list: linear
      {7, osc::PITCH_MODE_OCT, osc::SPLIT_INTRA_SAMPLE_OCTAVE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(osc::SelectSyncSplitter(c.accuracy, c.pitchMode), c.expected)
        << c.accuracy << ", " << c.pitchMode;
}

}  // namespace
