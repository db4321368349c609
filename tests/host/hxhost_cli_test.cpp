// hxhost as a user runs it, on hand-written files: every bad line or file is refused
// with its file and line and exit status 1, leaving no output behind and the inputs as
// they were; outputs never replace an input and appear only when complete.
#include "hxhost_cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_files.h"

namespace {

using namespace std::string_literals;
using hxtest::Folder;
using hxtest::Outcome;
using hxtest::ReadAll;
using hxtest::Sizes;
using hxtest::WriteAll;

Outcome RunHxhost(const std::string& dir, std::vector<std::string> args,
                  const hxtest::RunOptions& options = {}) {
  return hxtest::RunCommand(&HxhostMain, dir, std::move(args), options);
}

// A fresh folder per case, with the patch (and any other input) in it.
class HxhostCli : public ::testing::Test {
 protected:
  // A new empty case folder.
  std::string Case() {
    m_case.reset();
    m_case.reset(new hxtest::TempFolder);
    m_dir = m_case->Path();
    return m_dir;
  }
  Outcome Render(const std::string& output = "out.wav", bool noFileSpace = false) {
    hxtest::RunOptions options;
    if (noFileSpace) options.fileSizeLimit = 0;
    return Render(output, options);
  }
  Outcome Render(const std::string& output, const hxtest::RunOptions& options) {
    return RunHxhost(m_dir, {"render", "p.patch", "-o", output, "--plugins", HX_PLUGIN_DIR},
                     options);
  }
  // Refused: exit 1 with the words, nothing written, the inputs as they were.
  void ExpectRefused(const Outcome& o, const std::map<std::string, std::string>& before,
                     const std::vector<std::string>& words) {
    EXPECT_EQ(o.status, 1) << o.err;
    for (const std::string& w : words) EXPECT_NE(o.err.find(w), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << "raw escape byte in the message";
    const auto after = Folder(m_dir);
    EXPECT_TRUE(after == before) << "outputs left behind or inputs changed: " << Sizes(before)
                                 << " before, " << Sizes(after) << " after";
  }

  std::unique_ptr<hxtest::TempFolder> m_case;
  std::string m_dir;
};

TEST_F(HxhostCli, BadPatchLinesAreRefusedWithTheirLine) {
  // MOD: two limiters, an oscillator and a merger ahead of the line(s).
  const std::string mod =
      "module a soft_limiter\nmodule b soft_limiter\nmodule o audio_oscillator\n"
      "module m midi_all_to_one\n";
  struct Row {
    std::string text;
    int line;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      // settings
      {"rate 1000\nlength 4294967.396\n", 2, {"2^32 samples"}},
      {"length 97391\nrate 44101\n", 2, {"2^32 samples"}},
      {"length 1e300\n", 1, {"2^32 samples"}},
      // 2^32 - 1 samples end their last block of 64 at 2^32
      {"rate 1000\nblock 1\nlength 4294967.295\nblock 64\n", 4, {"in whole blocks"}},
      {"length 1e-9\n", 1, {"less than one sample"}},
      {"rate 0.4\n", 1, {"rate must be a whole number"}},
      {"rate 1e9\n", 1, {"rate must lie from 1"}},
      {"block 0.5\n", 1, {"block must be a whole number"}},
      {"block 1.9\n", 1, {"block must be a whole number"}},
      {"block 1e9\n", 1, {"block must lie from 1 to 8192"}},
      {"block 2e8\n", 1, {"block must lie from 1 to 8192"}},
      {"block nan\n", 1, {"expected a number for block"}},
      // values by type, and times
      {"MOD set a.Mode 65537\n", 5, {"an enum value must lie from -32768 to 32767"}},
      {"MOD set a.Mode 1.7\n", 5, {"an enum value must be a whole number"}},
      {"MOD set o.RZ_Osc_Link_2k 4096\n", 5, {"only a wire sets it"}},
      {"MOD static a.Signal_In 1e300\n", 5, {"beyond a float"}},
      {"MOD stream a.Signal_In saw 1e13 1e300\n", 5, {"beyond a float"}},
      {"MOD stream a.Signal_In saw inf 10\n", 5, {"expected a number for the frequency"}},
      {"MOD set a.Mode 1 at 1e300\n", 5, {"past 2^32 samples"}},
      {"MOD set a.Mode 1 at 97391.6\n", 5, {"past 2^32 samples"}},
      {"MOD set a.Mode 1 at -0.5\n", 5, {"time must not be negative"}},
      // MIDI lines: whole messages only
      {"MOD midi m.0 90 3c\n", 5, {"takes 2 data byte(s), got 1"}},
      {"MOD midi m.0 c0 01 02\n", 5, {"takes 1 data byte(s), got 2"}},
      {"MOD midi m.0 90 3c 80\n", 5, {"data byte 80 is 80 or more"}},
      {"MOD midi m.0 f8 00\n", 5, {"takes 0 data byte(s)"}},
      // names and bytes
      {"module a.b soft_limiter\n", 1, {"no '.', '/', blank or control byte"}},
      {"module \"a b\" soft_limiter\n", 1, {"no '.', '/', blank or control byte"}},
      {"module a\x1b[31m soft_limiter\n", 1, {"control byte", "a\\x1B[31m"}},
      {"module a soft_limiter\nset a.\x1b]0;x\x07 1\n", 2, {"\\x1B]0;x\\x07"}},
      {"module a soft_limiter\0\n"s, 1, {"NUL byte"}},
      {"module a /dev/zero\n", 1, {"no such library file"}},
      // wires and drivers
      {"MOD wire a.Out -> b.Mode\n", 5, {"a sample output cannot drive an enum input"}},
      {"MOD wire m.\"Midi Out\" -> a.Signal_In\n", 5, {"a midi output cannot drive a sample"}},
      {"MOD wire a.Out -> b.Signal_In\nwire a.Out -> b.Signal_In\n",
       6,
       {"already driven by line 5"}},
      {"MOD wire a.Out -> b.Signal_In\nstatic b.Signal_In 1\n",
       6,
       {"driven by the wire at line 5"}},
      {"MOD static b.Signal_In 1\nwire a.Out -> b.Signal_In\n", 6, {"already driven by line 5"}},
      {"MOD stream b.Signal_In sine 1 1 at 1\nwire a.Out -> b.Signal_In\n", 6, {"already driven"}},
      // files a patch reads
      {"MOD midifile m.0 .\n", 5, {".: Is a directory"}},
      {"MOD midifile m.0 /dev/zero\n", 5, {"/dev/zero"}},
  };
  for (const Row& row : rows) {
    std::string text = row.text;
    if (text.rfind("MOD ", 0) == 0) text = mod + text.substr(4);
    SCOPED_TRACE(text);
    Case();
    WriteAll(m_dir + "/p.patch", text + "record a.Out\n");
    const auto before = Folder(m_dir);
    const Outcome o = Render();
    ExpectRefused(o, before, row.words);
    EXPECT_NE(o.err.find("p.patch:" + std::to_string(row.line) + ": "), std::string::npos) << o.err;
  }
}

TEST_F(HxhostCli, GoodPatchesWriteTheirOutputsAndNothingElse) {
  Case();
  WriteAll(
      m_dir + "/p.patch",
      "rate 1000\nblock 7\nlength 0.05\nmodule a soft_limiter\nmodule m midi_all_to_one\n"
      "static a.Signal_In 1\nmidi m.0 90 3c 64 at 0.01\nrecord a.Out\nrecord m.\"Midi Out\"\n");
  const Outcome o = Render();
  ASSERT_EQ(o.status, 0) << o.err;
  const auto files = Folder(m_dir);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"out.m.2.mid", "out.m.2.txt", "out.wav", "p.patch"}));
  // 50 frames of one float channel after a 44-byte-or-longer header.
  EXPECT_GE(files.at("out.wav").size(), 50u * 4u + 44u);
  EXPECT_NE(o.out.find("wrote out.wav: 50 frames"), std::string::npos) << o.out;

  // The highest rate is said in whole Hz, in the line and in the MIDI listing.
  Case();
  WriteAll(m_dir + "/p.patch",
           "rate 16777216\nblock 8192\nlength 0.001\nmodule a soft_limiter\n"
           "module m midi_all_to_one\nrecord a.Out\nrecord m.2\n");
  const Outcome high = Render();
  ASSERT_EQ(high.status, 0) << high.err;
  EXPECT_NE(high.out.find("16777 frames, 1 channel(s) at 16777216 Hz\n"), std::string::npos)
      << high.out;
  EXPECT_NE(ReadAll(m_dir + "/out.m.2.txt").find(" at 16777216 Hz: "), std::string::npos);
}

