// The arpeggiator's step arithmetic and its walk through the arp table, apart
// from the host: step length from tempo and ratio, note length from the gate,
// and the search for the next slot with its octave passes and turns.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace arp {

constexpr double kMinStepSamples = 100.0;
// Keeps a whole step well inside 32 bits.
constexpr double kMaxStepSamples = 1073741824.0;
// Stamps are compared with the wrapping clock as serial numbers, which tells apart
// clocks less than 2^31 samples apart: a note-off lies at most 2^30 samples after its
// note-on, which lies at most one call ahead of the clock.
constexpr int32_t kMaxGateSamples = 1073741824;
// Step times count from an origin that moves up once a time passes this, so that they
// stay exact and well inside the clock's range.
constexpr double kGridRebaseSamples = 1073741824.0;
constexpr double kSlowestBpm = 30.0;
constexpr uint8_t kEmpty = 255;
constexpr int32_t kRest = -1;

// Samples per step, (samplesPerMinute / bpm) × ratio, or NaN when tempo and ratio give
// no usable length (zero, negative or not finite).
inline double TempoStep(double samplesPerMinute, double bpm, double ratio) {
  const double d = (samplesPerMinute / bpm) * ratio;
  return std::isfinite(d) && d > 0.0 ? d : std::numeric_limits<double>::quiet_NaN();
}

inline double LimitStep(double d) {
  if (d < kMinStepSamples) return kMinStepSamples;
  if (d > kMaxStepSamples) return kMaxStepSamples;
  return d;
}

// A gate never below 0, so a note-off never precedes its note-on; NaN counts as 0.
inline float GateFraction(float gateSample) {
  const float f = static_cast<float>(gateSample * 0.1);
  return f > 0.0f ? f : 0.0f;
}

// A note length in samples, truncated toward zero; negative or NaN lengths are 0 and
// lengths beyond kMaxGateSamples that one.
inline int32_t TruncGate(double samples) {
  if (!(samples > 0.0)) return 0;
  if (samples >= kMaxGateSamples) return kMaxGateSamples;
  return static_cast<int32_t>(samples);
}

// What the walk needs besides its moving state.
struct WalkSetup {
  const uint8_t* arpNotes;  // 128 entries, kEmpty or the note number
  int32_t lowestNote;
  int32_t highestNote;
  int32_t octaveRange;
  int32_t arpCount;
  int32_t arpMode;
  int32_t playMode;
};

inline bool HasNoteBetween(const uint8_t* arpNotes, int32_t lowest, int32_t highest) {
  if (lowest < 0 || highest > 127) return false;
  for (int32_t n = lowest; n <= highest; ++n)
    if (arpNotes[n] != kEmpty) return true;
  return false;
}

// How many times one search may go round its loop. Each time round it reads one slot or
// turns, and between two crossings of the range's ends it reads at most the range's 128
// slots. A search that can find a note finds it before its third crossing: after moving
// to the next octave or wrapping it reads the whole range (or, heading out, the end it
// landed on, then crosses to the other end and reads it all), after a turn all but the end
// it turned at, and after a second turn all but the other end, which leaves nothing unread
// unless the range is one slot. Three scans and two turns, 386 times round, thus reach
// every note a search can yield; a search that goes on is turning back and forth round a
// single slot (a mode that turns, an octave range below 12) for ever.
constexpr int32_t kWalkRounds = 512;

// Walks from `position` to the next slot that sounds: returns its note number, or kRest
// when there is none between the bounds or the search gives up after kWalkRounds. Either
// way the step is silent and the walk goes on from where the search stopped.
// stepDirection is +1 or -1.
inline int32_t WalkToNextSlot(const WalkSetup& s, int32_t& position, int32_t& stepDirection,
                              int32_t& octaveOffset) {
  if (!HasNoteBetween(s.arpNotes, s.lowestNote, s.highestNote)) return kRest;
  // Up and Down wrap at their ends; so does a single note in one octave.
  const bool wraps = s.arpMode < 3 || (s.octaveRange == 0 && s.arpCount <= 1);
  const bool turnRepeats = s.arpMode >= 5;  // the ":2" modes sound the turning note twice
  for (int32_t times = 0; times < kWalkRounds; ++times) {
    if (position > s.highestNote) {
      octaveOffset += 12;
      if (octaveOffset <= s.octaveRange) {
        position = s.lowestNote;
      } else if (wraps) {
        octaveOffset = 0;
        position = s.lowestNote;
      } else {
        position = s.highestNote;
        octaveOffset = s.octaveRange;
        stepDirection = -1;
        if (!turnRepeats) {
          position -= 1;
          continue;
        }
      }
    } else if (position < s.lowestNote) {
      octaveOffset -= 12;
      if (octaveOffset >= 0) {
        position = s.highestNote;
      } else if (wraps) {
        octaveOffset = s.octaveRange;
        position = s.highestNote;
      } else {
        position = s.lowestNote;
        octaveOffset = 0;
        stepDirection = +1;
        if (!turnRepeats) {
          position += 1;
          continue;
        }
      }
    }
    const uint8_t v = s.arpNotes[position];
    if (v != kEmpty) return v;
    if (s.playMode == 1) return kRest;
    position += stepDirection;
  }
  return kRest;
}

}  // namespace arp
