// The MIDI note delay driven through the stand-in host: routing to its two outputs,
// the delay's clock arithmetic, channel changes and malformed delays.
#include "midi_note_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

// Tests drive note delay instances through a host object and compare the logged MIDI-out requests,
// as stamp and message pairs, with stamps worked out from the rate, the delay and Multiple. Rig
// builds an instance whose Other Midi Out is wired or not at open, gives each pin its first event
// and converts milliseconds to the Delay pin's scale. Each table case uses a fresh Rig. Fixed
// cases cover routing, shrinking and streaming delays, the clock's wrap, malformed values and
// channel changes. A seeded random session checks stamp order and that every note ends.
int32_t NoteOn(int32_t channel, int32_t note, int32_t velocity) {
  return 0x90 + channel + (note << 8) + (velocity << 16);
}
int32_t NoteOff(int32_t channel, int32_t note) {
  return 0x80 + channel + (note << 8);
}

// Delay in samples for a delay in ms: ms × rate / 1000 × Multiple, truncated.
uint32_t DelayFor(double rate, double ms, int multiple) {
  // Computed in double as a reference: 7.5 ms at 22050 Hz × 4 is 661.5, truncated to 661.
  return static_cast<uint32_t>(std::trunc(ms * rate / 1000.0 * multiple));
}

// A note delay whose "Other Midi Out" is wired (to a second instance) or not at open.
struct Rig {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  // Declared before m and sink, so it exists when their initializers add them to it.
  hxhost::Host host;
  hxhost::Instance& m;
  hxhost::Instance& sink;

  // Each pin's first event sets it, as a host opening a saved patch does.
  explicit Rig(bool otherConnected, float rate = 48000.0f, int16_t channel = 0, uint32_t start = 0)
      : host(rate, 64), m(AddAt(start)), sink(host.Add(plugin)) {
    // Wired before Open, because the module checks the connection only at open.
    if (otherConnected) host.Connect(m, P::kOtherOut, sink, P::kMidiIn);
    m.Open();
    sink.Open();
    // Each pin's first event, at the start clock; after these only changes count.
    host.SetValue(m, P::kChannel, channel, start);
    host.SetStatic(m, P::kDelay, 0.0f, start);
    host.SetValue(m, P::kMultiple, 1, start);
    host.SetValue(m, P::kDelayOther, P::kDelayOff, start);
  }
  hxhost::Instance& AddAt(uint32_t start) {
    // The instance added next begins at this clock, which lets a test start just before the wrap.
    host.StartClock(start);
    return host.Add(plugin);
  }
  // Delay in ms (the pin reads 1 V as 1 ms, 1.0 = 10 ms).
  void Delay(double ms, uint32_t clock) {
    // 10 ms becomes a Delay sample of 1.0.
    host.SetStatic(m, P::kDelay, static_cast<float>(ms / 10.0), clock);
  }
  void Send(int32_t message, uint32_t clock) { host.SendMidi(m, P::kMidiIn, message, clock); }
  void RunTo(uint32_t clock) { hxtest::RunTo(host, clock); }
  Midis Notes() const { return hxtest::MidiOut(m, P::kNotesOut); }
  Midis Other() const { return hxtest::MidiOut(m, P::kOtherOut); }
};