TEST_F(HxhostCli, OutputsNeverReplaceAnInputOrAnythingButAFile) {
  const std::string patch =
      "module m midi_all_to_one\nmodule a soft_limiter\nmidifile m.0 in.mid\n"
      "record a.Out\nrecord m.\"Midi Out\"\n";
  const std::string midi = ReadAll(std::string(HX_EXAMPLES_DIR) + "/chords.mid");
  struct Row {
    const char* output;
    const char* link;  // made first: another name for an input
    const char* words;
  };
  const Row rows[] = {
      {"p.patch", nullptr, "an input of the patch"},
      {"in.mid", nullptr, "an input of the patch"},
      {"other.wav", "p.patch", "an input of the patch"},
      // the MIDI recording of -o "in.x" is in.m.2.mid, ...: an input by that name too
      {"in.x", "in.mid", nullptr},
      {"/dev/null", nullptr, "not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    Case();
    WriteAll(m_dir + "/p.patch", patch);
    WriteAll(m_dir + "/in.mid", midi);
    if (row.link != nullptr) {
      const std::string name = row.words != nullptr ? row.output : "in.m.2.mid";
      ASSERT_EQ(link((m_dir + "/" + row.link).c_str(), (m_dir + "/" + name).c_str()), 0);
    }
    const auto before = Folder(m_dir);
    ExpectRefused(Render(row.output), before,
                  {row.words != nullptr ? row.words : "an input of the patch"});
  }
}

TEST_F(HxhostCli, AFailedRenderLeavesAnEarlierOutputAsItWas) {
  const std::string earlier = "an earlier render";
  struct Row {
    const char* patch;
    bool noFileSpace;
    const char* words;
  };
  const Row rows[] = {
      {"module a soft_limiter\nset a.Mode 9999999\nrecord a.Out\n", false, "p.patch:2: "},
      // writes that fail: a file size limit of 0
      {"length 0.1\nmodule a soft_limiter\nrecord a.Out\n", true, "out.wav"},
      {"module m midi_all_to_one\nmidi m.0 90 3c 64\nrecord m.\"Midi Out\"\n", true, "out.m.2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.patch);
    Case();
    WriteAll(m_dir + "/p.patch", row.patch);
    WriteAll(m_dir + "/out.wav", earlier);
    WriteAll(m_dir + "/out.m.2.mid", earlier);
    const auto before = Folder(m_dir);
    const Outcome o = Render("out.wav", row.noFileSpace);
    ExpectRefused(o, before, {row.words});
    EXPECT_EQ(o.out.find("wrote"), std::string::npos) << o.out;
  }
}

TEST_F(HxhostCli, DescribeTakesABareNameFromTheWorkingFolder) {
  Case();
  const std::string library = ReadAll(std::string(HX_PLUGIN_DIR) + "/soft_limiter.so");
  WriteAll(m_dir + "/soft_limiter.so", library);
  const Outcome here = RunHxhost(m_dir, {"describe", "soft_limiter.so"});
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_NE(here.out.find("./soft_limiter.so"), std::string::npos) << here.out;
  // Not in this folder: not looked for on the loader's path either.
  const Outcome elsewhere = RunHxhost(m_dir, {"describe", "libc.so.6"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_NE(elsewhere.err.find("no such library file"), std::string::npos) << elsewhere.err;
}

TEST_F(HxhostCli, CommandLineMistakesExitTwoNamingTheWord) {
  Case();
  WriteAll(m_dir + "/p.patch", "module a soft_limiter\nrecord a.Out\n");
  const auto before = Folder(m_dir);
  struct Row {
    std::vector<std::string> args;
    const char* word;
  };
  const Row rows[] = {
      {{}, "no subcommand"},
      {{"play", "p.patch"}, "'play'"},
      {{"Render", "p.patch", "-o", "out.wav"}, "'Render'"},
      {{"--frob"}, "'--frob'"},
      {{"render"}, "patch is required"},
      {{"render", "p.patch"}, "--output"},
      {{"render", "p.patch", "-o"}, "--output"},
      {{"render", "p.patch", "-o", "a.wav", "-o", "b.wav"}, "--output"},
      {{"render", "p.patch", "extra", "-o", "a.wav"}, "extra"},
      {{"render", "p.patch", "-o", "a.wav", "--frob"}, "--frob"},
      {{"render", "p.patch", "-o", "a.wav", "--plugins"}, "--plugins"},
      {{"describe"}, "library is required"},
      {{"describe", "--frob", "soft_limiter.so"}, "--frob"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const Outcome o = RunHxhost(m_dir, row.args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find(row.word), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
    EXPECT_TRUE(Folder(m_dir) == before) << Sizes(Folder(m_dir));
  }
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"render", "-h"}}) {
    const Outcome o = RunHxhost(m_dir, help);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Usage"), std::string::npos) << o.out;
  }
}

TEST_F(HxhostCli, AnOutputNameThatIsNoFileIsRefused) {
  const char* patches[] = {
      "module m midi_all_to_one\nmidi m.0 90 3c 64\nrecord m.\"Midi Out\"\n",
      "module a soft_limiter\nmodule m midi_all_to_one\nrecord a.Out\nrecord m.2\n",
  };
  const struct {
    const char* output;
    const char* words;
  } rows[] = {
      {"", "the output name (-o) is empty"},
      {"sub/", "names a folder"},
      {"sub", "names a folder"},
      {"sub/.", "names a folder"},
      {".", "names a folder"},
      {"none/", "names a folder"},
      {"sub/..", "names a folder"},
      // -o "$name.wav" with no name: the MIDI outputs would be hidden files
      {".wav", "nothing before the extension"},
      {"sub/.wav", "nothing before the extension"},
      {"..wav", "nothing before the extension"},
  };
  for (const char* patch : patches) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(patch) + " -o '" + row.output + "'");
      Case();
      WriteAll(m_dir + "/p.patch", patch);
      ASSERT_EQ(mkdir((m_dir + "/sub").c_str(), 0755), 0);
      const auto before = Folder(m_dir);
      ExpectRefused(Render(row.output), before, {row.words});
      EXPECT_TRUE(Folder(m_dir + "/sub").empty()) << Sizes(Folder(m_dir + "/sub"));
    }
  }
}

