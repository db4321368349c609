/*
 * Converts between packed MIDI messages and Standard MIDI Files, and turns messages into readable
 * text. Reading runs ParseTrack over each MTrk chunk with a bounds-checked Reader. The
 * tick-stamped events and tempo changes of all tracks go into two shared vectors. These are
 * stable-sorted by tick and converted to sample clocks in one walk over the tempo map. Writing
 * picks a timing with ChooseMidiTiming and emits one format-0 track. The Stage functions write
 * through OutputFile without committing, so a caller can commit every output once all are written.
 * MidiDataBytes tells parsing, encoding, describing and listing how many data bytes follow a
 * status.
 */
#include "midi_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <sstream>

namespace hxhost {

// Masks to the low byte, so a whole packed message can be passed. For example 0x643C90 gives 2
// (note-on), 0xC3 gives 1, and 0xF8 gives 0.
int MidiDataBytes(int status) {
  status &= 0xFF;
  // Values below 0x80 are data bytes, not statuses.
  if (status < 0x80) return 0;
  // Channel messages: program change (Cx) and channel aftertouch (Dx) take one data byte; 8x, 9x,
  // Ax, Bx and Ex take two.
  if (status < 0xF0) return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
  switch (status) {
    case 0xF0:  // a SysEx start carries what fits of its payload
    case 0xF2:
      return 2;
    case 0xF1:
    case 0xF3:
      return 1;
    default:
      return 0;
  }
}

// Packs the first string into bits 0-7 and each later one a byte higher: {"90","3c","64"} gives
// 0x643C90. Each string must be one or two hex digits.
bool ParseMidiBytes(const std::vector<std::string>& bytes, int32_t* message, std::string* error) {
  *message = 0;
  for (size_t i = 0; i < bytes.size() && i < 3; ++i) {
    const std::string& b = bytes[i];
    const bool hex = !b.empty() && b.size() <= 2 &&
                     b.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex) {
      *error = "expected a byte in hex (00 to FF), got '" + PrintableName(b) + "'";
      return false;
    }
    *message |= static_cast<int32_t>(std::stoul(b, nullptr, 16)) << (8 * i);
  }
  // The count is checked after the loop, so with four or more strings a malformed one among the
  // first three is reported as that instead.
  if (bytes.empty() || bytes.size() > 3) {
    *error = "a message has one to three bytes";
    return false;
  }
  // Tests bit 7 of the first byte, which a status byte always has.
  if ((*message & 0x80) == 0) {
    *error = "the first byte must be a status byte (80 to FF)";
    return false;
  }
  return true;
}

