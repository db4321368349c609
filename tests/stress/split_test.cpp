// The same inputs rendered in whole blocks and with every block split at odd
// offsets give the same output: state is carried across process calls. One row
// per first-generation deliverable gives inputs under which its output does not
// depend on where calls begin, and the tolerance, each with its reason.
//
// The same rows, and a few more whose output depends on where calls begin, rendered
// from clock 0 and from a clock that wraps past 2^32 inside the render give the same
// output bit for bit, with every stamp shifted by the start: no module orders or sums
// clocks in a way that the wrap breaks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "host.h"
#include "stress_support.h"

namespace {

// How one input of a render is driven, from clock `at` on.
struct Input {
  enum Kind { kVolts, kValue, kSine, kSquare, kSaw, kMidi };
  const char* pin;  // label
  Kind kind;
  double a;             // volts, a value, a wave's amplitude in volts, or a MIDI message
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
// A MIDI message as the host packs it: status | data1 << 8 | data2 << 16.
Input Midi(const char* pin, uint32_t status, uint32_t data1, uint32_t data2, uint32_t at) {
  return {pin, Input::kMidi, static_cast<double>(status | data1 << 8 | data2 << 16), 0.0, at};
}

// An output of another deliverable's object wired into an input of the row's object
// before it opens (a link some modules need to run at all).
struct Wire {
  const char* deliverable = nullptr;
  const char* output = nullptr;  // label on the source
  const char* input = nullptr;   // label on the row's object
};

struct Row {
  const char* deliverable;
  std::vector<Input> inputs;  // unlisted inputs keep their described defaults
  bool hasOutput;             // false: no sample, value or MIDI output to compare
  double tolerance;  // 0: bit for bit; else |whole - split| <= tolerance * max(|whole|, |split|, 1)
  const char* reason;
  Wire wire = {};
  // The row draws from a sequence its library keeps for all its objects: each clock-shift
  // render loads the library afresh, so that both start from the same state. (Other rows
  // keep one load, since an output may carry the address of a library-wide table.)
  bool reload = false;
};

// A phrase of MIDI on channel `ch` (0-15) at odd clocks: overlapping notes, a
// controller, a program change, a pitch bend, a note-on of velocity 0, all notes off.
std::vector<Input> Phrase(const char* pin, uint32_t ch, std::vector<Input> more = {}) {
  std::vector<Input> v = {Midi(pin, 0x90 | ch, 60, 100, 101),  Midi(pin, 0x90 | ch, 64, 90, 1733),
                          Midi(pin, 0x90 | ch, 67, 80, 2050),  Midi(pin, 0x80 | ch, 60, 0, 3001),
                          Midi(pin, 0xB0 | ch, 1, 64, 3500),   Midi(pin, 0xC0 | ch, 5, 0, 3999),
                          Midi(pin, 0xE0 | ch, 0, 70, 4100),   Midi(pin, 0x90 | ch, 64, 0, 5003),
                          Midi(pin, 0x90 | ch, 72, 127, 6007), Midi(pin, 0xB0 | ch, 123, 0, 8011),
                          Midi(pin, 0x90 | ch, 48, 60, 8500),  Midi(pin, 0x80 | ch, 48, 0, 9300)};
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// The link a wavetable reader needs, from a generator opened first.
const Wire kWavetableLink = {"wavetable_generator", "*RZ_Osc_Link_2z1024", "RZ_Osc_Link_2k"};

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
     4 * FLT_EPSILON,
     "stage lengths and time scale are static; the level goes back to its float member at "
     "the end of every call, so each split rounds it once more (well under an ulp of full "
     "scale each)"},
    {"knob_rebound", {}, false, 0.0, "all its work happens in the GUI object"},
    {"bitmap_quantize", {}, false, 0.0, "all its work happens in the GUI object"},
    {"ring_modulator",
     {Value("Active", 1), Value("DuzoVaz Type", 1), Wave("Signal:A", Input::kSine, 8.0, 331.0),
      Wave("Signal:B", Input::kSaw, 6.0, 997.0), Wave("Vol (10=100%)", Input::kSine, 9.0, 2000.0),
      Value("DuzoVaz Type", 5, 3000), Value("Volume Mode", 1, 5000),
      Volts("Vol (10=100%)", 7.0, 7000), Value("DuzoVaz Type", 22, 8500)},
     true,
     0.0,
     "every sample is a function of that sample's inputs; the type is read per call but "
     "changes only at events"},
    {"stereo_balance",
     {Wave("Audio_L", Input::kSine, 8.0, 300.0), Wave("Audio_R", Input::kSaw, 5.0, 777.0),
      Wave("Volume 10=100%", Input::kSine, 10.0, 1999.0),
      Wave("Balance +/-5", Input::kSaw, 5.0, 1501.0), Value("Balance Mode", 1, 3000),
      Value("Balance Mode", 2, 5000), Value("Balance Mode", 3, 7000),
      Value("Swap Outputs", 1, 8000), Value("Volume Mode", 1, 9000)},
     true,
     0.0,
     "every sample is a function of that sample's inputs alone"},
    {"cross_mixer",
     {Wave("Signal_A", Input::kSine, 8.0, 331.0), Wave("Signal_B", Input::kSquare, 6.0, 501.0),
      Wave("Mix +/-5", Input::kSine, 5.0, 1200.0), Wave("Volume +/-10", Input::kSaw, 10.0, 3000.0),
      Value("Mix Mode", 1, 2000), Value("Mix Mode", 2, 4000), Value("Mix Mode", 3, 5000),
      Value("Mix Mode", 4, 6000), Value("Volume Mode", 1, 7000), Volts("Mix +/-5", -2.0, 8000)},
     true,
     0.0,
     "every sample is a function of that sample's inputs alone"},
    {"stereo_echo",
     {Value("Active", 1), Wave("Audio_In", Input::kSine, 8.0, 397.0), Volts("1 Time", 0.03),
      Volts("1 Volume 10=100%", 7.0), Volts("1 Pan", 1.5), Volts("Feedback +/-10", 6.0),
      Volts("Damping +10", 3.0), Value("Fbk/Damping Mode", 0), Value("Accuracy (time)", 1, 4000),
      Value("Fbk/Damping Mode", 2, 6000)},
     true,
     1e-6,
     "feedback and damping are static (a loop gain of at most 0.42); the damper's state goes "
     "back to a float at the end of every call"},
    {"tracking_capacitor",
     {Value("Active", 1), Value("Charge/Discharge Mode", 1),
      Wave("Signal In", Input::kSine, 8.0, 500.0), Volts("Charge", 1.0), Volts("Discharge", 3.0),
      Value("Charge/Discharge Mode", 2, 4000), Volts("Charge", 0.5, 4000),
      Volts("Discharge", 0.2, 4000), Wave("Charge", Input::kSaw, 2.0, 700.0, 6500),
      Value("Charge/Discharge Mode", 1, 8000)},
     true,
     1e-6,
     "the input streams so it never settles; rates static or, in Realtime and Coeff, read per "
     "sample; the state goes back to a float at the end of every call"},
    {"volt_to_index",
     {Wave("Volts", Input::kSaw, 8.0, 901.0), Value("Mode", 0, 4000), Volts("Volts", 3.3, 7000),
      Wave("Volts", Input::kSine, 5.0, 1300.0, 8000)},
     true,
     0.0,
     "Realtime: every sample is converted and each change announced at its own clock"},
    {"auto_active_switch",
     {Wave("Signal In", Input::kSquare, 5.0, 800.0, 500), Value("Mode/Override", 0, 2000),
      Value("Mode/Override", 1, 3500), Value("Mode/Override", -1, 5000),
      Volts("Signal In", 2.0, 6000), Value("Mode/Override", 0, 7000),
      Value("Mode/Override", -1, 8000)},
     true,
     0.0,
     "switching on and fixed values happen at events; no static zero input while on, so no "
     "off delay (whose end is seen by the first call past it)"},
    {"biquad_coefficients",
     {Value("Filter Type", 12), Wave("Pitch/Freq", Input::kSaw, 8.0, 2500.0),
      Wave("Res/Q 0:10", Input::kSaw, 9.0, 1300.0), Volts("Gain 0:10", 7.0),
      Value("Filter Type", 13, 2000), Value("Filter Type", 14, 4000),
      Value("Filter Type", 16, 6000), Value("Filter Type", 17, 8000)},
     true,
     0.0,
     "Realtime, and only types whose coefficients are computed per sample from that sample's "
     "inputs"},
    {"biquad_engine",
     {Value("Filter Function", 2), Wave("Audio_in", Input::kSine, 5.0, 300.0),
      // A low-pass at 1 kHz, Q 0.707, for 44.1 kHz: stable, unity gain at 0 Hz.
      Volts("a0 (*)", 0.046042), Volts("a1", 0.092085), Volts("a2", 0.046042),
      Volts("b1", -17.99096), Volts("b2", 8.17512), Value("Cascade", 2, 5000)},
     true,
     0.0,
     "Realtime with static, stable coefficients and a streaming input: the stage memory is "
     "carried across calls"},
    {"lfo_oscillator",
     {Value("Active", 1), Wave("Pitch", Input::kSine, 3.0, 3001.0), Value("Waveform", 13, 2500),
      Value("Waveform", 3, 4000), Value("Waveform", 21, 5500), Value("Waveform", 9, 7000),
      Value("Waveform", 7, 8500)},
     true,
     0.0,
     "octave path with a streaming pitch and PitchMod Accuracy High: the increment is read per "
     "sample and the phase carried in full"},
    {"audio_oscillator",
     {Value("Active", 1), Value("Limit Freq?", 0), Value("Waveform A", 1), Value("Waveform B", 5),
      Wave("Pitch", Input::kSine, 2.0, 3001.0), Value("Wave Mode", 3, 4000),
      Volts("Phase/Mix/Width/Depth +/-10", 4.0, 4000), Value("Wave Mode", 4, 7000)},
     true,
     1e-6,
     "per-sample octave pitch with no frequency limit, so the table does not follow the call's "
     "first pitch; the phase goes back to a double at the end of every call",
     kWavetableLink},
    {"unison_oscillator",
     {Value("Active", 1), Value("Waveform 2", 11), Value("Unison", 5, 4000),
      Volts("Pitch", 6.0, 6000)},
     true,
     1e-6,
     "no drift, and pitch, detune and stretch static; each voice's phase goes back to a double "
     "at the end of every call",
     kWavetableLink},
    {"wavetable_generator",
     {Value("Harmonics 3", 5, 1000), Value("Harmonics 7", 1023, 2000),
      Value("Harmonics 32", 47, 3000)},
     true,
     0.0,
     "announces the link at open and relays each harmonics input at its event; no samples"},
    {"classic_arpeggiator",
     Phrase("MIDI In", 0,
            {Value("Arp Mode", 1), Volts("BPM Tempo", 240.0), Volts("Beat Ratio", 0.1),
             Value("Oct Range", 12, 5000), Value("Arp Mode", 3, 7000)}),
     true, 0.0,
     "tempo, beat ratio and gate are static: steps fall at clocks counted from the notes"},
    {"midi_note_delay",
     Phrase("MIDI In", 0, {Volts("Delay (ms)", 5.0), Value("Delay Other Messages?", 1)}), true, 0.0,
     "every message is re-stamped from its own clock"},
    {"midi_choice_to_one",
     Phrase("Add Midi", 2,
            {Value("All-Notes-Off on Change?", 1), Value("Channel (All:1-16)", 2, 5000)}),
     true, 0.0, "every message passes or not at its own clock"},
    {"midi_all_to_one",
     Phrase("MIDI In", 9, Phrase("MIDI In", 2, {Value("Output Channel (1-16)", 3, 5000)})), true,
     0.0, "every message is rewritten at its own clock"},
};

// Rows for the clock-shift test alone, whose output depends on where calls begin, so
// that whole and split blocks differ, but must not depend on where the clock stands. Each
// puts a clock kept across calls to work across the wrap, which lies 5013 samples in
// (inside the block from 4992 to 5056).
const std::vector<Row> kWrapRows = {
    {"unison_oscillator",
     {Value("Active", 1), Volts("Analogue Drift Depth", 10.0), Value("Analogue Drift Rate(s)", 1),
      Value("Analogue Drift Rate(s)", 0, 4900), Value("Unison", 5, 7000)},
     true,
     0.0,
     "drift every 882, then from a rate change at 4900 every 441 samples: a target is drawn "
     "at 4900 and the next is due past the wrap",
     kWavetableLink,
     true},
    {"unison_oscillator",
     {Value("Active", 1), Wave("Analogue Drift Depth", Input::kSine, 10.0, 3001.0),
      Value("Analogue Drift Rate(s)", 0), Value("Analogue Drift Rate(s)", 2, 7000)},
     true,
     0.0,
     "a streaming depth drawn every 441 samples, at calls whose clock has reached the due "
     "time (the draw at 4928 is due again past the wrap), then every 1764",
     kWavetableLink,
     true},
    {"classic_arpeggiator",
     {Value("Arp Mode", 3), Value("Oct Range", 6), Value("Mono Mode", 1),
      Volts("Note Gate: %", 100.0), Volts("BPM Tempo", 240.0), Volts("Beat Ratio", 0.1),
      Midi("MIDI In", 0x90, 60, 100, 2000), Midi("MIDI In", 0x80, 60, 0, 5030),
      Midi("MIDI In", 0x90, 64, 90, 6000), Midi("MIDI In", 0x90, 67, 80, 6100),
      Midi("MIDI In", 0x80, 64, 0, 9000), Midi("MIDI In", 0x80, 67, 0, 9001)},
     true,
     0.0,
     "Mono On, gate 100 %: one key whose walk rests after its first step leaves its note-off "
     "pending, long past, until a release in the wrap's block, after the wrap; then a legato "
     "chord"},
    {"auto_active_switch",
     {Volts("Signal In", 2.0), Value("Mode/Override", -1), Volts("Delay OFF Switch (ms)", 50.0),
      Volts("Signal In", 0.0, 4000), Volts("Signal In", 1.0, 7000), Volts("Signal In", 0.0, 7500)},
     true,
     0.0,
     "on, then a static zero at 4000 starts an off delay of 2205 samples across the wrap; on "
     "again at 7000 and a second delay from 7500"},
};

constexpr int32_t kBlock = 64;
constexpr int32_t kBlocks = 160;
constexpr int32_t kSplitKind = 0x7FFF;  // an event no module handles: the host splits there
// A start that puts the wrap 5013 samples into the render, inside a block.
constexpr uint32_t kStartBeforeWrap = 0u - 5013u;

// Stamps and clocks are kept as offsets from the render's start clock.
struct Render {
  std::map<int32_t, std::vector<float>> samples;             // by output pin object
  std::vector<std::tuple<int32_t, uint32_t, int32_t>> midi;  // pin, stamp, message
  // Status announcements of value outputs: pin, stamp, status, value carried.
  std::vector<std::tuple<int32_t, uint32_t, int32_t, int32_t>> values;
  // Every status announcement and sleep request: opcode, pin, clock sent at, stamp, status.
  std::vector<std::tuple<int32_t, int32_t, uint32_t, uint32_t, int32_t>> requests;
};

int32_t PinByLabel(hxhost::Instance& m, const std::string& label) {
  for (int32_t i = 0; i < m.PinCount(); ++i) {
    const int32_t d = m.Pin(i).description;
    if (d >= 0 && m.Descriptions()[d].name == label) return i;
  }
  return -1;
}

// Inputs are driven at their offsets from the start clock, and streams see samples
// counted from it.
void Drive(hxhost::Host& host, hxhost::Instance& m, const Row& row, const Input& in,
           uint32_t start) {
  const int32_t pin = PinByLabel(m, in.pin);
  if (pin < 0) {
    ADD_FAILURE() << row.deliverable << " has no pin labelled \"" << in.pin << "\"";
    return;
  }
  const double a = in.a / 10.0, period = in.period;
  const uint32_t at = start + in.at;
  switch (in.kind) {
    case Input::kVolts:
      host.SetStatic(m, pin, static_cast<float>(a), at);
      break;
    case Input::kValue:
      if (m.Pin(pin).datatype == DT_FLOAT)
        host.SetFloatValue(m, pin, static_cast<float>(in.a), at);
      else
        host.SetValue(m, pin, static_cast<int32_t>(in.a), at);
      break;
    case Input::kSine:
      host.SetStreaming(
          m, pin,
          [=](uint32_t c) {
            return static_cast<float>(a * std::sin(6.283185307179586 * (c - start) / period));
          },
          at);
      break;
    case Input::kSquare:
      host.SetStreaming(
          m, pin,
          [=](uint32_t c) {
            return std::fmod(c - start, period) < period / 2 ? static_cast<float>(a) : 0.0f;
          },
          at);
      break;
    case Input::kSaw:
      host.SetStreaming(
          m, pin,
          [=](uint32_t c) { return static_cast<float>(a * std::fmod(c - start, period) / period); },
          at);
      break;
    case Input::kMidi:
      host.SendMidi(m, pin, static_cast<int32_t>(in.a), at);
      break;
  }
}

Render RenderRow(const hxhost::Plugin& plugin, const hxhost::Plugin* source, const Row& row,
                 bool split, uint32_t start = 0) {
  Render out;
  hxhost::Host host(44100.0f, kBlock);
  host.StartClock(start);
  host.honourSleep = false;  // sleep requests fall on call boundaries; compare samples only
  hxhost::Instance* from = source != nullptr ? &host.Add(*source) : nullptr;
  hxhost::Instance& m = host.Add(plugin);
  if (from != nullptr) {
    const int32_t output = PinByLabel(*from, row.wire.output);
    const int32_t input = PinByLabel(m, row.wire.input);
    if (output < 0 || input < 0) {
      ADD_FAILURE() << row.deliverable << ": no wire from \"" << row.wire.output << "\" of "
                    << row.wire.deliverable << " to \"" << row.wire.input << "\"";
      return out;
    }
    host.Connect(*from, output, m, input);
    from->Open();
    host.ApplyDefaults(*from, start);
  }
  m.Open();
  host.ApplyDefaults(m, start);
  for (const Input& in : row.inputs) Drive(host, m, row, in, start);
  if (split) {
    // Odd offsets that move from block to block; several calls per block.
    static const int32_t kOffsets[] = {1, 3, 7, 13, 29, 31, 45, 62, 63};
    for (int32_t b = 0; b < kBlocks; ++b) {
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t off = kOffsets[(b * 5 + k * 4) % 9];
        host.Queue(m, HXTimedEvent{start + static_cast<uint32_t>(b * kBlock + off), kSplitKind, 0,
                                   0, 0, 0});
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
  for (const hxhost::Request& q : m.log) {
    const uint32_t stamp = q.ptr - start;
    if (q.opcode == REQUEST_MIDI_OUT) out.midi.emplace_back(q.index, stamp, q.value);
    const bool valuePin =
        q.index >= 0 && q.index < m.PinCount() && m.Pin(q.index).direction == DR_OUT &&
        m.Pin(q.index).datatype != DT_FSAMPLE && m.Pin(q.index).datatype != DT_MIDI;
    if (q.opcode == REQUEST_PIN_STATUS && valuePin)
      out.values.emplace_back(q.index, stamp, q.value, q.pinValue);
    if (q.opcode == REQUEST_PIN_STATUS)
      out.requests.emplace_back(q.opcode, q.index, q.clock - start, stamp, q.value);
    if (q.opcode == REQUEST_SLEEP) out.requests.emplace_back(q.opcode, 0, q.clock - start, 0, 0);
  }
  return out;
}

bool Close(float a, float b, double tolerance) {
  if (stress::ToBits(a) == stress::ToBits(b)) return true;
  if (tolerance == 0.0 || !std::isfinite(a) || !std::isfinite(b)) return false;
  const double scale =
      std::max({1.0, std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b))});
  return std::fabs(static_cast<double>(a) - b) <= tolerance * scale;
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

// A row's libraries, opened.
struct Opened {
  std::unique_ptr<hxhost::Plugin> plugin;
  std::unique_ptr<hxhost::Plugin> source;  // of the wire, where the row has one
};

void Open(const Row& row, Opened* o) {
  std::string error;
  o->plugin = hxhost::Plugin::Open(stress::LibraryPath(row.deliverable), &error);
  ASSERT_TRUE(o->plugin) << error;
  if (row.wire.deliverable != nullptr) {
    o->source = hxhost::Plugin::Open(stress::LibraryPath(row.wire.deliverable), &error);
    ASSERT_TRUE(o->source) << error;
  }
}

const Row* SplitRow(const std::string& name) {
  for (const Row& r : kRows)
    if (name == r.deliverable) return &r;
  return nullptr;
}

class SplitBlocks : public ::testing::TestWithParam<std::string> {};

TEST_P(SplitBlocks, SameOutputAsWholeBlocks) {
  const std::string name = GetParam();
  const Row* row = SplitRow(name);
  ASSERT_NE(row, nullptr) << name << " has no row in the split-block table of " << __FILE__
                          << ": add one";
  Opened o;
  ASSERT_NO_FATAL_FAILURE(Open(*row, &o));
  const Render whole = RenderRow(*o.plugin, o.source.get(), *row, false);
  const Render split = RenderRow(*o.plugin, o.source.get(), *row, true);
  if (!row->hasOutput) {
    EXPECT_TRUE(whole.samples.empty() && whole.midi.empty() && whole.values.empty())
        << name << " has outputs: give its row inputs to compare them";
    return;
  }
  ASSERT_FALSE(whole.samples.empty() && whole.midi.empty() && whole.values.empty())
      << name << " has no output";
  bool moves = !whole.midi.empty();
  for (const auto& v : whole.values) moves = moves || std::get<3>(v) != 0;
  for (const auto& [pin, w] : whole.samples) {
    const std::vector<float>& s = split.samples.at(pin);
    for (float v : w) moves = moves || v != 0.0f;
    size_t bad = 0;
    for (size_t k = 0; k < w.size(); ++k) {
      if (Close(w[k], s[k], row->tolerance)) continue;
      if (++bad <= 5)
        ADD_FAILURE() << name << " pin " << pin << " sample " << k << " (block " << k / kBlock
                      << ", offset " << k % kBlock << "): whole " << stress::FloatText(w[k])
                      << ", split " << stress::FloatText(s[k]) << " (" << row->reason << ")";
    }
    EXPECT_EQ(bad, 0u) << name << " pin " << pin << ": samples that differ";
  }
  EXPECT_TRUE(moves) << name << ": the row's inputs leave every output at 0; compare nothing";
  EXPECT_EQ(whole.midi, split.midi) << name << ": MIDI out (pin, stamp, message) differs";
  EXPECT_EQ(whole.values, split.values)
      << name << ": value announcements (pin, stamp, status, value) differ";
}

INSTANTIATE_TEST_SUITE_P(Split, SplitBlocks, ::testing::ValuesIn(FirstGenerationNames()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SplitBlocks);

// A row rendered from `start` by its deliverable's library loaded afresh, and unloaded
// after, so that what the library keeps for all its objects starts over. The wire's
// source stays loaded.
Render RenderAfresh(const Row& row, const hxhost::Plugin* source, uint32_t start) {
  Render out;
  const std::string path = stress::LibraryPath(row.deliverable);
  {
    std::string error;
    const auto plugin = hxhost::Plugin::Open(path, &error);
    if (!plugin) {
      ADD_FAILURE() << error;
      return out;
    }
    out = RenderRow(*plugin, source, row, false, start);
  }
  if (void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    dlclose(h);
    ADD_FAILURE() << row.deliverable << " stays loaded after its render, so the next render "
                  << "would carry on from the state it keeps for all its objects";
  }
  return out;
}

class ClockShift : public ::testing::TestWithParam<std::string> {};

TEST_P(ClockShift, SameOutputAcrossTheWrap) {
  const std::string name = GetParam();
  const Row* split = SplitRow(name);
  ASSERT_NE(split, nullptr) << name << " has no row in the split-block table of " << __FILE__
                            << ": add one";
  std::vector<const Row*> rows = {split};
  for (const Row& r : kWrapRows)
    if (name == r.deliverable) rows.push_back(&r);
  for (const Row* row : rows) {
    SCOPED_TRACE(row->reason);
    Opened o;
    ASSERT_NO_FATAL_FAILURE(Open(*row, &o));
    if (row->reload) o.plugin.reset();
    auto render = [&](uint32_t start) {
      return row->reload ? RenderAfresh(*row, o.source.get(), start)
                         : RenderRow(*o.plugin, o.source.get(), *row, false, start);
    };
    const Render fromZero = render(0);
    const Render wrapping = render(kStartBeforeWrap);
    for (const auto& [pin, z] : fromZero.samples) {
      const std::vector<float>& w = wrapping.samples.at(pin);
      size_t bad = 0;
      for (size_t k = 0; k < z.size(); ++k) {
        if (stress::ToBits(z[k]) == stress::ToBits(w[k])) continue;
        if (++bad <= 5)
          ADD_FAILURE() << name << " pin " << pin << " sample " << k << " (the wrap is at "
                        << 0u - kStartBeforeWrap << "): from 0 " << stress::FloatText(z[k])
                        << ", across the wrap " << stress::FloatText(w[k]);
      }
      EXPECT_EQ(bad, 0u) << name << " pin " << pin << ": samples that differ";
    }
    EXPECT_EQ(fromZero.midi, wrapping.midi)
        << name << ": MIDI out (pin, stamp from the start, message) differs";
    EXPECT_EQ(fromZero.values, wrapping.values)
        << name << ": value announcements (pin, stamp from the start, status, value) differ";
    EXPECT_EQ(fromZero.requests, wrapping.requests)
        << name << ": announcements and sleep requests (opcode, pin, clock, stamp, status) differ";
  }
}

INSTANTIATE_TEST_SUITE_P(ClockShift, ClockShift, ::testing::ValuesIn(FirstGenerationNames()),
                         TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClockShift);

}  // namespace
