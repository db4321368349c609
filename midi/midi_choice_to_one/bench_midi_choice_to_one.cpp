// Cost per message through the input chooser, beside the routing decision alone.
#include "hx_bench.h"
#include "linked_module.h"
#include "midi_choice_to_one.h"

namespace {

const int32_t kMessages[] = {0x643C90, 0x3C80, 0x4007B2, 0x05C0, 0x643C91, 0x4000E0, 0xF8, 0x7BB0};

void PerMessage(benchmark::State& state) {
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(44100.0f, 64);
  auto& m = host.Add(plugin, 8);
  m.Open();
  host.SetValue(m, Module::kChoice, 1, 0);
  host.SetValue(m, Module::kChannel, 0, 0);
  host.RunBlock();
  uint32_t i = 0;
  for (auto _ : state) {
    const int16_t input = static_cast<int16_t>(i & 3);
    m.Deliver(HXTimedEvent{host.Clock(), EVENT_MIDI, kMessages[i++ & 7], input,
                           Module::kAddMidi + input, 0});
    if (m.log.size() > 65536) m.log.clear();
  }
  state.SetItemsProcessed(state.iterations());
}

void BareRouting(benchmark::State& state) {
  uint32_t i = 0, sum = 0;
  for (auto _ : state) {
    const int32_t message = kMessages[i & 7];
    if ((i++ & 3) == 1 && ((message & 0xF0) == 0xF0 || (message & 0x0F) == 0))
      sum += static_cast<uint32_t>(message);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(PerMessage);
BENCHMARK(BareRouting);

}  // namespace
