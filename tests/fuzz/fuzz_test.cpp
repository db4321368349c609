// `hxhost render` against seeded mutations of every example patch and MIDI file, and
// against the examples loading a copy of one of their libraries cut short. Each case runs
// the command as a user does, in its own process and folder, bounded in time and memory,
// and fails on a signal, a timeout, a memory limit, a sanitizer report, an exit status
// other than 0 or 1, output left behind by a failed run (or a temporary file by a
// successful one) or an input changed. A failure prints the seed, the mutations and the
// inputs as they were run.
//
// Settings: HX_FUZZ_SEEDS (seeds 1 to N), HX_FUZZ_SEED (seeds and ranges, 7,41,100-200:
// those cases, each reported in full when there are few), HX_FUZZ_TIMEOUT (seconds a case
// may run; a patch whose unmutated render takes a quarter of that gets four times its own
// time), HX_FUZZ_JOBS (cases at once), HX_FUZZ_KEEP=1 (keep the case folders),
// HX_FUZZ_VERBOSE=1 (a line per case with its mutations).
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "mutate.h"
#include "run.h"

namespace {

using fuzz::Bounds;
using fuzz::Ended;
using fuzz::File;
using fuzz::Problem;

// Each case is a process of its own, which under the sanitizers and the emulator costs
// about a second to start and a few more where the wavetables are built: these counts
// take about a minute there, four cases at a time.
constexpr int kDefaultSeeds = HX_FUZZ_SANITIZED ? 100 : 200;

struct Settings {
  int seeds = kDefaultSeeds;
  std::vector<uint32_t> only;  // these seeds again
  double timeout = 0;
  int jobs = 1;
  bool keep = false;
  bool verbose = false;
};

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

Settings ReadSettings() {
  Settings s;
  const bool slow = HX_FUZZ_SANITIZED || std::string(HX_QEMU_I386) != "";
  s.timeout = slow ? 20 : 10;
  s.jobs = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency() / 2)));
  if (const char* v = Env("HX_FUZZ_SEEDS")) s.seeds = std::atoi(v);
  if (const char* v = Env("HX_FUZZ_SEED")) {
    std::istringstream list(v);
    std::set<uint32_t> seen;
    for (std::string item; std::getline(list, item, ',');) {
      char* end = nullptr;
      const uint32_t first = static_cast<uint32_t>(std::strtoul(item.c_str(), &end, 10));
      const uint32_t last =
          *end == '-' ? static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10)) : first;
      for (uint32_t seed = std::max(first, 1u); seed <= last; ++seed)
        if (seen.insert(seed).second) s.only.push_back(seed);
    }
  }
  if (const char* v = Env("HX_FUZZ_TIMEOUT")) s.timeout = std::atof(v);
  if (const char* v = Env("HX_FUZZ_JOBS")) s.jobs = std::max(1, std::atoi(v));
  if (const char* v = Env("HX_FUZZ_KEEP")) s.keep = std::atoi(v) != 0;
  if (const char* v = Env("HX_FUZZ_VERBOSE")) s.verbose = std::atoi(v) != 0;
  return s;
}

Bounds HostBounds(const Settings& s) {
  Bounds b;
  b.seconds = s.timeout;
  b.sanitized = HX_FUZZ_SANITIZED;
  b.emulator = HX_QEMU_I386;
  return b;
}

std::string PluginDir() {
  const char* dir = Env("HX_PLUGIN_DIR");
  return dir != nullptr ? dir : HX_PLUGIN_DIR;
}

bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// ---------------------------------------------------------------- the examples

struct Examples {
  std::vector<File> patches;
  std::vector<File> midi;
  std::map<std::string, std::string> libraries;  // by file name, as the plugin folder holds them
};

// The library tokens of a patch's module lines that name a library in the plugin folder.
std::vector<fuzz::Span> LibraryTokens(const std::string& patch) {
  std::vector<fuzz::Span> names;
  for (const auto& t : fuzz::LineTokens(patch))
    if (t.size() >= 3 && patch.compare(t[0].at, t[0].size, "module") == 0 &&
        patch.find('/', t[2].at) >= t[2].at + t[2].size)
      names.push_back(t[2]);
  return names;
}

