// The arpeggiator driven through the stand-in host: message routing, the walk of
// every mode, step and gate clocks, the play-mode variants, hold, status and sleep.
#include "classic_arpeggiator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "arp_reference.h"
#include "host.h"
#include "hx_test.h"
#include "linked_module.h"

namespace {

using hxtest::Midi;
using P = Module;

enum { kOff = 0, kUp, kDown, kUpDown, kDownUp, kUpDown2, kDownUp2 };
constexpr float kRate = 44100.0f;

int32_t NoteOn(int32_t channel, int32_t note, int32_t velocity) {
  return 0x90 + channel + (note << 8) + (velocity << 16);
}
int32_t NoteOff(int32_t channel, int32_t note, int32_t velocity = 0) {
  return 0x80 + channel + (note << 8) + (velocity << 16);
}
bool IsAllNotesOff(int32_t m) {
  return (m & 0xFFF0) == 0x7BB0;
}
// MIDI out without the all-notes-off that the Play Mode and Arp Mode events send.
std::vector<Midi> Notes(const hxhost::Instance& m) {
  std::vector<Midi> r;
  for (const Midi& x : hxtest::MidiOut(m, Module::kMidiOut))
    if (!IsAllNotesOff(x.message)) r.push_back(x);
  return r;
}
bool IsNoteOn(int32_t m) {
  return (m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) != 0;
}
bool IsNoteOff(int32_t m) {
  return (m & 0xF0) == 0x80 || ((m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) == 0);
}
int32_t NoteOf(int32_t m) {
  return (m >> 8) & 0xFF;
}

// Samples per step: 60 × rate × ratio / BPM, both pins read as sample values (1 V = 1 unit,
// so the factors of ten cancel).
double StepSamples(double rate, float bpmSample, float ratioSample) {
  return 60.0 * rate * static_cast<double>(ratioSample) / static_cast<double>(bpmSample);
}

struct Arp : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{kRate, 64};
  hxhost::Instance& m = host.Add(plugin);

  Arp() {
    m.Open();
    host.ApplyDefaults(m);
  }

  void Set(int32_t pin, int32_t value, uint32_t clock) { host.SetValue(m, pin, value, clock); }
  void Static(int32_t pin, float value, uint32_t clock) { host.SetStatic(m, pin, value, clock); }
  void Send(int32_t message, uint32_t clock) { host.SendMidi(m, P::kMidiIn, message, clock); }
  void Key(int32_t note, uint32_t clock, int32_t velocity = 100) {
    Send(NoteOn(0, note, velocity), clock);
  }
  void Release(int32_t note, uint32_t clock) { Send(NoteOff(0, note), clock); }
  void RunTo(uint32_t clock) { hxtest::RunTo(host, clock); }
  // A tempo giving short steps, for tests about which notes sound rather than when.
  void FastTempo() {
    Static(P::kBpm, 24.0f, host.Clock());
    Static(P::kRatio, 0.025f, host.Clock());  // 60 × 44100 × 0.25 / 240 = 2756.25 samples
  }

  std::vector<Midi> Out() const { return Notes(m); }
  std::vector<Midi> OutAll() const { return hxtest::MidiOut(m, P::kMidiOut); }
  std::vector<Midi> NoteOns() const {
    std::vector<Midi> r;
    for (const Midi& x : Out())
      if (IsNoteOn(x.message)) r.push_back(x);
    return r;
  }
  std::vector<Midi> NoteOffs() const {
    std::vector<Midi> r;
    for (const Midi& x : Out())
      if (IsNoteOff(x.message)) r.push_back(x);
    return r;
  }
  std::vector<int32_t> NotesPlayed() const {
    std::vector<int32_t> r;
    for (const Midi& x : NoteOns()) r.push_back(NoteOf(x.message));
    return r;
  }
  int16_t Status() const { return *static_cast<const int16_t*>(m.Pin(P::kArpStatus).variable); }
};

// ---------------------------------------------------------------- identity

TEST(ArpLibrary, IdentityPinsAndAShortRun) {
  const char* about =
      "Classic Arpeggio\nVer:2.90\n\nInsert between <Midi_In> and <Midi_to_CV> modules\n"
      "Must be before <Note_Memory> module\n\nFeatures:\n"
      "Specific Midi Channel - All other Midi data passes through\n"
      "BPM Based with built in Tempo/Beat Adjustment (Beat Ratio)\n"
      "Play Modes: ON_BEAT - Classic Arpeggio\nArp Modes:\n"
      "    Off, Up, Down, Up+Down, Down+Up, Up+Down2, Down+Up2\n"
      "Octave Range: 1, 2, 3, 4\nVelocity Modes: Note, Constant (First Note)\n"
      "Arp Hold: On/Off\nNote Gate: Time set as Percentage (%)\n"
      "Transpose Channel: *Note: This midi channel is not passed through\n"
      "    Notes played on this midi channel will transpose the Arp sequence\n"
      "    ( Middle C = No change )\nTranspose Mode:\n"
      "    Free: Arp sequence is always free running\n"
      "    Reset: Arp sequence resets on each Transpose Note\nMono Mode:\n"
      "    Must match Midi_to_CV mode:Ensures proper Mono+Gate>100%\n"
      "Arp_Status: Used for controlling other modules etc";
  const char* channels = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
  auto lib = hxtest::ExpectLibrary(
      "classic_arpeggiator", {"RZ_Classic_Arp", "Classic_Arp_RZ2003aMid", about, 2240},
      {
          {"MIDI In", DT_MIDI, DR_IN},
          {"Channel (1-16)", DT_ENUM, DR_IN, "0", channels},
          {"BPM Tempo", DT_FSAMPLE, DR_IN, "120.0", "240,30,240,30"},
          {"Beat Ratio", DT_FSAMPLE, DR_IN, "1.0", "4,0.05,4,0.05"},
          {"Play Mode", DT_ENUM, DR_IN, "0", "On Beat"},
          {"Arp Mode", DT_ENUM, DR_IN, "0", "OFF,Up,Down,Up+Down,Down+Up,Up+Down:2,Down+Up:2"},
          {"Oct Range", DT_ENUM, DR_IN, "0", "1=0,2=12,3=24,4=36"},
          {"Velocity Mode", DT_ENUM, DR_IN, "0", "Note,Constant"},
          {"Arp Hold", DT_ENUM, DR_IN, "0", "OFF,ON"},
          {"Note Gate: %", DT_FSAMPLE, DR_IN, "50", "105,5,105,5"},
          {"MIDI Out", DT_MIDI, DR_OUT},
          {"Transpose Channel (1-16)", DT_ENUM, DR_IN, "15",
           "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,OFF=255"},
          {"Transpose Mode", DT_ENUM, DR_IN, "0", "Free,Reset"},
          {"Mono Mode", DT_ENUM, DR_IN, "0", "On=1,Off=0"},
          {"Arp_Status>", DT_ENUM, DR_OUT, "0", "Arp_Off,Arp_On"},
      });
  ASSERT_TRUE(lib);
  hxhost::Host host(kRate, 64);
  auto& m = host.Add(*lib);
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, P::kArpMode, kUp, 0);
  host.SendMidi(m, P::kMidiIn, NoteOn(0, 60, 90), 100);
  host.Run(22050 + 100 + 64);
  const std::vector<Midi> expected = {{100, NoteOn(0, 60, 90)},
                                      {100 + 11025, NoteOff(0, 60, 90)},
                                      {100 + 22050, NoteOn(0, 60, 90)},
                                      {100 + 22050 + 11025, NoteOff(0, 60, 90)}};
  EXPECT_EQ(Notes(m), expected);
}

