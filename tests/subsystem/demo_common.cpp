/*
 * Keeps this library's one rate table; rebuilding at its current rate changes nothing.
 */
#include "demo_common.h"

namespace demo {

namespace {
RateTable table;
}  // namespace

void RateTable::Rebuild(float rate) {
  if (rate == builtFor) return;
  builtFor = rate;
}

RateTable& LibraryTable() {
  return table;
}

}  // namespace demo