std::string Unquoted(std::string token) {
  token.erase(std::remove(token.begin(), token.end(), '"'), token.end());
  return token;
}

// As the host names the file: ".so" added when missing.
std::string LibraryFileName(const std::string& token) {
  const std::string name = Unquoted(token);
  return EndsWith(name, ".so") ? name : name + ".so";
}

Examples LoadExamples() {
  Examples ex;
  for (const std::string& name : fuzz::FolderEntries(HX_EXAMPLES_DIR)) {
    const File f = {name, fuzz::ReadFile(std::string(HX_EXAMPLES_DIR) + "/" + name)};
    if (EndsWith(name, ".patch")) ex.patches.push_back(f);
    if (EndsWith(name, ".mid")) ex.midi.push_back(f);
  }
  for (const File& p : ex.patches) {
    for (const fuzz::Span& s : LibraryTokens(p.bytes)) {
      const std::string name = LibraryFileName(p.bytes.substr(s.at, s.size));
      if (!ex.libraries.count(name)) ex.libraries[name] = fuzz::ReadFile(PluginDir() + "/" + name);
    }
  }
  return ex;
}

// The file tokens of a patch's midifile lines, last first.
std::vector<fuzz::Span> MidiFileTokens(const std::string& patch) {
  std::vector<fuzz::Span> files;
  for (const auto& t : fuzz::LineTokens(patch))
    if (t.size() >= 3 && patch.compare(t[0].at, t[0].size, "midifile") == 0) files.push_back(t[2]);
  std::reverse(files.begin(), files.end());
  return files;
}

// ---------------------------------------------------------------- cases

struct Case {
  uint32_t seed = 0;
  std::string label;  // its folder's name
  std::string what;   // the example mutated, and the patch that reads it
  File patch;
  std::vector<File> midi;            // every example MIDI file, written beside the patch
  std::vector<File> libraries;       // a cut library the patch loads, written beside it
  std::vector<std::string> mutated;  // the files changed
  std::vector<std::string> steps;    // the mutations in order, then the render cap
};

// Hashed, so that neighbouring seeds do not start on each other's sequences.
uint64_t CaseSeed(uint32_t seed) {
  return fuzz::Rng(seed).Next();
}

// Seeds go round the example files in order, so the first few cover every one; the
// mutations come from the seed.
Case MakeCase(uint32_t seed, const Examples& ex) {
  Case c;
  c.seed = seed;
  c.label = "seed" + std::to_string(seed);
  c.midi = ex.midi;
  fuzz::Rng rng(CaseSeed(seed));
  auto count = [&] {
    uint32_t n = 1 + rng.Below(3);
    if (rng.OneIn(8)) n += 1 + rng.Below(6);
    return n;
  };
  auto mutateMidi = [&](File& f) {
    for (uint32_t n = count(); n > 0; --n)
      c.steps.push_back(f.name + ": " + fuzz::MutateMidi(f.bytes, rng));
    c.mutated.push_back(f.name);
  };
  auto mutatePatch = [&] {
    for (uint32_t n = count(); n > 0; --n)
      c.steps.push_back(c.patch.name + ": " + fuzz::MutatePatch(c.patch.bytes, rng));
    c.mutated.push_back(c.patch.name);
  };
  const size_t targets = ex.patches.size() + ex.midi.size();
  const size_t t = (seed + targets - 1) % targets;
  if (t < ex.patches.size()) {
    c.patch = ex.patches[t];
    c.what = c.patch.name;
    const std::vector<fuzz::Span> files = MidiFileTokens(c.patch.bytes);
    const bool both = !files.empty() && rng.OneIn(8);
    std::string midiName;
    if (both) {
      const fuzz::Span s = rng.Pick(files);
      midiName = Unquoted(c.patch.bytes.substr(s.at, s.size));
    }
    mutatePatch();
    for (File& f : c.midi) {
      if (f.name != midiName) continue;
      mutateMidi(f);
      c.what += " and " + f.name;
    }
  } else {
    File& m = c.midi[t - ex.patches.size()];
    std::vector<File> readers;
    for (const File& p : ex.patches)
      if (!MidiFileTokens(p.bytes).empty()) readers.push_back(p);
    c.patch = rng.Pick(readers);
    for (const fuzz::Span& s : MidiFileTokens(c.patch.bytes))
      c.patch.bytes.replace(s.at, s.size, m.name);
    c.what = m.name + " read by " + c.patch.name;
    mutateMidi(m);
    if (rng.OneIn(8)) {
      mutatePatch();
      c.what += ", both mutated";
    }
  }
  const std::string cap = fuzz::CapRender(c.patch.bytes);
  if (!cap.empty()) c.steps.push_back(c.patch.name + ": " + cap);
  return c;
}

