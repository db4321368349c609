/*
 * Mutation operators for fuzzing three kinds of input: text patches, Standard MIDI Files and ELF32
 * libraries. Each operator edits a byte string in place with the seeded Rng and returns a one-line
 * description of the change. An empty description means the operator found nothing to work on, and
 * Apply then inserts bytes instead. The MIDI operators rescan the file into an SmfMap on every
 * call and make one edit, adjusting the owning chunk's length field where sizes change. LineTokens
 * is shared by number and token replacement and by CapRender, which shortens a patch's render
 * length to fit a budget.
 */
#include "mutate.h"

#include <elf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fuzz {

// The state advances by a fixed increment on every call and the output is a mixed copy of it, so
// one seed always gives the same sequence of mutations.
uint64_t Rng::Next() {
  uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Gives a value from 0 to n-1 by taking the remainder, so callers pass n above zero.
uint32_t Rng::Below(size_t n) {
  return static_cast<uint32_t>(Next() % static_cast<uint64_t>(n));
}

// Renders bytes readably for descriptions. Printable ASCII stays as it is, a backslash is doubled,
// tab, CR and LF become \t, \r and \n, and every other byte becomes \x and two hex digits, so a
// newline and an escape byte turn into a two-character and a four-character escape.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      // The longest form is four characters plus the terminator, which fits in eight.
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

namespace {

std::string Quoted(const std::string& s) {
  return "'" + Escaped(s) + "'";
}

// Space-separated two-digit hex, so the bytes 0x81 0x00 print as "81 00". Empty input prints
// "(none)" so a description never shows a blank.
std::string HexBytes(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", c);
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out.empty() ? "(none)" : out;
}

std::string Num(uint64_t v) {
  return std::to_string(v);
}

// Counts the newlines before offset `at` to give a 1-based line number; `at` must not exceed the
// text's size.
size_t LineOf(const std::string& text, size_t at) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Bytes that mean something to one of the readers: separators, quotes, comments, the
// arrow, escapes, and status and SysEx bytes.
const std::string kInteresting =
    std::string("\0\n\r\t \"#.->09", 12) + "\x1b\x7f\x80\xff\xc0\xf0\xf7";

// Half the draws come from the bytes the readers treat specially, the rest uniformly from all 256.
char SomeByte(Rng& rng) {
  return rng.OneIn(2) ? kInteresting[rng.Below(kInteresting.size())]
                      : static_cast<char>(rng.Below(256));
}

// ---------------------------------------------------------------- bytes, either input

std::string FlipByte(std::string& b, Rng& rng) {
  // Returning empty lets Apply fall back to an insertion, which still works on empty input.
  if (b.empty()) return "";
  const size_t at = rng.Below(b.size());
  const char was = b[at];
  // Either one bit of the old byte is flipped or the byte is replaced outright.
  b[at] = rng.OneIn(2) ? static_cast<char>(was ^ (1 << rng.Below(8))) : SomeByte(rng);
  return "byte " + Num(at) + ": " + Quoted(std::string(1, was)) + " -> " +
         Quoted(std::string(1, b[at]));
}

std::string InsertBytes(std::string& b, Rng& rng) {
  // Positions run up to and including the size, so bytes can be appended after the last one.
  const size_t at = rng.Below(b.size() + 1);
  std::string add;
  // One insertion in sixteen is a run of up to 8192 copies of a single byte; the description shows
  // only its first byte and count.
  if (rng.OneIn(16)) {
    add.assign(1 + rng.Below(8192), SomeByte(rng));  // a long run: a long line or token
    b.insert(at, add);
    return "insert " + Num(add.size()) + " x " + Quoted(add.substr(0, 1)) + " at byte " + Num(at);
  }
  for (uint32_t n = 1 + rng.Below(4); n > 0; --n) add += SomeByte(rng);
  b.insert(at, add);
  return "insert " + Quoted(add) + " at byte " + Num(at);
}

std::string CutBytes(std::string& b, Rng& rng) {
  if (b.empty()) return "";
  const size_t at = rng.Below(b.size());
  // The cut never runs past the end: with 10 bytes and `at` 8, n is 1 or 2.
  const size_t n = 1 + rng.Below(std::min<size_t>(16, b.size() - at));
  const std::string gone = b.substr(at, n);
  b.erase(at, n);
  return "cut " + Quoted(gone) + " at byte " + Num(at);
}

// ---------------------------------------------------------------- patch lines

struct Lines {
  std::vector<std::string> lines;
  // Records whether the text ended in a newline so JoinLines can restore it exactly.
  bool trailingNewline = false;
};

// Splits on every newline, then drops only the final empty piece, so blank lines inside survive:
// "a\n\n" gives "a" and "" with trailingNewline set, and joins back to "a\n\n".
Lines SplitLines(const std::string& text) {
  Lines l;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      l.lines.push_back(text.substr(start));
      break;
    }
    l.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (l.lines.back().empty()) {
    l.lines.pop_back();
    l.trailingNewline = true;
  }
  return l;
}

std::string JoinLines(const Lines& l) {
  std::string text;
  for (size_t i = 0; i < l.lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += l.lines[i];
  }
  if (l.trailingNewline) text += '\n';
  return text;
}

std::string LineOp(std::string& text, Rng& rng) {
  Lines l = SplitLines(text);
  const size_t n = l.lines.size();
  // Swapping needs two lines, and the other edits are kept to the same inputs.
  if (n < 2) return "";
  const size_t a = rng.Below(n);
  std::string what;
  switch (rng.Below(3)) {
    case 0:
      // Inserting a copy before line `a` leaves the two copies adjacent.
      l.lines.insert(l.lines.begin() + static_cast<ptrdiff_t>(a), l.lines[a]);
      what = "duplicate line " + Num(a + 1);
      break;
    case 1:
      l.lines.erase(l.lines.begin() + static_cast<ptrdiff_t>(a));
      what = "drop line " + Num(a + 1);
      break;
    default: {
      // Drawing from n-1 and stepping over `a` gives a distinct second line: with n 5 and a 2, a
      // draw of 2 becomes 3.
      size_t b = rng.Below(n - 1);
      if (b >= a) ++b;
      std::swap(l.lines[a], l.lines[b]);
      what = "swap lines " + Num(std::min(a, b) + 1) + " and " + Num(std::max(a, b) + 1);
      break;
    }
  }
  text = JoinLines(l);
  return what;
}

// ---------------------------------------------------------------- patch numbers and tokens

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// What a number in a patch may become: zeros and signs, fractions where whole numbers
// belong, the edges of int16, int32, uint32 and double, subnormals, infinities, NaN, hex
// and digit strings no type holds, and the values seen to break the host.
const std::vector<std::string> kExtremes = Words(
    "0 -0 -1 0.5 1.9 1.7 0.4 7. .5 +5 1e - 00 "                    // signs, fractions, stubs
    "1e300 -1e300 inf -inf nan 1e-320 0x1p-1074 1e-9 1e13 "        // doubles' edges
    "32768 -32769 65536 65537 2147483647 2147483648 -2147483649 "  // int16, int32
    "4294967295 4294967296 0xffffffff 0x7fffffffffffffffffff "     // uint32 and past it
    "99999999999999999999999999 1e9 5e8 3e8 2e8 1e6 8193 4294967.396 1000 "  // sizes and lengths
    "256 100 7f 80 ff");                                                     // MIDI bytes

// A number may start only at the start of the text or after whitespace, a dot or a quote, so
// digits inside a name such as osc2 are not taken, while a pin index after a dot is. It starts
// with a digit, or with a sign or dot followed by a digit.
bool NumberStart(const std::string& t, size_t i) {
  if (i > 0 && std::string(" \t\r\n.\"").find(t[i - 1]) == std::string::npos) return false;
  const char c = t[i];
  if (std::isdigit(static_cast<unsigned char>(c))) return true;
  return (c == '-' || c == '+' || c == '.') && i + 1 < t.size() &&
         std::isdigit(static_cast<unsigned char>(t[i + 1]));
}

// Letters, dots and signs continue a number, so 1e-9, 0x1p-1074, 1.5 and hex such as 7f each form
// one span.
bool NumberChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
}

