// Tracking capacitor: follows its input like a capacitor charged through one
// resistance and discharged through another, with rates as times or as
// coefficients; holds the input and sleeps once a static input has been reached.
#pragma once

#include "capacitor.h"
#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kSignalIn, kCapacitorOut, kCharge, kDischarge, kMode, kActive, kPinCount };
  enum Mode : int16_t { kBypass = -1, kEconomy = 0, kRealtime = 1, kCoeff = 2 };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

  void ProcessTimedBlock(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessTimedPerSample(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessCoeffBlock(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessCoeffPerSample(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessSettled(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessCopy(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[12];

  template <class Coefficients>
  void Track(int32_t bufferOffset, int32_t sampleFrames, const Coefficients& k);
  void StoreState(float last);
  void SettleTest(int32_t sampleFrames);

  float* m_signalInBuffer = nullptr;
  float* m_chargeBuffer = nullptr;
  float* m_dischargeBuffer = nullptr;
  float* m_outBuffer = nullptr;
  float m_state = 0.0f;
  float m_chargeCoef = 0.0f;
  float m_dischargeCoef = 0.0f;
  float m_samplingRate = 0.0f;
  float m_inputValue = 0.0f;
  int32_t m_coefUpdate = 0;  // 0 keep, 1 recompute once, 2 recompute every call
  int32_t m_chargeStreaming = 0;
  int32_t m_dischargeStreaming = 0;
  int32_t m_inputStreaming = 0;
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  int32_t m_settleDetect = 0;
  HXPin* m_outPin = nullptr;
  int16_t m_active = 0;
  int16_t m_mode = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
