// The stand-in host's files: bounded reads of regular files only, outputs that reach
// their target only when complete, and WAV files streamed block by block.
#include "files.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "no_room.h"

namespace {

namespace fs = std::filesystem;

// A missing file reads as "".
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder per test, so that what a test leaves behind can be listed.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place with a unique name; m_dir keeps a trailing '/', so Path
    // only appends.
    std::string pattern = ::testing::TempDir() + "hxfiles.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    m_dir = pattern + "/";
  }
  // The folder goes even when a test fails partway.
  void TearDown() override { fs::remove_all(m_dir); }

  std::string Path(const std::string& name) const { return m_dir + name; }
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.insert(e.path().filename());
    return names;
  }

  std::string m_dir;
};

// The backslash is doubled so an escaped name stays unambiguous, and every byte of 0x80 or more is
// escaped even when the bytes form valid UTF-8.
TEST(Printable, EscapesWhatCouldDriveATerminal) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text ~!", "plain text ~!"},
      {"", ""},
      {"\x1b[2J", "\\x1B[2J"},
      {"a\\b", "a\\\\b"},
      {"tab\tnl\n", "tab\\x09nl\\x0A"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\x7f", "\\x7F"},
      {"\xc3\xa9", "\\xC3\\xA9"},  // bytes of 0x80 and more, even in UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(hxhost::Printable(c.in), c.out);
}

TEST_F(Files, ReadsARegularFileUpToItsBound) {
  Put(Path("ten"), "0123456789");
  std::string bytes, error;
  // The bound is inclusive: ten bytes pass a bound of 10 and fail one of 9, and an empty file
  // passes a bound of 0.
  EXPECT_TRUE(hxhost::ReadInputFile(Path("ten"), 10, &bytes, &error)) << error;
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_FALSE(hxhost::ReadInputFile(Path("ten"), 9, &bytes, &error));
  EXPECT_EQ(error, Path("ten") + ": larger than 9 bytes");
  Put(Path("empty"), "");
  EXPECT_TRUE(hxhost::ReadInputFile(Path("empty"), 0, &bytes, &error)) << error;
  EXPECT_EQ(bytes, "");
}

TEST_F(Files, ReadingRefusesWhatIsNotABoundedRegularFile) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);  // no writer: opening it would block
  fs::create_directory(Path("folder"));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {Path("fifo"), "not a regular file (a FIFO)"},
      {Path("folder"), std::strerror(EISDIR)},
      {"/dev/zero", "not a regular file (a device)"},
      {Path("missing"), std::strerror(ENOENT)},
      {Path("missing/below"), std::strerror(ENOENT)},
      // Reports a size of 0 and holds more: the read itself must stop past the bound.
      {"/proc/self/status", "larger than 16 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string bytes = "stale", error;
    // Each path is refused with the path and its reason, whether the refusal comes from the file's
    // type, from the system or from the read running past the bound.
    EXPECT_FALSE(hxhost::ReadInputFile(c.path, 16, &bytes, &error));
    EXPECT_EQ(error, c.path + ": " + c.reason);
  }
}

TEST_F(Files, ReadingAnUnreadableFileGivesTheSystemsReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Put(Path("locked"), "x");
  chmod(Path("locked").c_str(), 0);
  std::string bytes, error;
  EXPECT_FALSE(hxhost::ReadInputFile(Path("locked"), 16, &bytes, &error));
  EXPECT_EQ(error, Path("locked") + ": " + std::strerror(EACCES));
}

TEST_F(Files, ErrorsShowTheNamesBytesEscaped) {
  std::string bytes, error;
  // Control bytes in a name are escaped in the error just as Printable escapes them.
  EXPECT_FALSE(hxhost::ReadInputFile(Path("\x1b]0;title\x07"), 16, &bytes, &error));
  EXPECT_EQ(error, Path("\\x1B]0;title\\x07") + ": " + std::strerror(ENOENT));
}

