// Malformed Standard MIDI Files, each with the byte its error must name and words the
// message must hold, for the reader's own tests and for `hxhost render` patches that
// name them. Every file is refused at any sample rate from 4000 Hz up.
//
// A file's layout: "MThd" at 0, the header's length at 4, format at 8, track count at
// 10, division at 12; the first chunk at 14 ("MTrk" at 14, its length at 18) and the
// first track's events from 22.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hxtest {

struct BadMidiFile {
  const char* name;  // also a file name
  std::vector<uint8_t> bytes;
  size_t offset;                   // the message reads "byte <offset>: ..."
  std::vector<std::string> words;  // ... and holds each of these
};

inline std::vector<uint8_t> MidiHeader(int format, int tracks, int division) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          static_cast<uint8_t>(format >> 8),
          static_cast<uint8_t>(format),
          static_cast<uint8_t>(tracks >> 8),
          static_cast<uint8_t>(tracks),
          static_cast<uint8_t>(division >> 8),
          static_cast<uint8_t>(division)};
}

// A chunk of this id, with the length given or, by default, the body's own.
inline std::vector<uint8_t> MidiChunk(const char* id, const std::vector<uint8_t>& body,
                                      int64_t length = -1) {
  const uint32_t n =
      length < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(length);
  std::vector<uint8_t> c(id, id + 4);
  for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<uint8_t>(n >> shift));
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

inline std::vector<uint8_t> MidiTrack(const std::vector<uint8_t>& body, int64_t length = -1) {
  return MidiChunk("MTrk", body, length);
}

inline std::vector<uint8_t> MidiCat(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline std::vector<BadMidiFile> BadMidiFiles() {
  const std::vector<uint8_t> end = {0x00, 0xFF, 0x2F, 0x00};
  const auto h = MidiHeader(0, 1, 96);
  const auto file = [&](const std::vector<uint8_t>& body) { return MidiCat({h, MidiTrack(body)}); };
  return {
      {"not_midi", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0}, 0, {"no MThd"}},
      {"header_cut_short",
       {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1},
       4,
       {"header chunk of 6 bytes", "past the end of the file (12 bytes)"}},
      {"header_length_huge",
       MidiCat({{'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xF8, 0, 0, 0, 1, 0, 96}, MidiTrack(end)}),
       4,
       {"header chunk of 4294967288 bytes", "past the end of the file"}},
      {"header_length_5",
       {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0, 96},
       4,
       {"header chunk of 5 bytes"}},
      {"chunk_length_huge",
       MidiCat({h, MidiTrack(end, 0xFFFFFFF8)}),
       18,
       {"'MTrk'", "4294967288 bytes", "past the end of the file (26 bytes)"}},
      {"track_past_the_file",
       MidiCat({h, MidiTrack(end, 0x100)}),
       18,
       {"256 bytes", "past the end of the file"}},
      // The id of a chunk is shown with its control bytes escaped.
      {"chunk_id_escaped",
       MidiCat({h, MidiChunk("\x1b[2J", end, 0x7FFFFFFF)}),
       18,
       {"'\\x1B[2J'", "past the end"}},
      {"delta_of_five_bytes",
       file({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x40}),
       22,
       {"delta time", "longer than four bytes"}},
      {"delta_cut_short", file({0x00, 0x90, 0x3C, 0x40, 0x81}), 26, {"delta time", "cut short"}},
      {"meta_length_huge",
       file({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}),
       25,
       {"meta event length 268435455", "past the end of its track"}},
      {"sysex_length_huge",
       file({0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x7E, 0xF7}),
       24,
       {"SysEx length 268435455", "past the end of its track"}},
      {"running_status_without_status",
       file({0x00, 0x3C, 0x40}),
       23,
       {"data byte 3C", "no running status"}},
      {"data_byte_of_0x80", file({0x00, 0x90, 0x3C, 0x80}), 25, {"data byte 80", "0x80 or more"}},
      {"message_cut_short", file({0x00, 0x90, 0x3C}), 25, {"cut short"}},
      {"system_message_unescaped", file({0x00, 0xF8}), 23, {"F8", "outside an escape"}},
      {"tempo_0",
       file({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
       26,
       {"tempo of 0"}},
      {"tempo_of_2_bytes",
       file({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x2F, 0x00}),
       23,
       {"tempo event of 2 byte(s)", "not 3"}},
      {"tempo_of_4_bytes",
       file({0x00, 0xFF, 0x51, 0x04, 0x00, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}),
       23,
       {"tempo event of 4 byte(s)", "not 3"}},
      // The division's high byte is minus the frame rate: 0xE9 is -23.
      {"smpte_23",
       MidiCat({MidiHeader(0, 1, 0xE928), MidiTrack(end)}),
       12,
       {"SMPTE rate of 23 frames per second"}},
      {"smpte_0_ticks_per_frame",
       MidiCat({MidiHeader(0, 1, 0xE700), MidiTrack(end)}),
       13,
       {"0 ticks per frame"}},
      {"division_0", MidiCat({MidiHeader(0, 1, 0), MidiTrack(end)}), 12, {"division of 0"}},
      {"format_2",
       MidiCat({MidiHeader(2, 1, 96), MidiTrack(end)}),
       8,
       {"format 2", "not supported"}},
      {"track_count_mismatch",
       MidiCat({MidiHeader(1, 2, 96), MidiTrack(end)}),
       10,
       {"names 2 track(s)", "holds 1"}},
      // 0x0FFFFFFF ticks of 1/96 of 0.5 s: 1398101 s, past 2^32 samples from 3072 Hz up.
      {"event_beyond_the_clock_range",
       file({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00}),
       22,
       {"beyond the host's clock range"}},
  };
}

}  // namespace hxtest
