#include "hxhost_cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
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

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// What each stop signal did before CatchStopSignals, to give it back.
struct sigaction g_stopSignalWas[std::size(kStopSignals)];
bool g_stopSignalCaught[std::size(kStopSignals)] = {};

// While a render has staged outputs, Ctrl-C, a kill and a closed terminal only mark the
// stop, which the render takes between blocks, so that its staged files are removed and
// the targets stay as they were. A signal ignored when the command started (nohup, a
// background job) stays ignored. Restarting keeps an interrupted call from failing in a
// library that does not retry it; no write the render makes blocks for long.
void CatchStopSignals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction& was = g_stopSignalWas[i];
    if (sigaction(kStopSignals[i], nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
    struct sigaction now {};
    now.sa_handler = &NoteStopSignal;
    sigemptyset(&now.sa_mask);
    now.sa_flags = SA_RESTART;
    g_stopSignalCaught[i] = sigaction(kStopSignals[i], &now, nullptr) == 0;
  }
}

// Once nothing is staged, a stop signal does what it did before: it ends the command at
// once, also in a write to a reader that does not read.
void ReleaseStopSignals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (g_stopSignalCaught[i]) sigaction(kStopSignals[i], &g_stopSignalWas[i], nullptr);
    g_stopSignalCaught[i] = false;
  }
}

// Whether a stop signal waits, held back.
bool StopPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const int signal : kStopSignals)
    if (sigismember(&pending, signal) == 1) return true;
  return false;
}

// Ends the process with the signal that stopped it, as if the signal had not been caught.
[[noreturn]] void EndWithStopSignal() {
  const int signal = g_stopSignal;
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

// Every signal that can wait waits while this lives: nothing ends the command between
// two renames, so the outputs are replaced all or none.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &m_was);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &m_was, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t m_was;
};

// The first failure to write standard output (an errno value); 0 while none has.
int g_outputError = 0;

// Writes to standard output unbuffered, so that a failure is seen with its reason and
// said once at the end; after one, nothing more is written.
void Print(const std::string& text) {
  if (g_outputError == 0)
    g_outputError = hxhost::WriteWhole(STDOUT_FILENO, text.data(), text.size());
}

// A standard stream the command started without is opened on /dev/null the wrong way
// round, so that no file the command opens takes its number and every write to it fails
// (and is reported) as writing to a closed stream does.
void KeepStandardStreamsTaken() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int stand = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (stand >= 0 && stand != fd) close(stand);
  }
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