// ---------------------------------------------------------------- message rules

TEST_F(Arp, MessagesThatPassOrAreTaken) {
  struct Case {
    const char* what;
    int16_t arpMode;
    int32_t message;
    bool passes;
  };
  const Case cases[] = {
      {"Arp Mode OFF: a note on the arp channel", kOff, NoteOn(0, 60, 100), true},
      {"Arp Mode OFF: the transpose channel is still taken", kOff, NoteOn(15, 72, 100), false},
      {"another channel's note", kUp, NoteOn(3, 60, 100), true},
      {"controller on the arp channel", kUp, 0x4007B0, true},
      {"program change on the arp channel", kUp, 0x05C0, true},
      {"pitch bend on the arp channel", kUp, 0x4000E0, true},
      {"poly aftertouch on the arp channel", kUp, 0x203CA0, true},
      {"channel aftertouch on the arp channel", kUp, 0x20D0, true},
      {"controller on the transpose channel", kUp, 0x4007BF, false},
      {"note-off on the transpose channel", kUp, NoteOff(15, 60), false},
      {"clock", kUp, 0xF8, true},
      {"start", kUp, 0xFA, true},
      {"stop", kUp, 0xFC, true},
      {"reset (low nibble 15, the default transpose channel)", kUp, 0xFF, true},
      {"SysEx start", kUp, 0xF0, true},
      {"song position (low nibble 2)", kUp, 0x1020F2, true},
      {"a data byte where a status belongs, arp channel", kUp, 0x00, false},
      {"note-on with a note of 128 or more", kUp, NoteOn(0, 0x80, 100), false},
      {"note-on with a velocity of 128 or more", kUp, NoteOn(0, 60, 0x90), false},
  };
  uint32_t clock = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock += 1000;
    Set(P::kArpMode, c.arpMode, clock);
    const size_t before = Out().size();
    Send(c.message, clock + 10);
    RunTo(clock + 500);
    const std::vector<Midi> all = Out();
    const std::vector<Midi> out(all.begin() + before, all.end());
    // Passed unchanged at its clock, or taken with nothing sent (no arpeggio starts).
    const std::vector<Midi> expected =
        c.passes ? std::vector<Midi>{{clock + 10, c.message}} : std::vector<Midi>{};
    EXPECT_EQ(out, expected);
  }
}

TEST_F(Arp, NotesOnTheArpChannelAreTakenAndArpeggiated) {
  Set(P::kArpMode, kUp, 0);
  Key(60, 100);
  Release(60, 200);
  RunTo(1000);
  const std::vector<Midi> expected = {{100, NoteOn(0, 60, 100)},
                                      {100 + 11025, NoteOff(0, 60, 100)}};
  EXPECT_EQ(Out(), expected);  // neither the key's note-on nor its note-off pass
}

TEST_F(Arp, AllNotesOffAndAllSoundOffPassAndStop) {
  for (int32_t cc : {123, 120}) {
    SCOPED_TRACE(cc);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetValue(a, P::kArpMode, kUp, 0);
    h.SetValue(a, P::kArpHold, 1, 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 60, 100), 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 64, 100), 0);
    const int32_t message = 0xB0 | (cc << 8);
    h.SendMidi(a, P::kMidiIn, message, 30000);
    h.Run(120000);
    const auto out = hxtest::MidiOut(a, P::kMidiOut);
    EXPECT_EQ(std::count(out.begin(), out.end(), Midi{30000, message}), 1);
    for (const Midi& x : out) {
      if (IsNoteOn(x.message)) {
        EXPECT_LT(x.clock, 30000u);
      }
    }
    // Both tables were cleared: a key still held sounds again as a new chord.
    const uint32_t again = h.Clock() + 10;
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 64, 100), again);
    h.Run(12000);
    EXPECT_EQ(Notes(a).back(), (Midi{again + 11025, NoteOff(0, 64, 100)}));
  }
}

// ---------------------------------------------------------------- the walk