namespace {

// Octaves are numbered so that note 60 reads C4 (60 % 12 = 0, 60 / 12 - 1 = 4) and note 0 reads
// C-1.
std::string NoteName(int note) {
  static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return std::string(names[note % 12]) + std::to_string(note / 12 - 1);
}

// Two uppercase hex digits of the low byte only.
std::string Hex(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

}  // namespace

// Unpacks status, first and second data byte from the packed message, low byte first.
std::string DescribeMidi(int32_t message) {
  const int status = message & 0xFF, d1 = (message >> 8) & 0xFF, d2 = (message >> 16) & 0xFF;
  const std::string ch = "ch " + std::to_string((status & 0x0F) + 1);
  if (status < 0x80) return "not a status byte";
  // Only channel messages are checked for data bytes of 0x80 or more, and the second byte only
  // when the status takes two.
  if (status < 0xF0 && (d1 > 0x7F || (MidiDataBytes(status) == 2 && d2 > 0x7F)))
    return "malformed: data byte of 0x80 or more";
  switch (status & 0xF0) {
    case 0x80:
      return "note-off  " + ch + " " + NoteName(d1) + " (" + std::to_string(d1) + ") vel " +
             std::to_string(d2);
    case 0x90:
      // Velocity 0 is marked apart because a note-on with velocity 0 acts as a note-off in MIDI.
      // The padded labels keep the note columns aligned with note-off.
      return std::string(d2 == 0 ? "note-on/0 " : "note-on   ") + ch + " " + NoteName(d1) + " (" +
             std::to_string(d1) + ") vel " + std::to_string(d2);
    case 0xA0:
      return "poly aftertouch " + ch + " note " + std::to_string(d1) + " " + std::to_string(d2);
    case 0xB0: {
      std::string name =
          "control change " + ch + " cc " + std::to_string(d1) + " = " + std::to_string(d2);
      if (d1 == 120) name += " (all sound off)";
      if (d1 == 123) name += " (all notes off)";
      return name;
    }
    case 0xC0:
      return "program change " + ch + " " + std::to_string(d1);
    case 0xD0:
      return "channel aftertouch " + ch + " " + std::to_string(d1);
    case 0xE0:
      // 14-bit value with d2 as the high seven bits, centred on 8192: d1 = 0x00, d2 = 0x40 reads
      // 0.
      return "pitch bend " + ch + " " + std::to_string(((d2 << 7) | d1) - 8192);
    default:
      break;
  }
  // Only statuses F0 to FF reach this switch; every channel status returned above.
  switch (status) {
    case 0xF0:
      return "SysEx start";
    case 0xF1:
      return "time code quarter frame " + std::to_string(d1);
    case 0xF2:
      // The same 14-bit combination as pitch bend, but not centred.
      return "song position " + std::to_string((d2 << 7) | d1);
    case 0xF3:
      return "song select " + std::to_string(d1);
    case 0xF6:
      return "tune request";
    case 0xF7:
      return "end of SysEx";
    case 0xF8:
      return "clock";
    case 0xFA:
      return "start";
    case 0xFB:
      return "continue";
    case 0xFC:
      return "stop";
    case 0xFE:
      return "active sensing";
    case 0xFF:
      return "reset";
    default:
      return "undefined system message";
  }
}

// ---------------------------------------------------------------- reading

namespace {

// Bounds are checked as `n <= end - pos` with pos never past end, which cannot overflow
// whatever length a file claims.
struct Reader {
  // The bytes are those of the whole file. pos and end index into them, and end is one past the
  // last byte this reader may touch.
  const uint8_t* b;
  size_t pos;
  size_t end;
  bool Has(size_t n) const { return n <= end - pos; }
  // Reads n bytes big-endian without a bound check, so the caller must have checked Has(n) first.
  uint32_t Be(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[pos++];
    return v;
  }
  // A variable-length quantity: at most four bytes, seven bits each.
  enum VlqResult { kVlqOk, kVlqCut, kVlqLong };
  // Seven bits per byte, most significant first: 81 00 gives 128. A fourth byte that still has bit
  // 7 set gives kVlqLong, so a value never exceeds 28 bits.
  VlqResult Vlq(uint32_t* v) {
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      if (!Has(1)) return kVlqCut;
      const uint8_t c = b[pos++];
      *v = (*v << 7) | (c & 0x7F);
      if ((c & 0x80) == 0) return kVlqOk;
    }
    return kVlqLong;
  }
};

// tick counts from the start of the event's own track; offset lets a later error name the event's
// file byte.
struct TickEvent {
  uint64_t tick;
  int32_t message;
  size_t offset;  // where the event starts in the file
};
struct TempoChange {
  uint64_t tick;
  uint32_t tempo;  // microseconds per quarter note
};

// Every error names the byte where the faulty item starts.
bool Fail(std::string* error, size_t offset, const std::string& what) {
  *error = "byte " + std::to_string(offset) + ": " + what;
  return false;
}

// Turns the reader's outcome into an error naming the byte where the quantity starts, not the byte
// where reading stopped.
bool Quantity(Reader& r, const char* what, uint32_t* v, std::string* error) {
  const size_t at = r.pos;
  switch (r.Vlq(v)) {
    case Reader::kVlqOk:
      return true;
    case Reader::kVlqCut:
      return Fail(error, at, std::string(what) + " cut short at the end of its track");
    default:
      return Fail(error, at, std::string(what) + " longer than four bytes");
  }
}

// A length and the bytes it counts, all within the track.
bool Length(Reader& r, const char* what, uint32_t* n, std::string* error) {
  // Once this succeeds, the caller may advance pos by *n and stay within end.
  const size_t at = r.pos;
  if (!Quantity(r, what, n, error)) return false;
  if (!r.Has(*n))
    return Fail(error, at,
                std::string(what) + " " + std::to_string(*n) + " runs past the end of its track");
  return true;
}

// One message as a status byte, then exactly the data bytes it takes, each below 80.
bool WholeMessage(const uint8_t* bytes, uint32_t length) {
  // Accepts, for example, 90 3C 64 or a lone F8, but not 90 3C, because a note-on needs two data
  // bytes. The bytes lie inside the track, because Length checked them.
  if (length < 1 || length > 3 || bytes[0] < 0x80) return false;
  if (length != 1u + static_cast<uint32_t>(MidiDataBytes(bytes[0]))) return false;
  for (uint32_t i = 1; i < length; ++i)
    if (bytes[i] >= 0x80) return false;
  return true;
}

// The Reader comes by value and covers one chunk. Ticks restart at 0 for each track, so format-1
// tracks all run from time zero. Events and tempo changes are appended to vectors shared by every
// track.
bool ParseTrack(Reader r, std::vector<TickEvent>* events, std::vector<TempoChange>* tempos,
                size_t maxEvents, std::string* error) {
  // Counted as they come, so that a file of millions of tiny events stops at the bound.
  auto add = [&](const TickEvent& e) {
    // The vector is shared, so the bound counts messages over all tracks so far, not over this
    // track alone.
    if (events->size() >= maxEvents)
      return Fail(error, e.offset, "more than " + std::to_string(maxEvents) + " messages");
    events->push_back(e);
    return true;
  };
  uint64_t tick = 0;
  int running = 0;
  while (r.pos < r.end) {
    const size_t start = r.pos;
    uint32_t delta;
    if (!Quantity(r, "delta time", &delta, error)) return false;
    // A 64-bit total of 28-bit deltas cannot overflow for any track that fits in memory.
    tick += delta;
    if (!r.Has(1)) return Fail(error, r.pos, "event missing after a delta time");
    const size_t statusAt = r.pos;
    // The byte is only looked at here: under running status it is the first data byte and must
    // stay in place for the data loop.
    int status = r.b[r.pos];
    if (status >= 0x80) {
      ++r.pos;
    } else if (running == 0) {
      return Fail(error, r.pos,
                  "data byte " + Hex(status) + " without a status (no running status)");
    } else {
      status = running;
    }
    if (status == 0xFF) {  // meta event
      // Meta and SysEx events cancel running status, so a data byte right after one is an error.
      running = 0;
      if (!r.Has(1)) return Fail(error, r.pos, "meta event cut short at the end of its track");
      const int type = r.b[r.pos++];
      uint32_t length;
      if (!Length(r, "meta event length", &length, error)) return false;
      if (type == 0x51) {
        // A tempo is exactly three bytes, big-endian microseconds per quarter note.
        if (length != 3)
          return Fail(error, statusAt,
                      "tempo event of " + std::to_string(length) + " byte(s), not 3");
        const size_t at = r.pos;
        const uint32_t tempo = r.Be(3);
        if (tempo == 0) return Fail(error, at, "tempo of 0 microseconds per quarter note");
        tempos->push_back({tick, tempo});
        continue;
      }
      r.pos += length;
      // The end-of-track event returns at once; any bytes after it in the chunk are ignored.
      if (type == 0x2F) return true;  // end of track
      continue;
    }
    // Only an F7 escape holding one whole message is kept, packed low byte first. F0 SysEx and
    // other escapes are skipped by their length.
    if (status == 0xF0 || status == 0xF7) {  // SysEx, or an escaped sequence
      running = 0;
      uint32_t length;
      if (!Length(r, "SysEx length", &length, error)) return false;
      if (status == 0xF7 && WholeMessage(r.b + r.pos, length)) {
        int32_t m = 0;
        for (uint32_t i = 0; i < length; ++i) m |= r.b[r.pos + i] << (8 * i);
        if (!add({tick, m, start})) return false;
      }
      r.pos += length;
      continue;
    }
    // F1 to FE may only arrive through an F7 escape (FF and F7 are handled above).
    if (status > 0xF0)
      return Fail(error, statusAt, "system message " + Hex(status) + " outside an escape");
    // Only channel statuses get here, so running status is always a channel status.
    running = status;
    const int n = MidiDataBytes(status);
    int32_t m = status;
    for (int i = 0; i < n; ++i) {
      if (!r.Has(1)) return Fail(error, r.pos, "message cut short at the end of its track");
      const uint8_t d = r.b[r.pos];
      // Errors name the offending data byte itself; the event's start is kept only for the record.
      if (d > 0x7F) return Fail(error, r.pos, "data byte " + Hex(d) + " of 0x80 or more");
      m |= d << (8 * (i + 1));
      ++r.pos;
    }
    if (!add({tick, m, start})) return false;
  }
  return true;  // a track without its end-of-track event is taken as it stands
}

// 29 stands for 29.97 drop-frame, converted to 30000/1001 frames per second below.
bool SmpteRate(int fps) {
  return fps == 24 || fps == 25 || fps == 29 || fps == 30;
}

}  // namespace