// Identity follows the file, not the path: a hard link, a symlink and paths through ".." or "."
// all match "a"; "b" has the same bytes but is another file, and a missing path has no identity.
TEST_F(Files, OneFileUnderTwoNamesHasOneIdentity) {
  Put(Path("a"), "a");
  Put(Path("b"), "a");
  fs::create_directory(Path("sub"));
  ASSERT_EQ(link(Path("a").c_str(), Path("hard").c_str()), 0);
  ASSERT_EQ(symlink(Path("a").c_str(), Path("soft").c_str()), 0);
  hxhost::FileIdentity a{}, other{};
  ASSERT_TRUE(hxhost::IdentifyFile(Path("a"), &a));
  for (const std::string& same : {Path("hard"), Path("soft"), Path("sub/../a"), Path("./a")}) {
    SCOPED_TRACE(same);
    ASSERT_TRUE(hxhost::IdentifyFile(same, &other));
    EXPECT_TRUE(other == a);
  }
  ASSERT_TRUE(hxhost::IdentifyFile(Path("b"), &other));  // same bytes, another file
  EXPECT_FALSE(other == a);
  EXPECT_FALSE(hxhost::IdentifyFile(Path("missing"), &other));
}

TEST_F(Files, AnOutputReachesItsTargetOnlyWhenCommitted) {
  Put(Path("out"), "old");
  hxhost::OutputFile f;
  std::string error;
  ASSERT_TRUE(f.Open(Path("out"), &error)) << error;
  ASSERT_TRUE(f.Write("new ", 4, &error)) << error;
  ASSERT_TRUE(f.Write("bytes", 5, &error)) << error;
  // The temporary file must sit in the target's own folder.
  EXPECT_EQ(fs::path(f.TemporaryPath()).parent_path(), fs::path(Path("out")).parent_path());
  EXPECT_EQ(Slurp(Path("out")), "old");
  ASSERT_TRUE(f.Finish(&error)) << error;
  EXPECT_EQ(Slurp(Path("out")), "old");
  // After Finish and before Commit the folder holds the untouched target and the temporary file;
  // Commit leaves only "out", with the new bytes.
  EXPECT_EQ(Listing().size(), 2u);
  ASSERT_TRUE(f.Commit(&error)) << error;
  EXPECT_EQ(Slurp(Path("out")), "new bytes");
  EXPECT_EQ(Listing(), (std::set<std::string>{"out"}));
}

// Destroying an OutputFile without Commit must remove its temporary file, and Commit after Discard
// fails; either way the old target is kept.
TEST_F(Files, AnOutputNotCommittedLeavesNothing) {
  Put(Path("out"), "old");
  {
    hxhost::OutputFile dropped;
    std::string error;
    ASSERT_TRUE(dropped.Open(Path("out"), &error)) << error;
    ASSERT_TRUE(dropped.Write("new", 3, &error)) << error;
  }
  hxhost::OutputFile discarded;
  std::string error;
  ASSERT_TRUE(hxhost::WriteOutput(Path("new"), "x", 1, &discarded, &error)) << error;
  discarded.Discard();
  EXPECT_FALSE(discarded.Commit(&error));
  EXPECT_EQ(Slurp(Path("out")), "old");
  EXPECT_EQ(Listing(), (std::set<std::string>{"out"}));
}