TEST_F(Arp, WalkOfEveryModeOverTwoOctaves) {
  // C E G played with C first, Oct Range 2 (12 semitones), transpose 0.
  struct Case {
    const char* what;
    int16_t mode;
    std::vector<int32_t> notes;
  };
  const Case cases[] = {
      {"Up", kUp, {60, 64, 67, 72, 76, 79, 60, 64, 67, 72, 76, 79}},
      {"Down", kDown, {72, 67, 64, 60, 79, 76, 72, 67, 64, 60, 79}},
      {"Up+Down", kUpDown, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64, 67, 72}},
      {"Down+Up", kDownUp, {72, 67, 64, 60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
      {"Up+Down:2", kUpDown2, {60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60, 60, 64}},
      {"Down+Up:2", kDownUp2, {72, 67, 64, 60, 60, 64, 67, 72, 76, 79, 79, 76}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetStatic(a, P::kBpm, 24.0f, 0);
    h.SetStatic(a, P::kRatio, 0.025f, 0);
    h.SetValue(a, P::kArpMode, c.mode, 0);
    h.SetValue(a, P::kOctRange, 12, 0);
    for (int32_t n : {60, 64, 67}) h.SendMidi(a, P::kMidiIn, NoteOn(0, n, 100), 64);
    const double step = StepSamples(kRate, 24.0f, 0.025f);
    h.Run(static_cast<int64_t>(64 + step * (c.notes.size() - 0.5)));
    std::vector<int32_t> got;
    for (const Midi& x : hxtest::MidiOut(a, P::kMidiOut))
      if (IsNoteOn(x.message)) got.push_back(NoteOf(x.message));
    EXPECT_EQ(got, c.notes);
  }
}

TEST_F(Arp, SmallChordsInEveryMode) {
  struct Case {
    const char* what;
    int16_t mode;
    int16_t range;
    std::vector<int32_t> keys;
    std::vector<int32_t> notes;
  };
  const Case cases[] = {
      {"one note, one octave, Up", kUp, 0, {62}, {62, 62, 62, 62}},
      {"one note, one octave, Down", kDown, 0, {62}, {62, 62, 62, 62}},
      {"one note, one octave, Up+Down", kUpDown, 0, {62}, {62, 62, 62, 62}},
      {"one note, one octave, Down+Up", kDownUp, 0, {62}, {62, 62, 62, 62}},
      {"one note, one octave, Up+Down:2", kUpDown2, 0, {62}, {62, 62, 62, 62}},
      {"one note, one octave, Down+Up:2", kDownUp2, 0, {62}, {62, 62, 62, 62}},
      {"one note, three octaves, Up climbs and wraps", kUp, 24, {62}, {62, 74, 86, 62, 74}},
      {"one note, three octaves, Down falls and wraps", kDown, 24, {62}, {86, 74, 62, 86, 74}},
      {"one note, three octaves, Up+Down", kUpDown, 24, {62}, {62, 74, 86, 74, 62, 74, 86}},
      {"one note, three octaves, Up+Down:2", kUpDown2, 24, {62}, {62, 74, 86, 86, 74, 62, 62, 74}},
      {"two notes, Up+Down alternates", kUpDown, 0, {60, 67}, {60, 67, 60, 67, 60}},
      {"two notes, Up+Down:2 repeats at the turns",
       kUpDown2,
       0,
       {60, 67},
       {60, 67, 67, 60, 60, 67}},
      {"two notes, Down+Up:2 starts at the first key", kDownUp2, 0, {60, 67}, {60, 60, 67, 67, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetStatic(a, P::kBpm, 24.0f, 0);
    h.SetStatic(a, P::kRatio, 0.025f, 0);
    h.SetValue(a, P::kArpMode, c.mode, 0);
    h.SetValue(a, P::kOctRange, c.range, 0);
    for (int32_t n : c.keys) h.SendMidi(a, P::kMidiIn, NoteOn(0, n, 100), 64);
    const double step = StepSamples(kRate, 24.0f, 0.025f);
    h.Run(static_cast<int64_t>(64 + step * (c.notes.size() - 0.5)));
    std::vector<int32_t> got;
    for (const Midi& x : hxtest::MidiOut(a, P::kMidiOut))
      if (IsNoteOn(x.message)) got.push_back(NoteOf(x.message));
    EXPECT_EQ(got, c.notes);
  }
}

// Every mode and octave range a wire can deliver, listed or not, with one, two and three
// keys: each call returns, and each step sounds the note the walk's rules find, or rests
// where they go round without finding one.
TEST(ArpWalkTable, EveryModeAndRangeStepsAsTheRulesSayOrRests) {
  const int16_t modes[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};
  const int16_t ranges[] = {-12, -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,   9,     10,
                            11,  12, 13, 23, 24, 25, 36, 47, 48, 60, 255, 32767, -32768};
  const std::vector<int32_t> chords[] = {{60},     {0},          {127},       {127, 0},
                                         {67, 60}, {0, 64, 127}, {67, 60, 64}};  // first key first
  constexpr int kSteps = 48;
  // 2646000 / 240 × 2^-7 = 861.328125 samples, exact in binary, so step k falls at k × step.
  const float ratio = 0.0078125f;
  const double step = StepSamples(kRate, 24.0f, ratio);
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  for (int16_t mode : modes) {
    for (int16_t range : ranges) {
      for (const std::vector<int32_t>& keys : chords) {
        std::string chord;
        for (int32_t k : keys) chord += " " + std::to_string(k);
        SCOPED_TRACE("Arp Mode " + std::to_string(mode) + ", Oct Range " + std::to_string(range) +
                     ", keys" + chord);
        hxhost::Host h(kRate, 1024);
        auto& a = h.Add(plugin);
        a.Open();
        h.ApplyDefaults(a);
        h.SetStatic(a, P::kBpm, 24.0f, 0);
        h.SetStatic(a, P::kRatio, ratio, 0);
        h.SetValue(a, P::kArpMode, mode, 0);
        h.SetValue(a, P::kOctRange, range, 0);
        arpref::Arpeggio ref(mode, range);
        std::vector<Midi> expected;
        for (size_t i = 0; i < keys.size(); ++i) {
          const int32_t velocity = 40 + 30 * static_cast<int32_t>(i);
          h.SendMidi(a, P::kMidiIn, NoteOn(0, keys[i], velocity), 0);
          ref.Press(keys[i], velocity);
          if (mode == kOff) expected.push_back({0, NoteOn(0, keys[i], velocity)});  // passed on
        }
        for (int k = 0; mode != kOff && k < kSteps; ++k) {
          const int slot = ref.Walk();
          if (slot >= 0)
            expected.push_back({static_cast<uint32_t>(k * step),
                                NoteOn(0, ref.Sounded(slot), ref.velocity[slot])});
        }
        h.Run(static_cast<int64_t>(kSteps * step) + 1);
        std::vector<Midi> ons;
        for (const Midi& x : Notes(a))
          if (IsNoteOn(x.message) && x.clock < (kSteps - 0.5) * step) ons.push_back(x);
        ASSERT_EQ(ons, expected);
      }
    }
  }
}

TEST_F(Arp, OneKeyWhereTheWalkGoesRoundRestsUntilAnotherKeyComes) {
  // Up+Down over 6 semitones: past the top the walk turns down below the only key, turns
  // up past it again, and so on; those steps rest. A second key gives the turns a note.
  Set(P::kArpMode, kUpDown, 0);
  Set(P::kOctRange, 6, 0);
  Key(60, 0);
  RunTo(5 * 22050);
  const std::vector<Midi> alone = {{0, NoteOn(0, 60, 100)}, {11025, NoteOff(0, 60, 100)}};
  EXPECT_EQ(Out(), alone);
  Key(67, 5 * 22050 + 10);  // steps 67 (offset 0) and 60 + 6, turning at both ends
  RunTo(9 * 22050 + 64);
  EXPECT_EQ(NotesPlayed(), (std::vector<int32_t>{60, 67, 66, 67, 66}));
}

TEST_F(Arp, VelocityOfEachNoteOrOfTheFirstKey) {
  for (int16_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetValue(a, P::kArpMode, kUp, 0);
    h.SetValue(a, P::kVelocityMode, mode, 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 60, 30), 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 64, 90), 0);
    h.Run(2 * 22050 - 64);
    std::vector<Midi> ons;
    for (const Midi& x : hxtest::MidiOut(a, P::kMidiOut))
      if (IsNoteOn(x.message)) ons.push_back(x);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].message, NoteOn(0, 60, 30));
    EXPECT_EQ(ons[1].message, NoteOn(0, 64, mode == 0 ? 90 : 30));
  }
}

// ---------------------------------------------------------------- timing

