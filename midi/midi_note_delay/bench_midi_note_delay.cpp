// Cost per message through the note delay (it works only when a message arrives),
// beside the routing decision alone. The other messages are delayed too, onto a
// wired output.
#include "hx_bench.h"
#include "linked_module.h"
#include "midi_note_delay.h"

namespace {

const int32_t kMessages[] = {0x643C90, 0x3C80, 0x4007B0, 0x05C0, 0x643C91, 0x4000E0, 0xF8, 0x7BB0};

void PerMessage(benchmark::State& state) {
  hxbench::Rig rig(hxhost::LinkedModule(), 64);
  hxhost::Instance& m = rig.Add();
  hxhost::Instance& sink = rig.Add();
  rig.host.Connect(m, Module::kOtherOut, sink, Module::kMidiIn);
  m.Open();
  rig.host.ApplyDefaults(m);
  rig.host.SetValue(m, Module::kDelayOther, Module::kDelayAll, 0);
  rig.host.SetStatic(m, Module::kDelay, 1.0f, 0);
  rig.host.RunBlock();
  m.log.reserve(1 << 17);
  uint32_t i = 0;
  hxbench::Measure(state, 1, [&] {
    m.Deliver(
        HXTimedEvent{rig.host.Clock(), EVENT_MIDI, kMessages[i++ & 7], 0, Module::kMidiIn, 0});
    if (m.log.size() > (1 << 16)) m.log.clear();
  });
}

HX_BARE_LOOP int32_t BareDelay(int32_t message) {
  if ((message & 0x0F) != 0) return 0;
  const int32_t type = message & 0xF0;
  return type <= 0x90 ? DelaySamples(1.0f, 441.0f, 1) : type;
}

void BareRouting(benchmark::State& state) {
  uint32_t i = 0, sum = 0;
  hxbench::Measure(state, 1, [&] {
    sum += static_cast<uint32_t>(BareDelay(kMessages[i++ & 7]));
    benchmark::DoNotOptimize(sum);
  });
}

HX_BENCH_CASE("MidiNoteDelay/per_message", PerMessage, BareRouting);

}  // namespace