// A seed's second case, a library cut short: one module line of an example patch loads a
// copy of its library from the case's folder, cut at a seeded length. Its draws come from
// a stream of their own, so the seed's first case is what it was before this kind.
Case MakeLibraryCase(uint32_t seed, const Examples& ex) {
  Case c;
  c.seed = seed;
  c.label = "seed" + std::to_string(seed) + "-library";
  c.midi = ex.midi;
  fuzz::Rng rng(CaseSeed(seed) ^ 0x4C49425241525953ull);
  c.patch = ex.patches[(seed - 1) % ex.patches.size()];
  const std::vector<fuzz::Span> names = LibraryTokens(c.patch.bytes);
  if (names.empty()) return c;
  const fuzz::Span s = rng.Pick(names);
  const std::string name = LibraryFileName(c.patch.bytes.substr(s.at, s.size));
  const auto library = ex.libraries.find(name);
  File cut = {name, library != ex.libraries.end() ? library->second : ""};
  c.steps.push_back(name + ": " + fuzz::CutLibrary(cut.bytes, rng));
  c.patch.bytes.replace(s.at, s.size, "./" + name);
  c.what = name + " cut short, loaded by " + c.patch.name;
  c.mutated.push_back(name);
  c.libraries.push_back(cut);
  const std::string cap = fuzz::CapRender(c.patch.bytes);
  if (!cap.empty()) c.steps.push_back(c.patch.name + ": " + cap);
  return c;
}

Case Unmutated(const File& patch, const Examples& ex) {
  Case c;
  c.label = "unmutated-" + patch.name;
  c.what = patch.name + " unmutated";
  c.patch = patch;
  c.midi = ex.midi;
  return c;
}

std::vector<File> Inputs(const Case& c) {
  std::vector<File> in = {c.patch};
  in.insert(in.end(), c.midi.begin(), c.midi.end());
  in.insert(in.end(), c.libraries.begin(), c.libraries.end());
  return in;
}

// ---------------------------------------------------------------- running

struct Outcome {
  Ended ended;
  std::vector<Problem> problems;
  std::vector<std::string> command;
  std::string folder;
  int outputs = 0;  // out.wav and recordings present after the run
};

// A temporary folder for the whole run, with one folder per case.
class Scratch {
 public:
  explicit Scratch(bool keep) : m_keep(keep) {
    std::string pattern = ::testing::TempDir() + "hx_fuzz.XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) m_path = pattern;
  }
  ~Scratch() {
    if (!m_keep && !m_path.empty()) fuzz::RemoveTree(m_path);
  }
  const std::string& Path() const { return m_path; }
  bool Keep() const { return m_keep; }

 private:
  bool m_keep;
  std::string m_path;
};

// Runs each case in its own folder; `command` gives the program and arguments for the
// case's patch and output paths.
using Command = std::function<std::vector<std::string>(size_t, const std::string& patch,
                                                       const std::string& out)>;
