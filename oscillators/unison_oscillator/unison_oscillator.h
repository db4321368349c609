// Band-limited wavetable oscillator playing one to seven detuned copies of a pitch,
// each voice on its own output with its own waveform, harmonics and pulse width,
// under a slow random pitch drift shared by all voices; block-rate pitch, hard sync,
// hold and an on/off switch.
#pragma once

#include "hx_module.h"
#include "oscillator_paths.h"
#include "oscillator_sync.h"
#include "unison_voices.h"
#include "wavetables.h"

namespace unison {
// The library's drift generator state, shared by every object of the library.
extern uint32_t driftRandomState;
}  // namespace unison

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin {
    kPitch,
    kPitchRef,
    kDriftDepth,
    kDriftRate,
    kUnison,
    kDetune,
    kStretch,
    kSync,
    kVoiceOut1,  // ... kVoiceOut1 + 6
    kWaveform1 = kVoiceOut1 + unison::VOICES_MAX,
    kHarmonics1 = kWaveform1 + unison::VOICES_MAX,
    kWaveQuality = kHarmonics1 + unison::VOICES_MAX,
    kFreqLimit,
    kLimitFreqSystem,
    kPitchMode,
    kPitchModAccuracy,
    kSyncAccuracy,
    kHold,
    kActive,
    kPulseWidth1,
    kLink = kPulseWidth1 + unison::VOICES_MAX,
    kPinCount
  };
  static constexpr int32_t VoiceOut(int32_t voice) { return kVoiceOut1 + voice; }  // voice 0..6
  static constexpr int32_t Waveform(int32_t voice) { return kWaveform1 + voice; }
  static constexpr int32_t Harmonics(int32_t voice) { return kHarmonics1 + voice; }
  static constexpr int32_t PulseWidth(int32_t voice) { return kPulseWidth1 + voice; }
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  bool DescribePin(int32_t index, HXPinProperties* props) override;
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;
  void StoreSamplingRate(float rate) override;
  void StoreBlockSize(int32_t size) override;

  // The generator of N voices writes outputs 1 to N.
  void GenerateUnison1(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateUnison2(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateUnison3(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateUnison4(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateUnison5(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateUnison6(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateUnison7(int32_t bufferOffset, int32_t sampleFrames);

  // Sync splitters: every voice restarts at the edge sample, or at the fraction
  // past the crossing.
  void SyncIntraSampleLinear(int32_t bufferOffset, int32_t sampleFrames);
  void SyncIntraSampleOctave(int32_t bufferOffset, int32_t sampleFrames);
  void SyncSampleAccurate(int32_t bufferOffset, int32_t sampleFrames);

  void ProcessHold(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);

  using Process = void (Module::*)(int32_t, int32_t);
  // 0 hold, 1 silence, 2..8 the generators stored for sync, 9..11 the splitters,
  // 12..18 the same generators selected directly.
  enum : int32_t {
    kCodeHold = 0,
    kCodeSilence = 1,
    kCodeSyncIntraSampleLinear = 9,
    kCodeSyncIntraSampleOctave = 10,
    kCodeSyncSampleAccurate = 11,
    kCodeCount = 19
  };
  static constexpr int32_t SyncGeneratorCode(int32_t voices) { return 1 + voices; }
  static constexpr int32_t GeneratorCode(int32_t voices) { return 11 + voices; }
  static const Process processTable[kCodeCount];

 private:
  template <int32_t N>
  void GenerateUnison(int32_t bufferOffset, int32_t sampleFrames);
  void RenderVoice(int32_t voice, double increment, int32_t limit, int32_t bufferOffset,
                   int32_t sampleFrames);
  void StepDrift(int32_t bufferOffset);
  template <class EdgePhase>
  void SplitAtSync(int32_t bufferOffset, int32_t sampleFrames);

  void TakeTableSets();
  void TakeDriftPeriod();
  void AnnounceVoices();
  void Select();

  osc::WaveSlot m_voiceTableSet[unison::VOICES_MAX];  // link entry of each voice and its address
  float* m_pulseWidthBuffer[unison::VOICES_MAX] = {};
  float* m_pitchBuffer = nullptr;
  float* m_pitchRefBuffer = nullptr;
  float* m_detuneBuffer = nullptr;
  float* m_stretchBuffer = nullptr;
  float* m_syncBuffer = nullptr;
  float* m_freqLimitBuffer = nullptr;
  float* m_driftDepthBuffer = nullptr;
  float* m_voiceOutBuffer[unison::VOICES_MAX] = {};
  float m_freqLimitHz = 0.0f;
  double m_voicePhase[unison::VOICES_MAX] = {};
  osc::PitchInput m_pitch;
  osc::SyncInput m_sync;
  int32_t m_voiceHarmonics[unison::VOICES_MAX] = {};
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  float m_driftFactor = 0.0f;
  float m_driftTarget = 0.0f;
  float m_driftDepth = 0.0f;
  float m_driftStep = 0.0f;
  uint32_t m_driftNextClock = 0;
  int32_t m_driftPeriod = 0;
  int32_t m_driftPeriodBlocks = 0;
  int32_t m_link = 0;
  bool m_linkConnected = false;
  Process m_syncGenerator = nullptr;
  HXPin* m_voiceOutPins[unison::VOICES_MAX] = {};
  int16_t m_voiceWaveform[unison::VOICES_MAX] = {};  // read unsigned to index the link
  int16_t m_activeEffective = 0;
  int16_t m_pitchMode = 0;
  int16_t m_pitchModAccuracy = 0;
  int16_t m_syncAccuracy = 0;
  int16_t m_unison = 0;
  int16_t m_hold = 0;
  int16_t m_active = 0;
  int16_t m_limitFreqSystem = 0;
  int16_t m_waveQuality = 0;
  int16_t m_driftRate = 0;
  int16_t m_voiceHarmonicsChoice[unison::VOICES_MAX] = {};
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
