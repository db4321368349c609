// Cross mixer: mixes signals A and B into one output under a mix control, by one
// of five laws, with a volume; "Active" OFF and the mode OFF silence it.
#pragma once

#include "cross_mix_laws.h"
#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  // The order must match pinTable's designated rows, and kPinCount follows the last pin.
  enum Pin { kSignalA, kSignalB, kMix, kVolume, kOut, kMixMode, kVolumeMode, kActive, kPinCount };
  // Each value times two is its row in processTable, so kModeOff (5) lands on silence row 10.
  // SelectLaw ignores values outside kBalanced..kModeOff.
  enum MixMode : int16_t { kBalanced, kAnalogue, kPeak1, kPeak2, kPeak3, kModeOff };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

  void MixBalanced(int32_t bufferOffset, int32_t sampleFrames);
  void MixBalancedSquared(int32_t bufferOffset, int32_t sampleFrames);
  void MixAnalogue(int32_t bufferOffset, int32_t sampleFrames);
  void MixAnalogueSquared(int32_t bufferOffset, int32_t sampleFrames);
  void MixPeak1(int32_t bufferOffset, int32_t sampleFrames);
  void MixPeak1Squared(int32_t bufferOffset, int32_t sampleFrames);
  void MixPeak2(int32_t bufferOffset, int32_t sampleFrames);
  void MixPeak2Squared(int32_t bufferOffset, int32_t sampleFrames);
  void MixPeak3(int32_t bufferOffset, int32_t sampleFrames);
  void MixPeak3Squared(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  // Ten law loops indexed 2·mode + squared, followed by two silence rows.
  static const Process processTable[12];

  template <class Law, class Volume>
  void Run(int32_t bufferOffset, int32_t sampleFrames);
  void SelectLaw();

  float* m_signalABuffer = nullptr;
  float* m_signalBBuffer = nullptr;
  float* m_outBuffer = nullptr;
  float* m_mixBuffer = nullptr;
  float* m_volumeBuffer = nullptr;
  // Static input values from the last event. Of these, only the volume's affects the output
  // status.
  float m_signalAValue = 0.0f;
  float m_signalBValue = 0.0f;
  float m_volumeValue = 0.0f;
  HXPin* m_outPin = nullptr;
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  // Set to 1 while the output is static, which lets Run advance m_sleepCountdown.
  int32_t m_canSleep = 0;
  int32_t m_mixStreaming = 0;
  int32_t m_volumeStreaming = 0;
  int32_t m_signalAStreaming = 0;
  int32_t m_signalBStreaming = 0;
  // The sum of the Mix and Volume streaming flags. A nonzero value makes Run form gains per
  // sample.
  int32_t m_controlStreaming = 0;
  int16_t m_mixMode = 0;
  int16_t m_volumeMode = 0;
  // Starts at 0, so every event that arrives before Active's own value selects silence.
  int16_t m_active = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