TEST(NoteDelayLibrary, IdentityPinsAndAShortRun) {
  const char* about =
      "Midi Note/Message Delay\nVer:2.90\n\n"
      "Only specified Midi Channel is processed - all other channels are not sent through\n"
      "Delayed Midi Notes are sent to the 'Note' output\n"
      "All other Midi data (CC,Aft,Bend etc) is sent to the 'Other' output\n\n"
      "Delays Midi Notes and/or other messages\nSet Delay time in (ms)\n\n"
      "Use sequential 'Multiple' settings for Separate Unison Containers to reduce CPU Spikes";
  auto lib = hxtest::ExpectLibrary(
      "midi_note_delay", {"RZ_Midi_Note_Delay", "Midi_Note_Delay_RZ2006", about, 2240},
      {
          {"MIDI In", DT_MIDI, DR_IN},
          {"Channel (1-16)", DT_ENUM, DR_IN, "0", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
          {"Midi Notes Out", DT_MIDI, DR_OUT},
          {"Other Midi Out", DT_MIDI, DR_OUT},
          {"Delay (ms)", DT_FSAMPLE, DR_IN, "0.0", "250,0,250,0"},
          {"Multiple", DT_ENUM, DR_IN, "1",
           "1=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
           "31,32"},
          {"Delay Other Messages?", DT_ENUM, DR_IN, "0", "Off,All,Program_Change"},
      });
  ASSERT_TRUE(lib);
  hxhost::Host host(48000.0f, 64);
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, P::kMultiple, 2, 0);
  host.SetStatic(m, P::kDelay, 1.0f, 0);  // 10 ms × 2 at 48 kHz: 960 samples
  host.SendMidi(m, P::kMidiIn, NoteOn(0, 60, 100), 100);
  host.Run(2000);
  // The 960 samples noted above, added to the note's clock of 100.
  EXPECT_EQ(hxtest::MidiOut(m, P::kNotesOut), (Midis{{1060, NoteOn(0, 60, 100)}}));
}

TEST(NoteDelay, RoutingOfEveryKindOfMessage) {
  // Channel 3 (value 2), 10 ms × 2 at 48 kHz = 960 samples; messages arrive at 1000.
  const uint32_t c = 1000, d = 960;
  struct Case {
    const char* what;
    bool otherConnected;
    int16_t delayOther;
    int32_t message;
    Midis notes, other;
  };
  // Controller 7 at value 64, program change 5, all notes off and all sound off, all on channel
  // value 2.
  const int32_t cc7 = 0x4007B2, pc = 0x05C2, cc123 = 0x007BB2, cc120 = 0x0078B2;
  // Notes and all-notes-off messages are always delayed on Midi Notes Out. Other Midi Out delays
  // by the setting, all-notes-off included, and gets nothing while unwired. Another channel's
  // messages and every system message reach neither output.
  const Case cases[] = {
      {"note-on", true, P::kDelayOff, NoteOn(2, 60, 90), {{c + d, NoteOn(2, 60, 90)}}, {}},
      {"note-off", true, P::kDelayOff, NoteOff(2, 60), {{c + d, NoteOff(2, 60)}}, {}},
      {"note-on, other channel", true, P::kDelayAll, NoteOn(3, 60, 90), {}, {}},
      {"controller, Off", true, P::kDelayOff, cc7, {}, {{c, cc7}}},
      {"controller, All", true, P::kDelayAll, cc7, {}, {{c + d, cc7}}},
      {"controller, Program_Change", true, P::kDelayProgramChange, cc7, {}, {{c, cc7}}},
      {"program change, Off", true, P::kDelayOff, pc, {}, {{c, pc}}},
      {"program change, Program_Change", true, P::kDelayProgramChange, pc, {}, {{c + d, pc}}},
      {"aftertouch, Program_Change", true, P::kDelayProgramChange, 0x30D2, {}, {{c, 0x30D2}}},
      {"poly aftertouch, All", true, P::kDelayAll, 0x303CA2, {}, {{c + d, 0x303CA2}}},
      {"pitch bend, Off", true, P::kDelayOff, 0x4000E2, {}, {{c, 0x4000E2}}},
      {"controller, other channel", true, P::kDelayOff, 0x4007B5, {}, {}},
      {"all notes off, Off", true, P::kDelayOff, cc123, {{c + d, cc123}}, {{c, cc123}}},
      {"all notes off, All", true, P::kDelayAll, cc123, {{c + d, cc123}}, {{c + d, cc123}}},
      {"all sound off, Program_Change",
       true,
       P::kDelayProgramChange,
       cc120,
       {{c + d, cc120}},
       {{c, cc120}}},
      {"system message with the channel's nibble", true, P::kDelayOff, 0xF2, {}, {}},
      {"system message, other nibble", true, P::kDelayOff, 0xF8, {}, {}},
      {"Other unconnected: controller", false, P::kDelayAll, cc7, {}, {}},
      {"Other unconnected: all notes off", false, P::kDelayOff, cc123, {{c + d, cc123}}, {}},
      {"Other unconnected: note-on",
       false,
       P::kDelayOff,
       NoteOn(2, 61, 1),
       {{c + d, NoteOn(2, 61, 1)}},
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Channel value 2, that is channel 3, at 48 kHz.
    Rig r(k.otherConnected, 48000.0f, 2);
    r.host.SetValue(r.m, P::kMultiple, 2, 0);
    r.host.SetValue(r.m, P::kDelayOther, k.delayOther, 0);
    r.Delay(10.0, 0);
    r.Send(k.message, c);
    r.RunTo(3000);
    EXPECT_EQ(r.Notes(), k.notes);
    EXPECT_EQ(r.Other(), k.other);
  }
}

TEST(NoteDelay, DelayInSamplesAtSeveralRatesAndMultiples) {
  struct Case {
    float rate;
    double ms;
    int multiple;
  };
  // 250 ms × 32 at 44100 Hz is 11025 × 32 = 352800 samples, the largest delay the pin's range
  // allows at that rate.
  const Case cases[] = {
      {48000.0f, 10.0, 2}, {44100.0f, 0.0, 1}, {44100.0f, 3.0, 1},     {44100.0f, 250.0, 32},
      {96000.0f, 0.5, 3},  {22050.0f, 7.5, 4}, {192000.0f, 125.0, 16},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.rate) + " Hz, " + std::to_string(k.ms) + " ms x" +
                 std::to_string(k.multiple));
    Rig r(false, k.rate);
    r.host.SetValue(r.m, P::kMultiple, k.multiple, 0);
    r.Delay(k.ms, 0);
    r.Send(NoteOn(0, 60, 100), 64);
    r.RunTo(128);
    // Each note-on sent at 64 must come out at 64 plus the reference delay.
    EXPECT_EQ(r.Notes(), (Midis{{64 + DelayFor(k.rate, k.ms, k.multiple), NoteOn(0, 60, 100)}}));
  }
}