// The size of the largest hidden (staged) file in a folder, read without its bytes.
off_t LargestStagedFile(const std::string& dir) {
  off_t largest = -1;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(dir, ignored)) {
    const std::string name = e.path().filename();
    struct stat st;
    if (name[0] == '.' && stat(e.path().c_str(), &st) == 0) largest = std::max(largest, st.st_size);
  }
  return largest;
}

// Whether the child has ended, without reaping it.
bool Ended(pid_t pid) {
  siginfo_t ended{};
  return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == pid;
}

TEST_F(HxhostCli, ASignalStopsARenderAndLeavesNothingBehind) {
  constexpr off_t kLimit = 256 << 20;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Case();
    // Five and a half hours of audio, far longer than the test waits; should the signal
    // never come, the file size limit ends the render with an error rather than filling
    // the disk.
    WriteAll(m_dir + "/p.patch",
             "length 20000\nmodule a soft_limiter\nstream a.Signal_In sine 100 5\n"
             "record a.Out\n");
    WriteAll(m_dir + "/out.wav", "an earlier render");
    const auto before = Folder(m_dir);
    bool sent = false;
    off_t atSignal = -1, largest = -1;
    hxtest::RunOptions options;
    options.fileSizeLimit = kLimit;
    options.whileRunning = [&](pid_t pid) {
      // Once the staged WAV has grown, so that the stop meets a run well under way; not
      // after the render has ended some other way.
      for (int wait = 0; wait < 6000 && !sent && !Ended(pid); ++wait) {
        atSignal = LargestStagedFile(m_dir);
        if (atSignal >= (1 << 20)) {
          sent = kill(pid, signal) == 0;
        } else {
          usleep(10000);
        }
      }
      if (!sent) kill(pid, SIGKILL);
      // A render that went on to the file size limit would be reported as stopped too:
      // the staged file must stop growing with the signal.
      while (!Ended(pid)) {
        largest = std::max(largest, LargestStagedFile(m_dir));
        usleep(2000);
      }
    };
    const Outcome o = Render("out.wav", options);
    ASSERT_TRUE(sent) << "the staged file never grew: " << o.err;
    EXPECT_EQ(o.signal, signal) << o.status << " " << o.err;
    EXPECT_LT(largest, atSignal + (16 << 20)) << "the render went on after the signal";
    EXPECT_EQ(o.out.find("wrote"), std::string::npos) << o.out;
    const auto after = Folder(m_dir);
    EXPECT_TRUE(after == before) << Sizes(before) << " before, " << Sizes(after) << " after";
  }
}

