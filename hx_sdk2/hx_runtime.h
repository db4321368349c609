// Patterns shared by the modules' process functions and event handlers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "hx_clock.h"
#include "hx_convert.h"
#include "hx_module_base.h"

namespace hx {

// A static input's value at its status event: the sample at the event clock, or
// the sentinel while the pin streams.
inline float ReadStaticInput(HXPin* pin, int32_t& streaming, float sentinel = 1.0f) {
  streaming = pin->m_status == STATUS_STREAMING ? 1 : 0;
  return streaming ? sentinel : pin->CurrentSample();
}

// Announces an output as streaming or as a new static value at the current clock.
inline void AnnounceOutput(HXModule_base* module, HXPin* out, bool streaming) {
  out->AnnounceStatus(module->SampleClock(), streaming ? STATUS_STREAMING : STATUS_CHANGED);
}

// Two "is high" rules; Parts name which one a gate uses.
// Compare rule: high when the sample compares above zero (NaN and -0.0 are low).
inline bool IsHigh(float sample) {
  return sample > 0.0f;
}
// Sign-bit rule: high when the bits, read as a signed integer, are above zero, that is
// the sign bit is clear and the value is not +0.0 (NaN with a clear sign bit is high).
inline bool IsHighBySignBit(float sample) {
  int32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return bits > 0;
}
inline bool IsRisingEdge(float previous, float current) {
  return current > 0.0f && !(previous > 0.0f);
}

// The "(v - g) + g" denormal guard: in double, a value far below g collapses to
// exactly 0 while ordinary values keep all but their lowest bits.
inline double DenormalGuard(double v, double g) {
  return (v - g) + g;
}

inline void FillSilence(float* out, int32_t sampleFrames) {
  for (int32_t i = 0; i < sampleFrames; ++i) out[i] = 0.0f;
}

inline void CopySamples(const float* in, float* out, int32_t sampleFrames) {
  for (int32_t i = 0; i < sampleFrames; ++i) out[i] = in[i];
}

// Repeats the output's last value: the sample before bufferOffset, or the last
// sample of the previous block when the call starts the block.
inline void HoldLast(float* buffer, int32_t bufferOffset, int32_t sampleFrames, int32_t blockSize) {
  const float last = buffer[bufferOffset > 0 ? bufferOffset - 1 : blockSize - 1];
  for (int32_t i = bufferOffset; i < bufferOffset + sampleFrames; ++i) buffer[i] = last;
}

}  // namespace hx
