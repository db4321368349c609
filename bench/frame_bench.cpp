// The cost of the frame itself: a process call through the record's entry and a
// pin event through the event entry, with a module that does no work. Their bare
// loops call an empty function as often, so the frame's cost is what lies between.
#include "hx_bench.h"
#include "linked_module.h"
#include "probe_module.h"

namespace {

HX_BARE_LOOP void Nothing(float* buffer, int32_t n) {
  benchmark::DoNotOptimize(buffer);
  benchmark::DoNotOptimize(n);
}

void EmptyProcessCall(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  g_probePins = {ProbePin(DT_FSAMPLE, DR_IN, kBuffer0)};
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(44100.0f, block);
  auto& m = host.Add(plugin);
  m.Open();
  hxbench::Measure(state, block, [&] { m.Process(0, block); });
}

void BareEmptyCall(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  std::vector<float> buffer(block);
  hxbench::Measure(state, block, [&] { Nothing(buffer.data(), block); });
}

// Per event rather than per sample.
void PinEventDelivery(benchmark::State& state) {
  g_probePins = {ProbePin(DT_ENUM, DR_IN, kEnumValue)};
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(44100.0f, 64);
  auto& m = host.Add(plugin);
  m.Open();
  auto& probe = *static_cast<Module*>(m.Record()->object);
  const HXTimedEvent e{0, EVENT_PIN_STATUS, STATUS_CHANGED, 0, 0, 0};
  hxbench::Measure(state, 1, [&] {
    m.Deliver(e);
    probe.calls.clear();
  });
}

void BareEventCall(benchmark::State& state) {
  float value = 0.0f;
  hxbench::Measure(state, 1, [&] { Nothing(&value, 1); });
}

HX_BENCH_CASE("Frame/empty_process_call", EmptyProcessCall, BareEmptyCall)->Arg(64)->Arg(1024);
HX_BENCH_CASE("Frame/pin_event", PinEventDelivery, BareEventCall);

}  // namespace