// Numbers as they stand in a patch: values, times, hex bytes, pin indices after the dot.
std::vector<Span> NumberSpans(const std::string& t) {
  std::vector<Span> spans;
  size_t i = 0;
  while (i < t.size()) {
    if (!NumberStart(t, i)) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < t.size() && NumberChar(t[j])) ++j;
    // Spans come out in text order and never overlap, since scanning resumes after each one.
    spans.push_back({i, j - i});
    i = j;
  }
  return spans;
}

// Finds the start of the line holding `at`, skips leading blanks and checks whether the first word
// is rate, block or length followed by whitespace, so "rates" does not count.
bool OnSettingLine(const std::string& text, size_t at) {
  const size_t newline = text.rfind('\n', at);
  size_t i = newline == std::string::npos ? 0 : newline + 1;
  while (i < at && (text[i] == ' ' || text[i] == '\t')) ++i;
  for (const char* word : {"rate", "block", "length"}) {
    const size_t n = std::string(word).size();
    if (text.compare(i, n, word) == 0 && i + n < text.size() &&
        std::isspace(static_cast<unsigned char>(text[i + n])))
      return true;
  }
  return false;
}

// Flattens the per-line tokens into one list in text order; lines dropped by LineTokens contribute
// nothing.
std::vector<Span> AllTokens(const std::string& text) {
  std::vector<Span> all;
  for (const auto& line : LineTokens(text)) all.insert(all.end(), line.begin(), line.end());
  return all;
}

