// The stand-in host's Standard MIDI File reader and writer and its MIDI listing,
// against files written out byte by byte from the file format.
#include "midi_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bad_midi_files.h"
#include "no_room.h"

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
  return hxtest::MidiHeader(format, tracks, division);
}
Bytes Track(const Bytes& body) {
  return hxtest::MidiTrack(body);
}
Bytes Cat(const std::vector<Bytes>& parts) {
  return hxtest::MidiCat(parts);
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

TEST(MidiFile, AnEscapeIsSentOnlyWhenItIsOneWholeMessage) {
  // The same bytes a `midi` line takes: a status, then exactly its data bytes, each
  // below 80. Anything else is skipped as SysEx is.
  const struct {
    Bytes escaped;
    int32_t sent;  // 0: skipped
  } cases[] = {
      {{0x90, 0x3C, 0x64}, 0x643C90},
      {{0xC0, 0x05}, 0x05C0},
      {{0xF8}, 0xF8},
      {{0xF2, 0x10, 0x20}, 0x2010F2},
      {{0xFF}, 0xFF},
      {{0x90, 0xFF, 0x7F}, 0},
      {{0x90}, 0},
      {{0xB0, 0xFF, 0xFF}, 0},
      {{0xC0, 0xFF}, 0},
      {{0x90, 0x3C}, 0},
      {{0xC0, 0x05, 0x06}, 0},
      {{0xF8, 0x00}, 0},
      {{0x3C, 0x64}, 0},
  };
  for (const auto& c : cases) {
    Bytes body = {0x00, 0xF7, static_cast<uint8_t>(c.escaped.size())};
    body.insert(body.end(), c.escaped.begin(), c.escaped.end());
    body.insert(body.end(), {0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    Events want;
    if (c.sent != 0) want.push_back({0, c.sent});
    want.push_back({0, 0x3C80});  // what follows is read as before
    EXPECT_EQ(Parse(Cat({Header(0, 1, 96), Track(body)}), 44100.0), want)
        << ::testing::PrintToString(c.escaped);
  }
}

TEST(MidiFile, MessagesPastTheBoundStopTheReader) {
  // Four notes in two tracks; the fifth message met is the one past a bound of four.
  const Bytes a = Track({0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  const Bytes b = Track({0x00, 0x91, 0x3C, 0x64, 0x00, 0x81, 0x3C, 0x00, 0x00, 0xC1, 0x05});
  const Bytes file = Cat({Header(1, 2, 96), a, b});
  Events e;
  std::string error;
  EXPECT_FALSE(hxhost::ParseMidiFile(file, 44100.0, &e, &error, 4));
  // Header 14 bytes, track a 8 + 12, track b's chunk header 8, then 8 bytes of notes.
  EXPECT_EQ(error, "byte 50: more than 4 messages (track 2)");
  EXPECT_TRUE(hxhost::ParseMidiFile(file, 44100.0, &e, &error, 5)) << error;
  EXPECT_EQ(e.size(), 5u);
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

TEST(MidiFile, TempoChangesAnywhereApplyFromTheirTick) {
  // 10 ticks per quarter and tempos of k × 10000 µs: k ms per tick, k samples at 1000 Hz,
  // so each event's clock is a plain sum over the ticks before it. Tempo changes in both
  // tracks, one on an event's own tick (it counts from there on), notes in both tracks.
  const uint32_t tempoAt[][2] = {{0, 1}, {3, 4}, {5, 2}, {9, 7}, {12, 3}, {20, 5}, {21, 1}};
  // Notes at ticks 0 to 24, even ones in the first track and odd ones in the second, among
  // the tempo events of the track in tick order.
  auto build = [&](int track) {
    Bytes body;
    uint32_t last = 0;
    std::vector<std::pair<uint32_t, Bytes>> items;
    for (const auto& t : tempoAt) {
      if (static_cast<int>(t[0] % 2) != track) continue;
      const uint32_t us = t[1] * 10000;
      items.push_back({t[0],
                       {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16),
                        static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)}});
    }
    for (uint32_t tick = static_cast<uint32_t>(track); tick < 25; tick += 2)
      items.push_back({tick, {0x90, static_cast<uint8_t>(tick), 0x40}});
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [tick, bytes] : items) {
      body.push_back(static_cast<uint8_t>(tick - last));
      body.insert(body.end(), bytes.begin(), bytes.end());
      last = tick;
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return Track(body);
  };
  Events expected;
  uint32_t clock = 0, perTick = 1;
  size_t next = 0;
  for (uint32_t tick = 0; tick < 25; ++tick) {
    if (tick > 0) clock += perTick;  // the tick before this one, at its tempo
    while (next < std::size(tempoAt) && tempoAt[next][0] <= tick) perTick = tempoAt[next++][1];
    expected.push_back({clock, static_cast<int32_t>(0x400090 | tick << 8)});
  }
  EXPECT_EQ(Parse(Cat({Header(1, 2, 10), build(0), build(1)}), 1000.0), expected);
}

TEST(MidiFile, MalformedFilesAreRefusedAtTheirFaultyByte) {
  for (const hxtest::BadMidiFile& bad : hxtest::BadMidiFiles()) {
    SCOPED_TRACE(bad.name);
    for (double rate : {4000.0, 44100.0, 192000.0}) {
      Events e;
      std::string error;
      EXPECT_FALSE(hxhost::ParseMidiFile(bad.bytes, rate, &e, &error));
      EXPECT_EQ(error.rfind("byte " + std::to_string(bad.offset) + ": ", 0), 0u) << error;
      for (const std::string& word : bad.words)
        EXPECT_NE(error.find(word), std::string::npos) << error;
    }
  }
}

TEST(MidiFile, AHugeLengthIsRefusedWhereverItsChunkLies) {
  // A length near 2^32 past a header and chunks of every size: a check written as
  // pos + n <= end wraps for some of them.
  for (uint32_t skipped = 0; skipped < 64; ++skipped) {
    SCOPED_TRACE(skipped);
    Bytes file = Cat({Header(0, 1, 96), hxtest::MidiChunk("XFIL", Bytes(skipped, 0))});
    for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF0u - skipped, 0x80000000u}) {
      Bytes bad = Cat({file, hxtest::MidiTrack({0x00, 0xFF, 0x2F, 0x00}, length)});
      Events e;
      std::string error;
      EXPECT_FALSE(hxhost::ParseMidiFile(bad, 44100.0, &e, &error));
      EXPECT_EQ(error.rfind("byte " + std::to_string(file.size() + 4) + ": ", 0), 0u) << error;
    }
  }
}

// A folder of its own per test, removed afterwards.
class MidiFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "hxmidi.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern + "/";
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string Path(const std::string& name) const { return m_dir + name; }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_dir))
      names.insert(e.path().filename());
    return names;
  }
  std::string Slurp(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Put(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::string m_dir;
};

TEST_F(MidiFiles, ErrorsNameTheFileAndTheByte) {
  const auto all = hxtest::BadMidiFiles();
  const auto bad = *std::find_if(all.begin(), all.end(), [](const hxtest::BadMidiFile& b) {
    return std::string(b.name) == "tempo_0";
  });
  Put("bad\x1b.mid", bad.bytes);
  Events e;
  std::string error;
  EXPECT_FALSE(hxhost::ReadMidiFile(Path("bad\x1b.mid"), 44100.0, &e, &error));
  EXPECT_EQ(error.rfind(Path("bad\\x1B.mid") + ": byte " + std::to_string(bad.offset) + ": ", 0),
            0u)
      << error;
}

TEST_F(MidiFiles, OnlyARegularFileWithinTheBoundIsRead) {
  ASSERT_EQ(mkfifo(Path("fifo.mid").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder.mid"));
  {
    std::ofstream big(Path("big.mid"), std::ios::binary);
    big.write("MThd", 4);
  }
  std::filesystem::resize_file(Path("big.mid"), hxhost::patch_limits::kMidiFileBytes + 1);
  const struct {
    std::string path;
    const char* words;
  } cases[] = {
      {Path("fifo.mid"), "not a regular file (a FIFO)"},
      {Path("folder.mid"), std::strerror(EISDIR)},
      {"/dev/zero", "not a regular file (a device)"},
      {Path("missing.mid"), std::strerror(ENOENT)},
      {Path("big.mid"), "larger than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Events e;
    std::string error;
    EXPECT_FALSE(hxhost::ReadMidiFile(c.path, 44100.0, &e, &error));
    EXPECT_EQ(error, c.path + ": " + c.words);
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
  // What a module sent is kept, malformed or not; a player skips the malformed one.
  Events whole = events;
  whole.erase(whole.begin() + 6);
  // Rates with one tick per sample, and ones without (finer ticks, rounded back).
  for (double rate : {44100.0, 48000.0, 96000.0, 44101.0, 44100.5}) {
    SCOPED_TRACE(rate);
    const Bytes file = hxhost::EncodeMidiFile(events, rate);
    EXPECT_EQ(Parse(file, rate), whole);
    const Bytes escaped = {0xF7, 0x03, 0x90, 0x3C, 0x8F};
    EXPECT_NE(std::search(file.begin(), file.end(), escaped.begin(), escaped.end()), file.end());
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

TEST_F(MidiFiles, ARecordingIsInPlaceOnlyOnceCommitted) {
  hxhost::MidiRecording rec;
  rec.module = "arp";
  rec.pin = 10;
  rec.label = "MIDI Out";
  rec.events = {{0, 0x643C90, 0}, {4410, 0x3C80, 4400}};
  Put("out.arp.10.mid", {'o', 'l', 'd'});
  std::vector<hxhost::OutputFile> files;
  std::string error;
  ASSERT_TRUE(hxhost::StageMidiRecording(Path("out"), rec, 44100.0, &files, &error)) << error;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Target(), Path("out.arp.10.mid"));
  EXPECT_EQ(files[1].Target(), Path("out.arp.10.txt"));
  EXPECT_EQ(Listing().count("out.arp.10.txt"), 0u);
  EXPECT_EQ(Slurp(Path("out.arp.10.mid")), "old");
  for (auto& f : files) ASSERT_TRUE(f.Commit(&error)) << error;
  EXPECT_EQ(Listing(), (std::set<std::string>{"out.arp.10.mid", "out.arp.10.txt"}));
  Events back;
  ASSERT_TRUE(hxhost::ReadMidiFile(Path("out.arp.10.mid"), 44100.0, &back, &error)) << error;
  EXPECT_EQ(back, (Events{{0, 0x643C90}, {4410, 0x3C80}}));
}

TEST_F(MidiFiles, AFailedWriteIsAnErrorAndLeavesNothing) {
  hxhost::MidiRecording rec;
  rec.module = "arp";
  rec.pin = 10;
  rec.events = {{0, 0x643C90, 0}};
  Put("out.arp.10.mid", {'o', 'l', 'd'});
  std::vector<hxhost::OutputFile> files;
  std::vector<std::string> written;
  std::string staged, committed, single;
  {
    hxtest::NoRoom noRoom;
    EXPECT_FALSE(hxhost::StageMidiRecording(Path("out"), rec, 44100.0, &files, &staged));
    EXPECT_FALSE(hxhost::WriteMidiRecording(Path("out"), rec, 44100.0, &written, &committed));
    EXPECT_FALSE(hxhost::WriteMidiFile(Path("one.mid"), {{0, 0x643C90}}, 44100.0, &single));
  }
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(written.empty());
  const std::string tooLarge = std::strerror(EFBIG);
  EXPECT_EQ(staged, Path("out.arp.10.mid") + ": " + tooLarge);
  EXPECT_EQ(committed, Path("out.arp.10.mid") + ": " + tooLarge);
  EXPECT_EQ(single, Path("one.mid") + ": " + tooLarge);
  EXPECT_EQ(Listing(), (std::set<std::string>{"out.arp.10.mid"}));
  EXPECT_EQ(Slurp(Path("out.arp.10.mid")), "old");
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
