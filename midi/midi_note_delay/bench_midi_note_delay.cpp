// Cost per message through the note delay (it works only when a message arrives),
// beside the routing decision alone.
#include "hx_bench.h"
#include "linked_module.h"
#include "midi_note_delay.h"

namespace {

constexpr double kRate = 44100.0;
const int32_t kMessages[] = {0x643C90, 0x3C80, 0x4007B0, 0x05C0, 0x643C91, 0x4000E0, 0xF8, 0x7BB0};

void PerMessage(benchmark::State& state) {
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), 64);
  auto& m = host.Add(plugin);
  auto& sink = host.Add(plugin);
  host.Connect(m, Module::kOtherOut, sink, Module::kMidiIn);
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, Module::kDelayOther, Module::kDelayAll, 0);
  host.SetStatic(m, Module::kDelay, 1.0f, 0);
  host.RunBlock();
  uint32_t i = 0;
  for (auto _ : state) {
    m.Deliver(HXTimedEvent{host.Clock(), EVENT_MIDI, kMessages[i++ & 7], 0, Module::kMidiIn, 0});
    if (m.log.size() > 65536) m.log.clear();
  }
  state.SetItemsProcessed(state.iterations());
}

void BareRouting(benchmark::State& state) {
  uint32_t i = 0, sum = 0;
  for (auto _ : state) {
    const int32_t message = kMessages[i++ & 7];
    if ((message & 0x0F) == 0) {
      const int32_t type = message & 0xF0;
      sum += type <= 0x90 ? DelaySamples(1.0f, 441.0f, 1) : static_cast<int32_t>(type);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(PerMessage);
BENCHMARK(BareRouting);

}  // namespace