TEST_F(Arp, StepAndGateClocks) {
  struct Case {
    float rate;
    float bpm, ratio, gate;  // sample values: 1 V = one unit, 1.0 = 10 V
    uint32_t key;
  };
  const Case cases[] = {
      {44100.0f, 12.0f, 0.1f, 5.0f, 1000},    // 120 BPM, ratio 1, 50 %: 22050 and 11025
      {48000.0f, 12.0f, 0.1f, 5.0f, 77},      // 24000 samples per step
      {44100.0f, 24.0f, 0.05f, 2.5f, 3},      // 240 BPM, ratio 0.5, 25 %
      {44100.0f, 9.0f, 0.3f, 10.5f, 640},     // 90 BPM, ratio 3, 105 %: overlapping notes
      {44100.0f, 24.0f, 0.0005f, 5.0f, 500},  // below the 100-sample minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bpm) + " / " +
                 std::to_string(c.ratio));
    hxhost::Host h(c.rate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetStatic(a, P::kBpm, c.bpm, 0);
    h.SetStatic(a, P::kRatio, c.ratio, 0);
    h.SetStatic(a, P::kGate, c.gate, 0);
    h.SetValue(a, P::kArpMode, kUp, 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 60, 100), c.key);
    const double step = std::max(StepSamples(c.rate, c.bpm, c.ratio), 100.0);
    const float fraction = static_cast<float>(c.gate * 0.1);  // the module keeps it in a float
    const int64_t gate = static_cast<int64_t>(step * fraction);
    const int steps = 6;
    h.Run(static_cast<int64_t>(c.key + step * (steps - 0.5)));
    std::vector<Midi> expected;
    for (int k = 0; k < steps; ++k) {
      const uint32_t on = static_cast<uint32_t>(std::floor(c.key + k * step));
      expected.push_back({on, NoteOn(0, 60, 100)});
      expected.push_back({static_cast<uint32_t>(on + gate), NoteOff(0, 60, 100)});
    }
    auto out = Notes(a);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_EQ(out, expected);
  }
}

TEST_F(Arp, StreamingTempoTakesEffectAtTheNextCall) {
  // 120 BPM, then from clock 30000 on 240 BPM: the step that follows comes 11025 after the
  // previous one, and the call that sees the change re-reads the tempo at its first sample.
  host.SetStreaming(
      m, P::kBpm, [](uint32_t c) { return c < 30000 ? 12.0f : 24.0f; }, 0);
  Set(P::kArpMode, kUp, 0);
  Key(60, 0);
  RunTo(60000);
  std::vector<uint32_t> clocks;
  for (const Midi& x : NoteOns()) clocks.push_back(x.clock);
  const std::vector<uint32_t> expected = {0, 22050, 22050 + 11025, 22050 + 2 * 11025,
                                          22050 + 3 * 11025};
  EXPECT_EQ(clocks, expected);
}

TEST_F(Arp, GateAbove100PercentOverlapsWithMonoOffAndHoldsWithMonoOn) {
  for (int16_t mono : {0, 1}) {
    SCOPED_TRACE(mono);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetValue(a, P::kArpMode, kUp, 0);
    h.SetValue(a, P::kMonoMode, mono, 0);
    h.SetStatic(a, P::kGate, 10.5f, 0);  // 105 %
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 60, 100), 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 64, 100), 0);
    h.SendMidi(a, P::kMidiIn, NoteOff(0, 60), 50000);
    h.SendMidi(a, P::kMidiIn, NoteOff(0, 64), 50000);
    h.Run(80000);
    const int64_t gate = static_cast<int64_t>(22050.0 * 1.05);  // 23152
    std::vector<Midi> expected = {{0, NoteOn(0, 60, 100)}};
    if (mono == 0) {
      expected.push_back({static_cast<uint32_t>(gate), NoteOff(0, 60, 100)});
      expected.push_back({22050, NoteOn(0, 64, 100)});
      expected.push_back({static_cast<uint32_t>(22050 + gate), NoteOff(0, 64, 100)});
      expected.push_back({44100, NoteOn(0, 60, 100)});
      expected.push_back({static_cast<uint32_t>(44100 + gate), NoteOff(0, 60, 100)});
    } else {
      // Legato: only the last note-off, at its own time, when the arpeggio stops.
      expected.push_back({22050, NoteOn(0, 64, 100)});
      expected.push_back({44100, NoteOn(0, 60, 100)});
      expected.push_back({static_cast<uint32_t>(44100 + gate), NoteOff(0, 60, 100)});
    }
    EXPECT_EQ(Notes(a), expected);
  }
}

TEST_F(Arp, MonoAtExactly100PercentNeverLeavesTheLastNoteSounding) {
  // 120 BPM with ratio 3/64 gives 10335.9375 samples per step; the gate is 10335. After the
  // second step (at 10335.9375, stamped 10335) the note-off falls due at 20670, and the
  // third step at 20671.875 is made only in the call that covers sample 20671. A release at
  // 20671 comes after the note-off time and before that step.
  const float ratio = 0.046875f;
  const double step = StepSamples(kRate, 12.0f, ratio);
  ASSERT_DOUBLE_EQ(step, 10335.9375);
  Static(P::kRatio, ratio, 0);
  Static(P::kGate, 10.0f, 0);
  Set(P::kMonoMode, 1, 0);
  Set(P::kArpMode, kUp, 0);
  Key(60, 0);
  const uint32_t release = static_cast<uint32_t>(std::ceil(2 * step)) - 1;
  Release(60, release);
  RunTo(40000);
  const std::vector<Midi> expected = {
      {0, NoteOn(0, 60, 100)}, {10335, NoteOn(0, 60, 100)}, {release, NoteOff(0, 60, 100)}};
  EXPECT_EQ(Out(), expected);
}

TEST_F(Arp, ShorterStepRestartsTheGridWithOneStepNow) {
  // 30 BPM: steps every 88200. At 50000 the tempo jumps to 240 BPM (11025): the next
  // step would have been at 11025, long past. One step sounds at 50000, then every 11025.
  Static(P::kBpm, 3.0f, 0);
  Set(P::kArpMode, kUp, 0);
  Key(60, 0);
  Static(P::kBpm, 24.0f, 50000);
  RunTo(75000);
  std::vector<uint32_t> clocks;
  for (const Midi& x : NoteOns()) clocks.push_back(x.clock);
  EXPECT_EQ(clocks, (std::vector<uint32_t>{0, 50000, 61025, 72050}));
}

TEST_F(Arp, FirstStepOfAChordWhoseTempoShrankAtTheKeyIsStampedAtTheKey) {
  // The key at 0 sets the step time to -22050; a tempo event at the same clock halves the
  // step, which would put the first step at -11025 (as an unsigned clock, 27 hours ahead).
  Set(P::kArpMode, kUp, 0);
  Key(60, 0);
  Static(P::kBpm, 24.0f, 0);
  RunTo(30000);
  std::vector<uint32_t> clocks;
  for (const Midi& x : NoteOns()) clocks.push_back(x.clock);
  EXPECT_EQ(clocks, (std::vector<uint32_t>{0, 11025, 22050}));
}

