// Stereo balance: a balance or stereo-width law and a volume on a stereo pair,
// with the outputs optionally swapped. Centred balance and unity volume fall back
// to a plain multiply or a copy.
#pragma once

#include "balance_laws.h"
#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin {
    kAudioL,
    kAudioR,
    kVolume,
    kBalance,
    kLeft,
    kRight,
    kBalanceMode,
    kSwapOutputs,
    kVolumeMode,
    kPinCount
  };
  enum BalanceMode : int16_t { kLinear, kAnalogue1, kAnalogue2, kWidth };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

  void BalanceLinear(int32_t bufferOffset, int32_t sampleFrames);
  void BalanceLinearSquared(int32_t bufferOffset, int32_t sampleFrames);
  void BalanceAnalogue1(int32_t bufferOffset, int32_t sampleFrames);
  void BalanceAnalogue1Squared(int32_t bufferOffset, int32_t sampleFrames);
  void BalanceAnalogue2(int32_t bufferOffset, int32_t sampleFrames);
  void BalanceAnalogue2Squared(int32_t bufferOffset, int32_t sampleFrames);
  void BalanceWidth(int32_t bufferOffset, int32_t sampleFrames);
  void BalanceWidthSquared(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessVolumeOnly(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessVolumeOnlySquared(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessCopy(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[15];

  // Law over Volume; the controls are read per sample while *Streams is set.
  template <class Law, class Volume, int32_t Module::*Streams>
  void Run(int32_t bufferOffset, int32_t sampleFrames);
  int32_t SelectEntry() const;

  float* m_audioLBuffer = nullptr;
  float* m_audioRBuffer = nullptr;
  float* m_leftBuffer = nullptr;
  float* m_rightBuffer = nullptr;
  float* m_balanceBuffer = nullptr;
  float* m_volumeBuffer = nullptr;
  float m_leftValue = 0.0f;
  float m_rightValue = 0.0f;
  float m_volumeValue = 0.0f;   // 2.0 while streaming: never taken for unity
  float m_balanceValue = 0.0f;  // 2.0 while streaming: neither centre nor a full side
  HXPin* m_leftOutPin = nullptr;
  HXPin* m_rightOutPin = nullptr;
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  int32_t m_canSleep = 0;
  int32_t m_balanceStreaming = 0;
  int32_t m_volumeStreaming = 0;
  int32_t m_leftStreaming = 0;
  int32_t m_rightStreaming = 0;
  int32_t m_controlStreaming = 0;
  int16_t m_balanceMode = 0;
  int16_t m_swapOutputs = 0;
  int16_t m_volumeMode = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
