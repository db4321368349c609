// Periodic signals the stand-in host streams into unwired inputs, generated a
// block at a time: the waveform is chosen once, the phase step computed once, a
// sine comes from a recurrence, and each block carries on from where the last
// one ended.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace hxhost {

enum class Waveform { kSine, kSquare, kSaw };

// The waveform a patch names: "sine", "square" or "saw". False for any other name.
bool WaveformNamed(const std::string& name, Waveform* out);

// Writes v into out[0 .. n), four samples a store.
inline void FillValue(float* out, int32_t n, float v) {
  typedef float Quad __attribute__((vector_size(16)));
  const Quad q = {v, v, v, v};
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::memcpy(out + k, &q, sizeof q);
    std::memcpy(out + k + 4, &q, sizeof q);
  }
  for (; k < n; ++k) out[k] = v;
}

// amplitude × shape(hz × t) from clock `start` on, phase 0 at `start`: a sine, a
// square (+amplitude in the first half of each cycle) or a rising saw.
class Oscillator {
 public:
  Oscillator() = default;
  Oscillator(Waveform shape, double hz, double amplitude, double sampleRate, uint32_t start);

  // The samples of clocks clock .. clock + frames - 1, all at or after `start`. A call
  // that follows on from the previous one carries its phase on; any other call, and
  // every so many blocks, starts from the exact phase of its clock.
  void Fill(float* out, uint32_t clock, int32_t frames);
  float At(uint32_t clock) const;

 private:
  // Where the signal stands at a clock: the phase in cycles, in [0, 1), and for the
  // sine amplitude × sin and × cos of its angle.
  struct Position {
    double phase;
    double sin;
    double cos;
  };
  Position Exact(uint32_t clock) const;
  void FillSine(float* out, int32_t frames) const;
  void FillSquareRuns(float* out, int32_t frames) const;
  void Advance(int32_t frames);

  Waveform m_shape = Waveform::kSine;
  double m_step = 0.0;  // cycles per sample, whole cycles dropped: in [0, 1)
  double m_amplitude = 0.0;
  uint32_t m_start = 0;
  // Of -4 .. 4 samples' angle, for the sine's recurrence.
  double m_cosSteps[9] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  double m_sinSteps[9] = {};
  // Of a whole call's angle, for the call that follows.
  int32_t m_turnFrames = 0;
  double m_cosTurn = 1.0;
  double m_sinTurn = 0.0;

  Position m_at{0.0, 0.0, 0.0};  // at m_clock
  uint32_t m_clock = 0;
  int32_t m_carried = -1;  // calls since the last exact position; -1: none yet
};

}  // namespace hxhost