// All three are written before any is committed, and no target appears until its own Commit.
TEST_F(Files, OutputsHeldTogetherAreCommittedTogether) {
  std::vector<hxhost::OutputFile> files;
  std::string error;
  for (const char* name : {"a", "b", "c"}) {
    files.emplace_back();
    ASSERT_TRUE(hxhost::WriteOutput(Path(name), name, 1, &files.back(), &error)) << error;
  }
  EXPECT_EQ(Listing().count("a"), 0u);
  for (auto& f : files) ASSERT_TRUE(f.Commit(&error)) << error;
  EXPECT_EQ(Listing(), (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Slurp(Path("b")), "b");
}

TEST_F(Files, ATargetWithTheLongestNameStillGetsATemporaryFile) {
  // 255 bytes is the longest name common Linux file systems take, so the temporary name cannot be
  // the target's name with something added.
  const std::string name(255, 'n');
  hxhost::OutputFile f;
  std::string error;
  ASSERT_TRUE(hxhost::WriteOutput(Path(name), "x", 1, &f, &error)) << error;
  ASSERT_TRUE(f.Commit(&error)) << error;
  EXPECT_EQ(Listing(), (std::set<std::string>{name}));
}

TEST_F(Files, AnOutputThatCannotBeWhereItIsAskedIsRefusedAtOpen) {
  fs::create_directory(Path("folder"));
  const struct {
    std::string target;
    std::string reason;
  } cases[] = {
      {Path("folder"), std::strerror(EISDIR)},
      {Path("folder/"), std::strerror(EISDIR)},
      {Path("missing/out"), std::strerror(ENOENT)},
      {"/dev/null", "not a regular file (a device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    hxhost::OutputFile f;
    std::string error;
    EXPECT_FALSE(f.Open(c.target, &error));
    EXPECT_EQ(error, c.target + ": " + c.reason);
  }
  // A refusal at Open leaves no temporary file behind.
  EXPECT_EQ(Listing(), (std::set<std::string>{"folder"}));
}

TEST_F(Files, AFailedWriteIsAnErrorAndLeavesNothing) {
  Put(Path("out"), "old");
  std::string error;
  {
    hxtest::NoRoom noRoom;
    hxhost::OutputFile f;
    ASSERT_TRUE(f.Open(Path("out"), &error)) << error;
    EXPECT_FALSE(f.Write("new", 3, &error));
    EXPECT_FALSE(f.Commit(&error));
  }
  // rfind at position 0 tests that the error starts with the target's path.
  EXPECT_EQ(error.rfind(Path("out") + ": ", 0), 0u) << error;
  EXPECT_EQ(Slurp(Path("out")), "old");
  EXPECT_EQ(Listing(), (std::set<std::string>{"out"}));
  {
    hxtest::NoRoom noRoom;
    hxhost::OutputFile f;
    EXPECT_FALSE(hxhost::WriteOutput(Path("out"), "new", 3, &f, &error));
  }
  // When WriteOutput meets the limit, the error is the target's path with the EFBIG message, and
  // nothing is left behind.
  EXPECT_EQ(error, Path("out") + ": " + std::strerror(EFBIG));
  EXPECT_EQ(Listing(), (std::set<std::string>{"out"}));
}

// ---------------------------------------------------------------- WAV

// What libsndfile writes for the whole signal at once, straight to the path.
std::string ReferenceWav(const std::string& path, int rate, int channels,
                         const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  // Frames are interleaved samples divided by the channel count.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  EXPECT_EQ(sf_writef_float(f, interleaved.data(), frames), frames);
  sf_close(f);
  return Slurp(path);
}

// The PEAK chunk stamps the time of writing: a file written a second later differs there.
std::string WithoutPeakTime(std::string wav) {
  // In the PEAK chunk the 4-byte id, size and version come first; the next 4 bytes, the time
  // stamp, are zeroed. The bound check keeps replace inside the string.
  const size_t peak = wav.find("PEAK");
  if (peak != std::string::npos && peak + 16 <= wav.size()) wav.replace(peak + 12, 4, 4, '\0');
  return wav;
}

TEST_F(Files, AStreamedWavHoldsTheBytesOfOneWrittenAtOnce) {
  struct Case {
    int rate, channels;
    int64_t frames, block;
  };
  // Blocks that do not divide the length, and lengths past the writer's own buffer.
  const Case cases[] = {
      {44100, 1, 1000, 64}, {48000, 2, 100003, 64}, {1000, 3, 70001, 1024}, {22050, 1, 0, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channel(s), " << c.frames << " frames");
    std::vector<float> signal(static_cast<size_t>(c.frames * c.channels));
    for (size_t i = 0; i < signal.size(); ++i)
      signal[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * (1.0 + i % 7));
    const std::string expected = ReferenceWav(Path("reference.wav"), c.rate, c.channels, signal);

    hxhost::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.Open(Path("out.wav"), c.rate, c.channels, &error)) << error;
    for (int64_t done = 0; done < c.frames; done += c.block) {
      const int64_t n = std::min(c.block, c.frames - done);
      ASSERT_TRUE(w.Write(signal.data() + done * c.channels, n, &error)) << error;
    }
    EXPECT_EQ(w.Frames(), c.frames);
    ASSERT_TRUE(w.Commit(&error)) << error;
    EXPECT_EQ(WithoutPeakTime(Slurp(Path("out.wav"))), WithoutPeakTime(expected));
    EXPECT_EQ(Listing(), (std::set<std::string>{"out.wav", "reference.wav"}));
  }
}

TEST_F(Files, AWavNotCommittedLeavesAnEarlierOneUntouched) {
  Put(Path("out.wav"), "earlier render");
  const std::vector<float> block(64, 0.5f);
  std::string error;
  {
    hxhost::WavWriter w;
    ASSERT_TRUE(w.Open(Path("out.wav"), 44100, 1, &error)) << error;
    ASSERT_TRUE(w.Write(block.data(), 64, &error)) << error;
    // Finish without Commit: destroying the writer must leave the earlier file as it was.
    ASSERT_TRUE(w.Finish(&error)) << error;
  }  // the render failed after this: the writer goes without Commit
  hxhost::WavWriter discarded;
  ASSERT_TRUE(discarded.Open(Path("out.wav"), 44100, 1, &error)) << error;
  ASSERT_TRUE(discarded.Write(block.data(), 64, &error)) << error;
  discarded.Discard();
  // A writer that has been discarded refuses further writes.
  EXPECT_FALSE(discarded.Write(block.data(), 64, &error));
  EXPECT_EQ(Slurp(Path("out.wav")), "earlier render");
  EXPECT_EQ(Listing(), (std::set<std::string>{"out.wav"}));
}

TEST_F(Files, AWavThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
  Put(Path("out.wav"), "earlier render");
  const std::vector<float> block(2 * 1024, 0.25f);
  std::string error;
  {
    hxtest::NoRoom noRoom;
    hxhost::WavWriter w;
    // The header goes out at Open; whichever step meets the limit first must say so.
    const bool written = w.Open(Path("out.wav"), 44100, 2, &error) &&
                         w.Write(block.data(), 1024, &error) && w.Commit(&error);
    EXPECT_FALSE(written);
  }
  EXPECT_EQ(error, Path("out.wav") + ": " + std::strerror(EFBIG));
  EXPECT_EQ(Slurp(Path("out.wav")), "earlier render");
  EXPECT_EQ(Listing(), (std::set<std::string>{"out.wav"}));
}

// The rate must be whole, positive and finite, the channels 1 to 1024, and rate times channels
// times 4 bytes must stay below 2^31: 536870911 * 4 = 2147483644 passes, while 536870912 * 4 and
// 524288 * 1024 * 4 both reach 2^31 and fail.
TEST(WavWriter, AcceptsWholeRatesAndTheChannelsAWavHolds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double rate;
    int channels;
    bool accepted;
  } cases[] = {
      {44100, 1, true},      {192000, 2, true},     {1, 1, true},
      {44100, 1024, true},   {44100, 1025, false},  {44100, 0, false},
      {44100, -1, false},    {0.4, 1, false},       {44100.5, 1, false},
      {0, 1, false},         {-44100, 1, false},    {kInf, 1, false},
      {kNaN, 1, false},      {1e300, 1, false},     {4294967296.0, 1, false},
      {536870911, 1, true},  {536870912, 1, false},  // bytes per second past 2^31
      {524288, 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channel(s)");
    std::string why;
    EXPECT_EQ(hxhost::WavWriter::Accepts(c.rate, c.channels, &why), c.accepted);
    // A reason is given exactly when the pair is refused.
    EXPECT_EQ(why.empty(), c.accepted) << why;
  }
  hxhost::WavWriter w;
  std::string error;
  // Open refuses what Accepts refuses, and its error names the bad channel count.
  EXPECT_FALSE(w.Open(::testing::TempDir() + "never.wav", 44100, 1025, &error));
  EXPECT_NE(error.find("1025"), std::string::npos) << error;
}

}  // namespace