std::string ReplaceNumber(std::string& text, Rng& rng) {
  // Numbers in comments mean nothing to the host.
  const std::vector<Span> tokens = AllTokens(text);
  std::vector<Span> spans;
  // Keeps only numbers lying wholly inside a token, which excludes those after a '#' and those on
  // a line with an unclosed quote.
  for (const Span& n : NumberSpans(text))
    if (std::any_of(tokens.begin(), tokens.end(),
                    [&](const Span& t) { return n.at >= t.at && n.at + n.size <= t.at + t.size; }))
      spans.push_back(n);
  if (spans.empty()) return "";
  // Rate, block and length size every buffer and the whole run: a quarter of the
  // changes go to them, few as they are.
  std::vector<Span> settings;
  for (const Span& s : spans)
    if (OnSettingLine(text, s.at)) settings.push_back(s);
  // When settings exist, one pick in four is limited to them; the other picks draw from every
  // number, settings included.
  const Span s = !settings.empty() && rng.OneIn(4) ? rng.Pick(settings) : rng.Pick(spans);
  const std::string was = text.substr(s.at, s.size);
  std::string to = rng.Pick(kExtremes);
  while (to == was) to = rng.Pick(kExtremes);
  text.replace(s.at, s.size, to);
  // The replacement begins at the same offset, so the line number counted after the edit is the
  // line that changed.
  return "number " + Quoted(was) + " -> " + Quoted(to) + " (line " + Num(LineOf(text, s.at)) + ")";
}

std::string ReplaceToken(std::string& text, Rng& rng) {
  const std::vector<Span> all = AllTokens(text);
  if (all.empty()) return "";
  const Span target = rng.Pick(all);
  const std::string was = text.substr(target.at, target.size);
  // Every token whose text differs is collected, duplicates included, so frequent tokens are
  // likelier replacements.
  std::vector<std::string> others;
  for (const Span& s : all)
    if (text.compare(s.at, s.size, was) != 0) others.push_back(text.substr(s.at, s.size));
  // A patch whose tokens are all the same text has nothing to swap in.
  if (others.empty()) return "";
  const std::string to = rng.Pick(others);
  text.replace(target.at, target.size, to);
  return "token " + Quoted(was) + " -> " + Quoted(to) + " (line " + Num(LineOf(text, target.at)) +
         ")";
}

// ---------------------------------------------------------------- MIDI files

uint32_t GetBe32(const std::string& b, size_t at) {
  // Reads four bytes big-endian; callers make sure four bytes exist at `at`.
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

void PutBe(std::string& b, size_t at, uint32_t v, int n) {
  // Writes the low n bytes of v big-endian: v 0x123456 with n 3 gives 12 34 56.
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * (n - 1 - i)));
}

std::string Hex32(uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%x", v);
  return t;
}

// Where the parts of a Standard MIDI File lie, as far as they can be followed. A site
// belongs to a chunk, whose length is kept right when a mutation resizes the site.
struct Site {
  size_t at;
  size_t size;
  // Index into SmfMap::chunks of the chunk holding this site; a chunk's own entry holds its own
  // index.
  size_t chunk;
};
struct SmfMap {
  std::vector<Site> chunks;    // whole chunks: tag, length, data
  std::vector<Site> deltas;    // delta-time VLQs
  std::vector<Site> lengths;   // meta and SysEx length VLQs
  std::vector<Site> statuses;  // status bytes written out (not running status)
  std::vector<Site> tempos;    // whole FF 51 events, from the FF
  std::vector<Site> events;    // whole events, delta time included
};

// Program change (Cx) and channel pressure (Dx) carry one data byte; the other channel messages
// carry two.
size_t DataBytes(int status) {
  return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
}

