// MIDI for the stand-in host's patches: Standard MIDI Files (the subset a patch
// plays and records) and a readable listing of recorded messages.
//
// Reading takes formats 0 and 1 with any number of tracks, running status, tempo
// changes (three bytes, not 0) and metrical or SMPTE time (24, 25, 29.97 or 30 frames
// a second); SysEx and meta events other than tempo are skipped (a packed message
// holds at most three bytes), as are escaped (F7) events that are not one whole message
// (a status byte, then exactly its data bytes, each below 80). Writing produces format 0 with one
// tick per sample wherever the rate allows it. Written files go through OutputFile: nothing is in
// place before it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "patch_limits.h"

namespace hxhost {

// One packed message (status in bits 0-7, data bytes above) at a sample clock.
struct TimedMidi {
  uint32_t clock;
  int32_t message;
  bool operator==(const TimedMidi& o) const { return clock == o.clock && message == o.message; }
};

// What a module emitted on one MIDI output: its stamp and the clock it was sent at.
struct EmittedMidi {
  uint32_t stamp;
  int32_t message;
  uint32_t sentAt;
};

struct MidiRecording {
  std::string module;  // the patch's module name
  int32_t pin = 0;
  std::string label;
  std::vector<EmittedMidi> events;  // in the order they were sent
};

// One message from one to three bytes in hex ("90", "3c", "64"), the first a status byte.
bool ParseMidiBytes(const std::vector<std::string>& bytes, int32_t* message, std::string* error);

// Number of data bytes that follow a status byte on the wire (0 for a non-status byte).
int MidiDataBytes(int status);
// "note-on ch 1 C4 (60) vel 100" and the like.
std::string DescribeMidi(int32_t message);

// Decodes a file's bytes into messages at sample clocks (rounded to the nearest sample),
// merged over tracks in time order. On failure returns false with "byte <n>: <what>" in
// *error, n where the faulty item (field, quantity, byte or event) starts. Tempo changes
// are applied in one pass beside the events: the cost is linear in both. A file of more
// than maxEvents messages is refused as soon as the parser meets the one past it.
bool ParseMidiFile(const uint8_t* bytes, size_t size, double sampleRate,
                   std::vector<TimedMidi>* out, std::string* error, size_t maxEvents = SIZE_MAX);
bool ParseMidiFile(const std::vector<uint8_t>& bytes, double sampleRate,
                   std::vector<TimedMidi>* out, std::string* error, size_t maxEvents = SIZE_MAX);
// A regular file of at most patch_limits::kMidiFileBytes, parsed; errors read "<path>: byte <n>:
// <what>" or, when the file cannot be read, "<path>: <reason>".
bool ReadMidiFile(const std::string& path, double sampleRate, std::vector<TimedMidi>* out,
                  std::string* error, size_t maxEvents = SIZE_MAX);

// Ticks per quarter note and microseconds per quarter note for a file at this rate: one
// tick per sample when an exact pair fits the format's fields, else 300000 ticks a second.
struct MidiTiming {
  int32_t ticksPerQuarter;
  int32_t tempo;
  bool tickPerSample;
};
MidiTiming ChooseMidiTiming(double sampleRate);

// A format-0 file of the messages in stamp order (stable for equal stamps).
std::vector<uint8_t> EncodeMidiFile(const std::vector<TimedMidi>& events, double sampleRate);
// Writes the file into *file, finished but not committed: the caller renames it into place
// once every output is written.
bool StageMidiFile(const std::string& path, const std::vector<TimedMidi>& events, double sampleRate,
                   OutputFile* file, std::string* error);
// Stages and commits at once.
bool WriteMidiFile(const std::string& path, const std::vector<TimedMidi>& events, double sampleRate,
                   std::string* error);

// The listing: one line per message in stamp order with stamp, seconds, the clock it was
// sent at, its bytes and what it is.
std::string MidiListing(const MidiRecording& recording, double sampleRate);

// Writes <stem>.<module>.<pin>.mid and .txt into two files appended to *files (Target()
// gives each path), finished but not committed: nothing is in place until the caller
// commits them, after every other output is written too. On failure nothing is appended.
bool StageMidiRecording(const std::string& stem, const MidiRecording& recording, double sampleRate,
                        std::vector<OutputFile>* files, std::string* error);
// Stages and commits at once; the paths in place in *written.
bool WriteMidiRecording(const std::string& stem, const MidiRecording& recording, double sampleRate,
                        std::vector<std::string>* written, std::string* error);

}  // namespace hxhost
