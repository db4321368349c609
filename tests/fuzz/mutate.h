// Seeded mutations of patch texts and Standard MIDI Files, seeded cuts of libraries, and
// the cap that keeps a mutated patch's render short. Every choice comes from one small
// generator seeded by the case, never from the standard distributions, so a seed names
// the same case with every compiler and library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// splitmix64: a 64-bit state, one multiply-xorshift finaliser per draw.
class Rng {
 public:
  explicit Rng(uint64_t seed) : m_state(seed) {}
  uint64_t Next();
  uint32_t Below(size_t n);  // 0 to n - 1; n must not be 0
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(v.size())];
  }

 private:
  uint64_t m_state;
};

// One mutation, applied in place; returns what it did, in words. Patch texts and MIDI
// files are both held as bytes in a std::string.
std::string MutatePatch(std::string& text, Rng& rng);
std::string MutateMidi(std::string& bytes, Rng& rng);

// Cuts a built i386 library short at a seeded length: anywhere in the file now and then,
// mostly a byte before, at or after a place where the loader's reads and mappings end (the
// ELF header, the program headers, each loadable segment's start and end, the pages
// inside it). Returns what it did.
std::string CutLibrary(std::string& bytes, Rng& rng);

// A token of a patch line: offset and size in the text (quotes included).
struct Span {
  size_t at;
  size_t size;
};
// The tokens of each line as the host splits them (blanks, double quotes, '#' comments);
// a line with an unterminated quote has none.
std::vector<std::vector<Span>> LineTokens(const std::string& text);

// How long a render may be. The harness runs every case under a time bound, so a render
// that is legal but long must not reach the host: see CapRender.
struct RenderBudget {
  double samples = 200000;  // just over the longest example (4 s at 48 kHz)
  double blocks = 50000;    // block-size 1 at the budget's sample count costs about this
};

// Shortens `length` (or adds one) when the patch's rate, block and length are values a
// careful host accepts but the render would run past the budget. Values the host must
// refuse (not finite, not positive, a block below 1, 2^32 samples or more) are left, so
// the case still shows whether the host refuses them at once. Returns what it changed,
// or "".
std::string CapRender(std::string& text, const RenderBudget& budget = {});

// Bytes shown safely: printable ASCII as it is, the rest as C escapes.
std::string Escaped(const std::string& bytes);

}  // namespace fuzz
