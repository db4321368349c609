// The stand-in host's Standard MIDI File reader and writer and its MIDI listing,
// against files written out byte by byte from the file format.
#include "midi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hxhost {
inline void PrintTo(const TimedMidi& m, std::ostream* os) {
  *os << "{" << m.clock << ", 0x" << std::hex << m.message << std::dec << "}";
}
}  // namespace hxhost

namespace {

using hxhost::TimedMidi;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<TimedMidi>;

Bytes Header(int format, int tracks, int division) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          0,
          static_cast<uint8_t>(format),
          0,
          static_cast<uint8_t>(tracks),
          static_cast<uint8_t>(division >> 8),
          static_cast<uint8_t>(division & 0xFF)};
}
Bytes Track(const Bytes& body) {
  const size_t n = body.size();
  Bytes t = {'M',
             'T',
             'r',
             'k',
             static_cast<uint8_t>(n >> 24),
             static_cast<uint8_t>(n >> 16),
             static_cast<uint8_t>(n >> 8),
             static_cast<uint8_t>(n)};
  t.insert(t.end(), body.begin(), body.end());
  return t;
}
Bytes Cat(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Events Parse(const Bytes& file, double rate) {
  Events e;
  std::string error;
  EXPECT_TRUE(hxhost::ParseMidiFile(file, rate, &e, &error)) << error;
  return e;
}

TEST(MidiFile, FormatZeroWithRunningStatusAndTheDefaultTempo) {
  // 96 ticks per quarter at the default 120 BPM: 96 ticks = 0.5 s.
  const Bytes file = Cat({Header(0, 1, 96), Track({
                                                0x00, 0x90, 0x3C, 0x64,  // note-on C4
                                                0x60, 0x3C, 0x00,        // running: velocity 0
                                                0x81, 0x40, 0xB0, 0x07, 0x50,  // delta 192: cc 7
                                                0x00, 0xC3, 0x05,              // program change
                                                0x00, 0xFF, 0x2F, 0x00,
                                            })});
  EXPECT_EQ(Parse(file, 1000.0),
            (Events{{0, 0x643C90}, {500, 0x003C90}, {1500, 0x5007B0}, {1500, 0x05C3}}));
}

TEST(MidiFile, FormatOneMergesTracksThroughTheTempoMap) {
  // Track 1: 120 BPM, then 240 BPM from tick 96. Track 2 at ticks 0, 96, 192:
  // 0 s, 0.5 s, 0.5 + 96 × 0.25 s / 96 = 0.75 s.
  const Bytes tempo = Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 µs
                             0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 250000 µs
                             0x00, 0xFF, 0x2F, 0x00});
  const Bytes notes = Track({
      0x00, 0xFF, 0x03, 0x02, 'h',  'i',   // a track name, skipped
      0x00, 0x91, 0x40, 0x50,              // note-on channel 2
      0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7,  // SysEx, skipped
      0x60, 0x81, 0x40, 0x00,              // note-off
      0x00, 0xF7, 0x01, 0xF8,              // an escaped clock
      0x60, 0xF7, 0x03, 0xF2, 0x10, 0x20,  // an escaped song position
      0x00, 0xF7, 0x02, 0x01, 0x02,        // an escape that is not a message: skipped
      0x00, 0xFF, 0x2F, 0x00,
  });
  EXPECT_EQ(Parse(Cat({Header(1, 2, 96), tempo, notes}), 48000.0),
            (Events{{0, 0x504091}, {24000, 0x004081}, {24000, 0xF8}, {36000, 0x2010F2}}));
}