std::vector<Outcome> RunCases(const std::vector<Case>& cases, const Bounds& bounds, int jobs,
                              const Scratch& scratch, const std::function<double(size_t)>& seconds,
                              const Command& command) {
  std::vector<Outcome> outcomes(cases.size());
  size_t nextCase = 0;
  auto next = [&](fuzz::Launch* l, size_t* id) {
    while (nextCase < cases.size()) {
      const size_t i = nextCase++;
      const Case& c = cases[i];
      Outcome& o = outcomes[i];
      o.folder = scratch.Path() + "/" + c.label;
      bool written = mkdir(o.folder.c_str(), 0755) == 0;
      for (const File& f : Inputs(c))
        written = written && fuzz::WriteFile(o.folder + "/" + f.name, f.bytes);
      if (!written) {
        o.problems.push_back({"harness", "harness", "cannot write the case folder " + o.folder});
        continue;
      }
      o.command = fuzz::CommandLine(
          bounds, command(i, o.folder + "/" + c.patch.name, o.folder + "/out.wav"));
      l->args = o.command;
      l->folder = o.folder;
      l->errPath = o.folder + ".err";
      l->seconds = seconds(i);
      *id = i;
      return true;
    }
    return false;
  };
  auto done = [&](size_t i, const Ended& e) {
    Outcome& o = outcomes[i];
    o.ended = e;
    o.problems = fuzz::JudgeExit(e, bounds);
    for (const Problem& p : fuzz::JudgeFolder(o.folder, Inputs(cases[i]), e))
      o.problems.push_back(p);
    for (const std::string& n : fuzz::FolderEntries(o.folder))
      if (n == "out.wav" || EndsWith(n, ".mid") || EndsWith(n, ".txt"))
        o.outputs += n.compare(0, 4, "out.") == 0;
    if (!scratch.Keep()) {
      fuzz::RemoveTree(o.folder);
      fuzz::RemoveTree(o.folder + ".err");
    }
  };
  fuzz::RunAll(bounds, jobs, next, done);
  return outcomes;
}

// ---------------------------------------------------------------- reports

std::string HexByte(unsigned char c) {
  char t[4];
  std::snprintf(t, sizeof t, "%02x", c);
  return t;
}

// Runs of 16 or more equal bytes are shown as {N x byte}.
std::string Listing(const std::string& text) {
  std::string out;
  size_t line = 1, start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    if (last && start == end) break;
    std::string shown;
    for (size_t i = start; i < end;) {
      size_t j = i;
      while (j < end && text[j] == text[i]) ++j;
      if (j - i >= 16) {
        shown += "{" + std::to_string(j - i) + " x " + fuzz::Escaped(text.substr(i, 1)) + "}";
        i = j;
      } else {
        shown += fuzz::Escaped(text.substr(i, 1));
        ++i;
      }
    }
    char number[16];
    std::snprintf(number, sizeof number, "%5zu| ", line++);
    out += "    " + std::string(number) + shown + (last ? "   (no newline at the end)" : "") + "\n";
    start = end + 1;
  }
  return out;
}

std::string HexDump(const std::string& b) {
  std::string out;
  int column = 0;
  for (size_t i = 0; i < b.size();) {
    if (column == 0) {
      char offset[24];
      std::snprintf(offset, sizeof offset, "    %06zx ", i);
      out += offset;
    }
    size_t j = i;
    while (j < b.size() && b[j] == b[i]) ++j;
    if (j - i >= 16) {
      out += " {" + std::to_string(j - i) + " x " + HexByte(static_cast<unsigned char>(b[i])) + "}";
      i = j;
    } else {
      out += " " + HexByte(static_cast<unsigned char>(b[i++]));
    }
    if (++column == 16 || i == b.size()) {
      out += "\n";
      column = 0;
    }
  }
  return out;
}

std::string StderrTail(const std::string& err, size_t lines) {
  std::vector<std::string> all;
  std::istringstream in(err);
  std::string l;
  while (std::getline(in, l)) all.push_back(l);
  std::string out;
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
    out += "    | " + fuzz::Escaped(all[i]) + "\n";
  return out;
}

