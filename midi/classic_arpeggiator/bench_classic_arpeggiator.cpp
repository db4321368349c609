// MIDI events per second through the arpeggiator at a fast tempo (100-sample steps,
// two messages per step), beside the host passing the same messages over a wire alone.
#include <vector>

#include "classic_arpeggiator.h"
#include "hx_bench.h"
#include "linked_module.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kStep = 100;

// The stand-in host logs every request; keep the log short during long runs.
void TrimLogs(std::initializer_list<hxhost::Instance*> instances) {
  for (hxhost::Instance* i : instances)
    if (i->log.size() > 65536) i->log.clear();
}

void StartArpeggio(hxhost::Host& host, hxhost::Instance& arp) {
  host.ApplyDefaults(arp);
  host.SetStatic(arp, Module::kBpm, 24.0f, 0);
  host.SetStatic(arp, Module::kRatio, 0.001f, 0);  // below the minimum: a step every 100
  host.SetValue(arp, Module::kArpMode, 3, 0);
  host.SetValue(arp, Module::kOctRange, 24, 0);
  for (int32_t n : {60, 64, 67}) host.SendMidi(arp, Module::kMidiIn, 0x640090 | (n << 8), 0);
  host.RunBlock();
}

void Report(benchmark::State& state, int64_t samples, int64_t messages) {
  hxbench::ReportPerSample(state, samples, kRate);  // samples per iteration
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
}

void Arpeggio(benchmark::State& state, bool wired) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  auto& arp = host.Add(plugin);
  hxhost::Instance* sink = nullptr;  // Arp Mode OFF: passes everything on
  if (wired) {
    sink = &host.Add(plugin);
    host.Connect(arp, Module::kMidiOut, *sink, Module::kMidiIn);
  }
  host.OpenAll();
  if (sink) host.ApplyDefaults(*sink);
  StartArpeggio(host, arp);
  int64_t messages = 0;
  for (auto _ : state) {
    const size_t before = arp.log.size();
    host.RunBlock();
    for (size_t i = before; i < arp.log.size(); ++i)
      messages += arp.log[i].opcode == REQUEST_MIDI_OUT ? 1 : 0;
    TrimLogs({&arp});
    if (sink) TrimLogs({sink});
  }
  Report(state, block, messages);
}

// The same two messages per 100 samples, sent by the host to the pass-through instance.
void WireAlone(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  hxhost::Plugin plugin(hxhost::LinkedModule());
  hxhost::Host host(static_cast<float>(kRate), block);
  auto& sink = host.Add(plugin);
  sink.Open();
  host.ApplyDefaults(sink);
  host.RunBlock();
  int64_t messages = 0;
  uint32_t next = host.Clock();
  for (auto _ : state) {
    const uint32_t end = host.Clock() + static_cast<uint32_t>(block);
    for (; next < end; next += kStep) {
      host.SendMidi(sink, Module::kMidiIn, 0x643C90, next);
      host.SendMidi(sink, Module::kMidiIn, 0x643C80, next);
      messages += 2;
    }
    host.RunBlock();
    TrimLogs({&sink});
  }
  Report(state, block, messages);
}

// The step decision alone: the walk and the stamp arithmetic of one step per 100 samples.
void BareSteps(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  uint8_t notes[128];
  for (auto& n : notes) n = arp::kEmpty;
  for (int32_t n : {60, 64, 67}) notes[n] = static_cast<uint8_t>(n);
  const arp::WalkSetup setup{notes, 60, 67, 24, 3, 3, 0};
  int32_t position = 60, direction = 1, offset = 0;
  double last = 0.0, clock = 0.0;
  int64_t messages = 0;
  uint32_t sum = 0;
  for (auto _ : state) {
    clock += block;
    while (clock - last >= kStep) {
      const int32_t v = arp::WalkToNextSlot(setup, position, direction, offset);
      position += direction;
      last += kStep;
      sum += static_cast<uint32_t>(last) + static_cast<uint32_t>(v + offset);
      messages += 2;
    }
    benchmark::DoNotOptimize(sum);
  }
  Report(state, block, messages);
}

void ArpUnwired(benchmark::State& s) {
  Arpeggio(s, false);
}
void ArpIntoWire(benchmark::State& s) {
  Arpeggio(s, true);
}

BENCHMARK(ArpUnwired)->Arg(64)->Arg(1024);
BENCHMARK(ArpIntoWire)->Arg(64)->Arg(1024);
BENCHMARK(WireAlone)->Arg(64)->Arg(1024);
BENCHMARK(BareSteps)->Arg(64)->Arg(1024);

}  // namespace
