// hxhost render: patch files run through the stand-in host, and every malformed
// line reported with its file and line.
#include "patch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host_files.h"

namespace {

// A folder of this process's own (CTest runs each test in a process), removed at its end.
const hxtest::TempFolder& Folder() {
  // A function-local static: built on first use and destroyed at exit, so every test in the
  // process shares one folder and a file written twice under one name is overwritten.
  static const hxtest::TempFolder folder;
  return folder;
}

// Returns the full path, which RenderPatch takes and every error message starts with.
std::string WritePatch(const std::string& name, const std::string& text) {
  return Folder().Write(name, text);
}

TEST(Patch, RendersTheRecordedPinsWithChangesAtTheirTimes) {
  // Bypass copies the input; at 0.25 s the limiter bends 8 V into 5 V + knee.
  const std::string path = WritePatch("good.patch",
                                      "rate 1000\nblock 10\nlength 0.5\n"
                                      "module lim soft_limiter   # the limiter\n"
                                      "static lim.Signal_In 8\n"
                                      "set lim.Mode 1\n"
                                      "set lim.Mode 2 at 0.25\n"
                                      "record lim.Out\nrecord lim.\"Limit: 0-10+\"\n");
  hxhost::RenderResult r;
  std::string error;
  ASSERT_TRUE(hxhost::RenderPatch(path, HX_PLUGIN_DIR, &r, &error)) << error;
  // One channel per record line, in the order of the record lines.
  EXPECT_EQ(r.channels, 2);
  EXPECT_EQ(r.sampleRate, 1000.0f);
  ASSERT_EQ(r.interleaved.size(), 1000u);
  EXPECT_FLOAT_EQ(r.interleaved[2 * 249], 0.8f);
  EXPECT_FLOAT_EQ(r.interleaved[2 * 250], static_cast<float>(0.5 + 0.1 * 3.0 / 4.0));
  EXPECT_FLOAT_EQ(r.interleaved[2 * 250 + 1], 0.5f);  // the described default, 5 V

  // Only the writing of the WAV file is checked, not its contents.
  ASSERT_TRUE(hxhost::WriteWav(Folder().Path("good.wav"), r, &error)) << error;
}

TEST(Patch, StreamLinesStreamTheirWaveformFromTheirTime) {
  // Bypass copies the input: 100 Hz at 10 V (1.0) from 0.1 s, silence before it.
  struct Case {
    const char* shape;
    double (*at)(double phase);
    bool steps;  // at half and whole cycles either side is a fair answer
  };
  const Case cases[] = {
      {"sine", [](double p) { return std::sin(2.0 * M_PI * p); }, false},
      {"square", [](double p) { return p < 0.5 ? 1.0 : -1.0; }, true},
      {"saw", [](double p) { return 2.0 * p - 1.0; }, true},
  };
  for (const Case& c : cases) {
    const std::string path = WritePatch(
        "stream.patch", std::string("rate 1000\nblock 16\nlength 0.3\nmodule lim soft_limiter\n"
                                    "set lim.Mode 1\nstream lim.Signal_In ") +
                            c.shape + " 100 10 at 0.1\nrecord lim.Out\n");
    hxhost::RenderResult r;
    std::string error;
    ASSERT_TRUE(hxhost::RenderPatch(path, HX_PLUGIN_DIR, &r, &error)) << error;
    ASSERT_EQ(r.interleaved.size(), 300u);
    for (int n = 0; n < 300; ++n) {
      const int since = n - 100;
      // For square and saw the samples at multiples of 5 after the start fall on a half or whole
      // cycle, where either side of a step is accepted, so they are skipped.
      if (c.steps && since >= 0 && since % 5 == 0) continue;
      // An amplitude of 10 V appears as 1.0, so the expected shape is used unscaled.
      const double want = since < 0 ? 0.0 : c.at((since % 10) / 10.0);
      EXPECT_NEAR(r.interleaved[n], want, 1e-6) << c.shape << " sample " << n;
    }
  }
}

// Every case must fail with a message that starts with the patch path and contains the fragment,
// whose ":N:" is the 1-based line.
TEST(Patch, MalformedLinesNameTheirFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"module a soft_limiter\nfrobnicate\n", ":2: unknown command 'frobnicate'"},
      {"module a\n", ":1: usage: module <name> <library>"},
      {"module a no_such_library\n", ":1: cannot load"},
      {"module a soft_limiter\nmodule a soft_limiter\n", ":2: module 'a' is declared twice"},
      {"module a soft_limiter\nrate 48000\n", ":2: rate must come before the first module"},
      {"block -4\n", ":1: block must be positive"},
      {"length x\n", ":1: expected a number for length, got 'x'"},
      {"module a soft_limiter\nset b.Mode 1\n", ":2: no module named 'b'"},
      {"module a soft_limiter\nset a.Nope 1\n", ":2: module 'a' has no pin labelled 'Nope'"},
      {"module a soft_limiter\nset a.9 1\n", ":2: module 'a' has no pin 9"},
      {"module a soft_limiter\nset a.Mode 1 at -1\n", ":2: time must not be negative"},
      {"module a soft_limiter\nset a.Mode 1 when 2\n", ":2: expected 'at <seconds>' at the end"},
      {"module a soft_limiter\nset a.Signal_In 1\n", ":2: 'set' takes a value pin"},
      {"module a soft_limiter\nstatic a.Mode 1\n", ":2: 'static' takes a sample pin"},
      {"module a soft_limiter\nstream a.0 noise 1 1\n", ":2: unknown waveform 'noise'"},
      {"module a soft_limiter\nset a.Out 1\n", ":2: 'a.Out' is an output"},
      {"module a soft_limiter\nmodule b soft_limiter\nwire a.Out to b.0\n", ":3: expected '->'"},
      {"module a soft_limiter\nmodule b soft_limiter\nwire a.0 -> b.0\n",
       ":3: 'a.0' is not an output"},
      {"module a soft_limiter\nrecord a.Mode\n",
       ":2: only sample pins and MIDI outputs can be recorded"},
      {"module a soft_limiter\nset a.\"Mode 1\n", ":2: unterminated quote"},
      {"module a soft_limiter\n", ":1: the patch records no pin"},
      {"# nothing\n", ":1: the patch declares no module"},
      {"module a \"\"\n", ":1: the library name is empty"},
      // a byte order mark, as editors write it, is no part of the first command
      {"\xEF\xBB\xBFmodule a soft_limiter\n", ":1: the patch records no pin"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFrate 8\n", ":1: unknown command '\\xEF\\xBB\\xBFrate'"},
  };
  for (const Case& c : cases) {
    const std::string path = WritePatch("bad.patch", c.text);
    hxhost::RenderResult r;
    std::string error;
    EXPECT_FALSE(hxhost::RenderPatch(path, HX_PLUGIN_DIR, &r, &error)) << c.text;
    // rfind from position 0 can only match at the start, so this tests that the message begins
    // with the path.
    EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
  }
  std::string error;
  hxhost::RenderResult r;
  // A missing file is reported with the system's error text.
  EXPECT_FALSE(hxhost::RenderPatch("/nonexistent.patch", HX_PLUGIN_DIR, &r, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  // An empty patch has no line to name.
  const std::string empty = WritePatch("empty.patch", "");
  EXPECT_FALSE(hxhost::RenderPatch(empty, HX_PLUGIN_DIR, &r, &error));
  // Compared whole: the path, then ": " with no line number.
  EXPECT_EQ(error, empty + ": the patch declares no module");
}

TEST(Patch, ALongTokenIsCutInItsMessage) {
  // A label of 600000 bytes that names no pin: the message keeps its start and its length.
  const std::string label(600000, 'x');
  // An unknown label written plainly, one quoted and led by a control byte, a MIDI command on an
  // unknown pin, and a bare token as the command.
  for (const std::string& line : {"set a." + label + " 1", "set a.\"\x1b" + label + "\" 1",
                                  "midi a." + label + " 90 3c 64", label}) {
    const std::string path = WritePatch("long.patch", "module a soft_limiter\n" + line + "\n");
    hxhost::RenderResult r;
    std::string error;
    EXPECT_FALSE(hxhost::RenderPatch(path, HX_PLUGIN_DIR, &r, &error));
    // The message must stay within 300 bytes beyond the path, so the token is cut, and "bytes)"
    // must appear.
    EXPECT_LT(error.size(), path.size() + 300) << error.substr(0, 300);
    EXPECT_NE(error.find(":2: "), std::string::npos) << error.substr(0, 300);
    EXPECT_NE(error.find("bytes)"), std::string::npos) << error.substr(0, 300);
    // The control byte must not reach the message as it stands.
    EXPECT_EQ(error.find('\x1b'), std::string::npos);
  }
}

}  // namespace
