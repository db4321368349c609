// The envelope through the stand-in host with a streaming gate and volume. The
// gate is on for the first half of every block and the stages are short, so each
// block runs every stage, release and idle included.
#include <cmath>
#include <cstring>
#include <vector>

#include "hahdsr_envelope.h"
#include "hx_bench.h"
#include "linked_module.h"

namespace {

using hxbench::kRate;

// The pin numbers, looked up from inside the class so that they are found whether the
// header declares them in the class or beside it.
struct Pins : Module {
  static constexpr int32_t gate = kGate, hold1 = kHold1, attack = kAttack, hold2 = kHold2,
                           decay = kDecay, sustain = kSustain, release = kRelease, volume = kVolume,
                           out = kOut, contour = kContour;
};

// Stage lengths as fractions of a block; the sustain fills the rest of the gate's half.
constexpr double kHold1 = 0.02, kAttack = 0.1, kHold2 = 0.02, kDecay = 0.1, kRelease = 0.15;
constexpr double kSustainLevel = 0.6;

inline bool GateOn(float sample) {
  int32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return bits > 0;
}

inline double Root0(double x) {
  return x > 0.0 ? std::sqrt(x) : 0.0;
}
inline double Linear(double x) {
  return x;
}
inline double Square(double x) {
  return x * x;
}
inline double InvSquare(double x) {
  return 1.0 - (1.0 - x) * (1.0 - x);
}
inline double ExpRoot(double x) {
  const double r = 1.0 - Root0(1.0 - x);
  return r * r;
}

// Where each stage ends in the block, and the ramps' steps.
struct Stages {
  int32_t hold1End, attackEnd, hold2End, decayEnd, releaseEnd;
  double attackStep, decayStep, releaseStep;
};

Stages StagesFor(int32_t block) {
  const double b = block;
  Stages s;
  s.hold1End = static_cast<int32_t>(kHold1 * b);
  s.attackEnd = static_cast<int32_t>((kHold1 + kAttack) * b);
  s.hold2End = static_cast<int32_t>((kHold1 + kAttack + kHold2) * b);
  s.decayEnd = static_cast<int32_t>((kHold1 + kAttack + kHold2 + kDecay) * b);
  s.releaseEnd = block / 2 + static_cast<int32_t>(kRelease * b);
  s.attackStep = 1.0 / (kAttack * b);
  s.decayStep = (kSustainLevel - 1.0) / (kDecay * b);
  s.releaseStep = -kSustainLevel / (kRelease * b);
  return s;
}

// The stages' arithmetic without the stage machine: one loop per stage over the same
// samples, each testing the gate and computing its output as the stage does.
template <double (*Attack)(double), double (*Other)(double)>
HX_BARE_LOOP void BareEnvelope(const float* gate, const float* volume, float* out, int32_t n,
                               const Stages& s) {
  int32_t i = 0;
  double level = 0.0;
  const double held = Other(level);
  for (; i < s.hold1End && GateOn(gate[i]); ++i) out[i] = static_cast<float>(held * volume[i]);
  for (; i < s.attackEnd && GateOn(gate[i]); ++i) {
    level += s.attackStep;
    out[i] = static_cast<float>(Attack(level) * volume[i]);
  }
  for (; i < s.hold2End && GateOn(gate[i]); ++i) out[i] = volume[i];
  level = 1.0;
  for (; i < s.decayEnd && GateOn(gate[i]); ++i) {
    level += s.decayStep;
    out[i] = static_cast<float>(Other(level) * volume[i]);
  }
  for (; i < n && GateOn(gate[i]); ++i)
    out[i] = static_cast<float>(Other(kSustainLevel) * volume[i]);
  level = kSustainLevel;
  for (; i < s.releaseEnd && !GateOn(gate[i]); ++i) {
    level += s.releaseStep;
    out[i] = static_cast<float>(Other(level) * volume[i]);
  }
  for (; i < n && !GateOn(gate[i]); ++i) out[i] = 0.0f;
}

using BareFunction = void (*)(const float*, const float*, float*, int32_t, const Stages&);

BareFunction BareFor(int64_t contour) {
  switch (contour) {
    case CONTOUR_EXP:
      return &BareEnvelope<Square, Square>;
    case CONTOUR_EXP_ROOT:
      return &BareEnvelope<ExpRoot, ExpRoot>;
    case CONTOUR_INV_EXP_EXP:
      return &BareEnvelope<InvSquare, Square>;
    default:
      return &BareEnvelope<Linear, Linear>;
  }
}

void FillGate(float* gate, int32_t block) {
  for (int32_t i = 0; i < block; ++i) gate[i] = i < block / 2 ? 1.0f : 0.0f;
}

void EnvelopeThroughHost(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  const int16_t contour = static_cast<int16_t>(state.range(1));
  hxbench::Rig rig(hxhost::LinkedModule(), block);
  hxhost::Host& host = rig.host;
  hxhost::Instance& m = rig.Open();
  host.ApplyDefaults(m);
  // Times in seconds (0.1 per volt) such that, with the time scaler at its default,
  // each stage lasts its fraction of a block.
  const float perSample = static_cast<float>(1.0 / (kRate * 100.0 * 0.1));
  const float b = static_cast<float>(block);
  host.SetStatic(m, Pins::hold1, static_cast<float>(kHold1) * b * perSample, 0);
  host.SetStatic(m, Pins::attack, static_cast<float>(kAttack) * b * perSample, 0);
  host.SetStatic(m, Pins::hold2, static_cast<float>(kHold2) * b * perSample, 0);
  host.SetStatic(m, Pins::decay, static_cast<float>(kDecay) * b * perSample, 0);
  host.SetStatic(m, Pins::sustain, static_cast<float>(kSustainLevel), 0);
  host.SetStatic(m, Pins::release, static_cast<float>(kRelease) * b * perSample, 0);
  host.SetValue(m, Pins::contour, contour, 0);
  host.SendStatus(m, Pins::gate, STATUS_STREAMING, 0);
  host.SendStatus(m, Pins::volume, STATUS_STREAMING, 0);
  host.RunBlock();  // delivers the events and fills the static inputs
  FillGate(m.Buffer(Pins::gate), block);
  hxbench::FillSine(m.Buffer(Pins::volume), block, 2.0, 0.8);
  float* out = m.Buffer(Pins::out);
  hxbench::Measure(state, block, [&] {
    m.Process(0, block);
    m.log.clear();  // the host logs every announcement; keep it from growing
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

void BareEnvelopeStages(benchmark::State& state) {
  const int32_t block = hxbench::BlockOf(state);
  const BareFunction bare = BareFor(state.range(1));
  const Stages stages = StagesFor(block);
  std::vector<float> gate(block), volume(block), out(block);
  FillGate(gate.data(), block);
  hxbench::FillSine(volume.data(), block, 2.0, 0.8);
  hxbench::Measure(state, block, [&] {
    bare(gate.data(), volume.data(), out.data(), block, stages);
    benchmark::DoNotOptimize(out[block - 1]);
  });
}

HX_BENCH_CASE("Envelope", EnvelopeThroughHost, BareEnvelopeStages)
    ->ArgNames({"block", "contour"})
    ->Args({64, CONTOUR_LINEAR})
    ->Args({1024, CONTOUR_LINEAR})
    ->Args({64, CONTOUR_EXP})
    ->Args({1024, CONTOUR_EXP})
    ->Args({64, CONTOUR_EXP_ROOT})
    ->Args({1024, CONTOUR_EXP_ROOT})
    ->Args({64, CONTOUR_INV_EXP_EXP})
    ->Args({1024, CONTOUR_INV_EXP_EXP});

}  // namespace
