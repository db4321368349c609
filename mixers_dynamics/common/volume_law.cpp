/*
 * Out-of-line Volume Mode law: mode 0 passes the volume, other modes square it.
 */
#include "volume_law.h"

namespace mixdyn {

double StaticVolumeGain(int16_t volumeMode, double volume) {
  return volumeMode == 0 ? LinearVolume::Gain(volume) : SquaredVolume::Gain(volume);
}

}  // namespace mixdyn