// Walks one track's events from `p` to `end`, recording each part's position. Any read that fails,
// a data byte with no running status, a length past the end, an end-of-track meta event or a
// system status from F1 to FE ends the scan, leaving what was read so far in the map.
void ScanTrack(const std::string& b, size_t p, size_t end, size_t chunk, SmfMap* m) {
  int running = 0;
  // Reads at most four bytes through the shared `p`, failing when the track ends or all four bytes
  // have their continuation bit set.
  auto vlq = [&](uint32_t* v) {
    *v = 0;
    for (int i = 0; i < 4 && p < end; ++i) {
      const uint8_t c = static_cast<uint8_t>(b[p++]);
      *v = (*v << 7) | (c & 0x7F);
      if ((c & 0x80) == 0) return true;
    }
    return false;
  };
  while (p < end) {
    const size_t event = p;
    uint32_t v;
    if (!vlq(&v)) return;
    m->deltas.push_back({event, p - event, chunk});
    if (p >= end) return;
    int status = static_cast<uint8_t>(b[p]);
    const size_t statusAt = p;
    if (status >= 0x80) {
      m->statuses.push_back({p++, 1, chunk});
    } else if (running == 0) {
      return;
    } else {
      // Under running status statusAt points at the first data byte, and no status site is
      // recorded.
      status = running;
    }
    if (status == 0xFF || status == 0xF0 || status == 0xF7) {
      // Meta and SysEx events clear running status, so a following data byte ends the scan.
      running = 0;
      int type = 0;
      if (status == 0xFF) {
        if (p >= end) return;
        type = static_cast<uint8_t>(b[p++]);
      }
      const size_t lengthAt = p;
      if (!vlq(&v)) return;
      m->lengths.push_back({lengthAt, p - lengthAt, chunk});
      // Comparing with the bytes left, rather than adding to `p`, keeps a huge length from
      // overflowing.
      if (v > end - p) return;
      p += v;
      // Tempo sites start at the FF byte, so the length sits at +2 and the three value bytes at
      // +3.
      if (status == 0xFF && type == 0x51) m->tempos.push_back({statusAt, p - statusAt, chunk});
      m->events.push_back({event, p - event, chunk});
      if (status == 0xFF && type == 0x2F) return;
      continue;
    }
    // F0, F7 and FF were handled above, so this stops at the other system statuses.
    if (status > 0xF0) return;
    running = status;
    const size_t n = DataBytes(status);
    if (n > end - p) return;
    p += n;
    m->events.push_back({event, p - event, chunk});
  }
}

// Follows chunks by their declared lengths, recording every chunk but scanning only MTrk chunks. A
// 14-byte file whose header declares length 6 gives one chunk of size 14, and a length running
// past the end clips the chunk's site to the file and ends the walk.
SmfMap Scan(const std::string& b) {
  SmfMap m;
  // 64-bit positions keep pos + 8 + length from wrapping when a length field is near 2^32.
  uint64_t pos = 0;
  while (pos + 8 <= b.size()) {
    const size_t at = static_cast<size_t>(pos);
    const uint64_t length = GetBe32(b, at + 4);
    const uint64_t end = std::min<uint64_t>(pos + 8 + length, b.size());
    m.chunks.push_back({at, static_cast<size_t>(end - pos), m.chunks.size()});
    if (b.compare(at, 4, "MTrk") == 0)
      ScanTrack(b, at + 8, static_cast<size_t>(end), m.chunks.size() - 1, &m);
    pos += 8 + length;
  }
  return m;
}

// Resizes a site and keeps its chunk's length field in step, unless `keepLength`.
void Resize(std::string& b, const SmfMap& m, const Site& s, const std::string& with,
            bool keepLength) {
  // The old length is read before the replace; the site must lie after the chunk's length field,
  // which holds for every site inside a track.
  const size_t chunkAt = m.chunks[s.chunk].at;
  const uint32_t length = GetBe32(b, chunkAt + 4);
  b.replace(s.at, s.size, with);
  // The size difference is taken modulo 2^32, so shrinking works too: four bytes replaced by one
  // lower the length by 3.
  if (!keepLength) PutBe(b, chunkAt + 4, length + static_cast<uint32_t>(with.size() - s.size), 4);
}

// Writes a new length into a random chunk's length field without touching its data. Other sites
// need no update, since each operator rescans the file.
std::string ChunkLength(std::string& b, Rng& rng) {
  const SmfMap m = Scan(b);
  if (m.chunks.empty()) return "";
  const Site& c = rng.Pick(m.chunks);
  const uint32_t was = GetBe32(b, c.at + 4);
  // Lengths that run past the end, and those whose sum with the offset wraps to 0.
  const uint32_t wrap = 0u - 8u - static_cast<uint32_t>(c.at);
  const std::vector<uint32_t> to = {0xFFFFFFF8u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, wrap, 0u,
                                    was + 1,     was - 1,     was + 0x100, 6u,          5u};
  uint32_t v = rng.Pick(to);
  while (v == was) v = rng.Pick(to);
  PutBe(b, c.at + 4, v, 4);
  return "chunk '" + Escaped(b.substr(c.at, 4)) + "' at byte " + Num(c.at) + ": length " +
         Hex32(was) + " -> " + Hex32(v);
}