// Multiple is read only when the delay is recomputed, so setting it alone keeps the old delay.
TEST(NoteDelay, MultipleTakesEffectAtTheNextRecomputation) {
  Rig r(true);
  r.host.SetValue(r.m, P::kDelayOther, P::kDelayAll, 0);
  r.Delay(10.0, 0);                            // 480 samples with Multiple 1
  r.host.SetValue(r.m, P::kMultiple, 3, 100);  // not yet
  r.Send(NoteOn(0, 60, 100), 200);
  r.Delay(10.0, 300);  // the Delay pin's event recomputes: 1440
  r.Send(NoteOff(0, 60), 400);
  r.RunTo(2000);
  EXPECT_EQ(r.Notes(), (Midis{{680, NoteOn(0, 60, 100)}, {1840, NoteOff(0, 60)}}));
}

TEST(NoteDelay, StreamingDelayIsReadAtEachDelayedMessage) {
  Rig r(true);
  r.host.SetValue(r.m, P::kDelayOther, P::kDelayProgramChange, 0);
  // 1 ms per 100 samples of clock: at clock c the delay is c/100 ms = 0.48 c samples.
  r.host.SetStreaming(
      r.m, P::kDelay, [](uint32_t c) { return static_cast<float>(c) / 1000.0f; }, 0);
  r.Send(NoteOn(0, 60, 100), 1000);  // 10 ms: 480
  r.Send(0x05C0, 1500);              // a delayed program change: 720
  r.Send(0x4007B0, 1600);            // an undelayed controller
  r.Send(0x007BB0, 1700);            // all notes off: the delay of the last recomputation
  r.Send(NoteOff(0, 60), 2000);      // 960
  r.RunTo(4000);
  // The controller at 1600 recomputed the delay (768) although it left undelayed.
  EXPECT_EQ(r.Notes(),
            (Midis{{1480, NoteOn(0, 60, 100)}, {1700 + 768, 0x007BB0}, {2960, NoteOff(0, 60)}}));
  // Other Midi Out lists requests in the order they were sent, so the delayed program change at
  // 2220 comes before the controller stamped 1600. The all-notes-off leaves undelayed here,
  // because Program_Change delays only program changes.
  EXPECT_EQ(r.Other(), (Midis{{2220, 0x05C0}, {1600, 0x4007B0}, {1700, 0x007BB0}}));
}

