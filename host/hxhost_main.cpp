// hxhost: describe module libraries and render patches through the stand-in host.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "gen2_host.h"
#include "patch.h"
#include "plugin.h"

namespace {

std::string DefaultPluginDir() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "plugins";
  std::string path(exe, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));  // .../bin
  return path.substr(0, path.rfind('/')) + "/plugins";
}

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

bool DescribeFirstGeneration(const std::string& path, std::string* error) {
  auto plugin = hxhost::Plugin::Open(path, error);
  if (!plugin) return false;
  hxhost::ModuleIdentity id;
  if (!plugin->Identity(&id)) {
    *error = path + ": getModuleProperties(0) reports no module";
    return false;
  }
  std::cout << path << "\n"
            << "  id:      " << Quoted(id.uniqueId) << "\n"
            << "  name:    " << Quoted(id.name) << "\n"
            << "  sdk:     " << id.sdkVersion << "\n";
  if (id.flagsA || id.flagsB) std::cout << "  flags:   " << id.flagsA << " " << id.flagsB << "\n";
  std::cout << "  about:\n";
  size_t start = 0;
  while (start <= id.about.size()) {
    const size_t end = id.about.find('\n', start);
    std::cout << "    | " << id.about.substr(start, end - start) << "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::cout << "  pins:\n";
  for (const auto& d : plugin->Describe()) {
    std::cout << "    " << d.number << " " << Quoted(d.name) << " "
              << hxhost::DataTypeName(d.props.datatype) << " "
              << hxhost::DirectionName(d.props.direction);
    if (!d.defaultText.empty()) std::cout << " default=" << Quoted(d.defaultText);
    if (!d.extraText.empty()) std::cout << " list/range=" << Quoted(d.extraText);
    if (d.props.flags) std::cout << " flags=0x" << std::hex << d.props.flags << std::dec;
    if (!d.dsp) std::cout << " (GUI only)";
    std::cout << "\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Stand-in host for the module libraries"};
  app.require_subcommand(1);

  std::vector<std::string> libraries;
  auto* describe =
      app.add_subcommand("describe", "Print identity, help text and pins of libraries");
  describe->add_option("library", libraries, "Module library (.so)")->required();

  std::string patchPath, wavPath, pluginDir = DefaultPluginDir();
  auto* render =
      app.add_subcommand("render",
                         "Run a patch and write the recorded pins to a WAV file (recorded MIDI "
                         "outputs to .mid and .txt files beside it)");
  render->add_option("patch", patchPath, "Patch file")->required();
  render->add_option("-o,--output", wavPath, "WAV file to write")->required();
  render->add_option("--plugins", pluginDir, "Folder of the module libraries")
      ->capture_default_str();

  CLI11_PARSE(app, argc, argv);

  if (describe->parsed()) {
    int failures = 0;
    for (const std::string& lib : libraries) {
      std::string error, error2;
      if (DescribeFirstGeneration(lib, &error)) continue;
      if (hxhost::DescribeSecondGeneration(lib, std::cout, &error2)) continue;
      std::cerr << "hxhost: " << error << "; " << error2 << "\n";
      ++failures;
    }
    return failures == 0 ? 0 : 1;
  }

  hxhost::RenderResult result;
  std::string error;
  if (!hxhost::RenderPatch(patchPath, pluginDir, &result, &error) ||
      (result.channels > 0 && !hxhost::WriteWav(wavPath, result, &error))) {
    std::cerr << "hxhost: " << error << "\n";
    return 1;
  }
  if (result.channels > 0)
    std::cout << "wrote " << wavPath << ": " << result.interleaved.size() / result.channels
              << " frames, " << result.channels << " channel(s) at " << result.sampleRate
              << " Hz\n";
  // Recorded MIDI outputs go beside the output file: <stem>.<module>.<pin>.mid and .txt.
  const size_t dot = wavPath.rfind('.');
  const std::string stem =
      dot == std::string::npos || dot < wavPath.rfind('/') + 1 ? wavPath : wavPath.substr(0, dot);
  for (const hxhost::MidiRecording& midi : result.midi) {
    std::vector<std::string> written;
    if (!hxhost::WriteMidiRecording(stem, midi, result.sampleRate, &written, &error)) {
      std::cerr << "hxhost: " << error << "\n";
      return 1;
    }
    for (const std::string& path : written)
      std::cout << "wrote " << path << ": " << midi.events.size() << " MIDI message(s)\n";
  }
  return 0;
}
