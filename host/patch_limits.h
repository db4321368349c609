// Every limit of what the stand-in host reads and writes, in one place: the README's
// patch format table states each. The patch reader, the MIDI file reader and the WAV
// writer take theirs from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hxhost {
namespace patch_limits {

// A patch is written by hand: a megabyte is far more than any needs.
constexpr size_t kPatchBytes = 1u << 20;
// Hand-made and exported MIDI files are far smaller; the bound keeps a wrong path (a disk
// image, a recording) from filling the memory.
constexpr size_t kMidiFileBytes = size_t{16} << 20;
// Samples per block; every sample pin of every module holds one block.
constexpr int32_t kBlock = 8192;
// Whole Hz, exact in the host's float rate and far above any audio rate.
constexpr int64_t kRate = 1 << 24;
// One host run orders its events by a 32-bit time: a length, an `at` time and a
// MIDI file's last event lie below 2^32 samples.
constexpr uint64_t kSamples = 1ull << 32;
constexpr size_t kModules = 256;
// MIDI messages the patch's `midi` and `midifile` lines schedule, all together; a MIDI
// file is counted as it is read.
constexpr size_t kMidiEvents = 1u << 20;
// The most channels libsndfile writes to a WAV file: one per recorded sample pin.
constexpr int kWavChannels = 1024;

// What `set` takes for each value type: the host's enum values are 16 bits wide.
constexpr int32_t kEnumMin = INT16_MIN, kEnumMax = INT16_MAX;
constexpr int32_t kIntMin = INT32_MIN, kIntMax = INT32_MAX;
constexpr int32_t kBoolMin = 0, kBoolMax = 1;

}  // namespace patch_limits
}  // namespace hxhost