std::string Again(const Case& c) {
  return "HX_FUZZ_SEED=" + std::to_string(c.seed) + " HX_FUZZ_KEEP=1 ctest --test-dir " +
         HX_BUILD_DIR + " -R HxhostFuzz.MutatedPatchesAndMidiFiles --output-on-failure";
}

std::string Report(const Case& c, const Outcome& o) {
  std::ostringstream r;
  r << "seed " << c.seed << ": " << c.what << "\n  mutations:\n";
  for (const std::string& s : c.steps) r << "    " << fuzz::Escaped(s) << "\n";
  r << "  problems:\n";
  for (const Problem& p : o.problems)
    r << "    [" << p.kind << "] " << fuzz::Escaped(p.detail) << "\n";
  r << "  command:";
  for (const std::string& a : o.command) r << " " << a;
  r << "\n  again: " << Again(c) << "\n";
  r << "  " << c.patch.name << " as run (escaped; runs of 16 or more equal bytes as {N x byte}):\n"
    << Listing(c.patch.bytes);
  for (const File& f : c.midi)
    if (std::count(c.mutated.begin(), c.mutated.end(), f.name))
      r << "  " << f.name << " as run, " << f.bytes.size() << " bytes:\n" << HexDump(f.bytes);
  for (const File& f : c.libraries)
    r << "  " << f.name << " as run: the first " << f.bytes.size() << " bytes of " << PluginDir()
      << "/" << f.name << "\n";
  r << "  stderr, last lines:\n" << StderrTail(o.ended.err, 40);
  return r.str();
}

std::string OneLine(const Case& c, const Outcome& o) {
  char t[64];
  const int code = fuzz::ExitCode(o.ended);
  std::snprintf(t, sizeof t, "%.2f s", o.ended.seconds);
  std::string line = "seed " + std::to_string(c.seed) + ": " + c.what + ", " +
                     (code >= 0 ? "exit " + std::to_string(code) : std::string("no exit")) + ", " +
                     t;
  for (const Problem& p : o.problems) line += "; [" + p.kind + "] " + p.key;
  return line;
}

// ---------------------------------------------------------------- tests

