// The "Volume Mode" law of the mixers: Linear (0) scales by the volume v, any
// other value by v·v, so a negative volume inverts in Linear only.
#pragma once

#include <cstdint>

namespace mixdyn {

// A volume read once per call or at an event.
double StaticVolumeGain(int16_t volumeMode, double volume);

// Per-sample twins, chosen by process function so that no loop tests the mode.
struct LinearVolume {
  static double Gain(double v) { return v; }
};
struct SquaredVolume {
  static double Gain(double v) { return v * v; }
};

}  // namespace mixdyn