bool DescribeFirstGeneration(const std::string& path, std::ostream& out, std::string* error) {
  auto plugin = hxhost::Plugin::Open(path, error);
  if (!plugin) return false;
  hxhost::ModuleIdentity id;
  if (!plugin->Identity(&id)) {
    *error = path + ": getModuleProperties(0) reports no module";
    return false;
  }
  bool made = false;
  const std::vector<hxhost::PinDescription> pins = plugin->Describe(&made);
  if (!made) {
    *error = path + ": the library made no module object";
    return false;
  }
  out << path << "\n"
      << "  id:      " << Quoted(id.uniqueId) << "\n"
      << "  name:    " << Quoted(id.name) << "\n"
      << "  sdk:     " << id.sdkVersion << "\n";
  if (id.flagsA || id.flagsB) out << "  flags:   " << id.flagsA << " " << id.flagsB << "\n";
  out << "  about:\n";
  size_t start = 0;
  while (start <= id.about.size()) {
    const size_t end = id.about.find('\n', start);
    out << "    | " << id.about.substr(start, end - start) << "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out << "  pins:\n";
  for (const auto& d : pins) {
    out << "    " << d.number << " " << Quoted(d.name) << " "
        << hxhost::DataTypeName(d.props.datatype) << " "
        << hxhost::DirectionName(d.props.direction);
    if (!d.defaultText.empty()) out << " default=" << Quoted(d.defaultText);
    if (!d.extraText.empty()) out << " list/range=" << Quoted(d.extraText);
    if (d.props.flags) out << " flags=0x" << std::hex << d.props.flags << std::dec;
    if (!d.dsp) out << " (GUI only)";
    out << "\n";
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
  // Each library's description goes out whole, once it is known.
  for (const std::string& name : libraries) {
    if (g_outputError != 0) break;  // nobody will read the rest
    if (name.empty()) {
      std::cerr << "hxhost: the library name is empty\n";
      ++failures;
      continue;
    }
    const std::string lib = LibraryPath(name);
    if (!hxhost::IsRegularFile(lib)) {
      std::cerr << "hxhost: " << hxhost::PrintableName(lib) << ": no such library file\n";
      ++failures;
      continue;
    }
    std::string error;
    std::ostringstream text;
    bool described = DescribeFirstGeneration(lib, text, &error);
    // A file the loader refused is no library of either kind: its reason is said once.
    if (!described && !LoaderRefused(error)) {
      std::string error2;
      described = hxhost::DescribeSecondGeneration(lib, text, &error2);
      if (LoaderRefused(error2)) error = error2;
      if (error.find("is not a first-generation") != std::string::npos &&
          error2.find("is not a second-generation") != std::string::npos)
        error = lib +
                ": not a module library (neither getModuleProperties and makeModule nor "
                "MP_GetFactory)";
    }
    if (described) {
      Print(text.str());
      continue;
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

// The output's name without its extension: recorded MIDI outputs go beside it as
// <stem>.<module>.<pin>.mid and .txt.
std::string OutputStem(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The output names a file to write: an empty name, one that ends in a folder and an
// existing folder would leave the MIDI outputs hidden or beside the folder, and so would
// a name with nothing before its extension (-o "$name.wav" with no name).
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
  const std::string stem = OutputStem(path);
  const std::string stemName = stem.substr(stem.rfind('/') + 1);
  if (stemName.empty() || stemName == "." || stemName == "..") {
    *error = hxhost::PrintableName(path) +
             ": nothing before the extension; the output (-o) needs a name";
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
  // An empty name is most often a script's variable left unset.
  if (patchPath.empty()) {
    error = "the patch name is empty";
    return fail();
  }
  if (pluginDir.empty()) {
    error = "the plugin folder (--plugins) is empty";
    return fail();
  }
  if (!CheckOutputName(wavPath, &error)) return fail();
  CatchStopSignals();
  std::unique_ptr<hxhost::LoadedPatch> patch =
      hxhost::LoadedPatch::Read(patchPath, pluginDir, &error);
  if (!patch) return fail();

  const std::string stem = OutputStem(wavPath);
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

  // The report waits until every output is in place: a reader that went away ends the
  // command by SIGPIPE only after the renames.
  std::ostringstream report;
  {
    const SignalsHeld held;
    if (g_stopSignal != 0) return kFailed;
    // The rate is a whole number of Hz, however large.
    const long long hz = std::llround(patch->SampleRate());
    if (patch->Channels() > 0) {
      if (!wav.Commit(&error)) return fail();
      report << "wrote " << hxhost::Printable(wavPath) << ": " << wav.Frames() << " frames, "
             << patch->Channels() << " channel(s) at " << hz << " Hz\n";
    }
    for (size_t i = 0; i < files.size(); ++i) {
      if (!files[i].Commit(&error)) return fail();
      report << "wrote " << hxhost::Printable(files[i].Target()) << ": "
             << midi[i / 2].events.size() << " MIDI message(s)\n";
    }
    // Nothing is staged any more. A stop held back during the renames is taken as soon
    // as the signals are let through, and reported as a stop between blocks is; any later
    // one ends the command at once.
    if (!StopPending()) ReleaseStopSignals();
  }
  if (g_stopSignal != 0) return kDone;  // the stop is reported and ends the command
  Print(report.str());
  return kDone;
}

// A word of the command line is quoted back whole up to the length of a path; only a
// longer word is cut, and only the word.
constexpr size_t kLongestWord = 4096;

// A command-line mistake: what is wrong, naming the word at fault, and where to look.
// The words are those of the command line, found in the text to be shortened alone.
int Mistake(const std::string& what, const std::vector<std::string>& words) {
  std::string shown;
  size_t at = 0;
  for (;;) {
    const std::string* word = nullptr;
    size_t where = std::string::npos;
    for (const std::string& w : words) {
      const size_t found = w.size() > kLongestWord ? what.find(w, at) : std::string::npos;
      if (found < where) {
        where = found;
        word = &w;
      }
    }
    if (word == nullptr) break;
    shown +=
        hxhost::Printable(what.substr(at, where - at)) + hxhost::PrintableName(*word, kLongestWord);
    at = where + word->size();
  }
  shown += hxhost::Printable(what.substr(at));
  std::cerr << "hxhost: " << shown << "\n"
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

  const std::vector<std::string> words(argv + 1, argv + argc);
  // The option library reports an unknown subcommand only as a missing one.
  if (words.empty()) return Mistake("no subcommand: 'describe' or 'render'", words);
  const std::string& first = words[0];
  if (first.empty() || first[0] != '-') {
    if (first != "describe" && first != "render")
      return Mistake("unknown subcommand '" + first + "': 'describe' or 'render'", words);
  } else if (first != "-h" && first != "--help") {
    return Mistake("unknown option '" + first + "' before the subcommand", words);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    std::ostringstream help;
    const int status = app.exit(e, help, std::cerr);
    Print(help.str());
    return status;
  } catch (const CLI::ParseError& e) {
    return Mistake(first + ": " + e.what(), words);
  }
  return describe->parsed() ? Describe(libraries) : Render(patchPath, wavPath, pluginDir);
}

}  // namespace

int HxhostMain(int argc, char** argv) {
  KeepStandardStreamsTaken();
  // A write past a file size limit then fails with EFBIG and is reported, not a signal.
  signal(SIGXFSZ, SIG_IGN);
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
  // What the command printed is its product: one it could not write is a failure.
  if (g_outputError != 0) {
    std::cerr << "hxhost: standard output: " << std::strerror(g_outputError) << "\n";
    if (status == kDone) status = kFailed;
  }
  return status;
}
