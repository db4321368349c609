// The stand-in host's pending events: order at one clock and across clocks, events
// that arrive after their block has run (wires into earlier modules, a host event for
// a past clock), loops a wire closes without delay, and wires between pins of
// different types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host.h"
#include "hx_module.h"

namespace {

// A module that passes MIDI on: a message (hops << 8 | id) goes out again as
// ((hops - 1) << 8 | id) at the clock it arrived while hops > 0, and for ever when
// hops is kForever. A status on its sample or int input goes out on the matching
// output while `echoStatus` is set, the int one plus one. Every arrival is recorded
// with where its clock lies in the block.
class Relay : public HXModule_base {
 public:
  enum Pin { kMidiIn, kMidiOut, kSampleIn, kSampleOut, kIntIn, kIntOut, kPins };
  static constexpr int32_t kForever = 0xFF;

  struct Arrival {
    int32_t pin;
    uint32_t clock;   // the event's stamp
    int32_t offset;   // SampleClock() - BufferClock()
    int32_t message;  // MIDI: the message; sample input: the sample read × 1000; int: the value
  };

  Relay(HXHostCallback callback, int32_t host_handle) : HXModule_base(callback, host_handle) {}

  bool DescribePin(int32_t index, HXPinProperties* p) override {
    static const int32_t kTypes[kPins][2] = {{DT_MIDI, DR_IN},    {DT_MIDI, DR_OUT},
                                             {DT_FSAMPLE, DR_IN}, {DT_FSAMPLE, DR_OUT},
                                             {DT_INT, DR_IN},     {DT_INT, DR_OUT}};
    if (index < 0 || index >= kPins) return false;
    p->datatype = kTypes[index][0];
    p->direction = kTypes[index][1];
    p->name = "pin";
    void* variables[kPins] = {nullptr, nullptr, &m_sampleIn, &m_sampleOut, &intIn, &intOut};
    p->variable = variables[index];
    return true;
  }

  void MidiArrived(int32_t clock, int32_t message, int16_t) override {
    Note(kMidiIn, static_cast<uint32_t>(clock), message);
    const int32_t hops = (message >> 8) & 0xFF;
    if (hops == 0) return;
    const int32_t next = hops == kForever ? message : message - 0x100;
    PinAt(kMidiOut)->EmitMidi(SampleClock(), next);
  }

  void PinStatusChanged(HXPin* pin) override {
    const int32_t i = pin->m_pinIndex;
    if (i == kSampleIn) Note(i, SampleClock(), hx::TruncToInt(pin->CurrentSample() * 1000.0));
    if (i == kIntIn) Note(i, SampleClock(), intIn);
    if (!echoStatus || (i != kSampleIn && i != kIntIn)) return;
    intOut = intIn + 1;
    PinAt(i == kSampleIn ? kSampleOut : kIntOut)->AnnounceStatus(SampleClock(), STATUS_CHANGED);
  }

  std::vector<Arrival> arrivals;
  bool echoStatus = false;
  int32_t intIn = 0;
  int32_t intOut = 0;

 private:
  void Note(int32_t pin, uint32_t clock, int32_t message) {
    const uint32_t bufferClock = static_cast<uint32_t>(RequestHost(REQUEST_BUFFER_CLOCK));
    arrivals.push_back({pin, clock, hx::ClockDifference(SampleClock(), bufferClock), message});
  }
  float* m_sampleIn = nullptr;
  float* m_sampleOut = nullptr;
};

int32_t RelayProperties(int32_t index, HXModuleInfo* info) {
  if (index != 0) return 0;
  info->unique_id = "relay";
  info->name = "Relay";
  info->about = "";
  info->sdk_version = HX_SDK_VERSION;
  return 1;
}

void* MakeRelay(int32_t index, int32_t type, HXHostCallback callback, int32_t handle) {
  if (index != 0 || type != 1) return nullptr;
  return (new Relay(callback, handle))->Record();
}

Relay& RelayOf(hxhost::Instance& inst) {
  return *static_cast<Relay*>(static_cast<HXModule_base*>(inst.Record()->object));
}

int32_t Message(int32_t hops, int32_t id) {
  return hops << 8 | id;
}

// Relays in one host, clocks given from the start clock (0, or just before the wrap).
struct Events : ::testing::TestWithParam<uint32_t> {
  static constexpr int32_t kBlock = 64;
  hxhost::Plugin plugin{hxhost::EntryPoints{&RelayProperties, &MakeRelay}};
  hxhost::Host host{44100.0f, kBlock};
  const uint32_t start = GetParam();