// The command's standard output, pointed elsewhere in its child.
void OutputTo(const char* device) {
  const int fd = open(device, O_WRONLY);
  dup2(fd, STDOUT_FILENO);
  close(fd);
}
void OutputToAGoneReader() {
  int ends[2];
  if (pipe(ends) != 0) _exit(98);
  close(ends[0]);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
}

TEST_F(HxhostCli, AReaderThatGoesAwayLeavesEveryOutputInPlace) {
  // Thirty recorded MIDI outputs under long names: their report passes any stdio buffer.
  std::string patch = "length 0.01\n";
  std::vector<std::string> targets;
  for (int i = 10; i < 40; ++i) {
    const std::string name = "m" + std::to_string(i) + "_" + std::string(100, 'n');
    patch += "module " + name + " midi_all_to_one\nmidi " + name + ".0 90 3c 64\nrecord " + name +
             ".2\n";
    targets.push_back("out." + name + ".2.mid");
    targets.push_back("out." + name + ".2.txt");
  }
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE ends it");
    Case();
    WriteAll(m_dir + "/p.patch", patch);
    for (const std::string& t : targets) WriteAll(m_dir + "/" + t, "earlier");
    hxtest::RunOptions options;
    options.beforeMain = [ignored] {
      OutputToAGoneReader();
      if (ignored) signal(SIGPIPE, SIG_IGN);
    };
    const Outcome o = Render("out.wav", options);
    if (ignored) {
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.err.find("hxhost: standard output: Broken pipe"), std::string::npos) << o.err;
    } else {
      EXPECT_EQ(o.signal, SIGPIPE) << o.status << " " << o.err;
    }
    // All replaced, and nothing staged left beside them.
    const auto after = Folder(m_dir);
    EXPECT_EQ(after.size(), targets.size() + 1) << Sizes(after);
    for (const std::string& t : targets) {
      const auto file = after.find(t);
      ASSERT_NE(file, after.end()) << t;
      EXPECT_NE(file->second, "earlier") << t;
    }
  }
}

