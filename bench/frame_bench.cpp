// The cost of the frame itself: a process call through the record's entry and
// a pin event through the event entry, with a module that does no work.
#include "hx_bench.h"
#include "linked_module.h"
#include "probe_module.h"

namespace {

void EmptyProcessCall(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  g_probePins = {ProbePin(DT_FSAMPLE, DR_IN, kBuffer0)};
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(44100.0f, block);
  auto& m = host.Add(plugin);
  m.Open();
  for (auto _ : state) m.Process(0, block);
  hxbench::ReportPerSample(state, block, 44100.0);
}

void PinEventDelivery(benchmark::State& state) {
  g_probePins = {ProbePin(DT_ENUM, DR_IN, kEnumValue)};
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(44100.0f, 64);
  auto& m = host.Add(plugin);
  m.Open();
  auto& probe = *static_cast<Module*>(m.Record()->object);
  const HXTimedEvent e{0, EVENT_PIN_STATUS, STATUS_CHANGED, 0, 0, 0};
  for (auto _ : state) {
    m.Deliver(e);
    probe.calls.clear();
  }
}

BENCHMARK(EmptyProcessCall)->Arg(64)->Arg(1024);
BENCHMARK(PinEventDelivery);

}  // namespace
