// Packing and channel helpers of the MIDI modules.
#include "midi_message.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 0x90 | 9 gives status 0x99, 60 << 8 is 0x3C00 and 100 << 16 is 0x640000, so the whole message is
// 0x643C99. Pack ORs the status in unchanged, so Pack(0x99, 60, 100) rebuilds the same value with
// the channel carried inside the status byte.
TEST(MidiMessage, FieldsOfAPackedMessage) {
  const int32_t noteOn = 0x90 | 9 | (60 << 8) | (100 << 16);  // channel 10, C4, velocity 100
  EXPECT_EQ(hxmidi::Type(noteOn), 0x90);
  EXPECT_EQ(hxmidi::Channel(noteOn), 9);
  EXPECT_EQ(hxmidi::Data1(noteOn), 60);
  EXPECT_EQ(hxmidi::Data2(noteOn), 100);
  EXPECT_EQ(hxmidi::Pack(0x99, 60, 100), noteOn);
}

TEST(MidiMessage, ChannelAndSystemMessages) {
  struct Case {
    int32_t message;
    bool channel, system;
  };
  // Type keeps only bits 4-7, so 0x7F gives 0x70, which lies below kNoteOff: it is neither a
  // channel nor a system message. 0xEF gives 0xE0, the top channel type, and every status from
  // 0xF0 up counts as system.
  const Case cases[] = {
      {0x7F, false, false},  // a stray data byte
      {0x80, true, false},  {0x9F, true, false}, {0xB5, true, false}, {0xEF, true, false},
      {0xF0, false, true},  {0xF8, false, true}, {0xFF, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(hxmidi::IsChannelMessage(c.message), c.channel);
    EXPECT_EQ(hxmidi::IsSystem(c.message), c.system);
  }
}

TEST(MidiMessage, ChannelValuesOutsideTheListNeverChangeTheType) {
  struct Case {
    int32_t channel, nibble;
  };
  // The nibble is the low four bits of the two's-complement value: 16 gives 0 and 17 gives 1,
  // while -1 and 255 both give 15 and -32768 gives 0. IsChannelValue still rejects every value
  // outside 0 to 15.
  const Case cases[] = {{0, 0}, {15, 15}, {16, 0}, {17, 1}, {-1, 15}, {255, 15}, {-32768, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // 0x3C80 is a note-off of note 60; OnChannel clears only the low nibble, so the type byte and
    // the note stay as they are.
    EXPECT_EQ(hxmidi::OnChannel(0x3C80, c.channel), 0x3C80 | c.nibble);
    EXPECT_EQ(hxmidi::AllNotesOff(c.channel), 0x7BB0 | c.nibble);
    EXPECT_EQ(hxmidi::IsChannelValue(c.channel), c.channel >= 0 && c.channel <= 15);
  }
}

TEST(MidiMessage, ControlChanges123And120EndAllNotes) {
  // EndsAllNotes compares only bits 0-15 after clearing the channel nibble, so the channel and the
  // value byte never matter. A type of 0x90 with data 123 is a note-on, not a controller, so it
  // fails.
  EXPECT_TRUE(hxmidi::EndsAllNotes(0x007BB0));
  EXPECT_TRUE(hxmidi::EndsAllNotes(0x007BBF));
  EXPECT_TRUE(hxmidi::EndsAllNotes(0x0078B3));
  EXPECT_TRUE(hxmidi::EndsAllNotes(0x7F7BB0));  // the value byte is not looked at
  EXPECT_FALSE(hxmidi::EndsAllNotes(0x0079B0));
  EXPECT_FALSE(hxmidi::EndsAllNotes(0x007B90));  // a note-on of note 123
}

// Each row hands one stamp out at a clock, in order, on one output.
TEST(MidiMessage, OrderedStampsNeverGoBackWhileTheLatestLiesAhead) {
  struct Step {
    uint32_t stamp, now, expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the first case, the second step has an ahead of 100, an elapsed of 10, and 50-10=40 <
  // 100-10=90, so it is raised to 100. In the last step, ahead is 100-20=80 and elapsed is 10, but
  // 101-30=71 is not below 70, so 101 stands. In the wrap case, the third step has an ahead of
  // 0x10-0xFFFFFFF0=0x20 and an elapsed of 8. Its stamp-now of 4 is below latest-now of 0x18, so
  // it becomes 0x10.
  const Case cases[] = {
      {"a shorter delay waits for the stamp before it",
       {{100, 0, 100}, {50, 10, 100}, {100, 20, 100}, {101, 30, 101}}},
      {"across the wrap",
       {{0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFF0u},
        {0x10, 0xFFFFFFF0u, 0x10},
        {0xFFFFFFFCu, 0xFFFFFFF8u, 0x10},
        {0x20, 0x20, 0x20}}},
      {"the first stamp stands wherever the clock is", {{0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u}}},
      {"a latest stamp long past counts for nothing, however far back",
       {{1000, 0, 1000}, {0x80000100u, 0x80000100u, 0x80000100u}, {5, 0xFFFFFFF0u, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hxmidi::OrderedStamps s;
    // Each case starts from a fresh OrderedStamps, because latest and givenAt carry over from one
    // Next call to the next.
    for (const Step& step : c.steps) EXPECT_EQ(s.Next(step.stamp, step.now), step.expected);
  }
}

}  // namespace