TEST_F(Arp, ANoteBeforeAnyPinEventStepsAtTheMinimum) {
  hxhost::Host h(kRate, 64);
  auto& a = h.Add(plugin);
  a.Open();
  // No pin event at all: every enum reads 0 (channel 1 is then also the transpose
  // channel), so set Arp Mode and the transpose channel by hand.
  *static_cast<int16_t*>(a.Pin(P::kArpMode).variable) = kUp;
  *static_cast<int16_t*>(a.Pin(P::kTransposeChannel).variable) = 255;
  h.SendMidi(a, P::kMidiIn, NoteOn(0, 62, 100), 100);
  h.Run(512);
  std::vector<uint32_t> clocks;
  for (const Midi& x : hxtest::MidiOut(a, P::kMidiOut))
    if (IsNoteOn(x.message) && NoteOf(x.message) == 62) clocks.push_back(x.clock);
  EXPECT_EQ(clocks, (std::vector<uint32_t>{100, 200, 300, 400, 500}));
}

TEST_F(Arp, UnusableTempoRatioOrGate) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float bpm, ratio, gate;
    bool first;           // set before any usable tempo
    double step;          // expected samples per step
    int64_t gateSamples;  // expected note length
  };
  const double at120 = 22050.0, at30 = 4 * 22050.0;
  const Case cases[] = {
      {"BPM 0 keeps the step", 0.0f, 0.1f, 5.0f, false, at120, 11025},
      {"negative BPM keeps the step", -12.0f, 0.1f, 5.0f, false, at120, 11025},
      {"infinite BPM keeps the step", inf, 0.1f, 5.0f, false, at120, 11025},
      {"NaN BPM keeps the step", nan, 0.1f, 5.0f, false, at120, 11025},
      {"ratio 0 keeps the step", 12.0f, 0.0f, 5.0f, false, at120, 11025},
      {"infinite ratio keeps the step", 12.0f, inf, 5.0f, false, at120, 11025},
      {"NaN BPM at first gives 30 BPM", nan, 0.1f, 5.0f, true, at30, 44100},
      {"negative gate gives note-offs with their note-ons", 12.0f, 0.1f, -5.0f, false, at120, 0},
      {"NaN gate likewise", 12.0f, 0.1f, nan, false, at120, 0},
      {"infinite gate gives the longest note, 2^30", 12.0f, 0.1f, inf, false, at120, 1073741824},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    if (c.first) {
      h.SetValue(a, P::kTransposeChannel, 255, 0);
      h.SetStatic(a, P::kBpm, c.bpm, 0);
      h.SetStatic(a, P::kRatio, c.ratio, 0);
      h.SetStatic(a, P::kGate, c.gate, 0);
      h.SetValue(a, P::kArpMode, kUp, 0);
    } else {
      h.ApplyDefaults(a);
      h.SetValue(a, P::kArpMode, kUp, 0);
      h.SetStatic(a, P::kBpm, c.bpm, 64);
      h.SetStatic(a, P::kRatio, c.ratio, 64);
      h.SetStatic(a, P::kGate, c.gate, 64);
    }
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 60, 100), 128);
    h.Run(static_cast<int64_t>(128 + 2.5 * (c.step > 0 ? c.step : 1)));
    std::vector<Midi> ons, offs;
    for (const Midi& x : Notes(a)) (IsNoteOn(x.message) ? ons : offs).push_back(x);
    ASSERT_EQ(ons.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ons[k].clock, static_cast<uint32_t>(128 + k * c.step));
    ASSERT_FALSE(offs.empty());
    EXPECT_EQ(int64_t{offs[0].clock} - ons[0].clock,
              std::min<int64_t>(c.gateSamples, UINT32_MAX - 128));
  }
}

// ---------------------------------------------------------------- play modes

TEST_F(Arp, PlayModeOneRestsOnEmptySlots) {
  // C and G in one octave: On Beat skips the six empty numbers between them, Play Mode 1
  // lets each pass as a silent step.
  for (int16_t playMode : {0, 1}) {
    SCOPED_TRACE(playMode);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetValue(a, P::kPlayMode, playMode, 0);
    h.SetValue(a, P::kArpMode, kUp, 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 60, 100), 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(0, 67, 100), 0);
    h.Run(9 * 22050 - 64);
    std::vector<Midi> ons;
    for (const Midi& x : hxtest::MidiOut(a, P::kMidiOut))
      if (IsNoteOn(x.message)) ons.push_back(x);
    const std::vector<Midi> expected =
        playMode == 0
            ? std::vector<Midi>{{0, NoteOn(0, 60, 100)},      {22050, NoteOn(0, 67, 100)},
                                {44100, NoteOn(0, 60, 100)},  {66150, NoteOn(0, 67, 100)},
                                {88200, NoteOn(0, 60, 100)},  {110250, NoteOn(0, 67, 100)},
                                {132300, NoteOn(0, 60, 100)}, {154350, NoteOn(0, 67, 100)},
                                {176400, NoteOn(0, 60, 100)}}  // 60, six rests, 67, 60 ...
            : std::vector<Midi>{{0, NoteOn(0, 60, 100)},
                                {7 * 22050, NoteOn(0, 67, 100)},
                                {8 * 22050, NoteOn(0, 60, 100)}};
    EXPECT_EQ(ons, expected);
  }
}

TEST_F(Arp, PlayModeTwoFixesTheStepDuringAChord) {
  Set(P::kPlayMode, 2, 0);
  Set(P::kArpMode, kUp, 0);
  Key(60, 0);
  Key(64, 0);
  Static(P::kBpm, 24.0f, 30000);  // ignored: two notes counted
  Release(60, 50000);             // a note event with one note left takes the new tempo
  RunTo(80000);
  std::vector<uint32_t> clocks;
  for (const Midi& x : NoteOns()) clocks.push_back(x.clock);
  EXPECT_EQ(clocks, (std::vector<uint32_t>{0, 22050, 44100, 55125, 66150, 77175}));
}

TEST_F(Arp, PlayModeThreeSendsOnlyTheLastNoteOffAtTheStop) {
  // The step length is never recomputed: it keeps the 22050 of the default tempo.
  Set(P::kPlayMode, 3, 0);
  Set(P::kArpMode, kUp, 0);
  Static(P::kBpm, 24.0f, 10);
  Key(60, 20);
  Key(64, 20);
  Release(60, 30000);
  Release(64, 30000);  // the stop: the last note-off goes out at its own time
  RunTo(60000);
  const std::vector<Midi> expected = {{20, NoteOn(0, 60, 100)},
                                      {20 + 22050, NoteOn(0, 64, 100)},
                                      {20 + 22050 + 11025, NoteOff(0, 64, 100)}};
  EXPECT_EQ(Out(), expected);
}