TEST_F(HxhostCli, OutputThatCannotBeWrittenIsAFailure) {
  const struct {
    const char* name;
    std::function<void()> point;
    const char* reason;
  } outputs[] = {
      {"full", [] { OutputTo("/dev/full"); }, "No space left on device"},
      {"closed", [] { close(STDOUT_FILENO); }, "Bad file descriptor"},
  };
  const std::vector<std::string> commands[] = {
      {"describe", HX_PLUGIN_DIR "/soft_limiter.so"},
      {"--help"},
      {"render", "p.patch", "-o", "out.wav", "--plugins", HX_PLUGIN_DIR},
  };
  for (const auto& output : outputs) {
    for (const auto& command : commands) {
      SCOPED_TRACE(output.name + (" " + command[0]));
      Case();
      WriteAll(m_dir + "/p.patch",
               "rate 1000\nlength 0.05\nmodule a soft_limiter\nmodule m midi_all_to_one\n"
               "midi m.0 90 3c 64\nrecord a.Out\nrecord m.2\n");
      hxtest::RunOptions options;
      options.beforeMain = output.point;
      const Outcome o = RunHxhost(m_dir, command, options);
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_NE(o.err.find("hxhost: standard output: "s + output.reason), std::string::npos)
          << o.err;
      if (command[0] != "render") continue;
      // The files are complete and stay; only the report is missing.
      const auto files = Folder(m_dir);
      EXPECT_EQ(files.size(), 4u) << Sizes(files);
      ASSERT_EQ(files.count("out.wav"), 1u) << Sizes(files);
      EXPECT_GE(files.at("out.wav").size(), 50u * 4u + 44u);
      EXPECT_NE(ReadAll(m_dir + "/out.m.2.txt").find("note-on"), std::string::npos);
    }
  }
}

