// The same inputs rendered in whole blocks and with every block split at odd
// offsets give the same output: state is carried across process calls. One row
// per first-generation deliverable gives inputs under which its output does not
// depend on where calls begin, and the tolerance, each with its reason.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "host.h"
#include "stress_support.h"

namespace {

// How one input of a render is driven, from clock `at` on.
struct Input {
  enum Kind { kVolts, kValue, kSine, kSquare, kSaw };
  const char* pin;  // label
  Kind kind;
  double a;             // volts, a value, or a wave's amplitude in volts
  double period = 0.0;  // a wave's period in samples
  uint32_t at = 0;
};
Input Volts(const char* pin, double v, uint32_t at = 0) {
  return {pin, Input::kVolts, v, 0.0, at};
}
Input Value(const char* pin, int32_t v, uint32_t at = 0) {
  return {pin, Input::kValue, static_cast<double>(v), 0.0, at};
}
Input Wave(const char* pin, Input::Kind kind, double volts, double period, uint32_t at = 0) {
  return {pin, kind, volts, period, at};
}

struct Row {
  const char* deliverable;
  std::vector<Input> inputs;  // unlisted inputs keep their described defaults
  bool hasOutput;             // false: no sample or MIDI output to compare
  double ulps;                // 0: bit for bit; else float ulps of max(|a|, |b|, 1.0)
  const char* reason;
};

// One row per first-generation deliverable.
const std::vector<Row> kRows = {
    {"soft_limiter",
     {Value("Mode", 2), Wave("Signal_In", Input::kSine, 15.0, 331.0),
      Wave("Limit: 0-10+", Input::kSaw, 8.0, 2999.0), Value("Mode", 1, 3000),
      Value("Mode", 0, 6000), Value("Mode", 2, 6500), Volts("Limit: 0-10+", 3.0, 7000)},
     true,
     0.0,
     "every sample is a function of that sample's inputs alone"},
    {"hahdsr_envelope",
     {Value("Output Contour", 7), Wave("Gate/Trigger", Input::kSquare, 5.0, 1700.0),
      Volts("Hold1 (s)", 0.002), Volts("Attack (s)", 0.01), Volts("Hold2 (s)", 0.003),
      Volts("Decay (s)", 0.006), Volts("Sustain (0/10+)", 4.0), Volts("Release (s)", 0.008),
      Wave("Volume +/-10", Input::kSine, 10.0, 913.0), Value("Output Contour", 11, 4000),
      Value("ReTrigger Mode", 1, 4000)},
     true,
     4.0,
     "stage lengths and time scale are static; the level goes back to its float member at "
     "the end of every call, so each split rounds it once more (well under an ulp of full "
     "scale each)"},
    {"knob_rebound", {}, false, 0.0, "all its work happens in the GUI object"},
    {"bitmap_quantize", {}, false, 0.0, "all its work happens in the GUI object"},
};

constexpr int32_t kBlock = 64;
constexpr int32_t kBlocks = 160;
constexpr int32_t kSplitKind = 0x7FFF;  // an event no module handles: the host splits there

struct Render {
  std::map<int32_t, std::vector<float>> samples;  // by output pin object
  std::vector<std::pair<uint32_t, int32_t>> midi;
};

int32_t PinByLabel(hxhost::Instance& m, const std::string& label) {
  for (int32_t i = 0; i < m.PinCount(); ++i) {
    const int32_t d = m.Pin(i).description;
    if (d >= 0 && m.Descriptions()[d].name == label) return i;
  }
  return -1;
}

Render RenderRow(const hxhost::Plugin& plugin, const Row& row, bool split) {
  Render out;
  hxhost::Host host(44100.0f, kBlock);
  host.honourSleep = false;  // sleep requests fall on call boundaries; compare samples only
  hxhost::Instance& m = host.Add(plugin);
  m.Open();
  host.ApplyDefaults(m, 0);
  for (const Input& in : row.inputs) {
    const int32_t pin = PinByLabel(m, in.pin);
    if (pin < 0) {
      ADD_FAILURE() << row.deliverable << " has no pin labelled \"" << in.pin << "\"";
      continue;
    }
    const double a = in.a / 10.0, period = in.period;
    switch (in.kind) {
      case Input::kVolts:
        host.SetStatic(m, pin, static_cast<float>(a), in.at);
        break;
      case Input::kValue:
        if (m.Pin(pin).datatype == DT_FLOAT)
          host.SetFloatValue(m, pin, static_cast<float>(in.a), in.at);
        else
          host.SetValue(m, pin, static_cast<int32_t>(in.a), in.at);
        break;
      case Input::kSine:
        host.SetStreaming(
            m, pin,
            [=](uint32_t c) {
              return static_cast<float>(a * std::sin(6.283185307179586 * c / period));
            },
            in.at);
        break;
      case Input::kSquare:
        host.SetStreaming(
            m, pin,
            [=](uint32_t c) {
              return std::fmod(c, period) < period / 2 ? static_cast<float>(a) : 0.0f;
            },
            in.at);
        break;
      case Input::kSaw:
        host.SetStreaming(
            m, pin,
            [=](uint32_t c) { return static_cast<float>(a * std::fmod(c, period) / period); },
            in.at);
        break;
    }
  }
  if (split) {
    // Odd offsets that move from block to block; several calls per block.
    static const int32_t kOffsets[] = {1, 3, 7, 13, 29, 31, 45, 62, 63};
    for (int32_t b = 0; b < kBlocks; ++b) {
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t off = kOffsets[(b * 5 + k * 4) % 9];
        host.Queue(m,
                   HXTimedEvent{static_cast<uint32_t>(b * kBlock + off), kSplitKind, 0, 0, 0, 0});
      }
    }
  }
  for (int32_t b = 0; b < kBlocks; ++b) {
    host.RunBlock();
    for (int32_t i = 0; i < m.PinCount(); ++i) {
      if (m.Pin(i).direction != DR_OUT || m.Pin(i).datatype != DT_FSAMPLE) continue;
      const float* buf = m.Buffer(i);
      out.samples[i].insert(out.samples[i].end(), buf, buf + kBlock);
    }
  }
  for (const hxhost::Request& q : m.log)
    if (q.opcode == REQUEST_MIDI_OUT) out.midi.push_back({q.ptr, q.value});
  return out;
}

