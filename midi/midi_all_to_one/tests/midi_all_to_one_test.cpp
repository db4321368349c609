// The all-channels-to-one merger driven through the stand-in host.
#include "midi_all_to_one.h"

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

// The host runs at 44100 Hz in 64-sample blocks. The constructor opens the instance, then sets the
// channel at clock 0; as the first channel event, that only records the channel.
struct Rig {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{44100.0f, 64};
  hxhost::Instance& m = host.Add(plugin);

  explicit Rig(int16_t channel) {
    m.Open();
    host.SetValue(m, P::kOutChannel, channel, 0);
  }
  void Send(int32_t message, uint32_t clock) { host.SendMidi(m, P::kMidiIn, message, clock); }
  void RunTo(uint32_t clock) { hxtest::RunTo(host, clock); }
  Midis Out() const { return hxtest::MidiOut(m, P::kMidiOut); }
};

// After ApplyDefaults the channel nibble is 0, so the channel-10 note-on 0x643C99 comes out as
// 0x643C90 at the same clock of 5.
TEST(MergerLibrary, IdentityPinsAndAShortRun) {
  auto lib = hxtest::ExpectLibrary(
      "midi_all_to_one",
      {"RZ_Midi_All_to_One", "Midi_All_Channels_to_One_RZ2006",
       "Midi All to One\nVer:2.91\n\nAll Midi Input channels are condensed into one Output Channel",
       2240},
      {
          {"MIDI In", DT_MIDI, DR_IN},
          {"Output Channel (1-16)", DT_ENUM, DR_IN, "0", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
          {"Midi Out", DT_MIDI, DR_OUT},
      });
  ASSERT_TRUE(lib);
  hxhost::Host host(44100.0f, 64);
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);
  host.SendMidi(m, P::kMidiIn, 0x643C99, 5);  // a note-on on channel 10
  host.Run(64);
  EXPECT_EQ(hxtest::MidiOut(m, P::kMidiOut), (Midis{{5, 0x643C90}}));
}

TEST(Merger, EveryChannelMessageMovesSystemMessagesStay) {
  struct Case {
    const char* what;
    int16_t channel;
    int32_t in, out;
  };
  // For example, the controller 0x7F07B0 with channel 15 becomes 0x7F07BF. Channel 16 masks to 0
  // and -1 to 15, and only the low nibble changes, so a note-off remains a note-off.
  const Case cases[] = {
      {"note-off", 3, 0x403C8A, 0x403C83},
      {"note-on", 3, 0x643C99, 0x643C93},
      {"poly aftertouch", 0, 0x203CAF, 0x203CA0},
      {"controller", 15, 0x7F07B0, 0x7F07BF},
      {"program change", 7, 0x0005C1, 0x0005C7},
      {"channel aftertouch", 7, 0x0030D2, 0x0030D7},
      {"pitch bend", 7, 0x4000E2, 0x4000E7},
      {"clock", 7, 0xF8, 0xF8},
      {"reset", 7, 0xFF, 0xFF},
      {"song position", 7, 0x1020F2, 0x1020F2},
      {"channel 17 is masked to 1: a note-off stays a note-off", 16, 0x403C85, 0x403C80},
      {"channel -1 is masked to 16", -1, 0x643C90, 0x643C9F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r(c.channel);
    r.Send(c.in, 77);
    r.RunTo(128);
    EXPECT_EQ(r.Out(), (Midis{{77, c.out}}));
  }
}

// Channel 2 is recorded at open, and the note-on leaves as 0x643C92. The change to 5 at clock 200
// ends channel 2 with 0x7BB2. The values 5 and 21 both mask to 5, so they send nothing. The change
// to 0 at clock 500 ends channel 5 with 0x7BB5.
TEST(Merger, ChannelChangeEndsTheOldChannelsNotes) {
  Rig r(2);  // the first event only records
  r.Send(0x643C90, 100);
  r.host.SetValue(r.m, P::kOutChannel, 5, 200);
  r.host.SetValue(r.m, P::kOutChannel, 5, 300);   // no change
  r.host.SetValue(r.m, P::kOutChannel, 21, 400);  // masked: channel 6 again, no change
  r.host.SetValue(r.m, P::kOutChannel, 0, 500);
  r.Send(0x3C80, 600);
  r.RunTo(700);
  EXPECT_EQ(r.Out(), (Midis{{100, 0x643C92}, {200, 0x7BB2}, {500, 0x7BB5}, {600, 0x3C80}}));
}

// 640 samples in 64-sample blocks make ten blocks, and ten sleep clocks are expected with
// honourSleep cleared.
TEST(Merger, SleepsOnEveryCall) {
  Rig r(0);
  r.host.honourSleep = false;
  r.RunTo(640);
  EXPECT_EQ(hxtest::SleepClocks(r.m).size(), 10u);
}

// With a fixed seed, about a minute of events is played. Nine times in ten, a note among 50-60 on
// any input channel is toggled between on and off. Otherwise the output channel jumps among 0 to
// 3, so notes keep starting on one output channel and stopping on another.
TEST(MergerRandom, EveryNoteOnIsEnded) {
  Rig r(0);
  std::mt19937 rng(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::map<std::pair<int, int>, bool> down;
  uint32_t clock = 0;
  while (clock < 60 * 44100) {
    clock += static_cast<uint32_t>(pick(0, 500));
    if (pick(0, 9) < 9) {
      const int ch = pick(0, 15), n = pick(50, 60);
      const bool isDown = down[{ch, n}];
      // Note-on velocity is drawn from 1 to 127, so a note-on is never read as a note-off when the
      // log is replayed.
      r.Send((isDown ? 0x80 : 0x90) + ch + (n << 8) + ((isDown ? 0 : pick(1, 127)) << 16), clock);
      down[{ch, n}] = !isDown;
    } else {
      r.host.SetValue(r.m, P::kOutChannel, static_cast<int16_t>(pick(0, 3)), clock);
    }
  }
  clock += 10;
  // Every note still held is released just after the loop, so each input note-on has its own
  // note-off.
  for (auto& [key, isDown] : down)
    if (isDown) r.Send(0x80 + key.first + (key.second << 8), clock);
  r.RunTo(clock + 64);

  std::map<std::pair<int, int>, int> sounding;
  // This replays what went out: note-ons count up per output channel and note, note-offs count
  // down but not below zero, and CC123 zeroes a whole channel. Any count left means a note that
  // was never ended.
  for (const auto& q : r.m.log) {
    if (q.opcode != REQUEST_MIDI_OUT) continue;
    ASSERT_GE(q.ptr, q.clock);
    const int ch = q.value & 0x0F, type = q.value & 0xF0, n = (q.value >> 8) & 0xFF;
    if (type == 0x90) ++sounding[{ch, n}];
    if (type == 0x80) sounding[{ch, n}] = std::max(0, sounding[{ch, n}] - 1);
    if (type == 0xB0 && n == 123)
      for (auto& [key, count] : sounding)
        if (key.first == ch) count = 0;
  }
  for (auto& [key, count] : sounding)
    EXPECT_EQ(count, 0) << "channel " << key.first << " note " << key.second;
}

}  // namespace
