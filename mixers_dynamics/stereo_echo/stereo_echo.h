// Stereo echo: a mono input written into a power-of-two delay line, one tap read back
// whole-sample or interpolated, panned to two outputs, with four feedback/damping modes
// and a poly-reset gate that clears the echo memory when a new note starts.
#pragma once

#include <cstddef>

#include "echo_kernels.h"
#include "hx_module.h"

// Values of "Fbk/Damping Mode".
enum EchoFeedbackMode : int16_t {
  FEEDBACK_OFF = -1,
  FEEDBACK_OUTPUT = 0,
  FEEDBACK_OUTPUT_INPUT = 1,
  FEEDBACK_TIME1 = 2,
  FEEDBACK_TIME1_INPUT = 3,
};

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin {
    kAudioIn,
    kActive,
    kLeft,
    kRight,
    kFeedback,
    kDamping,
    kFeedbackMode,
    kTimeMode,
    kAccuracy,
    kPanMode,
    kMasterTimes,
    kTapTime,  // tap 1: time, volume, pan
    kTapVolume,
    kTapPan,
    kMaxDelay,
    kVolumeMode,
    kMonoMode,
    kGate,
    kPinCount
  };
  static const HXPinRow<Module> pinTable[];
  ~Module() override;

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void OnWake() override;
  void PinStatusChanged(HXPin* pin) override;

  virtual void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);
  void EchoInterpolatedLinear(int32_t bufferOffset, int32_t sampleFrames);
  void EchoInterpolatedSquared(int32_t bufferOffset, int32_t sampleFrames);
  void EchoInterpolatedStatic(int32_t bufferOffset, int32_t sampleFrames);
  void EchoSampleLinear(int32_t bufferOffset, int32_t sampleFrames);
  void EchoSampleSquared(int32_t bufferOffset, int32_t sampleFrames);
  void EchoSampleStatic(int32_t bufferOffset, int32_t sampleFrames);

  // Makes the delay line; null when memory runs out. Tests swap it to make it fail.
  static float* (*allocateLine)(size_t count);

  // For tests: the line as it stands.
  const float* DelayLine() const { return m_delayLine; }
  int32_t DelayLineSize() const { return m_delayLine != nullptr ? m_delayLineSize : 0; }

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[7];
  static constexpr int kTapCount = 1;
  static constexpr uint32_t kMasterBit = 1u << 31;  // in m_timeStreamingMask

  // One echo tap: its static pin values and what they give.
  struct Tap {
    float volume;  // static volume; 1.0 while it streams
    float time;    // static time value
    int32_t delaySamples;
    float delayFraction;
    int32_t status;  // -1 silent, 0 all static, 1 volume or pan streams, 2 time or master streams
    float pan;
    float gainLeft;
    float gainRight;
  };

  struct StaticLevels {};
  template <class L>
  struct StreamLevels {
    using Law = L;
  };

  // The six process functions: how the echo is read, whether the delay may follow the
  // time pins per sample, and the per-sample volume law (void: static gains only).
  template <bool kInterpolated, bool kFollowTime, class Law>
  void Echo(int32_t bufferOffset, int32_t sampleFrames);
  template <bool kInterpolated, bool kTimePerSample, class Levels>
  void EchoForMode(int32_t bufferOffset, int32_t sampleFrames);
  template <bool kInterpolated, bool kTimePerSample, class Levels, int kMode>
  void EchoLoop(int32_t bufferOffset, int32_t sampleFrames);

  bool AllocateDelayBuffer();
  void FreeDelayBuffer();
  void ComputeStaticDelays();
  void ComputeGains();
  void SelectEcho();
  void AnnounceOutputs(int32_t status);
  void PolyReset(HXPin* gate);

  float* m_audioInBuffer = nullptr;
  float* m_leftBuffer = nullptr;
  float* m_rightBuffer = nullptr;
  float* m_dampingBuffer = nullptr;
  float* m_feedbackBuffer = nullptr;
  float* m_masterTimesBuffer = nullptr;
  float* m_gateBuffer = nullptr;
  float* m_tapTimeBuffer = nullptr;
  float* m_tapVolumeBuffer = nullptr;
  float* m_tapPanBuffer = nullptr;
  float m_timeScale = 0.0f;
  float m_dampState = 0.0f;
  float m_masterTimes = 0.0f;
  float m_feedbackValue = 0.0f;
  float m_dampingValue = 0.0f;
  float* m_delayLine = nullptr;
  HXPin* m_leftPin = nullptr;
  HXPin* m_rightPin = nullptr;
  int32_t m_writePosition = 0;
  int32_t m_delayLineSize = 0;
  int32_t m_delayLineMask = 0;
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  int32_t m_pendingReset = 0;
  uint32_t m_timeStreamingMask = 0;
  uint32_t m_volumeStreamingMask = 0;
  Tap m_taps[kTapCount] = {};
  uint32_t m_panStreamingMask = 0;
  int16_t m_panMode = 0;
  int16_t m_active = 0;
  int16_t m_timeMode = 0;
  int16_t m_feedbackModeSetting = 0;
  int16_t m_feedbackMode = 0;
  int16_t m_accuracy = 0;
  int16_t m_maxDelayChoice = 0;
  int16_t m_allocatedChoice = 0;
  int16_t m_volumeMode = 0;
  int16_t m_monoMode = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