TEST_F(Arp, EveryPlayModeEventSendsAllNotesOffAndThreeResetsTheOctave) {
  Set(P::kChannel, 4, 0);
  Set(P::kArpMode, kUp, 0);
  Set(P::kOctRange, 24, 0);
  Static(P::kBpm, 24.0f, 0);
  Send(NoteOn(4, 60, 100), 64);
  Set(P::kPlayMode, 0, 1000);
  Set(P::kPlayMode, 0, 2000);
  Set(P::kPlayMode, 3, 12000);  // after the step at 11089 (octave 12): offset back to 0
  RunTo(40000);
  std::vector<uint32_t> offs;
  for (const Midi& x : OutAll())
    if (x.message == 0x7BB4) offs.push_back(x.clock);
  EXPECT_EQ(offs, (std::vector<uint32_t>{0, 1000, 2000, 12000}));
  std::vector<int32_t> notes;
  for (const Midi& x : Out())
    if ((x.message & 0xF0) == 0x90) notes.push_back(NoteOf(x.message));
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes[0], 60);
  EXPECT_EQ(notes[1], 72);
  EXPECT_EQ(notes[2], 72);  // offset 0, then the pass past the top adds 12
}

// ---------------------------------------------------------------- hold, transpose, channel

TEST_F(Arp, HoldLatchesTheChordUntilHoldGoesOffOrANewChordReplacesIt) {
  Set(P::kArpMode, kUp, 0);
  Set(P::kArpHold, 1, 0);
  Key(60, 0);
  Key(64, 0);
  Release(60, 1000);
  Release(64, 1000);
  // Latched: 60 and 64 keep alternating. A new first key at 50000 replaces the chord and
  // keeps the running step clock (next step at 66150).
  Key(70, 50000);
  Release(70, 51000);
  Set(P::kArpHold, 0, 100000);  // no key down: the latched chord stops
  RunTo(200000);
  std::vector<Midi> ons = NoteOns();
  std::vector<Midi> expected = {{0, NoteOn(0, 60, 100)},
                                {22050, NoteOn(0, 64, 100)},
                                {44100, NoteOn(0, 60, 100)},
                                {66150, NoteOn(0, 70, 100)},
                                {88200, NoteOn(0, 70, 100)}};
  EXPECT_EQ(ons, expected);
}

TEST_F(Arp, TransposeNotesShiftTheSequence) {
  struct Case {
    int32_t transposeNote, key, expected;
  };
  const Case cases[] = {{60, 64, 64}, {72, 64, 76}, {48, 64, 52}, {72, 120, 4}, {0, 30, 98}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transposeNote);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetValue(a, P::kArpMode, kUp, 0);
    h.SendMidi(a, P::kMidiIn, NoteOn(15, c.transposeNote, 100), 0);  // channel 16
    h.SendMidi(a, P::kMidiIn, NoteOn(0, c.key, 100), 10);
    h.Run(1000);
    auto out = Notes(a);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (Midi{10, NoteOn(0, c.expected, 100)}));
  }
}

TEST_F(Arp, ResetTransposeRestartsTheWalkWithoutMovingTheClock) {
  Set(P::kArpMode, kUp, 0);
  Set(P::kTransposeMode, 1, 0);
  Set(P::kTransposeChannel, 2, 0);
  for (int32_t n : {60, 64, 67}) Key(n, 0);
  Send(NoteOn(2, 62, 1), 30000);  // after 60 and 64: restart at 60, two semitones up
  Send(NoteOn(2, 62, 0), 31000);  // a note-off on the transpose channel changes nothing
  RunTo(90000);
  std::vector<Midi> ons = NoteOns();
  const std::vector<Midi> expected = {{0, NoteOn(0, 60, 100)},
                                      {22050, NoteOn(0, 64, 100)},
                                      {44100, NoteOn(0, 62, 100)},
                                      {66150, NoteOn(0, 66, 100)},
                                      {88200, NoteOn(0, 69, 100)}};
  EXPECT_EQ(ons, expected);
}

TEST_F(Arp, ChannelChangeWithKeysHeldStopsAndClears) {
  Set(P::kArpMode, kUp, 0);
  Key(60, 0);
  Key(64, 0);
  Set(P::kChannel, 1, 30000);
  Release(60, 40000);               // now another channel's note-off: passes through
  Send(NoteOn(1, 64, 100), 50000);  // the same key on the new channel starts a chord
  RunTo(60000);
  const std::vector<Midi> expected = {{0, NoteOn(0, 60, 100)},
                                      {11025, NoteOff(0, 60, 100)},
                                      {22050, NoteOn(0, 64, 100)},
                                      {33075, NoteOff(0, 64, 100)},
                                      {40000, NoteOff(0, 60)},
                                      {50000, NoteOn(1, 64, 100)},
                                      {50000 + 11025, NoteOff(1, 64, 100)}};
  EXPECT_EQ(Out(), expected);
}

TEST_F(Arp, ChannelChangeSendsThePendingMonoNoteOff) {
  Set(P::kArpMode, kUp, 0);
  Set(P::kMonoMode, 1, 0);
  Static(P::kGate, 10.5f, 0);
  Key(60, 0);
  Set(P::kChannel, 1, 30000);
  RunTo(60000);
  // Sent at the change, stamped at its own time, which has not yet come.
  const uint32_t gate = static_cast<uint32_t>(StepSamples(kRate, 12.0f, 0.1f) * 1.05f);
  const std::vector<Midi> expected = {
      {0, NoteOn(0, 60, 100)}, {22050, NoteOn(0, 60, 100)}, {22050 + gate, NoteOff(0, 60, 100)}};
  EXPECT_EQ(Out(), expected);
  EXPECT_EQ(hxtest::Requests(m, REQUEST_MIDI_OUT).back().clock, 30000u);
}

TEST_F(Arp, ChannelValuesOutsideTheListMatchNothingAndNeverSpill) {
  for (int16_t channel : {16, 31, -1, 255}) {
    SCOPED_TRACE(channel);
    hxhost::Host h(kRate, 64);
    auto& a = h.Add(plugin);
    a.Open();
    h.ApplyDefaults(a);
    h.SetValue(a, P::kArpMode, kUp, 0);
    h.SetValue(a, P::kChannel, channel, 0);
    h.SetValue(a, P::kTransposeChannel, channel, 0);
    h.SetValue(a, P::kPlayMode, 0, 10);
    for (int32_t ch : {0, 15}) h.SendMidi(a, P::kMidiIn, NoteOn(ch, 60, 100), 20);
    h.Run(30000);
    // No arpeggio and no transpose: both notes pass unchanged, and the all-notes-off of
    // a channel that matched nothing is not sent.
    const std::vector<Midi> expected = {{20, NoteOn(0, 60, 100)}, {20, NoteOn(15, 60, 100)}};
    EXPECT_EQ(Notes(a), expected);
  }
}

// ---------------------------------------------------------------- Arp Mode, status, sleep

