// Ring modulator: combines A and B sample by sample through one of 25 formulas and
// scales the result by a static or streaming volume under the Volume Mode law.
#pragma once

#include "hx_module.h"
#include "ring_formulas.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kSignalA, kSignalB, kVolume, kType, kOut, kActive, kVolumeMode, kPinCount };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);
  void RingProcessUnity(int32_t bufferOffset, int32_t sampleFrames);
  void RingProcessStaticVolume(int32_t bufferOffset, int32_t sampleFrames);
  void RingProcessLinearVolume(int32_t bufferOffset, int32_t sampleFrames);
  void RingProcessSquaredVolume(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[8];

  // One formula's loop over a call, scaled as the volume law of the process function says.
  template <class Scale>
  void Ring(int32_t bufferOffset, int32_t sampleFrames, double staticGain);
  void ApplyGeneralRule();

  float* m_signalABuffer = nullptr;
  float* m_signalBBuffer = nullptr;
  float* m_volumeBuffer = nullptr;
  float* m_outBuffer = nullptr;
  float m_signalAValue = 0.0f;
  float m_signalBValue = 0.0f;
  float m_volumeValue = 0.0f;
  int32_t m_signalAStreaming = 0;
  int32_t m_signalBStreaming = 0;
  int32_t m_volumeStreaming = 0;
  HXPin* m_outPin = nullptr;
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  int32_t m_canSleep = 0;
  int16_t m_duzoVazType = 0;
  int16_t m_active = 0;
  int16_t m_volumeMode = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
