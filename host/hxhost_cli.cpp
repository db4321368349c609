#include "hxhost_cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "files.h"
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

// A bare name is a file in the working folder, never one the loader finds on its path.
std::string LibraryPath(const std::string& name) {
  return name.find('/') == std::string::npos ? "./" + name : name;
}

int Describe(const std::vector<std::string>& libraries) {
  int failures = 0;
  for (const std::string& name : libraries) {
    const std::string lib = LibraryPath(name);
    if (!hxhost::IsRegularFile(lib)) {
      std::cerr << "hxhost: " << hxhost::Printable(lib) << ": no such library file\n";
      ++failures;
      continue;
    }
    std::string error, error2;
    if (DescribeFirstGeneration(lib, &error)) continue;
    if (hxhost::DescribeSecondGeneration(lib, std::cout, &error2)) continue;
    std::cerr << "hxhost: " << hxhost::Printable(error + "; " + error2) << "\n";
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

// An output never replaces one of the patch's inputs (compared as files, so that another
// name for one is caught too), nor anything but a regular file (-o /dev/null).
bool CheckTargets(const std::vector<std::string>& targets, const std::vector<std::string>& inputs,
                  std::string* error) {
  std::vector<std::pair<hxhost::FileIdentity, const std::string*>> ids;
  for (const std::string& input : inputs) {
    hxhost::FileIdentity id;
    if (hxhost::IdentifyFile(input, &id)) ids.push_back({id, &input});
  }
  for (const std::string& target : targets) {
    hxhost::FileIdentity out;
    if (!hxhost::IdentifyFile(target, &out)) continue;  // a new file is no input
    if (!hxhost::IsRegularFile(target)) {
      *error = hxhost::Printable(target) + ": not a regular file; the output would replace it";
      return false;
    }
    for (const auto& in : ids) {
      if (in.first == out) {
        *error = hxhost::Printable(target) + ": is " + hxhost::Printable(*in.second) +
                 ", an input of the patch";
        return false;
      }
    }
  }
  return true;
}

// Every output is written under a temporary name and renamed onto its target only
// when the whole render has succeeded, so a failure leaves earlier files untouched.
int Render(const std::string& patchPath, const std::string& wavPath, const std::string& pluginDir) {
  std::string error;
  // Every error here already shows its file names and tokens escaped.
  auto fail = [&error] {
    std::cerr << "hxhost: " << error << "\n";
    return 1;
  };
  std::unique_ptr<hxhost::LoadedPatch> patch =
      hxhost::LoadedPatch::Read(patchPath, pluginDir, &error);
  if (!patch) return fail();

  // Recorded MIDI outputs go beside the output file: <stem>.<module>.<pin>.mid and .txt.
  const size_t dot = wavPath.rfind('.');
  const size_t slash = wavPath.rfind('/');
  const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                               ? wavPath
                               : wavPath.substr(0, dot);
  std::vector<std::string> targets;
  if (patch->Channels() > 0) targets.push_back(wavPath);
  for (const std::string& name : patch->MidiOutputNames()) {
    targets.push_back(stem + "." + name + ".mid");
    targets.push_back(stem + "." + name + ".txt");
  }
  if (!CheckTargets(targets, patch->Inputs(), &error)) return fail();

  hxhost::WavWriter wav;
  if (patch->Channels() > 0 &&
      !wav.Open(wavPath, static_cast<int>(patch->SampleRate()), patch->Channels(), &error))
    return fail();
  std::vector<hxhost::MidiRecording> midi;
  if (!patch->Run([&wav](const float* frames, int64_t n,
                         std::string* e) { return wav.Write(frames, n, e); },
                  &midi, &error))
    return fail();
  if (patch->Channels() > 0 && !wav.Finish(&error)) return fail();

  std::vector<hxhost::OutputFile> files;
  for (const hxhost::MidiRecording& recording : midi)
    if (!hxhost::StageMidiRecording(stem, recording, patch->SampleRate(), &files, &error))
      return fail();

  if (patch->Channels() > 0) {
    if (!wav.Commit(&error)) return fail();
    std::cout << "wrote " << hxhost::Printable(wavPath) << ": " << wav.Frames() << " frames, "
              << patch->Channels() << " channel(s) at " << patch->SampleRate() << " Hz\n";
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].Commit(&error)) return fail();
    std::cout << "wrote " << hxhost::Printable(files[i].Target()) << ": "
              << midi[i / 2].events.size() << " MIDI message(s)\n";
  }
  return 0;
}

}  // namespace

int HxhostMain(int argc, char** argv) {
  // A write past a file size limit then fails with EFBIG and is reported, not a signal.
  signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Stand-in host for the module libraries"};
  app.require_subcommand(1);

  std::vector<std::string> libraries;
  auto* describe =
      app.add_subcommand("describe", "Print identity, help text and pins of libraries");
  describe->add_option("library", libraries, "Module library (.so); a bare name is in this folder")
      ->required();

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

  try {
    return describe->parsed() ? Describe(libraries) : Render(patchPath, wavPath, pluginDir);
  } catch (const std::exception& e) {
    std::cerr << "hxhost: " << hxhost::Printable(e.what()) << "\n";
  } catch (...) {
    std::cerr << "hxhost: stopped by an unknown error\n";
  }
  return 1;
}
