// The MIDI input chooser driven through the stand-in host: which input and which
// channel reach the output, the clamped choice and all-notes-off on a change.
#include "midi_choice_to_one.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using hxtest::Midi;
using P = Module;
using Midis = std::vector<Midi>;

// Tests drive chooser instances through a host object and compare the MIDI-out requests each
// instance logged, as clock and message pairs, with the expected ones. The helpers pack a message
// with the status in the low byte, the note in the next byte and the velocity above it. Rig builds
// one chooser and gives its pins their first events. Every table case builds a fresh Rig, so
// nothing carries over from one case to the next. A seeded random session checks that each note-on
// reaching the output is later ended on its channel.
int32_t NoteOn(int32_t channel, int32_t note) {
  return 0x90 + channel + (note << 8) + (100 << 16);
}
// No velocity byte: a note-off with velocity zero.
int32_t NoteOff(int32_t channel, int32_t note) {
  return 0x80 + channel + (note << 8);
}
// Controller 123, all notes off, on channels 0 to 15 in that order and all at one clock. This is
// what a change made while the filter is All is expected to send.
Midis AllChannelsOff(uint32_t clock) {
  Midis r;
  for (int32_t ch = 0; ch < 16; ++ch) r.push_back({clock, 0x7BB0 + ch});
  return r;
}

// A chooser with `inputs` "Add Midi" inputs (host pin count inputs + 4), each pin's first
// event setting it.
struct Rig {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  // 44100 Hz with blocks of 64 samples, the block size the sleep count below depends on.
  hxhost::Host host{44100.0f, 64};
  // Declared after plugin and host, so both exist when the constructor's initializer calls
  // host.Add.
  hxhost::Instance& m;

  // The pin count is inputs + kAddMidi, so three inputs give seven pins. The three values set at
  // clock 0 are each pin's first event.
  Rig(int32_t inputs, int16_t choice, int16_t channel, int16_t notesOff)
      : m(host.Add(plugin, inputs + P::kAddMidi)) {
    m.Open();
    host.SetValue(m, P::kChoice, choice, 0);
    host.SetValue(m, P::kChannel, channel, 0);
    host.SetValue(m, P::kNotesOffOnChange, notesOff, 0);
  }
  void Send(int32_t input, int32_t message, uint32_t clock) {
    // Input numbers start at 0 on pin kAddMidi.
    host.SendMidi(m, P::kAddMidi + input, message, clock);
  }
  void Set(int32_t pin, int16_t value, uint32_t clock) { host.SetValue(m, pin, value, clock); }
  void RunTo(uint32_t clock) { hxtest::RunTo(host, clock); }
  Midis Out() const { return hxtest::MidiOut(m, P::kMidiOut); }
  // Reads the module's own variable behind the Choice pin, so it shows the value after clamping.
  int16_t Choice() const { return *static_cast<const int16_t*>(m.Pin(P::kChoice).variable); }
};

TEST(ChooserLibrary, IdentityPinsAndAShortRun) {
  const char* about =
      "Midi Multi-Choice_to_1 Output\nVer:2.90\n\n"
      "Choose which Midi input to route to the Output\n"
      "Option to transmit All Midi data or just one Midi Channel";
  // The exported identity and every pin row must match these; the last row is the repeating Add
  // Midi input.
  auto lib = hxtest::ExpectLibrary("midi_choice_to_one",
                                   {"RZ_Midi_Choice_to_1", "Midi_Choice_to_1_RZ2005", about, 2240},
                                   {
                                       {"Choice", DT_ENUM, DR_IN, "0", "{AUTO}", 0x4},
                                       {"Channel (All:1-16)", DT_ENUM, DR_IN, "-1",
                                        "All=-1,1=0,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
                                       {"All-Notes-Off on Change?", DT_ENUM, DR_IN, "0", "No,Yes"},
                                       {"Midi Out", DT_MIDI, DR_OUT, "", "", 0x4},
                                       {"Add Midi", DT_MIDI, DR_IN, "0", "", 0xC},
                                   });
  ASSERT_TRUE(lib);
  hxhost::Host host(44100.0f, 64);
  auto& m = host.Add(*lib, 7);  // three inputs
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, P::kChoice, 2, 0);
  // One note-on per input, on the channel of the same number, at clocks 10, 11 and 12. Only input
  // 2's note, at 12, may reach the output.
  for (int32_t input = 0; input < 3; ++input)
    host.SendMidi(m, P::kAddMidi + input, NoteOn(input, 60), 10 + input);
  host.Run(64);
  EXPECT_EQ(hxtest::MidiOut(m, P::kMidiOut), (Midis{{12, NoteOn(2, 60)}}));
}

