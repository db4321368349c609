// Automatic active switch: an ActiveSwitch output that turns on while its input
// carries anything and off a set delay after the input falls to a static zero;
// OFF and ON force it. No per-sample work: it sleeps unless an off delay runs.
#pragma once

#include "hx_module.h"
#include "off_delay.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kSignalIn, kModeOverride, kDelay, kActiveOut, kPinCount };
  enum Override : int16_t { kAuto = -1, kOff = 0, kOn = 1 };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

  void ProcessOffDelay(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[4];

  void AutoEvaluation(int32_t status);

  float* m_signalInBuffer = nullptr;
  float* m_delayBuffer = nullptr;
  float m_samplingRate = 0.0f;
  float m_delayFactor = 0.0f;
  float m_inputValue = 0.0f;
  uint32_t m_offTime = 0;
  HXPin* m_outPin = nullptr;
  HXPin* m_delayPin = nullptr;
  int32_t m_inputStatus = 0;
  int16_t m_activeOut = 0;
  int16_t m_modeOverride = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