TEST_F(HxhostCli, AStopEndsADescribeBlockedInItsWrite) {
  std::vector<std::string> args = {"describe"};
  for (const auto& e : std::filesystem::directory_iterator(HX_PLUGIN_DIR))
    if (e.path().extension() == ".so") args.push_back(e.path());
  Case();
  // A small pipe nobody reads: the descriptions fill it and the command blocks.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  bool blocked = false, endedAtOnce = false;
  hxtest::RunOptions options;
  options.beforeMain = [&] {
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
  };
  options.whileRunning = [&](pid_t pid) {
    close(ends[1]);
    // Blocked once the pipe holds descriptions that no longer grow: a description that
    // does not fit whole waits for room.
    int held = 0, still = 0;
    for (int wait = 0; wait < 6000 && !blocked && !Ended(pid); ++wait) {
      const int was = held;
      if (ioctl(ends[0], FIONREAD, &held) != 0) break;
      still = held > 0 && held == was ? still + 1 : 0;
      blocked = still == 100;
      usleep(10000);
    }
    kill(pid, SIGTERM);
    for (int wait = 0; wait < 1000 && !endedAtOnce; ++wait) {
      endedAtOnce = Ended(pid);
      usleep(10000);
    }
    close(ends[0]);  // lets a command that waited for a reader end
  };
  const Outcome o = RunHxhost(m_dir, args, options);
  ASSERT_TRUE(blocked) << "the command never filled the pipe: " << o.err;
  EXPECT_TRUE(endedAtOnce);
  EXPECT_EQ(o.signal, SIGTERM) << o.status << " " << o.err;
}

