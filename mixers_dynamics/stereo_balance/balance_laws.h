// Stereo balance laws: gains formed from a balance b (+/-0.5 = +/-5 V) and a volume
// gain, applied to a left/right pair. Frame-free.
#pragma once

#include <cmath>
#include <cstdint>

#include "mix_laws.h"

namespace balance {

struct Gains {
  float a;  // balance laws: left gain; Width: h = (0.5 + |b|)·v
  float b;  // balance laws: right gain; Width: k = 1 - 2|b|
};

// One side at full level, the other rolled off; b's sign bit picks the side
// (set: the right fades, clear: the left).
template <class RollOff>
struct Balance {
  static Gains Make(float b, float v) {
    const mix::PairGains g = mix::RollOffPair<RollOff>(b);
    return {v * g.first, v * g.second};
  }
  static void Apply(Gains g, float l, float r, float& left, float& right) {
    left = l * g.a;
    right = r * g.b;
  }
};
using Linear = Balance<mix::LinearRollOff>;
using Analogue1 = Balance<mix::SquaredRollOff>;
using Analogue2 = Balance<mix::ParabolicRollOff>;

// Crossfade between the mono sum (b = 0) and the untouched pair (|b| = 0.5).
// At b = 0, k = 1 makes this exactly 0.5·v·(L + R): no separate centred form.
struct Width {
  static Gains Make(float b, float v) {
    const float m = std::fabs(b);
    return {(0.5f + m) * v, 1.0f - 2.0f * m};
  }
  static void Apply(Gains g, float l, float r, float& left, float& right) {
    left = g.a * (l + g.b * r);
    right = g.a * (r + g.b * l);
  }
};

struct VolumeOnly {
  static Gains Make(float, float v) { return {v, v}; }
  static void Apply(Gains g, float l, float r, float& left, float& right) {
    left = l * g.a;
    right = r * g.b;
  }
};

// The one loop of every law; Control gives the gains of sample i (mix_laws.h).
template <class Law, class Control>
void Run(const float* l, const float* r, float* left, float* right, int32_t n,
         const Control& control) {
  for (int32_t i = 0; i < n; ++i) Law::Apply(control.At(i), l[i], r[i], left[i], right[i]);
}

}  // namespace balance