bool ParseMidiFile(const uint8_t* bytes, size_t size, double sampleRate,
                   std::vector<TimedMidi>* out, std::string* error, size_t maxEvents) {
  Reader r{bytes, 0, size};
  // Error offsets below follow the fixed header layout: length at 4, format at 8, track count at
  // 10 and division at 12.
  if (!r.Has(4) || std::memcmp(bytes, "MThd", 4) != 0)
    return Fail(error, 0, "not a Standard MIDI File (no MThd header)");
  r.pos = 4;
  if (!r.Has(4)) return Fail(error, 4, "header chunk cut short");
  const uint32_t headerLength = r.Be(4);
  // A longer header is accepted; afterHeader skips its extra bytes.
  if (headerLength < 6)
    return Fail(error, 4, "header chunk of " + std::to_string(headerLength) + " bytes, not 6");
  if (!r.Has(headerLength))
    return Fail(error, 4,
                "header chunk of " + std::to_string(headerLength) +
                    " bytes runs past the end of the file (" + std::to_string(size) + " bytes)");
  const size_t afterHeader = r.pos + headerLength;
  const uint32_t format = r.Be(2);
  const uint32_t tracks = r.Be(2);
  const uint32_t division = r.Be(2);
  if (format > 1)
    return Fail(error, 8, "format " + std::to_string(format) + " is not supported (only 0 and 1)");
  // Bit 15 of the division selects SMPTE time over ticks per quarter note.
  const bool smpte = (division & 0x8000) != 0;
  // SMPTE time: the high byte is minus the frame rate, the low byte ticks per frame.
  const int fps = -static_cast<int8_t>(division >> 8);
  if (!smpte && division == 0) return Fail(error, 12, "division of 0 ticks per quarter note");
  if (smpte && !SmpteRate(fps))
    return Fail(
        error, 12,
        "SMPTE rate of " + std::to_string(fps) + " frames per second (only 24, 25, 29 and 30)");
  if (smpte && (division & 0xFF) == 0)
    return Fail(error, 13, "SMPTE division with 0 ticks per frame");
  r.pos = afterHeader;

  // Events keep their track and file order for equal ticks when merged.
  std::vector<TickEvent> events;
  std::vector<TempoChange> tempos;
  uint32_t found = 0;
  // Trailing bytes too few for a chunk header (8 bytes) are ignored.
  while (r.Has(8)) {
    const size_t chunkAt = r.pos;
    const std::string id(bytes + r.pos, bytes + r.pos + 4);
    r.pos += 4;
    const uint32_t length = r.Be(4);
    if (!r.Has(length))
      return Fail(error, chunkAt + 4,
                  "chunk '" + Printable(id) + "' of " + std::to_string(length) +
                      " bytes runs past the end of the file (" + std::to_string(size) + " bytes)");
    if (id == "MTrk") {
      // The sub-reader ends at the chunk's end, so no track can read into the next chunk.
      if (!ParseTrack(Reader{bytes, r.pos, r.pos + length}, &events, &tempos, maxEvents, error)) {
        *error += " (track " + std::to_string(found + 1) + ")";
        return false;
      }
      ++found;
    }
    r.pos += length;  // chunks of other kinds are skipped
  }
  // Checked after every chunk is read, and reported at the track-count field.
  if (found != tracks)
    return Fail(error, 10,
                "the header names " + std::to_string(tracks) + " track(s), the file holds " +
                    std::to_string(found));
  // The stable sort keeps earlier tracks, and file order within a track, first for equal ticks. A
  // single track is already in order and skips the sort.
  const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  if (!std::is_sorted(events.begin(), events.end(), byTick))
    std::stable_sort(events.begin(), events.end(), byTick);
  if (!std::is_sorted(tempos.begin(), tempos.end(), byTick))
    std::stable_sort(tempos.begin(), tempos.end(), byTick);

  // Seconds from ticks, through the SMPTE frame rate or the tempo map, walked once
  // beside the events: Σ ticks × tempo up to each event, divided once.
  const long double frameRate = fps == 29 ? 30000.0L / 1001.0L : fps;
  // The sum of ticks × tempo over the segments already passed. Dividing once at each event avoids
  // rounding at every tempo change.
  long double microsTimesTicks = 0;  // over the tempo changes passed
  uint64_t at = 0;
  // Until the first tempo change, a quarter note lasts 500000 µs (120 BPM).
  uint32_t tempo = 500000;
  size_t next = 0;
  out->clear();
  out->reserve(events.size());
  for (const TickEvent& e : events) {
    long double seconds;
    if (smpte) {
      // At 25 fps and 40 ticks per frame, tick 1000 is 1000 / (25 × 40) = 1 s.
      seconds = e.tick / (frameRate * (division & 0xFF));
    } else {
      // Changes strictly before the event suffice, because a change at the event's own tick would
      // add zero ticks either way.
      for (; next < tempos.size() && tempos[next].tick < e.tick; ++next) {
        microsTimesTicks += static_cast<long double>(tempos[next].tick - at) * tempo;
        at = tempos[next].tick;
        tempo = tempos[next].tempo;
      }
      // At division 480 with a change to 250000 at tick 480, tick 960 gives (480×500000 +
      // 480×250000) / (1e6×480) = 0.75 s, or 36000 samples at 48 kHz.
      seconds =
          (microsTimesTicks + static_cast<long double>(e.tick - at) * tempo) / (1.0e6L * division);
    }
    const long double s = std::round(seconds * sampleRate);
    // The clock is 32-bit, so an event rounding to 2^32 samples or more fails at its byte.
    if (s > 4294967295.0L)
      return Fail(error, e.offset, "an event lies beyond the host's clock range (2^32 samples)");
    out->push_back({static_cast<uint32_t>(s), e.message});
  }
  return true;
}

