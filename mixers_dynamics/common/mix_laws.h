// Gain laws the mixers share: the Volume Mode law, the roll-off laws that fade
// one side of a pair, and the two ways a loop reads its controls. Frame-free.
#pragma once

#include <cmath>
#include <cstdint>

namespace mix {

// Volume Mode "Linear" (0): the volume sample is the gain; a negative volume inverts.
// Templates over the precision: the balance laws work in float, the ring modulator
// and the echo in double.
struct LinearVolume {
  template <class T>
  static T Gain(T v) {
    return v;
  }
};
// Volume Mode "Analogue" (any other value): the squared volume, so -10 V is unity too.
struct SquaredVolume {
  template <class T>
  static T Gain(T v) {
    return v * v;
  }
};

// A volume read once per call or at an event.
inline double StaticVolumeGain(int16_t volumeMode, double volume) {
  return volumeMode == 0 ? LinearVolume::Gain(volume) : SquaredVolume::Gain(volume);
}

// Roll-off factor of the faded side for a control x of +/-0.5 (+/-5 V):
// 1 at the centre, 0 at either end.
struct LinearRollOff {  // 1 - 2|x|
  static float Factor(float x) { return 1.0f - 2.0f * std::fabs(x); }
};
struct SquaredRollOff {  // (1 - 2|x|)^2: fast
  static float Factor(float x) {
    const float f = 1.0f - 2.0f * std::fabs(x);
    return f * f;
  }
};
struct ParabolicRollOff {  // 1 - (2x)^2: slow
  static float Factor(float x) {
    const float t = 2.0f * x;
    return 1.0f - t * t;
  }
};

// Gains of the two sides of a pair (left/right, A/B).
struct PairGains {
  float first;
  float second;
};

// The control's sign bit picks the side: set (toward the first side, -0.0 too)
// fades the second, clear fades the first. At +/-0.0 both gains are 1.
template <class RollOff>
PairGains RollOffPair(float x) {
  const float f = RollOff::Factor(x);
  return std::signbit(x) ? PairGains{1.0f, f} : PairGains{f, 1.0f};
}

// Where a loop takes its gains from. Law::Make(control, volumeGain) forms them.
// Streaming controls: formed per sample from the two buffers.
template <class Law, class Volume>
struct PerSampleControl {
  const float* control;
  const float* volume;
  auto At(int32_t i) const { return Law::Make(control[i], Volume::Gain(volume[i])); }
};
// Static controls: formed once per call.
template <class Law, class Volume>
struct PerCallControl {
  decltype(Law::Make(0.0f, 0.0f)) gains;
  PerCallControl(float control, float volume) : gains(Law::Make(control, Volume::Gain(volume))) {}
  auto At(int32_t) const { return gains; }
};

}  // namespace mix
