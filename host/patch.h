// Patch files for `hxhost render`: modules, pin values, wires, timed changes
// and the pins to record. The format is described in the README.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "midi_file.h"

namespace hxhost {

struct RenderResult {
  float sampleRate = 44100.0f;
  int channels = 0;
  std::vector<float> interleaved;
  std::vector<MidiRecording> midi;  // recorded MIDI outputs; a patch may record only these
};

// Reads and runs a patch. On failure returns false with "<file>:<line>: <what>" in *error.
// Module libraries named without a slash are looked for in pluginDir.
bool RenderPatch(const std::string& patchPath, const std::string& pluginDir, RenderResult* out,
                 std::string* error);

bool WriteWav(const std::string& path, const RenderResult& result, std::string* error);

}  // namespace hxhost