TEST(HxhostFuzz, MutatedPatchesAndMidiFiles) {
  const Settings s = ReadSettings();
  const Bounds bounds = HostBounds(s);
  const Examples ex = LoadExamples();
  ASSERT_FALSE(ex.patches.empty()) << "no patches in " << HX_EXAMPLES_DIR;
  if (!ex.midi.empty()) {
    ASSERT_TRUE(std::any_of(ex.patches.begin(), ex.patches.end(), [](const File& p) {
      return !MidiFileTokens(p.bytes).empty();
    })) << "no example patch reads a MIDI file to carry the mutated ones";
  }
  Scratch scratch(s.keep);
  ASSERT_FALSE(scratch.Path().empty()) << "cannot create a temporary folder";
  const auto start = std::chrono::steady_clock::now();
  const std::string hxhost = HX_HXHOST, plugins = PluginDir();
  const Command render = [&](size_t, const std::string& patch, const std::string& out) {
    return std::vector<std::string>{hxhost, "render", patch, "-o", out, "--plugins", plugins};
  };

  // Every example unmutated first: it must render, and its time sets the bound of the
  // cases made from it (four times its own, at least the timeout).
  std::vector<Case> unmutated;
  for (const File& p : ex.patches) unmutated.push_back(Unmutated(p, ex));
  const std::vector<Outcome> base = RunCases(
      unmutated, bounds, s.jobs, scratch, [&](size_t) { return 3 * s.timeout; }, render);
  std::map<std::string, double> ownSeconds;
  bool broken = false;
  for (size_t i = 0; i < base.size(); ++i) {
    ownSeconds[unmutated[i].patch.name] = base[i].ended.seconds;
    if (base[i].problems.empty() && fuzz::ExitCode(base[i].ended) == 0 && base[i].outputs > 0)
      continue;
    broken = true;
    ADD_FAILURE() << "the unmutated example does not render cleanly (exit "
                  << fuzz::ExitCode(base[i].ended) << ", " << base[i].outputs << " outputs):\n"
                  << Report(unmutated[i], base[i]);
  }
  if (broken) return;

  for (const auto& library : ex.libraries)
    ASSERT_FALSE(library.second.empty()) << "no " << library.first << " in " << plugins;
  std::vector<uint32_t> seeds = s.only;
  for (int k = 1; s.only.empty() && k <= s.seeds; ++k) seeds.push_back(static_cast<uint32_t>(k));
  std::vector<Case> cases;
  for (uint32_t seed : seeds) {
    cases.push_back(MakeCase(seed, ex));
    cases.push_back(MakeLibraryCase(seed, ex));
  }
  const std::vector<Outcome> out = RunCases(
      cases, bounds, s.jobs, scratch,
      [&](size_t i) { return std::max(s.timeout, 4 * ownSeconds[cases[i].patch.name]); }, render);

  // Failures grouped by kind, then by what tells one fault from another.
  std::map<std::string, std::map<std::string, std::vector<size_t>>> byKind;
  int rendered = 0, refused = 0, failed = 0;
  const bool few = !s.only.empty() && s.only.size() <= 10;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Outcome& o = out[i];
    if (s.verbose || few) {
      std::printf("[ fuzz     ] %s\n", OneLine(cases[i], o).c_str());
      for (const std::string& step : cases[i].steps)
        std::printf("[ fuzz     ]   %s\n", fuzz::Escaped(step).c_str());
    }
    if (few && (s.verbose || !o.problems.empty())) std::printf("%s", Report(cases[i], o).c_str());
    if (s.keep) std::printf("[ fuzz     ] kept %s\n", o.folder.c_str());
    if (o.problems.empty()) {
      (fuzz::ExitCode(o.ended) == 0 ? rendered : refused)++;
      continue;
    }
    ++failed;
    std::set<std::string> seen;
    for (const Problem& p : o.problems)
      if (seen.insert(p.kind + p.key).second) byKind[p.kind][p.key].push_back(i);
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ fuzz     ] %zu cases, %d at a time, %.1f s: %d rendered, %d refused, %d failed\n",
              cases.size(), s.jobs, took, rendered, refused, failed);
  if (failed == 0) return;

  std::ostringstream summary;
  summary << failed << " of " << cases.size() << " cases failed.\n";
  for (const auto& kind : byKind) {
    size_t n = 0;
    for (const auto& key : kind.second) n += key.second.size();
    summary << "\n" << kind.first << ": " << n << " case(s)\n";
    for (const auto& key : kind.second) {
      summary << "  " << fuzz::Escaped(key.first) << ": seed";
      for (size_t k = 0; k < key.second.size() && k < 12; ++k)
        summary << (k == 0 ? " " : ", ") << cases[key.second[k]].seed;
      if (key.second.size() > 12) summary << " and " << key.second.size() - 12 << " more";
      summary << "\n";
    }
  }
  if (!few) {
    summary << "\nThe first case of each kind:\n";
    for (const auto& kind : byKind) {
      size_t first = cases.size();
      for (const auto& key : kind.second) first = std::min(first, key.second.front());
      summary << "\n[" << kind.first << "] " << Report(cases[first], out[first]);
    }
  }
  ADD_FAILURE() << summary.str();
}