// Bytes written as hex words: "8100" is 81 00.
std::vector<std::string> HexWords(const char* text) {
  std::vector<std::string> out;
  for (const std::string& w : Words(text)) {
    std::string bytes;
    // Two hex digits make one byte, so "ffffff7f" gives four bytes.
    for (size_t i = 0; i + 1 < w.size(); i += 2)
      bytes += static_cast<char>(std::stoul(w.substr(i, 2), nullptr, 16));
    out.push_back(bytes);
  }
  return out;
}

// Delta times and lengths at their extremes: 0, the largest four-byte value, four bytes
// without an end, five bytes, overlong zeros, a lone continuation byte.
const std::vector<std::string> kVlqs =
    HexWords("00 7f 8100 8000 ffffff7f ffffffff 8fffffff7f ff 83ffff7f 8080808000");

// Replaces one delta time or meta or SysEx length with an extreme VLQ. Sizes may change, so the
// map is built afresh on each call: any resize shifts every later offset.
std::string Vlq(std::string& b, Rng& rng) {
  const SmfMap m = Scan(b);
  std::vector<Site> sites = m.deltas;
  sites.insert(sites.end(), m.lengths.begin(), m.lengths.end());
  if (sites.empty()) return "";
  const Site s = rng.Pick(sites);
  const std::string was = b.substr(s.at, s.size);
  std::string to = rng.Pick(kVlqs);
  while (to == was) to = rng.Pick(kVlqs);
  // One change in four leaves the track length stale, so the declared length and the real data
  // disagree.
  const bool keepLength = rng.OneIn(4);
  Resize(b, m, s, to, keepLength);
  return "VLQ at byte " + Num(s.at) + ": " + HexBytes(was) + " -> " + HexBytes(to) +
         (keepLength || to.size() == s.size ? "" : " (track length follows)");
}

std::string Status(std::string& b, Rng& rng) {
  const SmfMap m = Scan(b);
  if (m.statuses.empty()) return "";
  const Site& s = rng.Pick(m.statuses);
  const std::vector<uint8_t> to = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF6, 0xF7, 0xF8,
                                   0xFE, 0xFF, 0x00, 0x7F, 0x3C, 0x80, 0xC0, 0xE0};
  const uint8_t was = static_cast<uint8_t>(b[s.at]);
  uint8_t v = was;
  while (v == was) v = rng.OneIn(3) ? static_cast<uint8_t>(0x80 + rng.Below(0x70)) : rng.Pick(to);
  b[s.at] = static_cast<char>(v);
  return "status at byte " + Num(s.at) + ": " + HexBytes(std::string(1, static_cast<char>(was))) +
         " -> " + HexBytes(std::string(1, static_cast<char>(v)));
}

std::string Tempo(std::string& b, Rng& rng) {
  const SmfMap m = Scan(b);
  // Without a tempo event, a zero-delta FF 51 03 event with value 000000 or FFFFFF goes at the
  // start of the first MTrk's data, and that track's length grows by 7.
  if (m.tempos.empty()) {
    // A track without one gets a tempo of 0 or of the largest value first.
    const auto track = std::find_if(m.chunks.begin(), m.chunks.end(),
                                    [&](const Site& c) { return b.compare(c.at, 4, "MTrk") == 0; });
    if (track == m.chunks.end()) return "";
    const std::string event = rng.OneIn(2) ? std::string("\x00\xff\x51\x03\x00\x00\x00", 7)
                                           : std::string("\x00\xff\x51\x03\xff\xff\xff", 7);
    Resize(b, m, {track->at + 8, 0, track->chunk}, event, false);
    return "insert tempo event " + HexBytes(event) + " at byte " + Num(track->at + 8);
  }
  const Site& t = rng.Pick(m.tempos);
  // t.at: FF, 51, length, value.
  switch (rng.Below(3)) {
    case 0: {
      // Six bytes are needed to reach the three value bytes after FF, 51 and the length.
      if (t.size < 6) return "";
      const std::vector<uint32_t> to = {0, 1, 0xFFFFFF, 0x7FFFFF, 0x800000};
      const uint32_t v = rng.Pick(to);
      const std::string was = b.substr(t.at + 3, 3);
      PutBe(b, t.at + 3, v, 3);
      return "tempo at byte " + Num(t.at) + ": " + HexBytes(was) + " -> " +
             HexBytes(b.substr(t.at + 3, 3));
    }
    case 1: {
      const std::vector<uint8_t> to = {0x00, 0x01, 0x02, 0x04, 0x7F, 0x81};
      const uint8_t v = rng.Pick(to);
      // Only the length byte changes; 0x81 has its continuation bit set, so the length VLQ runs on
      // into the value bytes.
      b[t.at + 2] = static_cast<char>(v);
      return "tempo at byte " + Num(t.at) + ": length byte -> " +
             HexBytes(std::string(1, static_cast<char>(v)));
    }
    default: {
      const uint32_t copies = 1 + rng.Below(64);
      std::string run;
      // Each copy gets a zero delta byte in front, so the copies follow the original at the same
      // time.
      for (uint32_t i = 0; i < copies; ++i) run += '\0' + b.substr(t.at, t.size);
      Resize(b, m, {t.at + t.size, 0, t.chunk}, run, false);
      return "tempo event at byte " + Num(t.at) + " repeated " + Num(copies) + " times";
    }
  }
}