TEST(Chooser, WhichMessagesReachTheOutput) {
  struct Case {
    const char* what;
    int16_t choice, channel;
    int32_t input, message;
    bool passes;
  };
  // Channel values count from 0, so channel 3 is value 2. System messages, status 0xF0 and above,
  // pass any channel filter, but only from the chosen input.
  const Case cases[] = {
      {"chosen input, All", 1, -1, 1, NoteOn(7, 60), true},
      {"another input, All", 1, -1, 0, NoteOn(7, 60), false},
      {"the last input", 2, -1, 2, 0x4007B3, true},
      {"chosen input, All: system message", 0, -1, 0, 0xF8, true},
      {"channel 3 routes nibble 2", 0, 2, 0, NoteOn(2, 60), true},
      {"channel 3 drops nibble 3", 0, 2, 0, NoteOn(3, 60), false},
      {"channel 3 passes system messages", 0, 2, 0, 0xFF, true},
      {"channel 3 passes SysEx start", 0, 2, 0, 0xF0, true},
      {"channel 3, another input's system message", 0, 2, 1, 0xF8, false},
      {"a channel value that matches nothing still passes system messages", 0, 20, 0, 0xFA, true},
      {"a channel value that matches nothing", 0, 20, 0, NoteOn(4, 60), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three inputs, no all-notes-off, one message at clock 100, then a run to 200.
    Rig r(3, c.choice, c.channel, 0);
    r.Send(c.input, c.message, 100);
    r.RunTo(200);
    const Midis expected = c.passes ? Midis{{100, c.message}} : Midis{};
    EXPECT_EQ(r.Out(), expected);
  }
}

TEST(Chooser, ChoiceIsClampedIntoTheInputs) {
  struct Case {
    int16_t choice, clamped;
  };
  // With three inputs, every choice above 2 lands on input 2 and every choice below 0 lands on
  // input 0, down to the int16_t extremes.
  const Case cases[] = {{0, 0}, {2, 2}, {5, 2}, {-3, 0}, {32767, 2}, {-32768, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    Rig r(3, c.choice, -1, 0);
    // The note is sent on the clamped input, so its passing shows that routing uses the clamped
    // value, not only the stored one.
    r.Send(c.clamped, NoteOn(0, 60), 100);
    r.RunTo(200);
    EXPECT_EQ(r.Choice(), c.clamped);
    EXPECT_EQ(r.Out(), (Midis{{100, NoteOn(0, 60)}}));
  }
}

TEST(Chooser, AllNotesOffOnAChange) {
  struct Event {
    int32_t pin;
    int16_t value;
  };
  struct Case {
    const char* what;
    int16_t channel, notesOff;
    std::vector<Event> events;  // at 1000, 2000, ...
    Midis expected;
  };
  // The all-notes-off goes on the filter in effect before the change: channel value 4 gives
  // 0x7BB4, and All gives sixteen. Choices 9 and 7 both clamp to input 2, so only the first counts
  // as a change.
  const Case cases[] = {
      {"input 0 to 1, All, Yes: sixteen", -1, 1, {{P::kChoice, 1}}, AllChannelsOff(1000)},
      {"input 0 to 1, channel 5, Yes: one", 4, 1, {{P::kChoice, 1}}, {{1000, 0x7BB4}}},
      {"channel 5 to 6, Yes: channel 5", 4, 1, {{P::kChannel, 5}}, {{1000, 0x7BB4}}},
      {"All to channel 2, Yes: sixteen", -1, 1, {{P::kChannel, 1}}, AllChannelsOff(1000)},
      {"channel 2 to All, Yes: channel 2", 1, 1, {{P::kChannel, -1}}, {{1000, 0x7BB1}}},
      {"no change, Yes: nothing", 4, 1, {{P::kChoice, 0}, {P::kChannel, 4}}, {}},
      {"a second choice clamped to the same input sends nothing",
       4,
       1,
       {{P::kChoice, 9}, {P::kChoice, 7}},
       {{1000, 0x7BB4}}},
      {"No: nothing", -1, 0, {{P::kChoice, 1}, {P::kChannel, 3}}, {}},
      {"switching Yes on is itself no change", 4, 0, {{P::kNotesOffOnChange, 1}}, {}},
      {"from a channel that matched nothing: nothing", 20, 1, {{P::kChannel, 3}}, {}},
      {"two changes", 4, 1, {{P::kChoice, 2}, {P::kChannel, 6}}, {{1000, 0x7BB4}, {2000, 0x7BB4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts on input 0 with its own filter and setting.
    Rig r(3, 0, c.channel, c.notesOff);
    uint32_t clock = 0;
    // The first event lands at 1000 and each following one 1000 later.
    for (const Event& e : c.events) r.Set(e.pin, e.value, clock += 1000);
    r.RunTo(clock + 100);
    EXPECT_EQ(r.Out(), c.expected);
  }
}

TEST(Chooser, FirstEventAfterOpenOnlyRecords) {
  Rig r(3, 2, 4, 1);  // three first events at clock 0: the first records, nothing changes after
  r.RunTo(100);
  // Choice 2 and channel value 4 differ from the members' initial 0, yet nothing is sent even with
  // Yes set.
  EXPECT_TRUE(r.Out().empty());
}

TEST(Chooser, TooFewPinsFromABrokenHost) {
  // Three pins lack Midi Out, and four pins lack every input. Neither may send MIDI, even on a
  // choice change with Yes, and each must still ask to sleep.
  for (int32_t pinCount : {3, 4}) {
    SCOPED_TRACE(pinCount);
    hxhost::Plugin plugin{hxhost::LinkedModule()};
    hxhost::Host host(44100.0f, 64);
    auto& m = host.Add(plugin, pinCount);
    m.Open();
    host.SetValue(m, P::kChoice, 0, 0);
    host.SetValue(m, P::kNotesOffOnChange, 1, 0);
    host.SetValue(m, P::kChoice, 1, 10);
    host.Run(128);
    EXPECT_EQ(hxtest::Count(m, REQUEST_MIDI_OUT), 0u);
    EXPECT_GE(hxtest::Count(m, REQUEST_SLEEP), 1u);
  }
}

TEST(Chooser, WiredInputsAreNumberedFromZero) {
  // A first chooser's output wired to the second input of another: the host names that
  // input 1 in the events it delivers, the numbering of the Choice values.
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host(44100.0f, 64);
  // Five pins give a one input; seven give b three.
  auto& a = host.Add(plugin, 5);
  auto& b = host.Add(plugin, 7);
  // a's output feeds b's input 1, which is pin kAddMidi + 1.
  host.Connect(a, P::kMidiOut, b, P::kAddMidi + 1);
  host.OpenAll();
  for (auto* m : {&a, &b}) host.ApplyDefaults(*m);
  host.SetValue(b, P::kChoice, 1, 0);
  host.SendMidi(a, P::kAddMidi, NoteOn(0, 60), 10);
  host.Run(64);
  // The note keeps its clock of 10 through both choosers.
  EXPECT_EQ(hxtest::MidiOut(b, P::kMidiOut), (Midis{{10, NoteOn(0, 60)}}));
}

TEST(Chooser, SleepsOnEveryCall) {
  Rig r(2, 0, -1, 0);
  // With sleep ignored, the host calls on every block: 640 / 64 = 10 calls, each asking to sleep.
  r.host.honourSleep = false;
  r.RunTo(640);
  EXPECT_EQ(hxtest::SleepClocks(r.m).size(), 10u);
}

TEST(ChooserRandom, EveryNoteOnIsEnded) {
  Rig r(3, 0, -1, 1);
  // A fixed seed, so each run replays the same session.
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::map<std::vector<int>, bool> down;  // (input, channel, note)
  uint32_t clock = 0;
  // Sixty seconds at 44100 Hz, in steps of up to 500 samples.
  while (clock < 60 * 44100) {
    clock += static_cast<uint32_t>(pick(0, 500));
    const int what = pick(0, 99);
    // 80% note toggles, 10% choices from -1 to 3 (past both ends of inputs 0 to 2), and 10%
    // channel values from -1 to 3.
    if (what < 80) {
      const int input = pick(0, 2), ch = pick(0, 3), n = pick(50, 60);
      // Per input, channel and note, messages alternate on and off, so no input on its own leaves
      // a note hanging.
      const bool isDown = down[{input, ch, n}];
      r.Send(input, isDown ? NoteOff(ch, n) : NoteOn(ch, n), clock);
      down[{input, ch, n}] = !isDown;
    } else if (what < 90) {
      r.Set(P::kChoice, static_cast<int16_t>(pick(-1, 3)), clock);
    } else {
      r.Set(P::kChannel, static_cast<int16_t>(pick(-1, 3)), clock);
    }
  }
  clock += 10;
  // End every note still held, so only changes of choice or channel can leave a note sounding.
  for (auto& [key, isDown] : down)
    if (isDown) r.Send(key[0], NoteOff(key[1], key[2]), clock);
  r.RunTo(clock + 64);

  std::map<std::pair<int, int>, int> sounding;
  size_t ons = 0;
  for (const auto& q : r.m.log) {
    if (q.opcode != REQUEST_MIDI_OUT) continue;
    // A stamp (ptr) may never be earlier than the clock of the call that sent it.
    ASSERT_GE(q.ptr, q.clock);
    const int ch = q.value & 0x0F, type = q.value & 0xF0, n = (q.value >> 8) & 0xFF;
    // Note-ons count up per channel and note, note-offs count down, and controller 123 clears its
    // channel.
    if (type == 0x90) ++sounding[{ch, n}], ++ons;
    if (type == 0x80) sounding[{ch, n}] = std::max(0, sounding[{ch, n}] - 1);
    if (type == 0xB0 && n == 123)
      for (auto& [key, count] : sounding)
        if (key.first == ch) count = 0;
  }
  // Enough notes passed for the check below to mean something.
  EXPECT_GT(ons, 300u);
  for (auto& [key, count] : sounding)
    EXPECT_EQ(count, 0) << "channel " << key.first << " note " << key.second;
}

}  // namespace