TEST_F(HxhostCli, AnEmptyNameIsRefused) {
  const struct {
    std::vector<std::string> args;
    const char* words;
  } rows[] = {
      {{"render", "", "-o", "out.wav"}, "the patch name is empty"},
      {{"describe", ""}, "the library name is empty"},
      {{"render", "p.patch", "-o", "out.wav", "--plugins", ""},
       "the plugin folder (--plugins) is empty"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.words);
    Case();
    WriteAll(m_dir + "/p.patch", "module a soft_limiter\nrecord a.Out\n");
    const auto before = Folder(m_dir);
    const Outcome o = RunHxhost(m_dir, row.args);
    ExpectRefused(o, before, {"hxhost: "s + row.words + "\n"});
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
}

TEST_F(HxhostCli, MessagesAreShortAndSaidOnce) {
  Case();
  // A text file and a real i386 library that holds no module.
  WriteAll(m_dir + "/text.so", "not a library\n");
  const Outcome text = RunHxhost(m_dir, {"describe", "text.so"});
  EXPECT_EQ(text.status, 1);
  const size_t said = text.err.find("cannot load");
  EXPECT_NE(said, std::string::npos) << text.err;
  EXPECT_EQ(text.err.find("cannot load", said + 1), std::string::npos) << text.err;
  const Outcome noModule = RunHxhost(m_dir, {"describe", "/lib/i386-linux-gnu/libm.so.6"});
  EXPECT_EQ(noModule.status, 1);
  EXPECT_NE(noModule.err.find("libm.so.6: not a module library"), std::string::npos)
      << noModule.err;
  // What the system loader refuses names the file once: an ELF header with no segments.
  std::string header(52, '\0');
  header.replace(0, 7,
                 "\x7F"
                 "ELF\x01\x01\x01");
  const unsigned char fields[] = {3, 0, 3, 0, 1, 0, 0, 0};  // ET_DYN, EM_386, version 1
  header.replace(16, sizeof fields, reinterpret_cast<const char*>(fields), sizeof fields);
  header[40] = 52;  // the header's size
  header[42] = 32;  // a program header's size
  header[46] = 40;  // a section header's size
  WriteAll(m_dir + "/bare.so", header);
  const Outcome bare = RunHxhost(m_dir, {"describe", "bare.so"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.err.find("cannot load ./bare.so: "), std::string::npos) << bare.err;
  EXPECT_EQ(bare.err.find("bare.so", bare.err.find("bare.so") + 1), std::string::npos) << bare.err;

  // A library whose factory makes no object is refused by both commands.
  const Outcome noObject = RunHxhost(m_dir, {"describe", HX_NO_OBJECT_LIBRARY});
  EXPECT_EQ(noObject.status, 1);
  EXPECT_TRUE(noObject.out.empty()) << noObject.out;
  EXPECT_NE(noObject.err.find("no_object.so: the library made no module object"), std::string::npos)
      << noObject.err;
  WriteAll(m_dir + "/p.patch", "module a "s + HX_NO_OBJECT_LIBRARY + "\nrecord a.0\n");
  const Outcome noObjectRender = Render();
  EXPECT_EQ(noObjectRender.status, 1);
  EXPECT_NE(noObjectRender.err.find("p.patch:1: the library made no module object"),
            std::string::npos)
      << noObjectRender.err;
  std::remove((m_dir + "/p.patch").c_str());

  // A command-line word is shown whole up to the length of a path, only a longer one cut.
  const std::string path = "projects/deep/" + std::string(196, 'd');
  const std::string huge(5000, 'e');
  const struct {
    std::vector<std::string> args;
    std::string shown;
  } words[] = {
      {{"render", "p.patch", path, "-o", "a.wav"}, "not expected: " + path + "\n"},
      {{path}, "'" + path + "'"},
      {{"render", "p.patch", huge, "-o", "a.wav"},
       "not expected: " + huge.substr(0, 64) + "... (5000 bytes)\n"},
      {{huge}, "'" + huge.substr(0, 64) + "... (5000 bytes)'"},
  };
  for (const auto& row : words) {
    const Outcome o = RunHxhost(m_dir, row.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(row.shown), std::string::npos) << o.err;
    EXPECT_LT(o.err.size(), 400u) << o.err;
  }

  // A MIDI file of one message past the patch's 2^20 is refused as it is read.
  std::string track;
  for (int i = 0; i <= 1 << 20; ++i) track += i == 0 ? "\x00\x90\x3C\x64"s : "\x00\x3C\x64"s;
  std::string file = "MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk"s;
  for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>(track.size() >> shift);
  WriteAll(m_dir + "/many.mid", file + track);
  WriteAll(m_dir + "/p.patch",
           "module m midi_all_to_one\nmidifile m.0 many.mid\nrecord m.\"Midi Out\"\n");
  const auto before = Folder(m_dir);
  // Headers of 14 + 8 bytes, a note of 4, then 2^20 - 1 of 3 with running status.
  ExpectRefused(Render(), before,
                {"p.patch:2: many.mid: byte " + std::to_string(22 + 4 + 3 * ((1 << 20) - 1)) +
                 ": more than 1048576 messages"});
}

}  // namespace
