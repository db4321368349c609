// The writer's library-wide tables: the link record, its sine table and the ten
// table sets (84 MB), in static storage at fixed addresses for the life of the
// process. Only the library that builds them links this part.
#pragma once

#include <cstdint>

#include "wavetables.h"

namespace osc {

struct WavetableStore {
  WavetableLink linkRecord;
  float linkSineTable[WAVETABLE_STRIDE];
  float tableSets[WAVETABLE_SETS][TABLESET_FLOATS];
  int32_t tablesBuilt;  // -1 once every table is complete

  // Points entries 0..20 at the sine table and the sets (the same addresses every time).
  const WavetableLink* FillLinkRecord();
  float* TableSet(int32_t waveform) { return tableSets[waveform - 1]; }
};

// The library's store; zero when the library is loaded.
extern WavetableStore wavetableStore;

}  // namespace osc
