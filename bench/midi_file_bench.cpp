// The Standard MIDI File reader, per event, on files whose tempo map is as long as their
// notes: ticks become clocks in one pass over both, so the cost per event stays the same
// as files grow. Its bare loop is that pass alone over plain arrays.
#include <cmath>
#include <string>
#include <vector>

#include "hx_bench.h"
#include "midi_file.h"

namespace {

constexpr int kDivision = 480;

uint32_t TempoOf(int64_t i) {
  return static_cast<uint32_t>(400000 + (i % 1000) * 200);
}

// Format 1: a tempo track of n / 2 changes and a note track of n / 2 note-ons, one of
// each on every tick.
std::vector<uint8_t> TempoMapFile(int64_t events) {
  std::vector<uint8_t> tempos, notes;
  for (int64_t i = 0; i < events / 2; ++i) {
    const uint32_t t = TempoOf(i);
    const uint8_t delta = i == 0 ? 0 : 1;
    tempos.insert(tempos.end(), {delta, 0xFF, 0x51, 0x03, static_cast<uint8_t>(t >> 16),
                                 static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)});
    notes.insert(notes.end(), {delta, 0x90, static_cast<uint8_t>(i % 128), 0x40});
  }
  std::vector<uint8_t> file = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, kDivision >> 8, kDivision & 0xFF};
  for (std::vector<uint8_t>* body : {&tempos, &notes}) {
    body->insert(body->end(), {0x00, 0xFF, 0x2F, 0x00});
    const size_t n = body->size();
    file.insert(file.end(),
                {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                 static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    file.insert(file.end(), body->begin(), body->end());
  }
  return file;
}

void ParseTempoMap(benchmark::State& state) {
  const int64_t events = state.range(0);
  const std::vector<uint8_t> file = TempoMapFile(events);
  std::vector<hxhost::TimedMidi> out;
  std::string error;
  hxbench::Measure(state, events, [&] {
    if (!hxhost::ParseMidiFile(file, hxbench::kRate, &out, &error))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.data());
  });
}

struct Tempo {
  uint64_t tick;
  uint32_t tempo;
};

// Σ ticks × tempo up to each note, divided once, as the reader does.
HX_BARE_LOOP void TempoPass(const std::vector<Tempo>& tempos, const std::vector<uint64_t>& ticks,
                            std::vector<uint32_t>* clocks) {
  long double sum = 0;
  uint64_t at = 0;
  uint32_t tempo = 500000;
  size_t next = 0;
  clocks->clear();
  for (const uint64_t tick : ticks) {
    for (; next < tempos.size() && tempos[next].tick < tick; ++next) {
      sum += static_cast<long double>(tempos[next].tick - at) * tempo;
      at = tempos[next].tick;
      tempo = tempos[next].tempo;
    }
    const long double seconds =
        (sum + static_cast<long double>(tick - at) * tempo) / (1.0e6L * kDivision);
    clocks->push_back(static_cast<uint32_t>(std::round(seconds * hxbench::kRate)));
  }
}

void BareTempoMap(benchmark::State& state) {
  const int64_t events = state.range(0);
  std::vector<Tempo> tempos;
  std::vector<uint64_t> ticks;
  for (int64_t i = 0; i < events / 2; ++i) {
    tempos.push_back({static_cast<uint64_t>(i), TempoOf(i)});
    ticks.push_back(static_cast<uint64_t>(i));
  }
  std::vector<uint32_t> clocks;
  clocks.reserve(ticks.size());
  hxbench::Measure(state, events, [&] {
    TempoPass(tempos, ticks, &clocks);
    benchmark::DoNotOptimize(clocks.data());
  });
}

HX_BENCH_CASE("MidiFile/parse_tempo_map_per_event", ParseTempoMap, BareTempoMap)
    ->Arg(5000)
    ->Arg(40000);

}  // namespace