TEST(NoteDelay, AShorterDelayNeverSendsANoteOffBeforeItsNoteOn) {
  Rig r(true);
  r.host.SetValue(r.m, P::kDelayOther, P::kDelayAll, 0);
  // 20 ms at 48 kHz is 960 samples, so the note-on is stamped 1060.
  r.Delay(20.0, 0);  // 960
  r.Send(NoteOn(0, 60, 100), 100);
  r.Send(0x4001B0, 150);  // delayed by All
  r.Delay(0.0, 200);
  // With no delay it would be stamped 300, before its note-on; ordered stamps hold it at 1060. The
  // controller at 310 likewise waits for 1110 on Other, because each output keeps its own order.
  r.Send(NoteOff(0, 60), 300);
  r.Send(0x4002B0, 310);
  r.Send(NoteOn(0, 62, 100), 2000);  // later messages at their own clocks again
  r.RunTo(3000);
  EXPECT_EQ(
      r.Notes(),
      (Midis{{1060, NoteOn(0, 60, 100)}, {1060, NoteOff(0, 60)}, {2000, NoteOn(0, 62, 100)}}));
  EXPECT_EQ(r.Other(), (Midis{{1110, 0x4001B0}, {1110, 0x4002B0}}));
}

// A session of hours: the clock starts 64 samples before it wraps past 2^32, and the
// host's first call covers 48 samples before the first message arrives.
TEST(NoteDelay, StampsCarryOnAcrossTheClocksWrap) {
  struct Event {
    uint32_t at;  // samples after the start
    int32_t message;
    double delayMs = -1.0;  // a new delay at `at` instead of a message
  };
  struct Case {
    const char* what;
    double delayMs;
    std::vector<Event> events;
    std::vector<std::pair<uint32_t, int32_t>> notes;  // stamp after the start, message
  };
  // 5 ms at 44100 Hz is 220.5 samples, truncated to 220, so 48 + 220 = 268 after the start. 20 ms
  // is 882 samples, so 48 + 882 = 930, and the note-off sent after the delay drops to 0 waits
  // there.
  const Case cases[] = {
      {"5 ms (220 samples) take the note past the wrap",
       5.0,
       {{48, NoteOn(0, 60, 100)}, {100, NoteOff(0, 60)}},
       {{268, NoteOn(0, 60, 100)}, {320, NoteOff(0, 60)}}},
      {"no delay: after a note just before the wrap, each message at its own clock",
       0.0,
       {{48, NoteOn(0, 60, 100)}, {80, NoteOff(0, 60)}, {200, NoteOn(0, 62, 90)}},
       {{48, NoteOn(0, 60, 100)}, {80, NoteOff(0, 60)}, {200, NoteOn(0, 62, 90)}}},
      {"a delay shortened across the wrap keeps the note-off after its note-on",
       20.0,  // 882 samples
       {{48, NoteOn(0, 60, 100)}, {56, 0, 0.0}, {70, NoteOff(0, 60)}, {2000, NoteOn(0, 62, 90)}},
       {{930, NoteOn(0, 60, 100)}, {930, NoteOff(0, 60)}, {2000, NoteOn(0, 62, 90)}}},
  };
  // 2^32 − 64 in unsigned arithmetic, so stamps 64 or more after it are past the wrap.
  const uint32_t start = 0u - 64u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r(false, 44100.0f, 0, start);
    // The case's delay, as the Delay pin's first event.
    r.Delay(c.delayMs, start);
    for (const Event& e : c.events) {
      if (e.delayMs >= 0.0)
        r.Delay(e.delayMs, start + e.at);
      else
        r.Send(e.message, start + e.at);
    }
    // Enough blocks to pass every stamp, up to 2000 after the start.
    r.host.Run(2048 + 64);
    Midis want;
    // Expected stamps wrap the same way the module's do, in uint32_t.
    for (const auto& [at, message] : c.notes) want.push_back({start + at, message});
    EXPECT_EQ(r.Notes(), want);
  }
}

