// The stand-in host's unwired sample inputs: static values and waveform streams
// written a block at a time, checked sample by sample against the value or the
// formula at every clock, across block edges and changes inside blocks, with the
// clock started at 0 and just before it wraps past 2^32.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host.h"
#include "linked_module.h"
#include "probe_module.h"
#include "waveform.h"

namespace {

using hxhost::Waveform;

// amplitude × shape at `n` samples after the start, from exact integer phase arithmetic
// (hz and rate whole numbers). *edge is set where the phase lies exactly on a step of
// the square or the saw, where either side is a fair answer.
double Expected(Waveform shape, int64_t hz, int64_t rate, double amplitude, int64_t n,
                bool* edge = nullptr) {
  const int64_t turns = hz * n;
  int64_t r = turns % rate;
  if (r < 0) r += rate;  // a negative frequency runs the same cycle backwards
  const double phase = static_cast<double>(r) / static_cast<double>(rate);
  if (edge) *edge = r == 0 || 2 * r == rate;
  switch (shape) {
    case Waveform::kSine:
      return amplitude * std::sin(2.0 * M_PI * phase);
    case Waveform::kSquare:
      return phase < 0.5 ? amplitude : -amplitude;
    case Waveform::kSaw:
      return amplitude * (2.0 * phase - 1.0);
  }
  return 0.0;
}

TEST(Oscillator, FollowsItsFormulaOverLongRunsOfBlocks) {
  struct Case {
    Waveform shape;
    int64_t hz;
    double amplitude;
    int32_t block;
    uint32_t start;
  };
  // Negative frequencies run the cycle backwards; one far above the rate runs the cycle
  // of its remainder by the rate.
  constexpr int64_t kFar = 10000000000000;
  const Case cases[] = {
      {Waveform::kSine, 110, 0.8, 64, 0},     {Waveform::kSine, 1, 1.0, 1024, 17},
      {Waveform::kSine, 15000, 0.5, 37, 0},   {Waveform::kSine, -220, 1.0, 64, 5},
      {Waveform::kSquare, 2, 1.0, 64, 0},     {Waveform::kSquare, 1000, 0.3, 64, 3},
      {Waveform::kSquare, 30000, 1.0, 64, 0}, {Waveform::kSquare, -50, 1.0, 64, 0},
      {Waveform::kSaw, 3, 1.0, 64, 0},        {Waveform::kSaw, 441, 0.25, 100, 9},
      {Waveform::kSaw, -220, 1.0, 64, 0},     {Waveform::kSine, kFar, 0.5, 64, 0},
      {Waveform::kSaw, kFar + 7, 1.0, 64, 0}, {Waveform::kSquare, -kFar, 1.0, 37, 11},
  };
  constexpr int64_t kRate = 44100;
  for (const Case& c : cases) {
    hxhost::Oscillator osc(c.shape, static_cast<double>(c.hz), c.amplitude, kRate, c.start);
    std::vector<float> block(c.block);
    double worst = 0.0;
    int mismatches = 0;
    // Ten seconds: past the point where the carried phase is exactly restarted.
    for (uint32_t clock = c.start; clock < c.start + 10 * kRate; clock += c.block) {
      osc.Fill(block.data(), clock, c.block);
      for (int32_t k = 0; k < c.block; ++k) {
        bool edge = false;
        const double want = Expected(c.shape, c.hz, kRate, c.amplitude, clock + k - c.start, &edge);
        if (c.shape == Waveform::kSquare) {
          if (!edge && block[k] != static_cast<float>(want)) ++mismatches;
        } else if (c.shape == Waveform::kSine || !edge) {  // a saw jumps at phase 0
          worst = std::max(worst, std::fabs(block[k] - want));
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "hz " << c.hz;
    EXPECT_LT(worst, 2e-6 * c.amplitude) << "hz " << c.hz;
  }
}

TEST(Oscillator, StaysWithinItsAmplitudeAtAnyFrequency) {
  const double frequencies[] = {1e13,   -1e13,   1e300,      -1e300,       1.7976931348623157e308,
                                5e-324, -1e-300, 3e15 + 0.5, 123456789.123};
  const double rates[] = {44100.0, 7.0, 96000.0, 22050.5};
  const float amplitude = 0.75f;
  for (Waveform shape : {Waveform::kSine, Waveform::kSquare, Waveform::kSaw}) {
    for (double hz : frequencies) {
      for (double rate : rates) {
        hxhost::Oscillator osc(shape, hz, amplitude, rate, 5);
        float y[8];
        int bad = 0;
        // Past the calls after which the phase starts again from the clock.
        for (uint32_t clock = 5; clock < 5 + 1100 * 8; clock += 8) {
          osc.Fill(y, clock, 8);
          for (float v : y) bad += std::isfinite(v) && std::fabs(v) <= amplitude ? 0 : 1;
        }
        EXPECT_EQ(bad, 0) << static_cast<int>(shape) << " at " << hz << " Hz, rate " << rate;
      }
    }
  }
}

TEST(Oscillator, StartsAfreshWhereACallDoesNotFollowTheLast) {
  hxhost::Oscillator osc(Waveform::kSine, 440.0, 1.0, 48000.0, 0);
  float y[8];
  for (uint32_t clock : {0u, 8u, 1000u, 96000u * 3, 5u}) {
    osc.Fill(y, clock, 8);
    for (int k = 0; k < 8; ++k)
      EXPECT_NEAR(y[k], Expected(Waveform::kSine, 440, 48000, 1.0, clock + k), 1e-6) << clock;
    EXPECT_NEAR(osc.At(clock + 3), y[3], 1e-6);
  }
}

TEST(Oscillator, WaveformNames) {
  Waveform w;
  ASSERT_TRUE(hxhost::WaveformNamed("square", &w));
  EXPECT_EQ(w, Waveform::kSquare);
  ASSERT_TRUE(hxhost::WaveformNamed("saw", &w));
  EXPECT_EQ(w, Waveform::kSaw);
  ASSERT_TRUE(hxhost::WaveformNamed("sine", &w));
  EXPECT_EQ(w, Waveform::kSine);
  EXPECT_FALSE(hxhost::WaveformNamed("Sine", &w));
  EXPECT_FALSE(hxhost::WaveformNamed("noise", &w));
}

// One unwired sample input and a MIDI input on the probe; the test reads the buffer
// the module is bound to. Clocks are given as offsets from the start clock.
struct HostInput : ::testing::TestWithParam<uint32_t> {
  static constexpr int32_t kBlock = 64;
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host{44100.0f, kBlock};
  hxhost::Instance* m = nullptr;
  const uint32_t start = GetParam();

  void SetUp() override {
    g_probePins = {ProbePin(DT_FSAMPLE, DR_IN, kBuffer0), ProbePin(DT_MIDI, DR_IN, kNoVariable)};
    host.StartClock(start);
    m = &host.Add(plugin);
    m->Open();
  }
  Module& Probe() { return *static_cast<Module*>(m->Record()->object); }
  const float* Seen() { return Probe().buffers[0]; }
};
INSTANTIATE_TEST_SUITE_P(StartClocks, HostInput, ::testing::Values(0u, 0u - 200u));

TEST_P(HostInput, StaticValuesHoldInEverySampleAcrossChangesInsideBlocks) {
  // Changes inside blocks, at a block's first sample, twice at one clock (the later
  // wins), back to an earlier value, and to -0.0 and NaN, which differ from 0 by bits.
  struct Change {
    uint32_t clock;
    float value;
  };
  const Change changes[] = {{0, 0.25f},   {100, 0.5f},  {128, -0.75f}, {130, 0.5f}, {130, 0.6f},
                            {300, 0.25f}, {400, -0.0f}, {470, NAN},    {520, 0.0f}};
  for (const Change& c : changes) host.SetStatic(*m, 0, c.value, start + c.clock);
  auto want = [&](uint32_t clock) {
    float v = 0.0f;
    for (const Change& c : changes)
      if (c.clock <= clock) v = c.value;
    return v;
  };
  for (int block = 0; block < 12; ++block) {
    const uint32_t first = host.Clock() - start;
    host.RunBlock();
    for (int32_t k = 0; k < kBlock; ++k) {
      const float w = want(first + k), got = Seen()[k];
      EXPECT_TRUE(std::signbit(got) == std::signbit(w) && (got == w || (w != w && got != got)))
          << "clock " << first + k << ": " << got << " for " << w;
    }
  }
}

TEST_P(HostInput, AnInputWrittenThroughItsBufferIsWrittenAgainNextBlock) {
  host.SetStatic(*m, 0, 0.5f, start);
  host.RunBlock();
  host.RunBlock();  // the value holds: nothing to write
  m->Buffer(0)[7] = 9.0f;
  host.RunBlock();
  for (int32_t k = 0; k < kBlock; ++k) EXPECT_EQ(Seen()[k], 0.5f) << k;
}

TEST_P(HostInput, StreamsFollowTheirFormulaFromTheirStartAndGiveWayToStatics) {
  // Sine from 0.01 s; a square takes over mid-block; then a static value.
  host.SetWaveform(*m, 0, Waveform::kSine, 100.0, 0.9, start + 441);
  host.SetWaveform(*m, 0, Waveform::kSquare, 7.0, 0.4, start + 3000);
  host.SetStatic(*m, 0, 0.125f, start + 9000);
  for (int block = 0; block < 160; ++block) {
    const uint32_t first = host.Clock() - start;
    host.RunBlock();
    for (int32_t k = 0; k < kBlock; ++k) {
      const uint32_t clock = first + k;
      bool edge = false;
      double want = 0.0;
      if (clock >= 9000)
        want = 0.125;
      else if (clock >= 3000)
        want = Expected(Waveform::kSquare, 7, 44100, 0.4, clock - 3000, &edge);
      else if (clock >= 441)
        want = Expected(Waveform::kSine, 100, 44100, 0.9, clock - 441);
      if (!edge) {
        EXPECT_NEAR(Seen()[k], want, 1e-6) << "clock " << clock;
      }
    }
  }
}

TEST_P(HostInput, EventsArriveInClockOrderAtTheirClocks) {
  // Queued out of order; with the later start, the wrap lies between the first two.
  const uint32_t offsets[] = {300, 150, 199, 201, 200};
  for (uint32_t at : offsets) host.SendMidi(*m, 1, static_cast<int32_t>(at), start + at);
  host.Run(6 * kBlock);
  std::vector<std::pair<int32_t, int32_t>> arrived;  // offset of the clock, message
  for (const ProbeCall& c : Probe().calls)
    if (c.what == "MidiArrived") arrived.emplace_back(static_cast<uint32_t>(c.a) - start, c.b);
  EXPECT_EQ(arrived, (std::vector<std::pair<int32_t, int32_t>>{
                         {150, 150}, {199, 199}, {200, 200}, {201, 201}, {300, 300}}));
}

// A status announcement of a value output is logged with the value it carries, as a
// wire would deliver it: an enum as its 16 bits sign-extended, an int whole.
TEST(HostLog, ValueAnnouncementsCarryThePinsValue) {
  g_probePins = {ProbePin(DT_ENUM, DR_OUT, kEnumValue), ProbePin(DT_INT, DR_OUT, kIntValue)};
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host;
  hxhost::Instance& m = host.Add(plugin);
  m.Open();
  Module& probe = *static_cast<Module*>(m.Record()->object);
  m.log.clear();
  probe.enumValue = -3;
  probe.Pins()[0].AnnounceStatus(5, STATUS_CHANGED);
  probe.intValue = 123456789;
  probe.Pins()[1].AnnounceStatus(9, STATUS_CHANGED);
  probe.enumValue = 4;
  std::vector<std::pair<int32_t, int32_t>> logged;  // pin, value
  for (const hxhost::Request& q : m.log)
    if (q.opcode == REQUEST_PIN_STATUS) logged.emplace_back(q.index, q.pinValue);
  EXPECT_EQ(logged, (std::vector<std::pair<int32_t, int32_t>>{{0, -3}, {1, 123456789}}));
}

}  // namespace
