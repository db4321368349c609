// Cascading biquad engine: runs one to eight identical biquad stages in series on
// its audio input, with the coefficients and the mode sent by the coefficient
// generator; holds and then sleeps once a static input has settled.
#pragma once

#include "biquad_stage.h"
#include "biquad_wire.h"
#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  // Pin indices must match the designated rows of pinTable. kA0 to kB2 must stay consecutive,
  // because the engine indexes with kA0 + p and index − kA0.
  enum Pin {
    kAudioIn,
    kA0,
    kA1,
    kA2,
    kB1,
    kB2,
    kOut,
    kCascade,
    kFilterFunction,
    kQuality,
    kActive,
    kCoeffInputs,
    kMonoMode,
    kGate,
    kFilterActive,
    kPinCount
  };
  // RunStages clamps the zero-based m_cascade into 0 to 7.
  static constexpr int32_t kStageCount = 8;
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void OnWake() override;
  void PinStatusChanged(HXPin* pin) override;

  void ProcessHold(int32_t bufferOffset, int32_t sampleFrames);
  void BiquadCascade(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessCopy(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  // Entry 0 holds a settled output, entries 1 and 5 filter, 2 and 3 silence, and 4 copies the
  // input.
  static const Process processTable[6];

  template <class Coefficients>
  void RunStages(const Coefficients& coefficients, int32_t bufferOffset, int32_t sampleFrames);
  void SettleTest(int32_t sampleFrames);
  void PolyResetGate(HXPin* gate);
  void ClearStages();
  void Announce(int32_t status);

  float* m_audioInBuffer = nullptr;
  float* m_a0Buffer = nullptr;
  float* m_a1Buffer = nullptr;
  float* m_a2Buffer = nullptr;
  float* m_b1Buffer = nullptr;
  float* m_b2Buffer = nullptr;
  float* m_outBuffer = nullptr;
  float* m_gateBuffer = nullptr;
  biquad::StageState m_stages[kStageCount] = {};
  HXPin* m_outPin = nullptr;
  // Starts at −1, so the first IIR selection always announces STREAMING.
  int32_t m_outStatus = -1;
  float m_inputValue = 0.0f;
  int32_t m_blockSize = 0;
  // Reloaded with the block size by each selection, except Active OFF.
  int32_t m_sleepCountdown = 0;
  int32_t m_canSleep = 0;
  int32_t m_pendingReset = 0;
  int32_t m_inputStreaming = 0;
  // One flag per coefficient pin. Their sum becomes m_perSample, cleared in Economy.
  int32_t m_coefStreaming[5] = {};
  int32_t m_perSample = 0;
  // When 0, Economy reads coefficients at index 0. This applies when "RZ_Filter_Coeff Inputs?" is
  // Yes, stored as 0.
  int32_t m_coefIndexMode = 0;
  int16_t m_quality = 0;
  int16_t m_filterFunction = biquad::FILTER_OFF;
  int16_t m_cascade = 0;
  // Copied from m_active only at an Active event.
  int16_t m_activeEffective = 0;
  int16_t m_active = 0;
  int16_t m_filterActive = 0;
  int16_t m_coeffInputs = 0;
  int16_t m_monoMode = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
