// What the table-reading oscillators' benchmarks share: a link whose tables hold a
// constant (what is read does not change the cost), a reader opened on it, and the
// sync signal of their synced cases.
#pragma once

#include <cstdint>
#include <vector>

#include "hx_bench.h"
#include "wavetables.h"

namespace oscbench {

struct BenchLink {
  std::vector<float> sine = std::vector<float>(osc::WAVETABLE_STRIDE, 0.25f);
  std::vector<float> set = std::vector<float>(osc::TABLESET_FLOATS, 0.25f);
  osc::WavetableLink link{};
  BenchLink() {
    link.entry[0] = sine.data();
    for (int32_t w = 1; w < osc::WAVETABLE_LINK_ENTRIES; ++w) link.entry[w] = set.data();
  }
  // A table of many harmonics, for the bare loops.
  const float* Table() const { return set.data() + 44 * osc::WAVETABLE_STRIDE; }
};

// One link for the whole program: a set is 8 MB.
inline const BenchLink& Link() {
  static const BenchLink link;
  return link;
}

// An oscillator reading Link(), opened. Its link input is wired (from another instance's
// output) because an oscillator opened without a link connection stays inert.
inline hxhost::Instance& OpenOnLink(hxbench::Rig& rig, int32_t outPin, int32_t linkPin) {
  hxhost::Instance& source = rig.Add();
  hxhost::Instance& m = rig.Add();
  rig.host.Connect(source, outPin, m, linkPin);
  m.Open();
  rig.host.SetValue(m, linkPin, osc::LinkToPinValue(&Link().link), 0);
  return m;
}

// A sync signal of block / 100 cycles, the same every block: a rising edge about
// every 100 samples (with blocks of 64, one per block).
inline void FillSync(float* sync, int32_t block) {
  hxbench::FillSine(sync, block, block / 100.0, 1.0);
}

}  // namespace oscbench
