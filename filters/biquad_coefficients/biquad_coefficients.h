// Biquad coefficient generator: computes the five coefficients of one of sixteen
// filter types from a cutoff, a resonance and a gain, and sends them with the
// engine mode to the biquad engine, which runs the stages.
#pragma once

#include "biquad_wire.h"
#include "coefficient_tables.h"
#include "filter_formulas.h"
#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin {
    kPitch,
    kRes,
    kGain,
    kFilterType,
    kQuality,
    kActive,
    kA0,
    kA1,
    kA2,
    kB1,
    kB2,
    kFilterFunction,
    kPitchMode,
    kOutputToEngine,
    kCascade,
    kResBalancing,
    kPinCount
  };
  // Values of "Filter Type", in list order.
  enum FilterType : int16_t {
    TYPE_OFF,
    TYPE_BYPASS,
    TYPE_LPF_A,
    TYPE_LPF_B,
    TYPE_LPF_C,
    TYPE_LPF_D,
    TYPE_LPF_E,
    TYPE_HPF_A,
    TYPE_HPF_B,
    TYPE_HPF_C,
    TYPE_HPF_D,
    TYPE_HPF_E,
    TYPE_BPF,
    TYPE_BPF_PEAK,
    TYPE_NOTCH,
    TYPE_NOTCH_2,
    TYPE_PARAMETRIC,
    TYPE_ALLPASS,
    TYPE_COUNT
  };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

  // Process functions, in processTable order. Plain members: the selection stores
  // their addresses, so nothing needs them virtual.
  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);
  void CoefBypass(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfBLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfBOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfALinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfAOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfBLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfBOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfALinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfAOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefBpfLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefBpfOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefBpfPeakLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefBpfPeakOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefParametricLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefParametricOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfCLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfCOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfDLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfDOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfCLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfCOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfDLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfDOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefNotchLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefNotchOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefNotch2Linear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefNotch2Octave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefAllpassLinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefAllpassOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfELinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefHpfEOctave(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfELinear(int32_t bufferOffset, int32_t sampleFrames);
  void CoefLpfEOctave(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static constexpr int32_t kProcessCount = 35;
  static const Process processTable[kProcessCount];
  // processTable entries of each filter type: {Khz and Hz modes, Oct mode}.
  static const int8_t selectionTable[TYPE_COUNT][2];

  // One coefficient process function: a formula read through one table family.
  template <class Formula, class Family>
  void Compute(int32_t bufferOffset, int32_t sampleFrames);
  void WriteSet(int32_t index, const biquad::BiquadCoefficients& c);
  void Select();
  void AnnounceCoefficients(int32_t status);
  void AnnounceFilterFunction();
  void UpdateResBalance();

  float* m_pitchBuffer = nullptr;
  float* m_resBuffer = nullptr;
  float* m_gainBuffer = nullptr;
  float* m_a0Buffer = nullptr;
  float* m_a1Buffer = nullptr;
  float* m_a2Buffer = nullptr;
  float* m_b1Buffer = nullptr;
  float* m_b2Buffer = nullptr;
  // k before the first Cascade or Res Balancing event: the value of their defaults.
  float m_resBalance = 1.0f;
  float m_freqScale = 0.0f;
  HXPin* m_coefPins[5] = {};
  HXPin* m_filterFunctionPin = nullptr;
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  int32_t m_canSleep = 0;
  int32_t m_pitchStreaming = 0;
  int32_t m_resStreaming = 0;
  int32_t m_gainStreaming = 0;
  int32_t m_perSample = 0;
  int16_t m_quality = 0;
  int16_t m_pitchMode = 0;
  int16_t m_filterType = 0;
  int16_t m_fillMode = 0;
  int16_t m_filterFunction = biquad::FILTER_OFF;
  int16_t m_activeEffective = 0;
  int16_t m_active = 0;
  int16_t m_cascade = 0;
  int16_t m_resBalancing = 0;
  int16_t m_outputToEngine = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
