// The LFO's 24 waveforms as kernels: each maps the running phase p (cycles, not
// wrapped inside a call) and the Phase pin's value w (cycles) to one sample in
// -0.5..+0.5. Pulse2, Rnd, Rnd2 and Noise carry state, which the module loads
// before a call and stores after it. One loop, RenderWave, plays any of them.
#pragma once

#include <cmath>
#include <cstdint>

#include "oscillator_paths.h"
#include "pitch_tables.h"
#include "wavetables.h"

namespace lfo {

// Values of "Waveform", in list order.
enum LfoWaveform : int16_t {
  LFO_OFF = 0,
  LFO_SINE,
  LFO_SINIC,
  LFO_TRI,
  LFO_TRAP_A,
  LFO_TRAP_B,
  LFO_TRAP_C,
  LFO_SQUARE,
  LFO_PULSE,
  LFO_PULSE2,
  LFO_PEAK,
  LFO_DIP,
  LFO_HUMP,
  LFO_SAW,
  LFO_RIP_SAW1,
  LFO_RIP_SAW2,
  LFO_RAMP,
  LFO_RIP_RAMP1,
  LFO_RIP_RAMP2,
  LFO_SHARK_R,
  LFO_SHARK_L,
  LFO_RND,
  LFO_RND2,
  LFO_NOISE,
  LFO_PURE_SINE,
  LFO_WAVEFORM_COUNT
};

// ---- positions ----

// Positions are split by osc::SplitPosition, which folds far ones modulo 2048: every
// table period here divides that, so folding keeps the index.
static_assert(osc::WAVETABLE_LENGTH % 512 == 0, "fold period must be a multiple of 512");

// ---- tables ----

constexpr int32_t SINE_TABLE_POINTS = 512;

// 513 pairs: value[i] = 0.5 sin(2 pi i / 512), delta[i] = value[i + 1] - value[i],
// the sines taken in extended precision before rounding.
struct SinePair {
  float delta;
  float value;
};
struct SineTable {
  SinePair pairs[SINE_TABLE_POINTS + 1] = {};
  void Build();
  // Interpolated at `cycles`: x = 512 cycles, value[j] + t delta[j], j = floor(x) & 511.
  float At(double cycles) const {
    const osc::Split s = osc::SplitPosition(cycles * SINE_TABLE_POINTS);
    const SinePair& e = pairs[s.index & (SINE_TABLE_POINTS - 1)];
    return static_cast<float>(e.value + s.fraction * e.delta);
  }
};

// Trapezoids over 16 segments, index 16 closing the cycle.
constexpr int32_t TRAP_TABLE_POINTS = 16;
// clang-format off
constexpr float trapTableA[TRAP_TABLE_POINTS + 1] = {
    0.0f, 0.1666667f, 0.3333333f, 0.5f, 0.5f, 0.5f, 0.3333333f, 0.1666667f,
    0.0f, -0.1666667f, -0.3333333f, -0.5f, -0.5f, -0.5f, -0.3333333f, -0.1666667f, 0.0f};
constexpr float trapTableB[TRAP_TABLE_POINTS + 1] = {
    0.0f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f,
    0.0f, -0.25f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.25f, 0.0f};
constexpr float trapTableC[TRAP_TABLE_POINTS + 1] = {
    0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
    0.0f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.0f};
// clang-format on

// The folded waveforms: even segments rise, odd ones fall.
struct Segment {
  float slope;
  float offset;
};
constexpr Segment triSegments[2] = {{1.0f, -0.5f}, {-1.0f, 0.5f}};
constexpr Segment peakSegments[2] = {{1.4142135f, -0.7071068f}, {-1.4142135f, 0.7071068f}};

// h = 2 (cycles + 0.25): slope[floor(h) & 1] t + offset[floor(h) & 1], t = frac(h).
inline double Folded(const Segment* segments, double cycles) {
  const osc::Split s = osc::SplitPosition(2.0 * (cycles + 0.25));
  const Segment& g = segments[s.index & 1];
  return g.slope * s.fraction + g.offset;
}

// ---- random sources ----

// Xor-add generator: t = s1 ^ s0, s1 = t, s0 += t; the value is s0 as a signed
// 32-bit integer times 2^-32, in [-0.5, 0.5] once rounded to single precision.
struct XorAddRandom {
  uint32_t s0;
  uint32_t s1;
  float Next() {
    const uint32_t t = s1 ^ s0;
    s1 = t;
    s0 += t;
    return static_cast<float>(static_cast<int32_t>(s0)) * 0x1p-32f;
  }
};
constexpr XorAddRandom kSeedA = {0xEFCDAB89u, 0x67453201u};  // Rnd, and every Noise
constexpr XorAddRandom kSeedB = {0xCDEF89ABu, 0x32016745u};  // Rnd2

// NaN counts as 0.
inline double ClampUnit(double x) {
  return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
}
// Pulse2's smoothing k = 1 - (1 - |s|)^2 and Rnd2's glide g = (1 - |w|)^4. Beyond
// +-2.0 (20 V) both leave [0, 1] and their recursions diverge, so they are clamped;
// inside +-2.0 the clamp changes nothing.
inline double Pulse2Factor(float slew) {
  const double a = 1.0 - std::fabs(static_cast<double>(slew));
  return ClampUnit(1.0 - a * a);
}
inline double GlideFactor(float offset) {
  const double a = 1.0 - std::fabs(static_cast<double>(offset));
  const double a2 = a * a;
  return ClampUnit(a2 * a2);
}

inline float FiniteOrZero(float v) {
  return std::isfinite(v) ? v : 0.0f;
}

// ---- waveforms: (running phase p, Phase pin w) -> sample ----

struct Sine {
  const SineTable* table;
  float operator()(double p, float w) const { return table->At(p + w); }
};

struct Sinic {
  float operator()(double p, float w) const {
    const double c = 0.5 - osc::Frac(p + w);
    return static_cast<float>(8.0 * c * (0.5 - std::fabs(c)));
  }
};

struct Tri {
  float operator()(double p, float w) const {
    return static_cast<float>(Folded(triSegments, p + w));
  }
};

struct Peak {
  float operator()(double p, float w) const {
    const double b = Folded(peakSegments, p + w);
    return static_cast<float>(b * std::fabs(b));
  }
};

struct Trapezoid {
  const float* table;
  float operator()(double p, float w) const {
    const osc::Split s = osc::SplitPosition(TRAP_TABLE_POINTS * (p + w));
    const int32_t j = s.index & (TRAP_TABLE_POINTS - 1);
    const double a = table[j];
    return static_cast<float>(a + (table[j + 1] - a) * s.fraction);
  }
};

struct Square {
  float operator()(double p, float w) const { return osc::Frac(p + w) <= 0.5 ? 0.5f : -0.5f; }
};

// The Phase pin is the pulse width; the offset does not move the phase.
inline float PulseValue(double p, float width) {
  return osc::Frac(p) <= 0.5 + 0.5 * width ? 0.5f : -0.5f;
}
struct Pulse {
  float operator()(double p, float w) const { return PulseValue(p, w); }
};

// The pulse through a one-pole smoother: y = target - (target - y) k.
struct Pulse2 {
  double k;
  float level;
  float operator()(double p, float w) {
    const double target = PulseValue(p, w);
    level = static_cast<float>(target - (target - level) * k);
    return level;
  }
};

// The shapes that depend on f = frac(p + w) alone.
template <class Shape>
struct OfFraction {
  float operator()(double p, float w) const {
    return static_cast<float>(Shape::Of(osc::Frac(p + w)));
  }
};
inline double Sq(double x) {
  return x * x;
}
struct DipShape {
  static double Of(double f) { return Sq(2.0 * f - 1.0) - 0.5; }
};
struct HumpShape {
  static double Of(double f) { return 0.5 - Sq(2.0 * f - 1.0); }
};
struct SawShape {
  static double Of(double f) { return f - 0.5; }
};
struct RipSaw1Shape {
  static double Of(double f) { return Sq(f) - 0.5; }
};
struct RipSaw2Shape {
  static double Of(double f) { return Sq(Sq(f)) - 0.5; }
};
struct RampShape {
  static double Of(double f) { return 0.5 - f; }
};
struct RipRamp1Shape {
  static double Of(double f) { return Sq(1.0 - f) - 0.5; }
};
struct RipRamp2Shape {
  static double Of(double f) { return Sq(Sq(1.0 - f)) - 0.5; }
};
struct SharkRShape {
  static double Of(double f) { return 0.5 - Sq(f); }
};
struct SharkLShape {
  static double Of(double f) { return 0.5 - Sq(1.0 - f); }
};
struct PureSineShape {
  static double Of(double f) { return 0.5 * std::sin(2.0 * M_PI * f); }
};
using Dip = OfFraction<DipShape>;
using Hump = OfFraction<HumpShape>;
using Saw = OfFraction<SawShape>;
using RipSaw1 = OfFraction<RipSaw1Shape>;
using RipSaw2 = OfFraction<RipSaw2Shape>;
using Ramp = OfFraction<RampShape>;
using RipRamp1 = OfFraction<RipRamp1Shape>;
using RipRamp2 = OfFraction<RipRamp2Shape>;
using SharkR = OfFraction<SharkRShape>;
using SharkL = OfFraction<SharkLShape>;
using PureSine = OfFraction<PureSineShape>;

// A new value whenever the running phase enters another cycle than the one of the
// last sample (lastCycle, in the frame of the current call's phase).
struct Rnd {
  XorAddRandom* source;
  int64_t lastCycle;
  float value;
  float operator()(double p, float) {
    const int64_t k = osc::CycleIndex(p);
    if (k != lastCycle) value = source->Next();
    lastCycle = k;
    return value;
  }
};

// Glides towards the value Rnd would hold: y += (value - y) g.
struct Rnd2 {
  XorAddRandom* source;
  int64_t lastCycle;
  float value;
  float level;
  double g;
  float operator()(double p, float) {
    const int64_t k = osc::CycleIndex(p);
    if (k != lastCycle) value = source->Next();
    lastCycle = k;
    level = static_cast<float>(level + (value - static_cast<double>(level)) * g);
    return level;
  }
};

// ---- the loop ----

// The Phase pin, static for a whole call or read per sample.
struct StaticOffset {
  float value;
  float operator[](int32_t) const { return value; }
};
struct StreamingOffset {
  const float* values;
  float operator[](int32_t k) const { return values[k]; }
};

// out[k] = wave(p_k, w[k]), p_(k+1) = p_k + increment k; returns p_n. The increment
// is read before out[k] is written, since it may be staged in out
// (osc::StagedIncrements).
template <class Increments, class Wave, class Offset>
double RenderWave(float* out, int32_t n, const Increments& increments, Wave& wave, const Offset& w,
                  double p) {
  for (int32_t k = 0; k < n; ++k) {
    const double step = increments.Step(k);
    out[k] = wave(p, w[k]);
    p += step;
  }
  return p;
}

}  // namespace lfo