TEST_F(Arp, ArpModeAnnouncesStatusAndSendsAllNotesOffOnAChange) {
  Set(P::kArpMode, kUp, 100);
  Set(P::kArpMode, kDown, 200);
  Set(P::kArpMode, kDown, 300);
  Set(P::kArpMode, kOff, 400);
  RunTo(1000);
  const hxtest::Anns expected = {{0, STATUS_CHANGED},   {0, STATUS_CHANGED},
                                 {100, STATUS_CHANGED}, {200, STATUS_CHANGED},
                                 {300, STATUS_CHANGED}, {400, STATUS_CHANGED}};
  EXPECT_EQ(hxtest::Announcements(m, P::kArpStatus), expected);  // open, default event, four
  std::vector<Midi> offs;
  for (const Midi& x : OutAll())
    if (x.message == 0x7BB0 && x.clock > 0) offs.push_back(x);
  EXPECT_EQ(offs, (std::vector<Midi>{{100, 0x7BB0}, {400, 0x7BB0}}));
  EXPECT_EQ(Status(), 0);
}

TEST_F(Arp, StatusOutputCarriesOnAndOffOverAValueWire) {
  // "Arp_Status>" wired to a second arpeggiator's "Arp Mode": ON drives it to Up.
  auto& b = host.Add(plugin);
  b.Open();
  host.Connect(m, P::kArpStatus, b, P::kArpMode);
  Set(P::kArpMode, kDownUp, 100);
  RunTo(200);
  EXPECT_EQ(Status(), 1);
  EXPECT_EQ(*static_cast<int16_t*>(b.Pin(P::kArpMode).variable), 1);
  Set(P::kArpMode, kOff, 300);
  RunTo(400);
  EXPECT_EQ(*static_cast<int16_t*>(b.Pin(P::kArpMode).variable), 0);
}

TEST_F(Arp, ArpModeOffClearsKeysReleasedWhileOff) {
  Set(P::kArpMode, kUp, 0);
  Key(60, 0);
  Set(P::kArpMode, kOff, 1000);
  Release(60, 2000);  // passes through while OFF
  Set(P::kArpMode, kUp, 3000);
  Key(60, 4000);  // not ignored as a key still down
  Release(60, 5000);
  RunTo(30000);
  std::vector<Midi> ons = NoteOns();
  EXPECT_EQ(ons, (std::vector<Midi>{{0, NoteOn(0, 60, 100)}, {4000, NoteOn(0, 60, 100)}}));
}

TEST_F(Arp, SleepsWhileIdleAndWakesAtANote) {
  RunTo(640);
  const size_t idle = hxtest::SleepClocks(m).size();
  EXPECT_GE(idle, 1u);
  EXPECT_TRUE(m.sleeping);
  Set(P::kArpMode, kUp, 1000);
  Key(60, 1010);
  RunTo(40000);
  EXPECT_EQ(NoteOns().size(), 2u);
  std::vector<uint32_t> after;
  for (uint32_t c : hxtest::SleepClocks(m))
    if (c >= 1000) after.push_back(c);
  // Woken by the Arp Mode event: asleep again at once, then running from the key on.
  EXPECT_EQ(after, (std::vector<uint32_t>{1000}));
  Release(60, host.Clock());
  RunTo(host.Clock() + 128);
  EXPECT_TRUE(m.sleeping);
}

TEST_F(Arp, AStopBeforeAnyStepSendsNothing) {
  // At clock 0 nothing has ever sounded: neither Hold going OFF nor a key pressed and
  // released before its first step may send a note-off (or an empty message).
  Set(P::kMonoMode, 1, 0);
  Set(P::kArpMode, kUp, 0);
  Set(P::kArpHold, 0, 0);
  Key(60, 0);
  Release(60, 0);
  RunTo(30000);
  EXPECT_TRUE(Out().empty());
}

TEST_F(Arp, AStopWithNothingPendingSendsNothing) {
  Set(P::kArpMode, kUp, 0);
  Key(60, 0);
  Release(60, 30000);  // the step's note-off already went out
  Set(P::kArpHold, 0, 40000);
  RunTo(50000);
  const std::vector<Midi> expected = {{0, NoteOn(0, 60, 100)},
                                      {11025, NoteOff(0, 60, 100)},
                                      {22050, NoteOn(0, 60, 100)},
                                      {33075, NoteOff(0, 60, 100)}};
  EXPECT_EQ(Out(), expected);
}

// ---------------------------------------------------------------- long sessions

// An arpeggio from a chord held at `start` + 100, at its tempo and ratio (sample values)
// on a host with blocks of `block`: the note-ons and note-offs as offsets from the key.
struct HeldChord {
  std::vector<Midi> ons, offs;
  HeldChord(uint32_t start, int32_t block, float bpm, float ratio, int64_t samples) {
    hxhost::Plugin plugin{hxhost::LinkedModule()};
    hxhost::Host host(kRate, block);
    host.StartClock(start);
    auto& m = host.Add(plugin);
    m.Open();
    host.ApplyDefaults(m, start);
    host.SetValue(m, P::kArpMode, kUp, start);
    host.SetStatic(m, P::kBpm, bpm, start);
    host.SetStatic(m, P::kRatio, ratio, start);
    for (int32_t note : {60, 64, 67})
      host.SendMidi(m, P::kMidiIn, NoteOn(0, note, 100), start + 100);
    host.Run(samples);
    for (Midi x : Notes(m)) {
      x.clock -= start + 100;
      (IsNoteOn(x.message) ? ons : offs).push_back(x);
    }
  }
};

// The clock wraps past 2^32 every 27 hours at 44.1 kHz: the steps carry on across it.
TEST(ArpSession, StepsKeepTheirSpacingAcrossTheClocksWrap) {
  const HeldChord chord(0u - 50000u, 64, 12.0f, 0.1f, 8 * 22050);  // 120 BPM
  ASSERT_EQ(chord.ons.size(), 8u);
  ASSERT_GE(chord.offs.size(), 7u);
  const int32_t up[] = {60, 64, 67};
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(chord.ons[k].clock, k * 22050) << k;
    EXPECT_EQ(NoteOf(chord.ons[k].message), up[k % 3]) << k;
  }
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(chord.offs[k].clock, k * 22050 + 11025) << k;
}

// A chord held for a day: step times stay exact on their grid after 2^30 samples, where
// the grid's origin moves up, and across the wrap that follows. 40 BPM with ratio 4.375
// gives 289406.25 samples a step (2646000 / 4 × 0.4375), so step k falls at
// floor(k × 1157625 / 4). The stand-in host runs at most 2^32 samples.
TEST(ArpSession, AnExactGridForADay) {
  const int64_t steps = 14800;  // about 4.28e9 samples
  const HeldChord chord(0u - 1100000000u, 1 << 20, 4.0f, 0.4375f, int64_t{4095} << 20);
  ASSERT_GE(chord.ons.size(), static_cast<size_t>(steps));
  for (int64_t k = 0; k < steps; ++k) {
    const uint32_t at = static_cast<uint32_t>(k * 1157625 / 4);
    ASSERT_EQ(chord.ons[k].clock, at) << "step " << k;
    ASSERT_EQ(chord.offs[k].clock, at + 144703) << "step " << k;  // half a step, truncated
  }
}

