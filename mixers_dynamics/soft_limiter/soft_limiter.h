// Soft limiter: passes the signal while |x| stays at or below the limit and
// bends everything above it into a knee that never rises 0.1 (1 V) above it.
#pragma once

#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kSignalIn, kLimit, kMode, kOut, kPinCount };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessCopy(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessLimit(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[3];

  void AnnounceOutputStatus();

  float* m_signalInBuffer = nullptr;
  float* m_limitBuffer = nullptr;
  float* m_outBuffer = nullptr;
  float m_inputValue = 0.0f;
  float m_limitValue = 0.0f;
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  int32_t m_canSleep = 0;
  int32_t m_limitStreaming = 0;
  int32_t m_inputStreaming = 0;
  HXPin* m_outPin = nullptr;
  int16_t m_mode = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};

// The knee: |x| above L becomes L + 0.1·t/(t + 1) with t = 10(|x| − L), signed as x.
inline float SoftLimit(float x, double limit) {
  const double e = std::fabs(static_cast<double>(x)) - limit;
  if (!(e > 0.0)) return x;
  const double t = 10.0 * e;
  const double y = limit + 0.1 * t / (t + 1.0);
  return static_cast<float>(std::signbit(x) ? -y : y);
}
