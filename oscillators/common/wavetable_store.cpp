/*
 * Points link entry 0 at the sine table, and entries w and w + 10 both at table set w.
 */
#include "wavetable_store.h"

namespace osc {

WavetableStore wavetableStore;

const WavetableLink* WavetableStore::FillLinkRecord() {
  linkRecord.entry[WAVE_SINE] = linkSineTable;
  for (int32_t w = 1; w <= WAVETABLE_SETS; ++w) {
    linkRecord.entry[w] = TableSet(w);
    linkRecord.entry[w + WAVETABLE_SETS] = TableSet(w);
  }
  return &linkRecord;
}

}  // namespace osc