bool ParseMidiFile(const std::vector<uint8_t>& bytes, double sampleRate,
                   std::vector<TimedMidi>* out, std::string* error, size_t maxEvents) {
  return ParseMidiFile(bytes.data(), bytes.size(), sampleRate, out, error, maxEvents);
}

bool ReadMidiFile(const std::string& path, double sampleRate, std::vector<TimedMidi>* out,
                  std::string* error, size_t maxEvents) {
  std::string bytes;
  if (!ReadInputFile(path, patch_limits::kMidiFileBytes, &bytes, error)) return false;
  // Parse errors get the printable path in front; read errors already carry it.
  if (!ParseMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sampleRate, out,
                     error, maxEvents)) {
    *error = PrintableName(path) + ": " + *error;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- writing

MidiTiming ChooseMidiTiming(double sampleRate) {
  // Only whole rates from 1 to 4e9 Hz can have one tick per sample; any other rate takes the
  // fallback.
  const double rounded = std::round(sampleRate);
  if (rounded >= 1.0 && rounded == sampleRate && rounded <= 4e9) {
    // One tick per sample: ticks/quarter ÷ (tempo µs / 1e6) = rate, so
    // ticks = k·rate/g and tempo = k·1e6/g with g = gcd(rate, 1e6).
    const uint64_t rate = static_cast<uint64_t>(rounded);
    // At 48000 Hz, g = 8000, so baseTicks = 6 and baseTempo = 125. At 44100 Hz, g = 100, so
    // baseTicks = 441 and baseTempo = 10000.
    const uint64_t g = std::gcd(rate, uint64_t{1000000});
    const uint64_t baseTicks = rate / g, baseTempo = 1000000 / g;
    // The division field holds at most 32767 (bit 15 selects SMPTE) and the tempo holds three
    // bytes. A rate with a large baseTicks, such as 96001 Hz, gives 0 and falls back.
    const uint64_t most = std::min<uint64_t>(32767 / baseTicks, 0xFFFFFF / baseTempo);
    if (most >= 1) {
      // Prefer 120 BPM (500000 µs) when it fits, as most readers show it.
      uint64_t k = most;
      // 48000 Hz gets k = 4000 (24000 ticks per 500000 µs), and 44100 Hz gets k = 50 (22050
      // ticks). Otherwise k is the largest multiple that fits.
      if (500000 % baseTempo == 0 && 500000 / baseTempo <= most) k = 500000 / baseTempo;
      return {static_cast<int32_t>(baseTicks * k), static_cast<int32_t>(baseTempo * k), true};
    }
  }
  // 300000 ticks per second: still finer than a sample for any rate below that.
  return {30000, 100000, false};
}

namespace {

void PutBe(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Seven-bit groups, most significant first, with bit 7 set on all but the last: 200 gives 81 48.
void PutVlq(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  do {
    tmp[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) b.push_back(tmp[--n] | 0x80);
  b.push_back(tmp[0]);
}

}  // namespace

std::vector<uint8_t> EncodeMidiFile(const std::vector<TimedMidi>& events, double sampleRate) {
  std::vector<TimedMidi> sorted = events;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TimedMidi& a, const TimedMidi& b) { return a.clock < b.clock; });
  const MidiTiming timing = ChooseMidiTiming(sampleRate);
  // Without one tick per sample, ticks = seconds × 1e6 / tempo × ticksPerQuarter, rounded to the
  // nearest tick.
  auto ticks = [&](uint32_t clock) -> uint64_t {
    if (timing.tickPerSample) return clock;
    return static_cast<uint64_t>(
        std::llround(clock / sampleRate * 1.0e6 * timing.ticksPerQuarter / timing.tempo));
  };

  std::vector<uint8_t> track;
  // A tempo event at delta 0 opens the track, so readers use the chosen tempo, not the default.
  PutVlq(track, 0);
  track.insert(track.end(), {0xFF, 0x51, 0x03});
  PutBe(track, static_cast<uint32_t>(timing.tempo), 3);
  uint64_t last = 0;
  for (const TimedMidi& e : sorted) {
    uint64_t delta = ticks(e.clock) - last;
    last += delta;
    // Deltas longer than four bytes hold pass through empty text events.
    while (delta > 0x0FFFFFFF) {
      PutVlq(track, 0x0FFFFFFF);
      track.insert(track.end(), {0xFF, 0x01, 0x00});
      delta -= 0x0FFFFFFF;
    }
    PutVlq(track, static_cast<uint32_t>(delta));
    const int status = e.message & 0xFF;
    const int n = MidiDataBytes(status);
    // Each plain message is written with its own status byte and no running status.
    bool plain = status >= 0x80 && status < 0xF0;
    for (int i = 0; i < n; ++i) plain = plain && ((e.message >> (8 * (i + 1))) & 0xFF) < 0x80;
    if (plain) {
      for (int i = 0; i <= n; ++i) track.push_back(static_cast<uint8_t>(e.message >> (8 * i)));
    } else {
      // System messages, and anything that is not clean channel data, travel escaped.
      const int length = status >= 0xF0 ? 1 + n : 3;
      track.push_back(0xF7);
      PutVlq(track, static_cast<uint32_t>(length));
      for (int i = 0; i < length; ++i) track.push_back(static_cast<uint8_t>(e.message >> (8 * i)));
    }
  }
  // End-of-track meta event at delta 0.
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  PutBe(file, 6, 4);
  PutBe(file, 0, 2);  // format 0
  PutBe(file, 1, 2);  // one track
  PutBe(file, static_cast<uint32_t>(timing.ticksPerQuarter), 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  // The track length is known only after every event is encoded, so the header is built last.
  PutBe(file, static_cast<uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

bool StageMidiFile(const std::string& path, const std::vector<TimedMidi>& events, double sampleRate,
                   OutputFile* file, std::string* error) {
  const std::vector<uint8_t> bytes = EncodeMidiFile(events, sampleRate);
  return WriteOutput(path, bytes.data(), bytes.size(), file, error);
}

bool WriteMidiFile(const std::string& path, const std::vector<TimedMidi>& events, double sampleRate,
                   std::string* error) {
  OutputFile file;
  // Commit runs only after staging succeeds.
  return StageMidiFile(path, events, sampleRate, &file, error) && file.Commit(error);
}

std::string MidiListing(const MidiRecording& recording, double sampleRate) {
  std::vector<EmittedMidi> sorted = recording.events;
  // The recording keeps send order, so the stable sort leaves equal stamps in the order they were
  // sent.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const EmittedMidi& a, const EmittedMidi& b) { return a.stamp < b.stamp; });
  std::ostringstream s;
  s << "# MIDI out of " << recording.module << "." << recording.pin << " \"" << recording.label
    << "\" at ";
  // A whole rate in whole Hz, however large (a stream's default form would round 2^24).
  if (sampleRate == std::floor(sampleRate) && std::fabs(sampleRate) < 1e15)
    s << static_cast<long long>(sampleRate);
  else
    s << sampleRate;
  s << " Hz: " << sorted.size() << " message(s), in stamp order\n";
  s << "#    stamp     seconds    sent at  bytes     message\n";
  for (const EmittedMidi& e : sorted) {
    char head[64];
    // Seconds are the stamp divided by the rate. sentAt is printed as recorded, next to the stamp.
    std::snprintf(head, sizeof head, "%10u %11.6f %10u  ", e.stamp, e.stamp / sampleRate, e.sentAt);
    std::string bytes;
    const int n = 1 + MidiDataBytes(e.message);
    // Each message gets three columns of bytes, blank where it has none, so descriptions line up.
    // A non-status first byte shows alone.
    for (int i = 0; i < 3; ++i) bytes += i < n ? Hex(e.message >> (8 * i)) + " " : "   ";
    s << head << bytes << " " << DescribeMidi(e.message) << "\n";
  }
  return s.str();
}

bool StageMidiRecording(const std::string& stem, const MidiRecording& recording, double sampleRate,
                        std::vector<OutputFile>* files, std::string* error) {
  // For example, stem "out", module "synth" and pin 2 give out.synth.2.mid and out.synth.2.txt.
  const std::string base = stem + "." + recording.module + "." + std::to_string(recording.pin);
  std::vector<TimedMidi> events;
  events.reserve(recording.events.size());
  for (const EmittedMidi& e : recording.events) events.push_back({e.stamp, e.message});
  OutputFile mid, txt;
  if (!StageMidiFile(base + ".mid", events, sampleRate, &mid, error)) return false;
  const std::string listing = MidiListing(recording, sampleRate);
  if (!WriteOutput(base + ".txt", listing.data(), listing.size(), &txt, error)) return false;
  // Both files are appended only after both were staged, so a failure leaves *files unchanged.
  files->push_back(std::move(mid));
  files->push_back(std::move(txt));
  return true;
}

bool WriteMidiRecording(const std::string& stem, const MidiRecording& recording, double sampleRate,
                        std::vector<std::string>* written, std::string* error) {
  std::vector<OutputFile> files;
  if (!StageMidiRecording(stem, recording, sampleRate, &files, error)) return false;
  for (OutputFile& f : files) {
    // Commits in order and stops at the first failure, so *written lists only files committed
    // before it.
    if (!f.Commit(error)) return false;
    written->push_back(f.Target());
  }
  return true;
}

}  // namespace hxhost
