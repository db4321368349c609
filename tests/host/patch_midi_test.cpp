// Patches that speak MIDI: messages and MIDI files sent to MIDI inputs, recorded
// MIDI outputs, and every malformed MIDI line reported with its file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_files.h"
#include "midi_file.h"
#include "patch.h"

namespace hxhost {
// gtest calls this to print TimedMidi values in failed expectations, as the clock and then the
// message in hex, e.g. {4410, 0x643C90}.
inline void PrintTo(const TimedMidi& m, std::ostream* os) {
  *os << "{" << m.clock << ", 0x" << std::hex << m.message << std::dec << "}";
}
}  // namespace hxhost

namespace {

using hxhost::TimedMidi;
using Events = std::vector<TimedMidi>;

// A folder of this process's own (CTest runs each test in a process), removed at its end.
const hxtest::TempFolder& Folder() {
  // A function-local static, so the folder is made on the first call and shared by every patch and
  // MIDI file of the process; the MIDI files a patch names are written beside it here.
  static const hxtest::TempFolder folder;
  return folder;
}

std::string WritePatch(const std::string& name, const std::string& text) {
  // Returns the full path of the written patch, which is what Render takes.
  return Folder().Write(name, text);
}

hxhost::RenderResult Render(const std::string& path) {
  hxhost::RenderResult r;
  std::string error;
  // EXPECT rather than ASSERT: on failure the test goes on with a default RenderResult, and its
  // own checks then fail as well.
  EXPECT_TRUE(hxhost::RenderPatch(path, HX_PLUGIN_DIR, &r, &error)) << error;
  return r;
}

// A recording without the all-notes-off that settings at open send.
Events Notes(const hxhost::MidiRecording& rec) {
  Events e;
  for (const auto& x : rec.events)
    if ((x.message & 0xF0) != 0xB0) e.push_back({x.stamp, x.message});
  return e;
}

TEST(PatchMidi, MessagesIntoTheArpeggiatorAndItsOutputRecorded) {
  // Up, 120 BPM, gate 50 % at 44100 Hz: a key from 0.1 s to 0.7 s sounds at 4410 and
  // 4410 + 22050, each note 11025 samples long.
  const std::string path = WritePatch("arp.patch",
                                      "rate 44100\nblock 64\nlength 1\n"
                                      "module arp classic_arpeggiator\n"
                                      "set arp.\"Arp Mode\" 1\n"
                                      "midi arp.\"MIDI In\" 90 3c 64 at 0.1\n"
                                      "midi arp.0 80 3C 00 at 0.7\n"
                                      "record arp.\"MIDI Out\"\n");
  const hxhost::RenderResult r = Render(path);
  EXPECT_EQ(r.channels, 0);  // MIDI only: no WAV
  EXPECT_TRUE(r.interleaved.empty());
  ASSERT_EQ(r.midi.size(), 1u);
  const hxhost::MidiRecording& rec = r.midi[0];
  EXPECT_EQ(rec.module, "arp");
  EXPECT_EQ(rec.pin, 10);
  EXPECT_EQ(rec.label, "MIDI Out");
  // At 120 BPM a quarter is 0.5 s = 22050 samples at 44100 Hz, and a 50 % gate gives 11025; the
  // key at 0.1 s is sample 4410, so the notes start at 4410 and 26460 and end at 15435 and 37485.
  EXPECT_EQ(Notes(rec), (Events{{4410, 0x643C90},
                                {4410 + 11025, 0x643C80},
                                {4410 + 22050, 0x643C90},
                                {4410 + 22050 + 11025, 0x643C80}}));
  // Each step is sent from the call (at most a block of 64) that covers it; the first one
  // from the call that the key's event starts.
  for (const auto& x : rec.events) {
    // Only note-ons are checked, since only the steps are said to be sent from the block that
    // covers them.
    if (x.message != 0x643C90) continue;
    EXPECT_LE(x.sentAt, x.stamp);
    EXPECT_LT(x.stamp, x.sentAt + 64);
  }
  // The index counts the unfiltered events, including the control changes that Notes drops; a
  // sentAt of 4410 shows that the key's own event starts a call there.
  EXPECT_EQ(rec.events[2].sentAt, 4410u);
}

TEST(PatchMidi, AMidiFileThroughAMergerAndADelay) {
  // Two notes on channel 6, from a file played from 0.25 s at 48 kHz: moved to channel 3
  // and delayed by 10 ms (480 samples) on the way.
  std::string error;
  // At 48000 Hz, a stamp of 24000 puts the note-off 0.5 s after the note-on.
  ASSERT_TRUE(hxhost::WriteMidiFile(Folder().Path("two_notes.mid"),
                                    {{0, 0x643C95}, {24000, 0x3C85}}, 48000.0, &error))
      << error;
  const std::string path = WritePatch("chain.patch",
                                      "rate 48000\nlength 1\n"
                                      "module merge midi_all_to_one\n"
                                      "module delay midi_note_delay\n"
                                      "wire merge.\"Midi Out\" -> delay.\"MIDI In\"\n"
                                      "set merge.\"Output Channel (1-16)\" 2\n"
                                      "set delay.\"Channel (1-16)\" 2\n"
                                      "static delay.\"Delay (ms)\" 10\n"
                                      "midifile merge.\"MIDI In\" two_notes.mid at 0.25\n"
                                      "record delay.\"Midi Notes Out\"\n"
                                      "record merge.2\n");
  const hxhost::RenderResult r = Render(path);
  ASSERT_EQ(r.midi.size(), 2u);
  // Records come back in the order of the record lines. Worked: 0.25 s × 48000 = 12000, and the 10
  // ms delay adds 480, giving 12480; status 0x95 becomes 0x92 because the setting 2 means channel
  // 3. merge.2 shows the same notes before the delay.
  EXPECT_EQ(Notes(r.midi[0]), (Events{{12480, 0x643C92}, {36480, 0x3C82}}));
  EXPECT_EQ(Notes(r.midi[1]), (Events{{12000, 0x643C92}, {36000, 0x3C82}}));
}

TEST(PatchMidi, OnlyWholeEscapedMessagesReachTheModule) {
  // Escapes a `midi` line would refuse are skipped; whole ones arrive as any message.
  const std::vector<std::vector<uint8_t>> escapes = {
      {0x90, 0xFF, 0x7F}, {0x90}, {0xB0, 0xFF, 0xFF}, {0xC0, 0xFF}, {0x93, 0x3C, 0x64}, {0xF8}};
  std::vector<uint8_t> track;
  for (const auto& e : escapes) {
    track.insert(track.end(), {0x00, 0xF7, static_cast<uint8_t>(e.size())});
    track.insert(track.end(), e.begin(), e.end());
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  // Header chunk: length 6, format 0, one track, division 0x60 = 96 ticks per quarter.
  std::string file = "MThd" + std::string("\0\0\0\x06\0\0\0\x01\0\x60", 10) + "MTrk";
  // The track length is written as four big-endian bytes, most significant first.
  for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>(track.size() >> shift);
  file.append(track.begin(), track.end());
  Folder().Write("escapes.mid", file);
  const std::string path = WritePatch("escapes.patch",
                                      "rate 1000\nblock 10\nlength 0.1\n"
                                      "module merge midi_all_to_one\n"
                                      "set merge.\"Output Channel (1-16)\" 0\n"
                                      "midifile merge.0 escapes.mid at 0.05\n"
                                      "record merge.\"Midi Out\"\n");
  const hxhost::RenderResult r = Render(path);
  ASSERT_EQ(r.midi.size(), 1u);
  // 0.05 s at 1000 Hz is sample 50. Of the six escapes only {93 3C 64} and {F8} are whole
  // messages, and the note moves from channel 4 to channel 1 (setting 0).
  EXPECT_EQ(Notes(r.midi[0]), (Events{{50, 0x643C90}, {50, 0xF8}}));
}

TEST(PatchMidi, SampleAndMidiRecordsTogether) {
  const std::string path = WritePatch("both.patch",
                                      "rate 1000\nblock 10\nlength 0.1\n"
                                      "module lim soft_limiter\n"
                                      "module merge midi_all_to_one\n"
                                      "midi merge.0 f8 at 0.05\n"
                                      "record lim.Out\n"
                                      "record merge.\"Midi Out\"\n");
  const hxhost::RenderResult r = Render(path);
  EXPECT_EQ(r.channels, 1);
  // 0.1 s at 1000 Hz on one channel is 100 interleaved samples.
  EXPECT_EQ(r.interleaved.size(), 100u);
  ASSERT_EQ(r.midi.size(), 1u);
  EXPECT_EQ(Notes(r.midi[0]), (Events{{50, 0xF8}}));
}

TEST(PatchMidi, MalformedMidiLinesNameTheirFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const char* arp = "module a classic_arpeggiator\n";
  const Case cases[] = {
      {"midi a.0 90 3c 64\n", ":1: no module named 'a'"},
      {"MOD midi a.1 90 3c 64\n", ":2: 'a.1' is not a MIDI input"},
      {"MOD midi a.\"MIDI Out\" 90 3c 64\n", ":2: 'a.MIDI Out' is not a MIDI input"},
      {"MOD midi a.0\n", ":2: usage: midi <module.pin> <status>"},
      {"MOD midi a.0 90 3c 64 7f\n", ":2: usage: midi <module.pin> <status>"},
      {"MOD midi a.0 90 3g 64\n", ":2: expected a byte in hex (00 to FF), got '3g'"},
      {"MOD midi a.0 90 100 64\n", ":2: expected a byte in hex (00 to FF), got '100'"},
      {"MOD midi a.0 3c 64\n", ":2: the first byte must be a status byte"},
      {"MOD midi a.0 90 3c 64 at -1\n", ":2: time must not be negative"},
      {"MOD midi a.0 90 3c 64 when 1\n", ":2: usage: midi"},
      {"MOD midifile a.0\n", ":2: usage: midifile <module.pin> <file.mid>"},
      {"MOD midifile a.0 no_such.mid\n", "no_such.mid: No such file or directory"},
      {"MOD midifile a.0 bad.patch\n", "not a Standard MIDI File"},
      {"MOD midifile a.0 \"\"\n", ":2: the MIDI file name is empty"},
      {"MOD record a.0\n", ":2: only sample pins and MIDI outputs can be recorded"},
  };
  // Gives the midifile case a file that exists but is not a MIDI file.
  WritePatch("bad.patch", "not MIDI\n");
  for (const Case& c : cases) {
    std::string text = c.text;
    if (text.rfind("MOD ", 0) == 0) text = arp + text.substr(4);
    // Each case rewrites the same patch name, so every render reads only the current case's text.
    const std::string path = WritePatch("bad_midi.patch", text);
    hxhost::RenderResult r;
    std::string error;
    EXPECT_FALSE(hxhost::RenderPatch(path, HX_PLUGIN_DIR, &r, &error)) << text;
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
  }
}

TEST(PatchMidi, ExamplePatchesRender) {
  for (const char* name : {"arpeggio.patch", "delay_and_merge.patch"}) {
    SCOPED_TRACE(name);
    const hxhost::RenderResult r = Render(std::string(HX_EXAMPLES_DIR) + "/" + name);
    ASSERT_FALSE(r.midi.empty());
    // Each recording must hold at least one message other than a control change.
    for (const auto& rec : r.midi) EXPECT_FALSE(Notes(rec).empty()) << rec.module;
  }
}

}  // namespace
