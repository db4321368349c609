// The stand-in host's cost per pending event: a block's worth of MIDI messages queued
// for the probe module and delivered, all at one clock or spread over the block in
// scrambled order. Per event, so that a cost growing with the queue shows as a growing
// figure. The bare loop calls an empty function once per event.
#include "hx_bench.h"
#include "linked_module.h"
#include "probe_module.h"

namespace {

HX_BARE_LOOP void Nothing(float* value, int32_t n) {
  benchmark::DoNotOptimize(value);
  benchmark::DoNotOptimize(n);
}

void PendingEvents(benchmark::State& state, bool spread) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  constexpr int32_t kBlock = 64;
  g_probePins = {ProbePin(DT_MIDI, DR_IN, kNoVariable)};
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(hxbench::kRate), kBlock);
  auto& m = host.Add(plugin);
  m.Open();
  auto& probe = *static_cast<Module*>(m.Record()->object);
  probe.calls.reserve(n);
  m.log.reserve(n);
  hxbench::Measure(state, n, [&] {
    const uint32_t clock = host.Clock();
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t at = spread ? static_cast<uint32_t>(i * 37 % kBlock) : 0;
      host.SendMidi(m, 0, 0x403C90, clock + at);
    }
    host.RunBlock();
    probe.calls.clear();
    m.log.clear();
  });
}

void AtOneClock(benchmark::State& state) {
  PendingEvents(state, false);
}

void SpreadOverTheBlock(benchmark::State& state) {
  PendingEvents(state, true);
}

void BareEventCalls(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  float value = 0.0f;
  hxbench::Measure(state, n, [&] {
    for (int32_t i = 0; i < n; ++i) Nothing(&value, i);
  });
}

HX_BENCH_CASE("Host/pending_events_per_event", AtOneClock, BareEventCalls)->Arg(5000)->Arg(40000);
HX_BENCH_CASE("Host/pending_events_spread_per_event", SpreadOverTheBlock, BareEventCalls)
    ->Arg(5000)
    ->Arg(40000);

}  // namespace