TEST(NoteDelay, MalformedDelaysAreLimitedToTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float sample;
    int16_t multiple;
    uint32_t expected;  // at 48 kHz
  };
  // A huge value is first limited to 25 (250 ms, 12000 samples at 48 kHz) and then multiplied, so
  // Multiple 32 gives 384000. Infinity fails the finite check before the limit and so becomes 0.
  const Case cases[] = {
      {"negative", -5.0f, 1, 0},
      {"NaN", nan, 1, 0},
      {"minus infinity", -inf, 1, 0},
      {"infinity, like every value that is not finite", inf, 1, 0},
      {"above the range is the 250 ms maximum", 30.0f, 1, 12000},
      {"huge, Multiple 32", 1e9f, 32, 12000 * 32},
      {"Multiple below zero", 1.0f, -4, 0},
      {"Multiple 0", 1.0f, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Rig r(false);
    r.host.SetValue(r.m, P::kMultiple, k.multiple, 0);
    // The delay is set after Multiple, so its recomputation sees this case's Multiple.
    r.host.SetStatic(r.m, P::kDelay, k.sample, 0);
    r.Send(NoteOn(0, 60, 100), 640);
    r.RunTo(704);
    EXPECT_EQ(r.Notes(), (Midis{{640 + k.expected, NoteOn(0, 60, 100)}}));
  }
}

TEST(NoteDelay, ChannelChangeEndsTheOldChannelsNotes) {
  // Channel value 4, with a delay of 480 samples.
  Rig r(false, 48000.0f, 4);
  r.Delay(10.0, 0);  // 480
  r.Send(NoteOn(4, 60, 100), 100);
  // From 4 to 6: all notes off for value 4, at 200 + 480 = 680.
  r.host.SetValue(r.m, P::kChannel, 6, 200);
  r.Send(NoteOff(4, 60), 300);                // dropped: another channel now
  r.host.SetValue(r.m, P::kChannel, 6, 400);  // no change: nothing
  // From 6 to 16: all notes off for value 6, at 500 + 480 = 980.
  r.host.SetValue(r.m, P::kChannel, 16, 500);
  r.host.SetValue(r.m, P::kChannel, 2, 600);  // from a value that matched nothing: nothing
  r.RunTo(2000);
  EXPECT_EQ(r.Notes(), (Midis{{580, NoteOn(4, 60, 100)}, {680, 0x7BB4}, {980, 0x7BB6}}));
}

TEST(NoteDelay, FirstChannelEventAfterOpenOnlyRecords) {
  Rig r(false);  // its first channel event: 0
  r.host.SetValue(r.m, P::kChannel, 9, 10);
  r.RunTo(200);
  EXPECT_EQ(r.Notes(), (Midis{{10, 0x7BB0}}));  // the change from 0 to 9, not the first event

  // An instance given no channel event at open, so its first one arrives at 10.
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host(48000.0f, 64);
  auto& m = host.Add(plugin);
  m.Open();
  host.SetValue(m, P::kChannel, 9, 10);  // the first event after open, not from 0
  host.Run(200);
  EXPECT_TRUE(hxtest::MidiOut(m, P::kNotesOut).empty());
}

