#include "waveform.h"

#include <algorithm>
#include <cmath>

namespace hxhost {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Calls carried on from an exact position before the next: the phase and the sine's
// angle drift by a few units in the last place per call.
constexpr int32_t kCarriedCalls = 1024;

// Drops whole cycles of a phase that is never negative and stays far below 2^31.
inline double Wrap(double phase) {
  return phase - static_cast<double>(static_cast<int32_t>(phase));
}

// Cycles per sample less their whole cycles, in [0, 1): the phase then stays small at
// any finite frequency. fmod is exact, so a step below the rate keeps every bit.
double StepOf(double hz, double sampleRate) {
  double step = std::fmod(hz, sampleRate) / sampleRate;
  if (!std::isfinite(step)) return 0.0;
  if (step < 0.0) step += 1.0;
  return step < 1.0 ? step : 0.0;  // a tiny negative step plus 1 rounds to 1
}

}  // namespace

bool WaveformNamed(const std::string& name, Waveform* out) {
  static const struct {
    const char* name;
    Waveform shape;
  } kNames[] = {{"sine", Waveform::kSine}, {"square", Waveform::kSquare}, {"saw", Waveform::kSaw}};
  for (const auto& n : kNames) {
    if (name == n.name) {
      *out = n.shape;
      return true;
    }
  }
  return false;
}

Oscillator::Oscillator(Waveform shape, double hz, double amplitude, double sampleRate,
                       uint32_t start)
    : m_shape(shape), m_step(StepOf(hz, sampleRate)), m_amplitude(amplitude), m_start(start) {
  for (int j = -4; j <= 4; ++j) {
    m_cosSteps[j + 4] = std::cos(j * kTwoPi * m_step);
    m_sinSteps[j + 4] = std::sin(j * kTwoPi * m_step);
  }
}

Oscillator::Position Oscillator::Exact(uint32_t clock) const {
  const double phase = std::fmod(m_step * static_cast<double>(clock - m_start), 1.0);
  if (m_shape != Waveform::kSine) return Position{phase, 0.0, 0.0};
  const double angle = kTwoPi * phase;
  return Position{phase, m_amplitude * std::sin(angle), m_amplitude * std::cos(angle)};
}

float Oscillator::At(uint32_t clock) const {
  Oscillator exact(*this);
  exact.m_carried = -1;
  float y;
  exact.Fill(&y, clock, 1);
  return y;
}

void Oscillator::Fill(float* out, uint32_t clock, int32_t frames) {
  if (frames <= 0) return;
  if (m_carried < 0 || clock != m_clock || m_carried >= kCarriedCalls) {
    m_at = Exact(clock);
    m_clock = clock;
    m_carried = 0;
  }
  switch (m_shape) {
    case Waveform::kSine:
      FillSine(out, frames);
      break;
    case Waveform::kSquare:
      if (m_step > 0.0 && m_step < 0.5) {
        FillSquareRuns(out, frames);
        break;
      }
      for (int32_t k = 0; k < frames; ++k) {
        const double phase = Wrap(m_at.phase + k * m_step);
        out[k] = static_cast<float>(phase < 0.5 ? m_amplitude : -m_amplitude);
      }
      break;
    case Waveform::kSaw:
      for (int32_t k = 0; k < frames; ++k) {
        const double phase = Wrap(m_at.phase + k * m_step);
        out[k] = static_cast<float>(m_amplitude * (2.0 * phase - 1.0));
      }
      break;
  }
  Advance(frames);
}

void Oscillator::Advance(int32_t frames) {
  m_at.phase = Wrap(m_at.phase + frames * m_step);
  if (m_shape == Waveform::kSine) {
    if (frames != m_turnFrames) {
      m_turnFrames = frames;
      m_cosTurn = std::cos(frames * kTwoPi * m_step);
      m_sinTurn = std::sin(frames * kTwoPi * m_step);
    }
    const double s = m_at.sin, c = m_at.cos;
    m_at.sin = s * m_cosTurn + c * m_sinTurn;
    m_at.cos = c * m_cosTurn - s * m_sinTurn;
  }
  m_clock += static_cast<uint32_t>(frames);
  ++m_carried;
}

// Four recurrences side by side, for samples k, k+1, k+2 and k+3, each four steps at
// a time: sin(a + 4w) = 2 cos(4w) sin(a) - sin(a - 4w), seeded afresh every call.
void Oscillator::FillSine(float* out, int32_t frames) const {
  typedef double Pair __attribute__((vector_size(16)));
  typedef float Quad __attribute__((vector_size(16)));
  // Samples -4 .. 3: sin(a + jw) = sin(a) cos(jw) + cos(a) sin(jw).
  double seed[8];
  for (int j = 0; j < 8; ++j) seed[j] = m_at.sin * m_cosSteps[j] + m_at.cos * m_sinSteps[j];
  Pair previousLow = {seed[0], seed[1]}, previousHigh = {seed[2], seed[3]};
  Pair low = {seed[4], seed[5]}, high = {seed[6], seed[7]};
  const Pair twiceCos4 = {2.0 * m_cosSteps[8], 2.0 * m_cosSteps[8]};
  int32_t k = 0;
  for (; k + 3 < frames; k += 4) {
    const Quad q = {static_cast<float>(low[0]), static_cast<float>(low[1]),
                    static_cast<float>(high[0]), static_cast<float>(high[1])};
    std::memcpy(out + k, &q, sizeof q);
    const Pair nextLow = twiceCos4 * low - previousLow;
    const Pair nextHigh = twiceCos4 * high - previousHigh;
    previousLow = low;
    previousHigh = high;
    low = nextLow;
    high = nextHigh;
  }
  const double rest[4] = {low[0], low[1], high[0], high[1]};
  for (int j = 0; k < frames; ++k, ++j) out[k] = static_cast<float>(rest[j]);
}

// A square holds each half cycle: one fill per run, the run's length from the phase.
void Oscillator::FillSquareRuns(float* out, int32_t frames) const {
  const float high = static_cast<float>(m_amplitude), low = static_cast<float>(-m_amplitude);
  double phase = m_at.phase;
  int32_t k = 0;
  while (k < frames) {
    const bool first = phase < 0.5;
    const double edge = first ? 0.5 : 1.0;
    // Samples before the edge: the least n with phase + n * step >= edge.
    const double need = (edge - phase) / m_step;
    int32_t n = static_cast<int32_t>(std::min(need, static_cast<double>(frames - k)));
    if (n < need && k + n < frames) ++n;
    if (n < 1) n = 1;
    FillValue(out + k, n, first ? high : low);
    k += n;
    phase += n * m_step;
    if (phase < edge && static_cast<double>(n) >= need) phase = edge;  // rounding at the edge
    if (phase >= 1.0) phase -= 1.0;
  }
}

}  // namespace hxhost