bool Close(float a, float b, double ulps) {
  if (stress::ToBits(a) == stress::ToBits(b)) return true;
  if (ulps == 0.0 || !std::isfinite(a) || !std::isfinite(b)) return false;
  const double scale =
      std::max({1.0, std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b))});
  return std::fabs(static_cast<double>(a) - b) <= ulps * scale * FLT_EPSILON;
}

std::vector<std::string> FirstGenerationNames() {
  std::vector<std::string> names;
  for (const std::string& n : stress::LibraryNames()) {
    void* h = dlopen(stress::LibraryPath(n).c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (h == nullptr) continue;
    if (dlsym(h, "getModuleProperties") != nullptr) names.push_back(n);
    dlclose(h);
  }
  return names;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

class SplitBlocks : public ::testing::TestWithParam<std::string> {};

TEST_P(SplitBlocks, SameOutputAsWholeBlocks) {
  const std::string name = GetParam();
  const Row* row = nullptr;
  for (const Row& r : kRows)
    if (name == r.deliverable) row = &r;
  ASSERT_NE(row, nullptr) << name << " has no row in the split-block table of " << __FILE__
                          << ": add one";
  std::string error;
  std::unique_ptr<hxhost::Plugin> plugin = hxhost::Plugin::Open(stress::LibraryPath(name), &error);
  ASSERT_TRUE(plugin) << error;

  const Render whole = RenderRow(*plugin, *row, false);
  const Render split = RenderRow(*plugin, *row, true);
  if (!row->hasOutput) {
    EXPECT_TRUE(whole.samples.empty() && whole.midi.empty())
        << name << " has outputs: give its row inputs to compare them";
    return;
  }
  ASSERT_FALSE(whole.samples.empty() && whole.midi.empty()) << name << " has no output";
  bool moves = !whole.midi.empty();
  for (const auto& [pin, w] : whole.samples) {
    const std::vector<float>& s = split.samples.at(pin);
    for (float v : w) moves = moves || v != 0.0f;
    size_t bad = 0;
    for (size_t k = 0; k < w.size(); ++k) {
      if (Close(w[k], s[k], row->ulps)) continue;
      if (++bad <= 5)
        ADD_FAILURE() << name << " pin " << pin << " sample " << k << " (block " << k / kBlock
                      << ", offset " << k % kBlock << "): whole " << stress::FloatText(w[k])
                      << ", split " << stress::FloatText(s[k]) << " (" << row->reason << ")";
    }
    EXPECT_EQ(bad, 0u) << name << " pin " << pin << ": samples that differ";
  }
  EXPECT_TRUE(moves) << name << ": the row's inputs leave every output at 0; compare nothing";
  EXPECT_EQ(whole.midi, split.midi) << name << ": MIDI out differs";
}

INSTANTIATE_TEST_SUITE_P(Split, SplitBlocks, ::testing::ValuesIn(FirstGenerationNames()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SplitBlocks);

}  // namespace