std::string Header(std::string& b, Rng& rng) {
  // The header fields sit at fixed offsets: format at 8, track count at 10 and division at 12, so
  // 14 bytes and the MThd tag are required.
  if (b.size() < 14 || b.compare(0, 4, "MThd") != 0) return "";
  struct Field {
    const char* name;
    size_t at;
    std::vector<uint32_t> values;
  };
  const uint32_t tracks = (static_cast<uint8_t>(b[10]) << 8) | static_cast<uint8_t>(b[11]);
  const std::vector<Field> fields = {
      {"format", 8, {0, 1, 2, 0xFFFF}},
      {"tracks", 10, {0, 1, 2, 0xFFFF, tracks + 1}},
      // Division: ticks per quarter, or SMPTE frames per second (a negative high byte)
      // and ticks per frame, rates named and not.
      {"division",
       12,
       {0, 1, 0x7FFF, 0x8000, 0x8001, 0xE250, 0xE728, 0xE328, 0xE750, 0xFF01, 0x8050, 0xE300,
        0xE3FF, 0xE828}}};
  const Field& f = rng.Pick(fields);
  const std::string was = b.substr(f.at, 2);
  const uint32_t before = (static_cast<uint8_t>(was[0]) << 8) | static_cast<uint8_t>(was[1]);
  uint32_t v = before;
  while (v == before) v = rng.Pick(f.values) & 0xFFFF;
  PutBe(b, f.at, v, 2);
  return std::string("header ") + f.name + ": " + HexBytes(was) + " -> " +
         HexBytes(b.substr(f.at, 2));
}

// Copies of the whole event, delta time included, go directly after it, and the track length grows
// by their total size.
std::string RepeatEvent(std::string& b, Rng& rng) {
  const SmfMap m = Scan(b);
  if (m.events.empty()) return "";
  const Site& e = rng.Pick(m.events);
  const uint32_t copies = 1 + rng.Below(64);
  std::string run;
  for (uint32_t i = 0; i < copies; ++i) run += b.substr(e.at, e.size);
  Resize(b, m, {e.at + e.size, 0, e.chunk}, run, false);
  return "event at byte " + Num(e.at) + " (" + HexBytes(b.substr(e.at, e.size)) + ") repeated " +
         Num(copies) + " times";
}

// Drops a chunk or places a copy right after it, leaving every length field alone, so the header's
// track count may no longer match.
std::string ChunkCopyOrDrop(std::string& b, Rng& rng) {
  const SmfMap m = Scan(b);
  if (m.chunks.empty()) return "";
  const Site& c = rng.Pick(m.chunks);
  const std::string chunk = b.substr(c.at, c.size);
  if (rng.OneIn(2)) {
    b.erase(c.at, c.size);
    return "drop chunk '" + Escaped(chunk.substr(0, 4)) + "' at byte " + Num(c.at);
  }
  b.insert(c.at + c.size, chunk);
  return "copy chunk '" + Escaped(chunk.substr(0, 4)) + "' at byte " + Num(c.at);
}

std::string Truncate(std::string& b, Rng& rng) {
  if (b.empty()) return "";
  // The new size runs from 0 to size-1, so at least one byte always goes.
  const size_t at = rng.Below(b.size());
  b.resize(at);
  return "cut the file at byte " + Num(at);
}

// ---------------------------------------------------------------- libraries

