// Cost per message through the merger, beside the channel replacement alone.
#include "hx_bench.h"
#include "linked_module.h"
#include "midi_all_to_one.h"

namespace {

const int32_t kMessages[] = {0x643C90, 0x3C83, 0x4007B2, 0x05C5, 0x643C9A, 0x4000EF, 0xF8, 0x7BB0};

void PerMessage(benchmark::State& state) {
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(44100.0f, 64);
  auto& m = host.Add(plugin);
  m.Open();
  host.SetValue(m, Module::kOutChannel, 3, 0);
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
    sum += static_cast<uint32_t>((message & 0xF0) == 0xF0 ? message : (message & ~0x0F) | 3);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(PerMessage);
BENCHMARK(BareRouting);

}  // namespace
