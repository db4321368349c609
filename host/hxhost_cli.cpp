#include "hxhost_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "files.h"
#include "gen2_host.h"
#include "patch.h"
#include "plugin.h"

namespace {

// Exit statuses: a finished run, bad input or a failed read or write, a command-line
// mistake. A run stopped by a signal ends with that signal.
constexpr int kDone = 0, kFailed = 1, kUsage = 2;

// The signal that asked the command to stop; 0 while none has.
volatile std::sig_atomic_t g_stopSignal = 0;

void NoteStopSignal(int signal) {
  g_stopSignal = signal;
}

// Ctrl-C, a kill and a closed terminal stop a render between blocks, so that its staged
// files are removed and the targets stay as they were. A signal ignored when the command
// started (nohup, a background job) stays ignored.
void CatchStopSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was;
    if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    struct sigaction now {};
    now.sa_handler = &NoteStopSignal;
    sigemptyset(&now.sa_mask);
    now.sa_flags = SA_RESTART;
    sigaction(signal, &now, nullptr);
  }
}

// Ends the process with the signal that stopped it, as if the signal had not been caught.
[[noreturn]] void EndWithStopSignal() {
  const int signal = g_stopSignal;
  std::cout.flush();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // in case raising it returned
}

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

// Both loaders begin so when the system loader, or the look before it, refuses a file.
bool LoaderRefused(const std::string& error) {
  return error.rfind("cannot load ", 0) == 0;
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
      std::cerr << "hxhost: " << hxhost::PrintableName(lib) << ": no such library file\n";
      ++failures;
      continue;
    }
    std::string error;
    if (DescribeFirstGeneration(lib, &error)) continue;
    // A file the loader refused is no library of either kind: its reason is said once.
    if (!LoaderRefused(error)) {
      std::string error2;
      if (hxhost::DescribeSecondGeneration(lib, std::cout, &error2)) continue;
      if (LoaderRefused(error2)) error = error2;
      if (error.find("is not a first-generation") != std::string::npos &&
          error2.find("is not a second-generation") != std::string::npos)
        error = lib +
                ": not a module library (neither getModuleProperties and makeModule nor "
                "MP_GetFactory)";
    }
    std::cerr << "hxhost: " << hxhost::Printable(error) << "\n";
    ++failures;
  }
  return failures == 0 ? kDone : kFailed;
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
      *error = hxhost::PrintableName(target) + ": not a regular file; the output would replace it";
      return false;
    }
    for (const auto& in : ids) {
      if (in.first == out) {
        *error = hxhost::PrintableName(target) + ": is " + hxhost::PrintableName(*in.second) +
                 ", an input of the patch";
        return false;
      }
    }
  }
  return true;
}

// The output names a file to write: an empty name, one that ends in a folder and an
// existing folder would leave the MIDI outputs hidden or beside the folder.
bool CheckOutputName(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "the output name (-o) is empty";
    return false;
  }
  const std::string name = path.substr(path.rfind('/') + 1);
  struct stat st;
  if (name.empty() || name == "." || name == ".." ||
      (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    *error = hxhost::PrintableName(path) + ": names a folder; the output (-o) is a file name";
    return false;
  }
  return true;
}

// Every output is written under a temporary name and renamed onto its target only
// when the whole render has succeeded, so a failure or a stop leaves earlier files
// untouched and no staged file behind (the writers remove theirs when they go).
int Render(const std::string& patchPath, const std::string& wavPath, const std::string& pluginDir) {
  std::string error;
  // Every error here already shows its file names and tokens escaped.
  auto fail = [&error] {
    if (g_stopSignal != 0) return kFailed;  // the stop is reported instead
    std::cerr << "hxhost: " << error << "\n";
    return kFailed;
  };
  if (!CheckOutputName(wavPath, &error)) return fail();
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
                  &midi, &error, &g_stopSignal))
    return fail();
  if (patch->Channels() > 0 && !wav.Finish(&error)) return fail();

  std::vector<hxhost::OutputFile> files;
  for (const hxhost::MidiRecording& recording : midi)
    if (!hxhost::StageMidiRecording(stem, recording, patch->SampleRate(), &files, &error))
      return fail();
  // The renames take no time and a signal only marks itself: once they begin, they end.
  if (g_stopSignal != 0) return kFailed;

  // The rate is a whole number of Hz, however large.
  const long long hz = std::llround(patch->SampleRate());
  if (patch->Channels() > 0) {
    if (!wav.Commit(&error)) return fail();
    std::cout << "wrote " << hxhost::Printable(wavPath) << ": " << wav.Frames() << " frames, "
              << patch->Channels() << " channel(s) at " << hz << " Hz\n";
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].Commit(&error)) return fail();
    std::cout << "wrote " << hxhost::Printable(files[i].Target()) << ": "
              << midi[i / 2].events.size() << " MIDI message(s)\n";
  }
  return kDone;
}

// A command-line mistake: what is wrong, naming the word at fault, and where to look.
int Mistake(const std::string& what) {
  std::cerr << "hxhost: " << hxhost::PrintableName(what) << "\n"
            << "Run 'hxhost --help' for usage.\n";
  return kUsage;
}

int Run(int argc, char** argv) {
  CLI::App app{"Stand-in host for the module libraries"};
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 done, 1 bad input or a failed read or write, 2 a command-line mistake;\n"
      "interrupted (SIGINT, SIGTERM, SIGHUP), the signal's own status, and nothing written.");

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

  // The option library reports an unknown subcommand only as a missing one.
  if (argc < 2) return Mistake("no subcommand: 'describe' or 'render'");
  const std::string first = argv[1];
  if (first.empty() || first[0] != '-') {
    if (first != "describe" && first != "render")
      return Mistake("unknown subcommand '" + first + "': 'describe' or 'render'");
  } else if (first != "-h" && first != "--help") {
    return Mistake("unknown option '" + first + "' before the subcommand");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help
  } catch (const CLI::ParseError& e) {
    return Mistake(std::string(argv[1]) + ": " + e.what());
  }
  return describe->parsed() ? Describe(libraries) : Render(patchPath, wavPath, pluginDir);
}

}  // namespace

int HxhostMain(int argc, char** argv) {
  // A write past a file size limit then fails with EFBIG and is reported, not a signal.
  signal(SIGXFSZ, SIG_IGN);
  CatchStopSignals();
  int status = kFailed;
  try {
    status = Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "hxhost: " << hxhost::Printable(e.what()) << "\n";
  } catch (...) {
    std::cerr << "hxhost: stopped by an unknown error\n";
  }
  if (g_stopSignal != 0) {
    std::cerr << "hxhost: stopped by " << strsignal(g_stopSignal) << "\n";
    EndWithStopSignal();
  }
  return status;
}