uint32_t GetLe(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  // Reads n bytes little-endian, as the ELF32 fields here are read; callers make sure the bytes
  // exist.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

struct Boundary {
  uint64_t at;
  std::string what;
};

// Where an ELF32 file's headers end, and where its loadable segments start and end and
// cross pages, as far as the file holds them.
struct LibraryBoundaries {
  std::vector<Boundary> headers;
  std::vector<Boundary> segments;
};

// Header boundaries are always listed, even for a file shorter than an ELF header. The program
// header table ends at e_phoff + e_phnum * sizeof(Elf32_Phdr): offset 52 with 3 entries gives 52
// to 148.
LibraryBoundaries FindBoundaries(const std::string& b) {
  LibraryBoundaries all;
  all.headers = {{SELFMAG, "the ELF magic number's end"},
                 {EI_NIDENT, "the identification bytes' end"},
                 {sizeof(Elf32_Ehdr), "the ELF header's end"}};
  if (b.size() < sizeof(Elf32_Ehdr)) return all;
  const uint64_t table = GetLe(b, offsetof(Elf32_Ehdr, e_phoff), 4);
  const uint64_t count = GetLe(b, offsetof(Elf32_Ehdr, e_phnum), 2);
  const uint64_t tableEnd = table + count * sizeof(Elf32_Phdr);
  all.headers.push_back({table, "the program headers' start"});
  all.headers.push_back({tableEnd, "the program headers' end"});
  // Segments are read only when the whole program header table lies inside the file.
  if (tableEnd > b.size()) return all;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t h = static_cast<size_t>(table + i * sizeof(Elf32_Phdr));
    if (GetLe(b, h + offsetof(Elf32_Phdr, p_type), 4) != PT_LOAD) continue;
    const uint64_t begin = GetLe(b, h + offsetof(Elf32_Phdr, p_offset), 4);
    const uint64_t end = begin + GetLe(b, h + offsetof(Elf32_Phdr, p_filesz), 4);
    const uint64_t align = GetLe(b, h + offsetof(Elf32_Phdr, p_align), 4);
    // Alignments from 512 to 65536 serve as the page size, and any other alignment falls back to
    // 4096.
    const uint64_t page = align >= 512 && align <= (1u << 16) ? align : 4096;
    const std::string segment = "loadable segment " + Num(i);
    all.segments.push_back({begin, segment + "'s start"});
    // Boundaries lie strictly after the segment's start and below its end or the file's end: a
    // segment from byte 100 holding 9000 bytes gives 4096 and 8192, with its end at 9100.
    for (uint64_t p = (begin / page + 1) * page; p < std::min<uint64_t>(end, b.size()); p += page)
      all.segments.push_back({p, "a page boundary in " + segment});
    all.segments.push_back({end, segment + "'s end"});
  }
  return all;
}

using Op = std::string (*)(std::string&, Rng&);
struct Weighted {
  uint32_t weight;
  Op op;
};

// Draws a number below the total weight and walks the list subtracting weights: with 30 and 12
// first, a draw of 35 passes 30 and lands on the second operator at 5.
std::string Apply(const std::vector<Weighted>& ops, std::string& data, Rng& rng) {
  uint32_t total = 0;
  for (const Weighted& w : ops) total += w.weight;
  uint32_t pick = rng.Below(total);
  for (const Weighted& w : ops) {
    if (pick < w.weight) {
      const std::string what = w.op(data, rng);
      // Where the operation has nothing to work on, bytes still change.
      return what.empty() ? InsertBytes(data, rng) : what;
    }
    pick -= w.weight;
  }
  return InsertBytes(data, rng);
}

}  // namespace

// Returns one token list per line, including an empty line after a final newline, so list index
// plus one is the line number. Tokens are whitespace-separated runs with absolute offsets, and a
// quoted part may hold spaces or '#'. A '#' starting a token ends the line, and an unclosed quote
// clears every token on that line.
std::vector<std::vector<Span>> LineTokens(const std::string& text) {
  std::vector<std::vector<Span>> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<Span> tokens;
    size_t i = start;
    bool broken = false;
    while (i < end && !broken) {
      // Only a '#' at a token's start begins a comment; inside a token it is kept.
      if (text[i] == '#') break;
      if (std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
        continue;
      }
      const size_t first = i;
      while (i < end && !std::isspace(static_cast<unsigned char>(text[i]))) {
        if (text[i] == '"') {
          const size_t close = text.find('"', i + 1);
          if (close == std::string::npos || close >= end) {
            broken = true;
            break;
          }
          i = close + 1;
        } else {
          ++i;
        }
      }
      tokens.push_back({first, i - first});
    }
    if (broken) tokens.clear();
    lines.push_back(tokens);
    start = end + 1;
  }
  return lines;
}

