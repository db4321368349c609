// Soft limiter: passes the signal while |x| stays at or below the limit and
// bends everything above it into a knee that never rises 0.1 (1 V) above it.
#pragma once

#include "hx_module.h"
#include "soft_knee.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kSignalIn, kLimit, kMode, kOut, kPinCount };
  enum Mode : int16_t { kModeOff, kModeBypass, kModeLimit, kModeCount };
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
  static const Process processTable[kModeCount];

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