// The harness itself: a stand-in program fails in each way the cases can, and the run
// names exactly that kind, in this build and under the emulator where there is one.
TEST(HxhostFuzz, HarnessNamesEveryKindOfFault) {
  const Settings s = ReadSettings();
  const Bounds bounds = HostBounds(s);
  struct Row {
    const char* how;
    const char* kind;           // "": the run passes
    const char* kindSanitized;  // the same, where the program has the sanitizers
  };
  const Row rows[] = {
      {"exit0", "", ""},
      {"exit1", "", ""},
      {"outputs", "", ""},
      {"exit3", "exit", "exit"},
      {"segv", "signal", "signal"},
      {"abort", "signal", "signal"},
      {"hang", "timeout", "timeout"},
      {"huge", "memory", "memory"},
      {"grow", "memory", "memory"},
      {"caught", "memory", "memory"},
      {"overflow", "", "sanitizer"},
      {"ub", "", "sanitizer"},
      {"leftover", "leftover output", "leftover output"},
      {"temp", "leftover output", "leftover output"},
      {"rewrite", "input modified", "input modified"},
  };
  std::vector<Case> cases;
  for (const Row& r : rows) {
    Case c;
    c.label = c.what = r.how;
    c.patch = {"in.patch", "module lim soft_limiter\nrecord lim.Out\n"};
    c.midi = {{"in.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14)}};
    cases.push_back(c);
  }
  Scratch scratch(s.keep);
  ASSERT_FALSE(scratch.Path().empty());
  const std::vector<Outcome> out = RunCases(
      cases, bounds, s.jobs, scratch,
      [&](size_t i) { return std::string(rows[i].how) == "hang" ? 3.0 : 3 * s.timeout; },
      [&](size_t i, const std::string& patch, const std::string& wav) {
        return std::vector<std::string>{HX_FUZZ_MISBEHAVE, rows[i].how, "render", patch, "-o", wav,
                                        "--plugins",       PluginDir()};
      });
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(rows[i].how);
    const std::string want = HX_FUZZ_SANITIZED ? rows[i].kindSanitized : rows[i].kind;
    std::vector<std::string> kinds;
    for (const Problem& p : out[i].problems) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want})
        << Report(cases[i], out[i]);
  }
}

// The cap shortens only renders the host must accept: a value it must refuse still
// reaches it, so the case shows whether it does.
TEST(HxhostFuzz, RenderCapLeavesWhatTheHostMustRefuse) {
  const fuzz::RenderBudget budget;
  struct Row {
    const char* settings;
    bool capped;
    double rate;   // the rate the capped length is measured at
    double block;  // and the block size
  };
  const Row rows[] = {
      {"length 4.0\n", false, 44100, 64},              // 176400 samples: within the budget
      {"rate 48000\nlength 4.0\n", false, 48000, 64},  // the longest example
      {"rate 1000000\nlength 4.0\n", true, 1e6, 64},
      {"length 1e4\n", true, 44100, 64},
      {"rate 2000000000\n", true, 2e9, 64},  // a second by default: a length line is added
      {"block 1\nlength 4\n", true, 44100, 1},
      {"block 2\nlength 3\n", true, 44100, 2},
      {"block 1.9\nlength 4\n", true, 44100, 1},
      // Refused by a careful host, so left: the output size past 2^32 samples, a block
      // of 0 after rounding, values that are no numbers, out of range or malformed.
      {"rate 1000\nlength 4294967.396\n", false, 0, 0},
      {"length 1e300\n", false, 0, 0},
      {"length 1e5\n", false, 0, 0},
      {"block 0.5\nlength 1e4\n", false, 0, 0},
      {"block 4294967296\nlength 1e4\n", false, 0, 0},
      {"length inf\n", false, 0, 0},
      {"length nan\n", false, 0, 0},
      {"length -1e4\n", false, 0, 0},
      {"length 1e4 1\n", false, 0, 0},
      {"length 1e-320\n", false, 0, 0},
      {"rate 0\nlength 1e4\n", false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.settings);
    const std::string patch = std::string(r.settings) + "module lim soft_limiter\nrecord lim.Out\n";
    std::string text = patch;
    const std::string note = fuzz::CapRender(text, budget);
    EXPECT_EQ(!note.empty(), r.capped) << note;
    if (!r.capped) {
      EXPECT_EQ(text, patch);
      continue;
    }
    // The last length line holds the cap, a positive length inside both budgets.
    const size_t at = text.rfind("length ");
    ASSERT_NE(at, std::string::npos);
    const double length = std::strtod(text.c_str() + at + 7, nullptr);
    EXPECT_GE(length * r.rate, 1.0);
    EXPECT_LE(length * r.rate, budget.samples);
    EXPECT_LE(length * r.rate / r.block, budget.blocks);
    EXPECT_GT(length * r.rate, 0.9 * std::min(budget.samples, budget.blocks * r.block));
  }
}