TEST(NoteDelay, OtherOutputWiredAfterOpenReceivesNothing) {
  Rig r(false);
  // Wired after Open: the module keeps the unwired state it read at open.
  r.host.Connect(r.m, P::kOtherOut, r.sink, P::kMidiIn);
  r.Send(0x4007B0, 100);
  r.RunTo(200);
  EXPECT_TRUE(r.Other().empty());
}

TEST(NoteDelay, SleepsOnEveryCall) {
  Rig r(true);
  // With sleep ignored, the host calls on each 64-sample block: 640 samples give 10 calls.
  r.host.honourSleep = false;
  r.RunTo(640);
  EXPECT_EQ(hxtest::SleepClocks(r.m).size(), 10u);
}

TEST(NoteDelayRandom, StampsKeepOrderAndEveryNoteEnds) {
  Rig r(true);
  // A fixed seed, so each run replays the same session.
  std::mt19937 rng(1618);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::map<std::pair<int, int>, bool> down;  // (channel, note)
  uint32_t clock = 0;
  const uint32_t total = 60 * 48000;
  while (clock < total) {
    clock += static_cast<uint32_t>(pick(0, 3000));
    const int what = pick(0, 99);
    // 60% note toggles per channel and note and 12% delays from 0 to 250 ms. Then come channel
    // values 0 to 3, Multiple 1 to 32 and Delay Other settings, and 14% controllers of any number.
    if (what < 60) {
      const int ch = pick(0, 3), n = pick(40, 60);
      const bool isDown = down[{ch, n}];
      r.Send(isDown ? NoteOff(ch, n) : NoteOn(ch, n, pick(1, 127)), clock);
      down[{ch, n}] = !isDown;
    } else if (what < 72) {
      r.Delay(pick(0, 2500) / 10.0, clock);
    } else if (what < 78) {
      r.host.SetValue(r.m, P::kChannel, pick(0, 3), clock);
    } else if (what < 82) {
      r.host.SetValue(r.m, P::kMultiple, pick(1, 32), clock);
    } else if (what < 86) {
      r.host.SetValue(r.m, P::kDelayOther, pick(0, 2), clock);
    } else {
      r.Send(0xB0 + pick(0, 3) + (pick(0, 127) << 8), clock);  // controllers, some 120/123
    }
  }
  clock += 10;
  // End every held note, so a note left sounding can only come from the module.
  for (auto& [key, isDown] : down)
    if (isDown) r.Send(NoteOff(key.first, key.second), clock);
  r.RunTo(clock + 64);

  uint32_t lastNotes = 0;
  Midis notes;
  for (const auto& q : r.m.log) {
    if (q.opcode != REQUEST_MIDI_OUT) continue;
    // No stamp may be earlier than the clock of the call that sent it.
    ASSERT_GE(q.ptr, q.clock);
    if (q.index != P::kNotesOut) continue;
    // Stamps on Midi Notes Out must never go backwards, across every change of delay.
    ASSERT_GE(q.ptr, lastNotes) << "stamps on Midi Notes Out went backwards";
    lastNotes = q.ptr;
    notes.push_back({q.ptr, q.value});
  }
  std::map<std::pair<int, int>, int> sounding;
  for (const Midi& x : notes) {
    const int ch = x.message & 0x0F, type = x.message & 0xF0, n = (x.message >> 8) & 0xFF;
    // A note-on with velocity zero counts as a note-off, as MIDI defines.
    if (type == 0x90 && (x.message >> 16) != 0) ++sounding[{ch, n}];
    if (type == 0x80 || (type == 0x90 && (x.message >> 16) == 0))
      sounding[{ch, n}] = std::max(0, sounding[{ch, n}] - 1);
    // All sound off (120) and all notes off (123) each clear every note of their channel.
    if (type == 0xB0 && (n == 123 || n == 120))
      for (auto& [key, count] : sounding)
        if (key.first == ch) count = 0;
  }
  for (auto& [key, count] : sounding)
    EXPECT_EQ(count, 0) << "channel " << key.first << " note " << key.second;
}

}  // namespace
