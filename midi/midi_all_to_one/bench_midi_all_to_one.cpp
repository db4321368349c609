// Cost per message through the merger, beside the channel replacement alone.
#include "hx_bench.h"
#include "linked_module.h"
#include "midi_all_to_one.h"

namespace {

// Eight messages are taken in turn through i & 7; the 0xF8 clock exercises the system branch, and
// the rest take the channel branch.
const int32_t kMessages[] = {0x643C90, 0x3C83, 0x4007B2, 0x05C5, 0x643C9A, 0x4000EF, 0xF8, 0x7BB0};

void PerMessage(benchmark::State& state) {
  hxbench::Rig rig(hxhost::LinkedModule(), 64);
  hxhost::Instance& m = rig.Open();
  rig.host.SetValue(m, Module::kOutChannel, 3, 0);
  rig.host.RunBlock();
  // Every delivered message adds to the log; it is cleared past 65536 entries, so it never
  // outgrows the 131072 reserved and no reallocation is timed.
  m.log.reserve(1 << 17);
  uint32_t i = 0;
  hxbench::Measure(state, 1, [&] {
    m.Deliver(
        HXTimedEvent{rig.host.Clock(), EVENT_MIDI, kMessages[i++ & 7], 0, Module::kMidiIn, 0});
    if (m.log.size() > (1 << 16)) m.log.clear();
  });
}

HX_BARE_LOOP int32_t BareRoute(int32_t message) {
  // This uses the same test as IsSystem and OnChannel with channel 3, with no host or pin around
  // it.
  return (message & 0xF0) == 0xF0 ? message : (message & ~0x0F) | 3;
}

void BareRouting(benchmark::State& state) {
  uint32_t i = 0, sum = 0;
  hxbench::Measure(state, 1, [&] {
    sum += static_cast<uint32_t>(BareRoute(kMessages[i++ & 7]));
    benchmark::DoNotOptimize(sum);
  });
}

HX_BENCH_CASE("MidiAllToOne/per_message", PerMessage, BareRouting);

}  // namespace
