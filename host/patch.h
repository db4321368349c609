// Patch files for `hxhost render`: modules, pin values, wires, timed changes
// and the pins to record. The format is described in the README.
//
// A patch is read and checked whole before anything runs: every number against
// the limits of patch_limits.h, every wire and every input's driver, every file it reads.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "midi_file.h"
#include "patch_limits.h"

namespace hxhost {

struct RenderResult {
  float sampleRate = 44100.0f;
  int channels = 0;
  std::vector<float> interleaved;
  std::vector<MidiRecording> midi;  // recorded MIDI outputs; a patch may record only these
};

// Receives each block's recorded samples, interleaved, as the run goes; false stops
// the run with *error.
using FrameWriter =
    std::function<bool(const float* interleaved, int64_t frames, std::string* error)>;

class Patch;

// A patch read and checked, its modules loaded, ready to run once.
class LoadedPatch {
 public:
  // On failure returns null with "<file>:<line>: <what>" in *error. Module libraries
  // named without a slash are looked for in pluginDir.
  static std::unique_ptr<LoadedPatch> Read(const std::string& patchPath,
                                           const std::string& pluginDir, std::string* error);
  ~LoadedPatch();

  float SampleRate() const;
  int Channels() const;  // recorded sample pins; 0 when the patch records only MIDI
  int64_t Frames() const;
  // The files the patch read: the patch itself, every MIDI file and every library.
  const std::vector<std::string>& Inputs() const;
  // "<module>.<pin>" of each recorded MIDI output, in patch order.
  std::vector<std::string> MidiOutputNames() const;

  // Runs the patch once, handing every block to `write`, and returns what each
  // recorded MIDI output sent. Stops between blocks, returning false, once *stop (set
  // by a signal handler) is not 0.
  bool Run(const FrameWriter& write, std::vector<MidiRecording>* midi, std::string* error,
           const volatile std::sig_atomic_t* stop = nullptr);

 private:
  explicit LoadedPatch(std::unique_ptr<Patch> patch);
  std::unique_ptr<Patch> m_patch;
};

// Reads and runs a patch, keeping the samples in memory (for tests and short renders).
bool RenderPatch(const std::string& patchPath, const std::string& pluginDir, RenderResult* out,
                 std::string* error);

bool WriteWav(const std::string& path, const RenderResult& result, std::string* error);

}  // namespace hxhost