// One key with Up+Down over half an octave rests at every step after the first, so no
// step renews a pending note-off: the note-on at 0 leaves its note-off due at 22050
// (Mono On, gate 100 %: a whole step) or 11025 (Play Mode 3: half a step), and the stop
// comes hours later, more than 2^31 samples after that time. The note-off goes out at the
// stop's clock, not where a serial compare with the stale time would put it (about 2^31
// samples after the stop). Through the built library, in blocks of 2^20.
TEST(ArpSession, ANoteOffPendingThroughHoursOfRestsGoesOutAtTheStop) {
  struct Case {
    const char* what;
    int16_t playMode, mono;
    float gate;  // sample value: 10.0 is 100 %
    bool hold;   // Arp Hold ON, the key released at once, Hold switched OFF to stop
    uint32_t stop;
  };
  const uint32_t pastHalf = (1u << 31) + 30000;
  const Case cases[] = {
      {"Mono On, gate 100 %, the key released", 0, 1, 10.0f, false, pastHalf},
      {"Play Mode 3, Mono Off, the key released", 3, 0, 5.0f, false, pastHalf},
      {"Mono On, gate 100 %, Arp Hold switched OFF", 0, 1, 10.0f, true, pastHalf},
      {"Mono On, gate 100 %, the key released after 25 hours", 0, 1, 10.0f, false, 4000000000u},
  };
  std::string error;
  auto lib = hxhost::Plugin::Open(hxtest::LibraryPath("classic_arpeggiator"), &error);
  ASSERT_TRUE(lib) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hxhost::Host host(kRate, 1 << 20);
    auto& m = host.Add(*lib);
    m.Open();
    host.ApplyDefaults(m);
    host.SetValue(m, P::kArpMode, kUpDown, 0);
    host.SetValue(m, P::kOctRange, 6, 0);
    host.SetValue(m, P::kPlayMode, c.playMode, 0);
    host.SetValue(m, P::kMonoMode, c.mono, 0);
    host.SetStatic(m, P::kGate, c.gate, 0);
    if (c.hold) host.SetValue(m, P::kArpHold, 1, 0);
    host.SendMidi(m, P::kMidiIn, NoteOn(0, 60, 100), 0);
    if (c.hold) {
      host.SendMidi(m, P::kMidiIn, NoteOff(0, 60), 0);
      host.SetValue(m, P::kArpHold, 0, c.stop);
    } else {
      host.SendMidi(m, P::kMidiIn, NoteOff(0, 60), c.stop);
    }
    host.Run(int64_t{c.stop} + 1);
    const std::vector<Midi> expected = {{0, NoteOn(0, 60, 100)}, {c.stop, NoteOff(0, 60, 100)}};
    EXPECT_EQ(Notes(m), expected);
  }
}

// ---------------------------------------------------------------- a long random run

TEST(ArpRandom, EveryNoteEndsAndStampsStayInOrder) {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host(kRate, 64);
  auto& m = host.Add(plugin);
  m.Open();
  host.ApplyDefaults(m);
  host.SetValue(m, P::kArpMode, kUp, 0);
  std::mt19937 rng(20240518);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  const uint32_t total = static_cast<uint32_t>(180 * kRate);  // three minutes
  std::map<int32_t, bool> down;
  uint32_t clock = 0;
  while (clock < total) {
    clock += static_cast<uint32_t>(pick(0, 6000));
    const int what = pick(0, 99);
    if (what < 70) {
      const int32_t n = pick(40, 80);
      host.SendMidi(m, P::kMidiIn, down[n] ? NoteOff(0, n) : NoteOn(0, n, pick(1, 127)), clock);
      down[n] = !down[n];
    } else if (what < 76) {
      host.SetStatic(m, P::kBpm, static_cast<float>(uniform(12.0, 24.0)), clock);
    } else if (what < 80) {
      host.SetStatic(m, P::kRatio, static_cast<float>(uniform(0.005, 0.04)), clock);
    } else if (what < 84) {
      host.SetStatic(m, P::kGate, static_cast<float>(uniform(0.5, 10.5)), clock);
    } else if (what < 89) {
      host.SetValue(m, P::kArpMode, pick(kUp, kDownUp2), clock);
    } else if (what < 92) {
      host.SetValue(m, P::kOctRange, 12 * pick(0, 3), clock);
    } else if (what < 95) {
      host.SetValue(m, P::kArpHold, pick(0, 1), clock);
    } else if (what < 97) {
      host.SetValue(m, P::kVelocityMode, pick(0, 1), clock);
    } else {
      host.SendMidi(m, P::kMidiIn, NoteOn(15, pick(48, 72), 100), clock);  // transpose
    }
  }
  // Everything released, hold off: the arpeggio stops.
  clock += 100;
  for (auto& [n, isDown] : down)
    if (isDown) host.SendMidi(m, P::kMidiIn, NoteOff(0, n), clock);
  host.SetValue(m, P::kArpHold, 0, clock);
  const uint32_t stop = clock;
  hxtest::RunTo(host, stop + static_cast<uint32_t>(3 * kRate));

  uint32_t lastOn = 0;
  std::vector<Midi> out;
  size_t ons = 0;
  for (const auto& q : m.log) {
    if (q.opcode != REQUEST_MIDI_OUT) continue;
    ASSERT_GE(q.ptr, q.clock) << "stamped before the clock it was sent at";
    if (IsNoteOn(q.value)) {
      ASSERT_GE(q.ptr, lastOn) << "note-on stamps went backwards";
      lastOn = q.ptr;
      ++ons;
      ASSERT_LE(q.ptr, stop) << "a note-on after every key was released";
    }
    out.push_back({q.ptr, q.value});
  }
  EXPECT_GT(ons, 2000u);
  std::stable_sort(out.begin(), out.end(),
                   [](const Midi& a, const Midi& b) { return a.clock < b.clock; });
  std::map<int32_t, int> sounding;
  for (const Midi& x : out) {
    ASSERT_EQ(x.message & 0x0F, 0);
    if (IsNoteOn(x.message)) ++sounding[NoteOf(x.message)];
    if (IsNoteOff(x.message)) {
      ASSERT_GT(sounding[NoteOf(x.message)], 0) << "a note-off without its note-on at " << x.clock;
      --sounding[NoteOf(x.message)];
    }
  }
  for (auto& [n, count] : sounding) EXPECT_EQ(count, 0) << "note " << n << " still sounds";
  EXPECT_TRUE(m.sleeping);
}

}  // namespace