std::string MutatePatch(std::string& text, Rng& rng) {
  // The weights sum to 100, so each is a percentage chance.
  static const std::vector<Weighted> ops = {
      {30, ReplaceNumber}, {12, ReplaceToken}, {26, LineOp},
      {12, FlipByte},      {10, InsertBytes},  {10, CutBytes},
  };
  return Apply(ops, text, rng);
}

std::string MutateMidi(std::string& bytes, Rng& rng) {
  // The weights sum to 95, so a chunk length change is chosen 14 times in 95.
  static const std::vector<Weighted> ops = {
      {14, ChunkLength}, {14, Vlq},        {12, Status},         {10, Tempo},
      {10, Header},      {4, RepeatEvent}, {4, ChunkCopyOrDrop}, {5, Truncate},
      {10, FlipByte},    {6, InsertBytes}, {6, CutBytes},
  };
  return Apply(ops, bytes, rng);
}

std::string CutLibrary(std::string& bytes, Rng& rng) {
  if (bytes.empty()) return "";
  const size_t size = bytes.size();
  size_t length = 0;
  std::string near;
  // One cut in four is at a uniform position; the others land near a header or segment boundary.
  if (rng.OneIn(4)) {
    length = rng.Below(size);
  } else {
    // Headers and segments alike, however many pages the segments span.
    const LibraryBoundaries all = FindBoundaries(bytes);
    // Header boundaries are used when no segments were found, otherwise for half the cuts.
    const bool headers = all.segments.empty() || rng.OneIn(2);
    const Boundary& b = rng.Pick(headers ? all.headers : all.segments);
    const uint64_t at = b.at + rng.Below(3);  // a byte before, at or after
    // The length is b.at - 1, b.at or b.at + 1, held to size - 1 so a byte always goes: a boundary
    // at 52 gives 51, 52 or 53.
    length = static_cast<size_t>(std::min<uint64_t>(at > 0 ? at - 1 : 0, size - 1));
    near = " (" + b.what + ": byte " + Num(b.at) + ")";
  }
  bytes.resize(length);
  return "cut the library at byte " + Num(length) + " of " + Num(size) + near;
}

// Shortens the render when rate times length exceeds what the budget allows, leaving every other
// line alone. Empty means no change, either because the run fits or because the host would refuse
// the settings before rendering.
std::string CapRender(std::string& text, const RenderBudget& budget) {
  // Defaults used for settings the patch does not give.
  double rate = 44100, block = 64, length = 1;
  const std::vector<std::vector<Span>> lines = LineTokens(text);
  size_t lengthLine = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<Span>& t = lines[i];
    if (t.empty()) continue;
    const std::string word = text.substr(t[0].at, t[0].size);
    if (word != "rate" && word != "block" && word != "length") continue;
    // A line the host cannot read stops the patch before any render.
    if (t.size() != 2) return "";
    const std::string value = text.substr(t[1].at, t[1].size);
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // The whole token must parse as a finite positive number; a later line for the same setting
    // overrides an earlier one.
    if (end == value.c_str() || *end != '\0' || !std::isfinite(v) || v <= 0) return "";
    (word == "rate" ? rate : word == "block" ? block : length) = v;
    if (word == "length") lengthLine = i;
  }
  const double samples = length * rate;
  const double wholeBlock = std::floor(block);
  // Runs of under one sample or beyond 32-bit sample counts, and blocks below one or beyond int32,
  // are left as they are.
  if (!(samples >= 1) || samples >= 4294967296.0 || wholeBlock < 1 || block >= 2147483648.0)
    return "";
  // With rate 48000, block 64 and length 60, the run is 2,880,000 samples; a budget of 1e6 samples
  // and 10000 blocks allows 640,000, so the length becomes 13.32 seconds.
  const double most = std::min(budget.samples, budget.blocks * wholeBlock);
  if (samples <= most) return "";
  char capped[32];
  // The 0.999 factor keeps the printed nine-digit value from rounding above the cap.
  std::snprintf(capped, sizeof capped, "%.9g", most * 0.999 / rate);
  const std::string line = std::string("length ") + capped;
  if (lengthLine == lines.size()) {
    // A patch with no length line gets one as its first line.
    text.insert(0, line + "\n");
    return "render capped: '" + line + "' added as line 1";
  }
  const size_t begin = lines[lengthLine][0].at;
  size_t end = text.find('\n', begin);
  if (end == std::string::npos) end = text.size();
  const std::string was = text.substr(begin, end - begin);
  // The last length line is replaced from its first token to the newline, dropping any comment on
  // it but keeping its indentation.
  text.replace(begin, end - begin, line);
  return "render capped: line " + Num(lengthLine + 1) + " " + Quoted(was) + " -> " + Quoted(line);
}

}  // namespace fuzz