  Events() { host.StartClock(start); }
  hxhost::Instance& Add() {
    hxhost::Instance& m = host.Add(plugin);
    m.Open();
    return m;
  }
  // MIDI arrivals as (clock from the start, offset in the block, message).
  std::vector<std::tuple<uint32_t, int32_t, int32_t>> Midi(hxhost::Instance& m) const {
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> out;
    for (const Relay::Arrival& a : RelayOf(m).arrivals)
      if (a.pin == Relay::kMidiIn) out.emplace_back(a.clock - start, a.offset, a.message);
    return out;
  }
};
INSTANTIATE_TEST_SUITE_P(StartClocks, Events, ::testing::Values(0u, 0u - 300u));

TEST_P(Events, DeliveredByClockThenSchedulingOrderAlsoWhenScheduledWhileDelivering) {
  hxhost::Instance& a = Add();
  hxhost::Instance& b = Add();
  host.Connect(a, Relay::kMidiOut, b, Relay::kMidiIn);
  // Sent to b directly, and through a, which passes each on at its clock while b waits:
  // at one clock b takes first what was scheduled first. Thousands share clock 200.
  struct Sent {
    bool viaA;
    uint32_t clock;
    int32_t id;
  };
  std::vector<Sent> sent;
  for (int32_t i = 0; i < 3000; ++i) sent.push_back({i % 3 != 0, 200, i % 200});
  const uint32_t scattered[] = {900, 130, 200, 5, 64, 63, 899, 130, 0, 511};
  for (int32_t i = 0; i < 10; ++i) sent.push_back({i % 2 == 0, scattered[i], 200 + i});
  for (const Sent& s : sent) {
    if (s.viaA)
      host.SendMidi(a, Relay::kMidiIn, Message(1, s.id), start + s.clock);
    else
      host.SendMidi(b, Relay::kMidiIn, Message(0, s.id), start + s.clock);
  }
  host.Run(16 * kBlock);

  // What b must see: by clock; at one clock what b was sent directly (scheduled before
  // the run) comes before what a passed on, each in the order sent.
  std::vector<std::tuple<uint32_t, int32_t, int32_t>> want;
  for (int pass = 0; pass < 2; ++pass)
    for (const Sent& s : sent)
      if (s.viaA == (pass == 1))
        want.emplace_back(s.clock, static_cast<int32_t>(s.clock % kBlock), Message(0, s.id));
  std::stable_sort(want.begin(), want.end(),
                   [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
  EXPECT_EQ(Midi(b), want);
  EXPECT_EQ(a.PendingCount(), 0u);
  EXPECT_EQ(b.PendingCount(), 0u);
}

TEST_P(Events, AWireIntoAnEarlierModuleDeliversABlockLaterAtTheSamePlace) {
  hxhost::Instance& early = Add();
  hxhost::Instance& late = Add();
  host.Connect(late, Relay::kMidiOut, early, Relay::kMidiIn);
  const uint32_t clocks[] = {0, 5, 63, 64, 100, 100, 127, 300};
  for (int32_t i = 0; i < 8; ++i)
    host.SendMidi(late, Relay::kMidiIn, Message(1, i), start + clocks[i]);
  host.Run(8 * kBlock);
  std::vector<std::tuple<uint32_t, int32_t, int32_t>> want;
  for (int32_t i = 0; i < 8; ++i)
    want.emplace_back(clocks[i] + kBlock, static_cast<int32_t>(clocks[i] % kBlock), Message(0, i));
  EXPECT_EQ(Midi(early), want);  // and each stamp is the clock the module reads
}

TEST_P(Events, HostEventsForPastClocksArriveAtTheFirstSampleOfTheNextBlock) {
  hxhost::Instance& m = Add();
  host.Run(4 * kBlock);
  host.SendMidi(m, Relay::kMidiIn, Message(0, 1), start + 10);
  host.SendMidi(m, Relay::kMidiIn, Message(0, 2), start + 4 * kBlock - 1);
  host.SendMidi(m, Relay::kMidiIn, Message(0, 3), start + 4 * kBlock + 2);
  // Added after the host has run: its first block is the host's fifth.
  hxhost::Instance& added = Add();
  host.SendMidi(added, Relay::kMidiIn, Message(0, 4), start);
  host.RunBlock();
  using Row = std::tuple<uint32_t, int32_t, int32_t>;
  const uint32_t next = 4 * kBlock;
  EXPECT_EQ(Midi(m),
            (std::vector<Row>{
                {next, 0, Message(0, 1)}, {next, 0, Message(0, 2)}, {next + 2, 2, Message(0, 3)}}));
  EXPECT_EQ(Midi(added), (std::vector<Row>{{next, 0, Message(0, 4)}}));
}

// A wire from a module into its own input: each pass around the loop takes a block,
// so a run ends and nothing piles up, whether MIDI, a sample status or an int value
// goes round.
TEST_P(Events, ASelfWireTakesOneBlockPerPass) {
  hxhost::Instance& m = Add();
  Relay& relay = RelayOf(m);
  host.Connect(m, Relay::kMidiOut, m, Relay::kMidiIn);
  host.Connect(m, Relay::kSampleOut, m, Relay::kSampleIn);
  host.Connect(m, Relay::kIntOut, m, Relay::kIntIn);
  relay.echoStatus = true;
  host.SendMidi(m, Relay::kMidiIn, Message(Relay::kForever, 7), start + 20);
  host.SendStatus(m, Relay::kSampleIn, STATUS_CHANGED, start + 33);
  host.SetValue(m, Relay::kIntIn, 100, start + 40);
  constexpr int32_t kBlocks = 200;
  for (int32_t b = 0; b < kBlocks; ++b) {
    host.RunBlock();
    ASSERT_LE(m.PendingCount(), 3u) << "block " << b;
  }
  // One pass per block on each loop, at the clock of the first plus whole blocks.
  int32_t passes[Relay::kPins] = {};
  for (const Relay::Arrival& a : relay.arrivals) {
    const uint32_t first = a.pin == Relay::kMidiIn ? 20 : a.pin == Relay::kSampleIn ? 33 : 40;
    const uint32_t n = static_cast<uint32_t>(passes[a.pin]++);
    EXPECT_EQ(a.clock - start, first + n * kBlock) << "pin " << a.pin;
    EXPECT_EQ(a.offset, static_cast<int32_t>(first % kBlock));
    if (a.pin == Relay::kIntIn) {
      EXPECT_EQ(a.message, 100 + static_cast<int32_t>(n));
    }
  }
  for (int32_t pin : {Relay::kMidiIn, Relay::kSampleIn, Relay::kIntIn})
    EXPECT_EQ(passes[pin], kBlocks) << "pin " << pin;
}

// Two modules in a loop, one each way: the pass into the earlier one waits a block.
TEST_P(Events, ALoopThroughTwoModulesTakesOneBlockPerRound) {
  hxhost::Instance& a = Add();
  hxhost::Instance& b = Add();
  host.Connect(a, Relay::kMidiOut, b, Relay::kMidiIn);
  host.Connect(b, Relay::kMidiOut, a, Relay::kMidiIn);
  host.SendMidi(a, Relay::kMidiIn, Message(Relay::kForever, 1), start + 50);
  host.Run(100 * kBlock);
  EXPECT_EQ(Midi(a).size(), 100u);
  EXPECT_EQ(Midi(b).size(), 100u);
  EXPECT_EQ(std::get<0>(Midi(a).back()), 50u + 99 * kBlock);
  EXPECT_EQ(std::get<0>(Midi(b).back()), 50u + 99 * kBlock);
  EXPECT_LE(a.PendingCount() + b.PendingCount(), 1u);
}

// A MIDI message reaches only a MIDI input; what else a wire between unlike pins carries
// (a status, a value's bits) is left for the module to make sense of, and the host
// itself takes any such wire.
TEST_P(Events, WiresBetweenUnlikePinsCarryWhatTheInputCanTake) {
  hxhost::Instance& a = Add();
  hxhost::Instance& b = Add();
  host.Connect(a, Relay::kMidiOut, b, Relay::kSampleIn);
  host.Connect(a, Relay::kMidiOut, b, Relay::kIntIn);
  host.Connect(a, Relay::kSampleOut, b, Relay::kMidiIn);
  host.Connect(a, Relay::kIntOut, b, Relay::kSampleIn);
  host.Connect(b, Relay::kSampleOut, a, Relay::kIntIn);
  host.Connect(b, Relay::kMidiOut, a, Relay::kSampleIn);
  RelayOf(a).echoStatus = true;
  RelayOf(b).echoStatus = true;
  host.SendMidi(a, Relay::kMidiIn, Message(1, 9), start + 3);
  host.SendStatus(a, Relay::kSampleIn, STATUS_CHANGED, start + 4);
  host.SendMidi(b, Relay::kMidiIn, Message(1, 8), start + 5);
  host.SetValue(a, Relay::kIntIn, 5, start + 6);  // goes round a -> b -> a once a block
  host.Run(10 * kBlock);
  for (const Relay::Arrival& x : RelayOf(b).arrivals)
    EXPECT_TRUE(x.pin != Relay::kMidiIn || x.clock - start == 5u) << x.clock - start;
  for (const Relay::Arrival& x : RelayOf(a).arrivals)
    EXPECT_TRUE(x.pin != Relay::kMidiIn || x.clock - start == 3u) << x.clock - start;
  EXPECT_LE(a.PendingCount() + b.PendingCount(), 2u);
}

// Real modules, loaded from the plug-in folder.
struct Loaded {
  std::unique_ptr<hxhost::Plugin> plugin;
  explicit Loaded(const std::string& name) {
    std::string error;
    plugin = hxhost::Plugin::Open(std::string(HX_PLUGIN_DIR) + "/" + name + ".so", &error);
    EXPECT_TRUE(plugin) << error;
  }
};

int32_t PinNamed(hxhost::Instance& m, const std::string& name) {
  for (int32_t i = 0; i < m.PinCount(); ++i) {
    const int32_t d = m.Pin(i).description;
    if (d >= 0 && m.Descriptions()[d].name == name) return i;
  }
  ADD_FAILURE() << "no pin " << name;
  return 0;
}

// A channel merger's output into its own input: a note goes round once a block.
TEST(LoadedModules, AMidiModuleWiredIntoItselfRunsOnWithOneMessageABlock) {
  Loaded merger("midi_all_to_one");
  ASSERT_TRUE(merger.plugin);
  hxhost::Host host(44100.0f, 64);
  hxhost::Instance& m = host.Add(*merger.plugin);
  const int32_t in = PinNamed(m, "MIDI In"), out = PinNamed(m, "Midi Out");
  host.Connect(m, out, m, in);
  m.Open();
  host.ApplyDefaults(m);
  host.SendMidi(m, in, 0x403C93, 10);  // a note-on on channel 4
  constexpr int32_t kBlocks = 2000;
  size_t most = 0;
  for (int32_t b = 0; b < kBlocks; ++b) {
    host.RunBlock();
    most = std::max(most, m.PendingCount());
  }
  EXPECT_LE(most, 2u);
  size_t notes = 0;
  for (const hxhost::Request& q : m.log) {
    if (q.opcode != REQUEST_MIDI_OUT || (q.value & 0xF0) != 0x90) continue;
    EXPECT_EQ(q.value, 0x403C90);  // moved to channel 1
    EXPECT_EQ(q.ptr, 10u + 64u * static_cast<uint32_t>(notes++));
  }
  EXPECT_EQ(notes, static_cast<size_t>(kBlocks));
}

// Two limiters, the limit of one fed by the other's output, which steps from 3 V to 2 V
// mid-run. Added in either order, the limited one ends at the same level; added first,
// it takes each change a block later.
TEST(LoadedModules, ALimitFromALaterModuleIsTheValueItAnnounced) {
  Loaded limiter("soft_limiter");
  ASSERT_TRUE(limiter.plugin);
  constexpr int32_t kBlock = 64, kBlocks = 100;
  constexpr uint32_t kStep = 3000 + 17;
  auto render = [&](bool limitedFirst) {
    hxhost::Host host(44100.0f, kBlock);
    hxhost::Instance* limited = limitedFirst ? &host.Add(*limiter.plugin) : nullptr;
    hxhost::Instance& source = host.Add(*limiter.plugin);
    if (!limitedFirst) limited = &host.Add(*limiter.plugin);
    host.Connect(source, PinNamed(source, "Out"), *limited, PinNamed(*limited, "Limit: 0-10+"));
    for (hxhost::Instance* m : {limited, &source}) {
      m->Open();
      host.ApplyDefaults(*m);
    }
    host.SetValue(source, PinNamed(source, "Mode"), 1, 0);  // bypass: the input goes out
    host.SetStatic(source, PinNamed(source, "Signal_In"), 0.3f, 0);
    host.SetStatic(source, PinNamed(source, "Signal_In"), 0.2f, kStep);
    host.SetValue(*limited, PinNamed(*limited, "Mode"), 2, 0);
    host.SetStatic(*limited, PinNamed(*limited, "Signal_In"), 0.9f, 0);
    const float* out = limited->Buffer(PinNamed(*limited, "Out"));
    std::vector<float> samples;
    for (int32_t b = 0; b < kBlocks; ++b) {
      host.RunBlock();
      samples.insert(samples.end(), out, out + kBlock);
    }
    return samples;
  };
  const std::vector<float> inOrder = render(false), feedback = render(true);
  ASSERT_EQ(inOrder.size(), feedback.size());
  // Static inputs throughout: what the limited one puts out depends only on the values it
  // has taken, so the feedback order is the other one a block later.
  for (size_t k = kBlock; k < inOrder.size(); ++k) EXPECT_EQ(feedback[k], inOrder[k - kBlock]) << k;
  EXPECT_NE(inOrder[kStep - 1], inOrder.back());
}

}  // namespace
