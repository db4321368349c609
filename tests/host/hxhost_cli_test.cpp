// hxhost as a user runs it, on hand-written files: every bad line or file is refused
// with its file and line and exit status 1, leaving no output behind and the inputs as
// they were; outputs never replace an input and appear only when complete.
#include "hxhost_cli.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file in a folder with its bytes.
std::map<std::string, std::string> Folder(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") files[name] = ReadAll(dir + "/" + name);
  }
  closedir(d);
  return files;
}

// "name (size)" of each file, for messages.
std::string Sizes(const std::map<std::string, std::string>& files) {
  std::string s;
  for (const auto& f : files) s += f.first + " (" + std::to_string(f.second.size()) + ") ";
  return s;
}

struct Outcome {
  int status = -1;  // exit status, or -1 when a signal or the time bound stopped it
  std::string out, err;
};

// Runs the command in a child, as its own process would run, with a file size limit
// when asked and a time bound. Its output goes through pipes, which no file size
// limit touches.
Outcome RunHxhost(const std::string& dir, std::vector<std::string> args, bool noFileSpace = false) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(dir.c_str()) != 0) _exit(97);
    if (noFileSpace) {
      const rlimit none{0, 0};
      setrlimit(RLIMIT_FSIZE, &none);
    }
    alarm(120);
    args.insert(args.begin(), "hxhost");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int status = HxhostMain(static_cast<int>(args.size()), argv.data());
    fflush(stdout);
    _exit(status);
  }
  close(out[1]);
  close(err[1]);
  Outcome o;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&o.out, &o.err};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
  return o;
}

// A fresh folder per case, with the patch (and any other input) in it.
class HxhostCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_root = ::testing::TempDir() + "hxhost_cli_" + info->name() + "_" + std::to_string(getpid());
    mkdir(m_root.c_str(), 0755);
  }
  void TearDown() override { Clear(); }

  // A new empty case folder.
  std::string Case() {
    Clear();
    m_dir = m_root + "/case";
    mkdir(m_dir.c_str(), 0755);
    return m_dir;
  }
  void Clear() {
    if (m_dir.empty()) return;
    for (const auto& f : Folder(m_dir)) unlink((m_dir + "/" + f.first).c_str());
    rmdir(m_dir.c_str());
  }
  Outcome Render(const std::string& output = "out.wav", bool noFileSpace = false) {
    return RunHxhost(m_dir, {"render", "p.patch", "-o", output, "--plugins", HX_PLUGIN_DIR},
                     noFileSpace);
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

  std::string m_root, m_dir;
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

}  // namespace
