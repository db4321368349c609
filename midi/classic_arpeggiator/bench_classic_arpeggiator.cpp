// The arpeggiator through the stand-in host at its fastest step (100 samples, two
// messages per step), alone and into a wire to a second instance passing everything
// on; and the host sending the same messages to that pass-through alone. Each beside a
// bare loop of the step decision and the pass-through test. Counted per sample: the
// cost per message is 50 times the figure.
#include <vector>

#include "classic_arpeggiator.h"
#include "hx_bench.h"
#include "linked_module.h"
#include "midi_message.h"

namespace {

constexpr int32_t kStep = 100;
constexpr int32_t kNotes[] = {60, 64, 67};

// The stand-in host logs every request; keep the logs short during long runs.
void TrimLog(hxhost::Instance& i) {
  if (i.log.size() > 65536) i.log.clear();
}

void StartArpeggio(hxhost::Host& host, hxhost::Instance& arp) {
  host.ApplyDefaults(arp);
  host.SetStatic(arp, Module::kBpm, 24.0f, 0);
  host.SetStatic(arp, Module::kRatio, 0.001f, 0);  // below the minimum: a step every 100
  host.SetValue(arp, Module::kArpMode, 3, 0);
  host.SetValue(arp, Module::kOctRange, 24, 0);
  for (int32_t n : kNotes) host.SendMidi(arp, Module::kMidiIn, 0x640090 | (n << 8), 0);
  host.RunBlock();
}

void Arpeggio(benchmark::State& state, bool wired) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Instance& arp = rig.Add();
  hxhost::Instance* sink = nullptr;  // Arp Mode OFF: passes everything on
  if (wired) {
    sink = &rig.Add();
    rig.host.Connect(arp, Module::kMidiOut, *sink, Module::kMidiIn);
  }
  rig.host.OpenAll();
  if (sink) rig.host.ApplyDefaults(*sink);
  StartArpeggio(rig.host, arp);
  hxbench::Measure(state, block, [&] {
    rig.host.RunBlock();
    TrimLog(arp);
    if (sink) TrimLog(*sink);
  });
}

void Unwired(benchmark::State& s) {
  Arpeggio(s, false);
}
void IntoWire(benchmark::State& s) {
  Arpeggio(s, true);
}

// The same two messages per 100 samples, sent by the host to the pass-through instance.
void WireAlone(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Instance& sink = rig.Open();
  rig.host.ApplyDefaults(sink);
  rig.host.RunBlock();
  uint32_t next = rig.host.Clock();
  hxbench::Measure(state, block, [&] {
    const uint32_t end = rig.host.Clock() + static_cast<uint32_t>(block);
    for (; next < end; next += kStep) {
      rig.host.SendMidi(sink, Module::kMidiIn, 0x643C90, next);
      rig.host.SendMidi(sink, Module::kMidiIn, 0x643C80, next);
    }
    rig.host.RunBlock();
    TrimLog(sink);
  });
}

// ---- bare loops: the walk and the stamps of one step per 100 samples, two packed
// messages per step; with a wire, each message then through the pass-through's test

struct Sent {
  uint32_t clock;
  int32_t message;
};

struct BareArp {
  BareArp() {
    for (auto& n : notes) n = arp::kEmpty;
    for (int32_t n : kNotes) notes[n] = static_cast<uint8_t>(n);
  }
  uint8_t notes[128];
  int32_t position = 60, direction = 1, offset = 0;
  int16_t passMode = 0;  // the pass-through's Arp Mode
  double last = 0.0, clock = 0.0;
  std::vector<Sent> out = std::vector<Sent>(64);
};

// The pass-through's test: with Arp Mode OFF every message goes on.
inline bool PassesOn(int32_t message, int16_t arpMode) {
  return arpMode == 0 || hxmidi::Type(message) > hxmidi::kNoteOn || hxmidi::Channel(message) != 0;
}

template <bool kWired>
HX_BARE_LOOP int32_t BareSteps(BareArp& a, int32_t block, Sent* passed) {
  const arp::WalkSetup setup{a.notes, 60, 67, 24, 3, 3, 0};
  int32_t sent = 0;
  a.clock += block;
  while (a.clock - a.last >= kStep) {
    const int32_t v = arp::WalkToNextSlot(setup, a.position, a.direction, a.offset);
    a.position += a.direction;
    a.last += kStep;
    const uint32_t on = static_cast<uint32_t>(a.last);
    const int32_t note = (v + a.offset) & 0x7F;
    a.out[sent++] = Sent{on, hxmidi::Pack(hxmidi::kNoteOn, note, 100)};
    a.out[sent++] = Sent{on + kStep / 2, hxmidi::Pack(hxmidi::kNoteOff, note, 100)};
  }
  if constexpr (kWired)
    for (int32_t i = 0; i < sent; ++i)
      if (PassesOn(a.out[i].message, a.passMode)) passed[i] = a.out[i];
  return sent;
}

HX_BARE_LOOP int32_t BarePassOn(const Sent* in, int32_t count, int16_t arpMode, Sent* passed) {
  for (int32_t i = 0; i < count; ++i)
    if (PassesOn(in[i].message, arpMode)) passed[i] = in[i];
  return count;
}

template <bool kWired>
void BareArpeggio(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  BareArp a;
  std::vector<Sent> passed(64);
  hxbench::Measure(state, block,
                   [&] { benchmark::DoNotOptimize(BareSteps<kWired>(a, block, passed.data())); });
}

void BareWireAlone(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  std::vector<Sent> in(64), passed(64);
  uint32_t clock = 0, next = 0;
  int16_t arpMode = 0;
  benchmark::DoNotOptimize(arpMode);
  hxbench::Measure(state, block, [&] {
    int32_t count = 0;
    for (clock += static_cast<uint32_t>(block); next < clock; next += kStep) {
      in[count++] = Sent{next, 0x643C90};
      in[count++] = Sent{next, 0x643C80};
    }
    benchmark::DoNotOptimize(BarePassOn(in.data(), count, arpMode, passed.data()));
  });
}

HX_BENCH_CASE("ClassicArpeggiator/unwired", Unwired, BareArpeggio<false>)->Arg(64)->Arg(1024);
HX_BENCH_CASE("ClassicArpeggiator/into_wire", IntoWire, BareArpeggio<true>)->Arg(64)->Arg(1024);
HX_BENCH_CASE("ClassicArpeggiator/wire_alone", WireAlone, BareWireAlone)->Arg(64)->Arg(1024);

}  // namespace
