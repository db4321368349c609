// Cost per message through the input chooser (messages arriving on four inputs in
// turn, one of them chosen), beside the routing decision alone.
#include "hx_bench.h"
#include "linked_module.h"
#include "midi_choice_to_one.h"

namespace {

const int32_t kMessages[] = {0x643C90, 0x3C80, 0x4007B2, 0x05C0, 0x643C91, 0x4000E0, 0xF8, 0x7BB0};

void PerMessage(benchmark::State& state) {
  hxbench::Rig rig(hxhost::LinkedModule(), 64);
  // With choice 1 and channel 0, only input 1 gets through, and from it only channel-1 or system
  // messages.
  hxhost::Instance& m = rig.Open(8);
  rig.host.SetValue(m, Module::kChoice, 1, 0);
  rig.host.SetValue(m, Module::kChannel, 0, 0);
  rig.host.RunBlock();
  m.log.reserve(1 << 17);
  uint32_t i = 0;
  hxbench::Measure(state, 1, [&] {
    // The input cycles 0 to 3 and is passed both as extra and as the pin kAddMidi + input.
    // MidiArrived compares extra with the choice, so one message in four reaches the channel
    // filter.
    const int16_t input = static_cast<int16_t>(i & 3);
    m.Deliver(HXTimedEvent{rig.host.Clock(), EVENT_MIDI, kMessages[i++ & 7], input,
                           Module::kAddMidi + input, 0});
    if (m.log.size() > (1 << 16)) m.log.clear();
  });
}

HX_BARE_LOOP bool BarePasses(int32_t message, int32_t input) {
  // This mirrors MidiArrived with choice 1 and channel filter 0: input 1, and either a system
  // status or channel nibble 0.
  return input == 1 && ((message & 0xF0) == 0xF0 || (message & 0x0F) == 0);
}

void BareRouting(benchmark::State& state) {
  uint32_t i = 0, sum = 0;
  hxbench::Measure(state, 1, [&] {
    const int32_t message = kMessages[i & 7];
    // The message is read with i before the increment, so message and input pair up exactly as in
    // PerMessage.
    if (BarePasses(message, static_cast<int32_t>(i++ & 3))) sum += static_cast<uint32_t>(message);
    benchmark::DoNotOptimize(sum);
  });
}

HX_BENCH_CASE("MidiChoiceToOne/per_message", PerMessage, BareRouting);

}  // namespace
