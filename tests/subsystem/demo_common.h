// A test-only subsystem library, shaped like a subsystem's shared code: a library-wide
// table rebuilt for the rate of the object opened last, in a namespace of its own so
// that the deliverables including it keep their own `Module`.
#pragma once

namespace demo {

struct RateTable {
  float builtFor = 0.0f;  // 0 until an object of the library opens
  void Rebuild(float rate);
};

// The one table of the library this code is linked into.
RateTable& LibraryTable();

}  // namespace demo
