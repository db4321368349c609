// The switch in Auto through the stand-in host, every block processed although it
// asks to sleep, beside bare loops of what it computes: nothing while the input
// carries signal, the off time when the input falls silent, and a clock compare per
// call while the off delay runs. Its process calls read no sample, so each bare loop
// does one block's work per block. The host's clock stays put between measured
// blocks, so the 100 ms delay never runs out.
#include <algorithm>
#include <vector>

#include "auto_active_switch.h"
#include "hx_bench.h"
#include "linked_module.h"
#include "off_delay.h"

namespace {

using P = Module;

constexpr float kDelay = 10.0f;  // 100 V: 100 ms, the pin's default

// Auto with the default delay and a streaming input: switched on.
hxhost::Instance& SwitchedOn(hxbench::Rig& rig) {
  hxhost::Instance& m = rig.Open();
  rig.host.ApplyDefaults(m);
  rig.host.SendStatus(m, P::kSignalIn, STATUS_STREAMING, 0);
  rig.host.RunBlock();  // delivers the events
  return m;
}

// Measures `calls`, one block's events and process calls.
template <class Calls>
void MeasureBlocks(benchmark::State& state, hxhost::Instance& m, int32_t block, Calls calls) {
  const int16_t* out = static_cast<int16_t*>(m.Pin(P::kActiveOut).variable);
  hxbench::Measure(state, block, [&] {
    calls();
    m.log.clear();  // the host logs every request; keep it from growing
    benchmark::DoNotOptimize(*out);
  });
}

void SignalPresent(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Instance& m = SwitchedOn(rig);
  hxbench::FillSine(m.Buffer(P::kSignalIn), block, 3.0, 0.8);
  MeasureBlocks(state, m, block, [&] { m.Process(0, block); });
}

// The input streams again from each block's start and falls to a static zero half-way,
// where the host splits the block.
void FallingSilent(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  const int32_t half = block / 2;
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Instance& m = SwitchedOn(rig);
  float* in = m.Buffer(P::kSignalIn);
  hxbench::FillSine(in, half, 1.5, 0.8);
  std::fill(in + half, in + block, 0.0f);
  const uint32_t clock = rig.host.Clock();
  const HXTimedEvent streams{clock, EVENT_PIN_STATUS, STATUS_STREAMING, 0, P::kSignalIn, 0};
  const HXTimedEvent silent{clock + half, EVENT_PIN_STATUS, STATUS_CHANGED, 0, P::kSignalIn, 0};
  MeasureBlocks(state, m, block, [&] {
    m.Deliver(streams);
    m.Process(0, half);
    m.Deliver(silent);
    m.Process(half, block - half);
  });
}

void OffDelayRunning(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Instance& m = SwitchedOn(rig);
  rig.host.SetStatic(m, P::kSignalIn, 0.0f, rig.host.Clock());
  rig.host.RunBlock();  // the delay starts
  MeasureBlocks(state, m, block, [&] { m.Process(0, block); });
}

// ---- bare loops: the switch's state behind a reference, as the module's members are

struct BareSwitch {
  float delayFactor = static_cast<float>(0.01 * hxbench::kRate);
  uint32_t offTime = 0;
  bool offDelay = false;  // the process function the module would run
  int16_t activeOut = 1;
  int32_t changes = 0;  // announcements
};

inline void Evaluate(BareSwitch& s, int32_t status, float value, float delay, uint32_t clock) {
  if (status == STATUS_STREAMING || value != 0.0f) {
    s.offDelay = false;
    if (s.activeOut == 0) {
      s.activeOut = 1;
      ++s.changes;
    }
    return;
  }
  if (s.activeOut == 0) return;
  s.offTime = autoswitch::OffTime(clock, autoswitch::DelaySamples(delay * s.delayFactor));
  s.offDelay = true;
}

inline void OffDelayCall(BareSwitch& s, uint32_t clock) {
  if (!s.offDelay || !autoswitch::PastOffTime(clock, s.offTime)) return;
  s.activeOut = 0;
  ++s.changes;
  s.offDelay = false;
}

HX_BARE_LOOP void BareNothing(BareSwitch& s) {
  benchmark::DoNotOptimize(s);
}

HX_BARE_LOOP void BareFall(BareSwitch& s, const float* in, const float* delay, int32_t n,
                           uint32_t clock) {
  const int32_t half = n / 2;
  Evaluate(s, STATUS_STREAMING, in[0], delay[0], clock);
  Evaluate(s, STATUS_CHANGED, in[half], delay[half], clock + half);
  OffDelayCall(s, clock + half);
}

HX_BARE_LOOP void BareOffDelay(BareSwitch& s, uint32_t clock) {
  OffDelayCall(s, clock);
}

// `step(s, in, delay, n, clock)` runs one block; the clock stays put as the host's does.
// With `delayRunning`, the input fell silent a block before.
template <class Step>
void Bare(benchmark::State& state, bool delayRunning, Step step) {
  const int32_t block = hxbench::BlockOf(state);
  const int32_t half = block / 2;
  std::vector<float> in(block), delay(block, kDelay);
  hxbench::FillSine(in.data(), half, 1.5, 0.8);
  uint32_t clock = static_cast<uint32_t>(block);
  benchmark::DoNotOptimize(clock);
  BareSwitch s;
  if (delayRunning) Evaluate(s, STATUS_CHANGED, 0.0f, kDelay, clock - static_cast<uint32_t>(block));
  hxbench::Measure(state, block, [&] {
    step(s, in.data(), delay.data(), block, clock);
    benchmark::DoNotOptimize(s.activeOut);
  });
}

void BareSignalPresent(benchmark::State& state) {
  Bare(state, false,
       [](BareSwitch& s, const float*, const float*, int32_t, uint32_t) { BareNothing(s); });
}
void BareFallingSilent(benchmark::State& state) {
  Bare(state, false, &BareFall);
}
void BareOffDelayRunning(benchmark::State& state) {
  Bare(state, true, [](BareSwitch& s, const float*, const float*, int32_t, uint32_t clock) {
    BareOffDelay(s, clock);
  });
}

HX_BENCH_CASE("AutoActiveSwitch/signal_present", SignalPresent, BareSignalPresent)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("AutoActiveSwitch/falling_silent", FallingSilent, BareFallingSilent)
    ->Arg(64)
    ->Arg(1024);
HX_BENCH_CASE("AutoActiveSwitch/off_delay_running", OffDelayRunning, BareOffDelayRunning)
    ->Arg(64)
    ->Arg(1024);

}  // namespace
