// What the benchmarks of the pair mixers (cross mixer, stereo balance) share: two
// streaming signals, a control and a volume that are static (gains once per call) or
// streaming (gains per sample), fed through the host and as plain arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "hx_bench.h"
#include "mix_laws.h"

namespace mixbench {

constexpr float kStaticControl = 0.2f, kStaticVolume = 0.7f;

// The input pins of a pair mixer.
struct PairPins {
  int32_t first, second, control, volume;
};

inline void FillSignals(float* first, float* second, int32_t block) {
  hxbench::FillSine(first, block, 3.0, 0.8);
  hxbench::FillSine(second, block, 5.0, 0.6);
}
inline void FillControls(float* control, float* volume, int32_t block) {
  hxbench::FillSine(control, block, 1.0, 0.45);
  hxbench::FillSine(volume, block, 0.5, 0.9);
}

// Feeds a pair mixer's inputs; its mode pins are the caller's.
inline void FeedPair(hxhost::Host& host, hxhost::Instance& m, const PairPins& pins, int32_t block,
                     bool streaming) {
  FillSignals(m.Buffer(pins.first), m.Buffer(pins.second), block);
  host.SendStatus(m, pins.first, STATUS_STREAMING, 0);
  host.SendStatus(m, pins.second, STATUS_STREAMING, 0);
  if (streaming) {
    FillControls(m.Buffer(pins.control), m.Buffer(pins.volume), block);
    host.SendStatus(m, pins.control, STATUS_STREAMING, 0);
    host.SendStatus(m, pins.volume, STATUS_STREAMING, 0);
  } else {
    host.SetStatic(m, pins.control, kStaticControl, 0);
    host.SetStatic(m, pins.volume, kStaticVolume, 0);
  }
}

// The same inputs as plain arrays, for the bare loops.
struct PairArrays {
  explicit PairArrays(int32_t block) : first(block), second(block), control(block), volume(block) {
    FillSignals(first.data(), second.data(), block);
    FillControls(control.data(), volume.data(), block);
  }
  // Where a bare loop takes its gains from, as the module does with static or
  // streaming controls.
  template <class Law, class Volume>
  mix::PerSampleControl<Law, Volume> PerSample() const {
    return {control.data(), volume.data()};
  }
  template <class Law, class Volume>
  mix::PerCallControl<Law, Volume> PerCall() const {
    return {kStaticControl, kStaticVolume};
  }
  std::vector<float> first, second, control, volume;
};

}  // namespace mixbench
