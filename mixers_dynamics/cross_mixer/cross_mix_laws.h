// Cross-mix laws: gains of signals A and B formed from a mix m (-0.5 all A,
// +0.5 all B) and a volume gain; the output is gA·A + gB·B. Frame-free.
#pragma once

#include <cstdint>

#include "mix_laws.h"

namespace xmix {

struct Gains {
  float a;
  float b;
};

// ((1 - c)·A + c·B)·v with c = 0.5 + m.
struct Balanced {
  static Gains Make(float m, float v) {
    const float c = 0.5f + m;
    return {(1.0f - c) * v, c * v};
  }
};

// The crossfade with a bump of c·(1 - c) on both sides: 0.75 each at the centre.
struct Analogue {
  static Gains Make(float m, float v) {
    const float c = 0.5f + m;
    const float bump = c * (1.0f - c);
    return {(1.0f - c + bump) * v, (c + bump) * v};
  }
};

// Both at full level in the centre; m's sign bit picks the side that fades
// (set: B, clear: A).
template <class RollOff>
struct Peak {
  static Gains Make(float m, float v) {
    const mix::PairGains g = mix::RollOffPair<RollOff>(m);
    return {g.first * v, g.second * v};
  }
};
using Peak1 = Peak<mix::LinearRollOff>;
using Peak2 = Peak<mix::SquaredRollOff>;
using Peak3 = Peak<mix::ParabolicRollOff>;

// The one loop of every law; Control gives the gains of sample i (mix_laws.h).
template <class Control>
void Run(const float* a, const float* b, float* out, int32_t n, const Control& control) {
  for (int32_t i = 0; i < n; ++i) {
    const Gains g = control.At(i);
    out[i] = g.a * a[i] + g.b * b[i];
  }
}

}  // namespace xmix
