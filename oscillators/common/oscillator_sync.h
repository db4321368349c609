// Oscillator sync: a rising edge of the sync signal restarts the cycle. The edge
// finder and the splitter work on plain arrays; a module wraps them in a thin
// member template that calls its generator for the pieces and sets its phases.
#pragma once

#include <cstdint>

#include "hx_runtime.h"
#include "pitch_tables.h"

namespace osc {

// A sync sample is positive when its sign bit is clear and it is not +0.0
// (subnormals and NaN with a clear sign bit included).
inline bool IsSyncPositive(float v) {
  return hx::IsHighBySignBit(v);
}

// Index of the first rising edge in s[from..n), where `before` is the sample
// preceding s[from]; n when there is none.
inline int32_t NextRisingEdge(const float* s, int32_t from, int32_t n, float before) {
  bool wasPositive = IsSyncPositive(before);
  for (int32_t i = from; i < n; ++i) {
    const bool positive = IsSyncPositive(s[i]);
    if (positive && !wasPositive) return i;
    wasPositive = positive;
  }
  return n;
}

// The part of the sample interval after the straight-line zero crossing between
// prev and cur: cur / (cur - prev). An infinite or NaN edge (or a fraction outside
// [0, 1]) counts as a whole sample.
inline double EdgeFraction(float prev, float cur) {
  const double c = static_cast<double>(cur) / (static_cast<double>(cur) - prev);
  return c >= 0.0 && c <= 1.0 ? c : 1.0;
}

// Phase at an edge sample for an intra-sample reset: the distance travelled since
// the crossing, rounded to single precision.
inline double PhaseAfterEdge(double increment, float prev, float cur) {
  return static_cast<float>(increment * EdgeFraction(prev, cur));
}

// The phase a splitter sets at an edge sample, from the pitch sample there and the
// two sync samples: the start of the cycle ("Sync Accuracy" Low), or the distance
// travelled since the crossing in a linear or the octave pitch mode (High).
struct ResetEdge {
  static double Phase(const PitchTables&, float, float, float, float) { return 0.0; }
};
struct LinearEdge {
  static double Phase(const PitchTables&, float multiplier, float pitch, float prev, float cur) {
    return PhaseAfterEdge(static_cast<double>(pitch) * multiplier, prev, cur);
  }
};
struct OctaveEdge {
  static double Phase(const PitchTables& t, float, float pitch, float prev, float cur) {
    return PhaseAfterEdge(OctaveIncrement(t, pitch, Rounding::Nearest), prev, cur);
  }
};

// Cuts sync[0..n) at its rising edges: run(start, count) for every piece, and
// edge(index, prev, cur) between them, before the piece that starts at the edge.
// prevSync is the last sync sample of the previous call and becomes this call's.
template <class Run, class Edge>
void SplitAtRisingEdges(const float* sync, int32_t n, float& prevSync, Run&& run, Edge&& edge) {
  int32_t start = 0;
  for (int32_t e = NextRisingEdge(sync, 0, n, prevSync); e < n;
       e = NextRisingEdge(sync, e + 1, n, sync[e])) {
    if (e > start) run(start, e - start);
    edge(e, e == 0 ? prevSync : sync[e - 1], sync[e]);
    start = e;
  }
  if (n > 0) prevSync = sync[n - 1];
  if (n > start) run(start, n - start);
}

// The check of a static sync value at its status event: value above 0.0 after a
// previous value that is not (NaN counts as not above).
inline bool StaticSyncResets(float prev, float value) {
  return hx::IsRisingEdge(prev, value);
}

// The Sync pin between events: whether it streams, and the sample before the next one
// (the last of the previous call or the last static value), the splitter's prevSync.
struct SyncInput {
  bool streaming = false;
  float prev = 0.0f;
  // A static value at its event; true when it restarts the cycle.
  bool TakeStatic(float value) {
    const bool resets = StaticSyncResets(prev, value);
    prev = value;
    return resets;
  }
};

// The splitters in the order of every processTable's splitter entries.
enum SyncSplitter : int32_t {
  SPLIT_INTRA_SAMPLE_LINEAR = 0,
  SPLIT_INTRA_SAMPLE_OCTAVE = 1,
  SPLIT_SAMPLE_ACCURATE = 2,
};

// "Sync Accuracy" Low (0) restarts at the edge sample in every pitch mode; any other
// value restarts at the fraction past the crossing, by the octave conversion for "Oct"
// and linearly for any other pitch mode.
inline SyncSplitter SelectSyncSplitter(int32_t syncAccuracy, int32_t pitchMode) {
  if (syncAccuracy == 0) return SPLIT_SAMPLE_ACCURATE;
  return pitchMode == PITCH_MODE_OCT ? SPLIT_INTRA_SAMPLE_OCTAVE : SPLIT_INTRA_SAMPLE_LINEAR;
}

}  // namespace osc