TEST(HxhostFuzz, SeedsNameTheSameCasesAndCoverEveryExample) {
  const Examples ex = LoadExamples();
  ASSERT_FALSE(ex.patches.empty());
  std::set<std::string> covered;
  const uint32_t targets = static_cast<uint32_t>(ex.patches.size() + ex.midi.size());
  for (uint32_t seed = 1; seed <= targets; ++seed) {
    const Case a = MakeCase(seed, ex), b = MakeCase(seed, ex);
    EXPECT_EQ(a.patch.bytes, b.patch.bytes) << seed;
    EXPECT_EQ(a.steps, b.steps) << seed;
    for (size_t k = 0; k < a.midi.size(); ++k) EXPECT_EQ(a.midi[k].bytes, b.midi[k].bytes) << seed;
    EXPECT_FALSE(a.steps.empty());
    covered.insert(a.mutated.begin(), a.mutated.end());
    const Case la = MakeLibraryCase(seed, ex), lb = MakeLibraryCase(seed, ex);
    EXPECT_EQ(la.patch.bytes, lb.patch.bytes) << seed;
    EXPECT_EQ(la.steps, lb.steps) << seed;
    ASSERT_EQ(la.libraries.size(), 1u) << seed;
    EXPECT_EQ(la.libraries[0].bytes, lb.libraries[0].bytes) << seed;
    covered.insert("a library loaded by " + la.patch.name);
  }
  for (const File& f : ex.patches) {
    EXPECT_TRUE(covered.count(f.name)) << f.name;
    EXPECT_TRUE(covered.count("a library loaded by " + f.name)) << f.name;
  }
  for (const File& f : ex.midi) EXPECT_TRUE(covered.count(f.name)) << f.name;
}

// The default seeds cut libraries in every part the loader reads or maps (where a loader
// that is not guarded faults), and past the last loadable segment, where the library loads
// and the render runs. Each cut is the start of the built library.
TEST(HxhostFuzz, LibraryCutsReachEveryPartTheLoaderReads) {
  const Examples ex = LoadExamples();
  ASSERT_FALSE(ex.patches.empty());
  std::set<std::string> parts;
  for (uint32_t seed = 1; seed <= kDefaultSeeds; ++seed) {
    const Case c = MakeLibraryCase(seed, ex);
    ASSERT_EQ(c.libraries.size(), 1u) << seed;
    const std::string& whole = ex.libraries.at(c.libraries[0].name);
    const std::string& cut = c.libraries[0].bytes;
    ASSERT_GE(whole.size(), sizeof(Elf32_Ehdr)) << c.libraries[0].name;
    ASSERT_LT(cut.size(), whole.size()) << seed;
    EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << seed;
    Elf32_Ehdr h;
    std::memcpy(&h, whole.data(), sizeof h);
    const uint64_t tableEnd = uint64_t{h.e_phoff} + uint64_t{h.e_phnum} * sizeof(Elf32_Phdr);
    ASSERT_LE(tableEnd, whole.size());
    uint64_t lastEnd = 0;
    for (size_t i = 0; i < h.e_phnum; ++i) {
      Elf32_Phdr p;
      std::memcpy(&p, whole.data() + h.e_phoff + i * sizeof p, sizeof p);
      if (p.p_type == PT_LOAD)
        lastEnd = std::max<uint64_t>(lastEnd, uint64_t{p.p_offset} + p.p_filesz);
    }
    parts.insert(cut.size() < sizeof(Elf32_Ehdr) ? "the ELF header"
                 : cut.size() < tableEnd         ? "the program headers"
                 : cut.size() < lastEnd          ? "the loadable segments"
                                                 : "past the loadable segments");
  }
  EXPECT_EQ(parts, (std::set<std::string>{"the ELF header", "the program headers",
                                          "the loadable segments", "past the loadable segments"}));
}

}  // namespace
