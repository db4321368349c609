// The sync edge finder and splitter on plain arrays, the edge fraction, the
// static check and the phase wrap.
#include "oscillator_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "oscillator_paths.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kSubnormal = std::numeric_limits<float>::denorm_min();

struct Piece {
  int32_t start, count;
  bool operator==(const Piece& o) const { return start == o.start && count == o.count; }
};
struct Edge {
  int32_t index;
  float prev, cur;
};
std::ostream& operator<<(std::ostream& os, const Piece& p) {
  return os << "{" << p.start << ", " << p.count << "}";
}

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
          EXPECT_EQ(pieces.empty() ? 0 : pieces.back().start + pieces.back().count, k);
        });
    EXPECT_EQ(pieces, c.pieces);
    ASSERT_EQ(edges.size(), c.edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(edges[i].index, c.edges[i].index);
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
    EXPECT_EQ(std::memcmp(&prev, &expectedPrev, 4), 0);
  }
}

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
  EXPECT_EQ(osc::PhaseAfterEdge(inc, -1.0f, 0.5f),
            static_cast<double>(static_cast<float>(inc / 3.0)));
  EXPECT_EQ(osc::PhaseAfterEdge(inc, 0.0f, 0.25f), static_cast<double>(static_cast<float>(inc)));
}

TEST(SyncSplitter, PhaseAtTheEdgeByAccuracyAndPitchMode) {
  osc::PitchTables t;
  t.Rebuild(44100.0f, false);
  const double inc440 = 32.0 * static_cast<float>(13.75 / 44100.0);  // Oct 5 V
  const double inc44Hz = 44.1 / 44100.0;  // Hz mode, 4.41 = 44.1 V = 44.1 Hz
  struct Case {
    const char* what;
    double phase, expected;
  };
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
    EXPECT_EQ(c.phase, static_cast<double>(static_cast<float>(c.phase)));  // single precision
  }
}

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

}  // namespace