TEST(MidiFile, EqualTicksKeepTrackOrder) {
  const Bytes a = Track({0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00});
  const Bytes b = Track({0x00, 0x91, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(Parse(Cat({Header(1, 2, 96), a, b}), 44100.0), (Events{{0, 0x643C90}, {0, 0x643C91}}));
}

TEST(MidiFile, SmpteTime) {
  // -25 frames per second (0xE7), 40 ticks per frame: 1000 ticks per second.
  const Bytes file =
      Cat({Header(0, 1, 0xE728), Track({0x81, 0x7A, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00})});
  EXPECT_EQ(Parse(file, 44100.0), (Events{{11025, 0x643C90}}));  // tick 250 = 0.25 s
}

TEST(MidiFile, MalformedFilesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    Bytes file;
    const char* error;
  };
  const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
  const Case cases[] = {
      {"no header", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "no MThd header"},
      {"format 2", Cat({Header(2, 1, 96), Track(end)}), "format 2 is not supported"},
      {"track count", Cat({Header(1, 2, 96), Track(end)}), "names 2 track(s), the file holds 1"},
      {"chunk past the end", Cat({Header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0}}),
       "runs past the end"},
      {"data byte of 0x80", Cat({Header(0, 1, 96), Track({0x00, 0x90, 0x3C, 0x80})}),
       "data byte 80 of 0x80 or more"},
      {"no running status", Cat({Header(0, 1, 96), Track({0x00, 0x3C, 0x40})}),
       "no running status"},
      {"cut short", Cat({Header(0, 1, 96), Track({0x00, 0x90, 0x3C})}), "cut short"},
      {"five-byte delta", Cat({Header(0, 1, 96), Track({0x81, 0x81, 0x81, 0x81, 0x01})}),
       "bad delta time"},
      {"raw system message", Cat({Header(0, 1, 96), Track({0x00, 0xF8})}), "outside an escape"},
      {"division 0", Cat({Header(0, 1, 0), Track(end)}), "division of 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events e;
    std::string error;
    EXPECT_FALSE(hxhost::ParseMidiFile(c.file, 44100.0, &e, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(MidiFile, TimingGivesOneTickPerSample) {
  struct Case {
    double rate;
    bool exact;
  };
  const Case cases[] = {{44100, true}, {48000, true}, {96000, true},  {192000, true},
                        {22050, true}, {1000, true},  {44101, false}, {44100.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const hxhost::MidiTiming t = hxhost::ChooseMidiTiming(c.rate);
    EXPECT_EQ(t.tickPerSample, c.exact);
    EXPECT_GE(t.ticksPerQuarter, 1);
    EXPECT_LE(t.ticksPerQuarter, 32767);
    EXPECT_LE(t.tempo, 0xFFFFFF);
    // Ticks per second = ticks per quarter / (tempo µs / 1e6): the rate, or finer.
    const double ticksPerSecond = t.ticksPerQuarter * 1e6 / t.tempo;
    if (c.exact) {
      EXPECT_EQ(int64_t{t.ticksPerQuarter} * 1000000, int64_t(c.rate) * t.tempo);
    } else {
      EXPECT_GE(ticksPerSecond, c.rate);
    }
  }
  EXPECT_EQ(hxhost::ChooseMidiTiming(44100).ticksPerQuarter, 22050);  // at 120 BPM
  EXPECT_EQ(hxhost::ChooseMidiTiming(44100).tempo, 500000);
}

TEST(MidiFile, WrittenFilesReadBackTheSame) {
  const Events events = {
      {0, 0x643C90},       {0, 0x7BB0},   {11025, 0x003C80}, {22050, 0xF8},
      {22050, 0x2010F2},   {30000, 0xFF}, {30001, 0x8F3C90},  // a velocity of 0x8F: escaped
      {400000000, 0x05C1},                                    // a delta beyond four bytes
  };
  // Rates with one tick per sample, and ones without (finer ticks, rounded back).
  for (double rate : {44100.0, 48000.0, 96000.0, 44101.0, 44100.5}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(Parse(hxhost::EncodeMidiFile(events, rate), rate), events);
  }
}

TEST(MidiFile, WrittenFileBytes) {
  // 44100 Hz: 22050 ticks per quarter at 500000 µs; messages sorted by stamp.
  const Bytes file = hxhost::EncodeMidiFile({{200, 0x3C80}, {72, 0x643C90}}, 44100.0);
  const Bytes expected = Cat(
      {Header(0, 1, 22050), Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x48, 0x90, 0x3C,
                                   0x64, 0x81, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})});
  EXPECT_EQ(file, expected);
}

TEST(MidiListing, OneLinePerMessageInStampOrder) {
  hxhost::MidiRecording rec;
  rec.module = "arp";
  rec.pin = 10;
  rec.label = "MIDI Out";
  rec.events = {{22050, 0x643C90, 21952}, {0, 0x7BB0, 0}, {11025, 0x643C80, 0}};
  const std::string listing = hxhost::MidiListing(rec, 44100.0);
  const size_t cc = listing.find("0.000000"), on = listing.find("0.500000"),
               off = listing.find("0.250000");
  ASSERT_NE(cc, std::string::npos);
  EXPECT_LT(cc, off);
  EXPECT_LT(off, on);
  EXPECT_NE(listing.find("arp.10 \"MIDI Out\""), std::string::npos);
  EXPECT_NE(
      listing.find("     22050    0.500000      21952  90 3C 64  note-on   ch 1 C4 (60) vel 100"),
      std::string::npos)
      << listing;
  EXPECT_NE(listing.find("B0 7B 00  control change ch 1 cc 123 = 0 (all notes off)"),
            std::string::npos);
}

TEST(MidiListing, WhatEachMessageIs) {
  struct Case {
    int32_t message;
    const char* text;
  };
  const Case cases[] = {
      {0x643C90, "note-on   ch 1 C4 (60) vel 100"},
      {0x00459F, "note-on/0 ch 16 A4 (69) vel 0"},
      {0x403D85, "note-off  ch 6 C#4 (61) vel 64"},
      {0x7F00A0, "poly aftertouch ch 1 note 0 127"},
      {0x0078B2, "control change ch 3 cc 120 = 0 (all sound off)"},
      {0x0005C0, "program change ch 1 5"},
      {0x0030D0, "channel aftertouch ch 1 48"},
      {0x4000E0, "pitch bend ch 1 0"},
      {0x0000E0, "pitch bend ch 1 -8192"},
      {0x00F8, "clock"},
      {0xFF, "reset"},
      {0x1020F2, "song position 2080"},  // LSB 0x20, MSB 0x10
      {0x8F3C90, "malformed: data byte of 0x80 or more"},
      {0x3C, "not a status byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(hxhost::DescribeMidi(c.message), c.text);
}

}  // namespace
