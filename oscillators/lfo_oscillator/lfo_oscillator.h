// Non-band-limited oscillator for LFOs and modulators: 24 waveforms computed from
// a phase accumulator, pitch in three pitch modes, a phase offset that doubles as
// pulse width and glide rate, sync, hold and an on/off switch.
#pragma once

#include "hx_module.h"
#include "lfo_waveforms.h"
#include "oscillator_paths.h"
#include "oscillator_sync.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin {
    kPitch,
    kPhase,
    kSync,
    kWaveform,
    kModOut,
    kPitchModAccuracy,
    kSyncAccuracy,
    kActive,
    kPitchVoltMode,
    kSlew,
    kHold,
    kPinCount
  };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;
  void StoreSamplingRate(float rate) override;
  void StoreBlockSize(int32_t size) override;

  void ProcessHold(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);
  // Generators: per-sample linear pitch, per-sample octave pitch, one increment per call.
  void GenerateLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  // Sync splitters: reset at the fraction past the crossing, or at the edge sample.
  void SyncIntraSampleLinear(int32_t bufferOffset, int32_t sampleFrames);
  void SyncIntraSampleOctave(int32_t bufferOffset, int32_t sampleFrames);
  void SyncSampleAccurate(int32_t bufferOffset, int32_t sampleFrames);

  using Process = void (Module::*)(int32_t, int32_t);
  // Entries 2..4 are stored as the sync splitter's generator, 8..10 selected directly.
  enum Entry : int32_t {
    kEntryHold = 0,
    kEntrySilence = 1,
    kEntrySyncLinear = 2,
    kEntrySyncOctave = 3,
    kEntrySyncBlock = 4,
    kEntrySyncIntraSampleLinear = 5,
    kEntrySyncIntraSampleOctave = 6,
    kEntrySyncSampleAccurate = 7,
    kEntryLinear = 8,
    kEntryOctave = 9,
    kEntryBlock = 10,
    kEntryCount = 11
  };
  static const Process processTable[kEntryCount];

 private:
  struct BlockPath {};
  struct LinearPath {};
  struct OctavePath {};
  osc::BlockPitch Increments(BlockPath, int32_t bufferOffset, int32_t sampleFrames) const;
  osc::LinearPitch Increments(LinearPath, int32_t bufferOffset, int32_t sampleFrames) const;
  osc::StagedIncrements Increments(OctavePath, int32_t bufferOffset, int32_t sampleFrames);

  template <class Path>
  void Generate(int32_t bufferOffset, int32_t sampleFrames);
  template <class Path, class Wave>
  double Run(int32_t bufferOffset, int32_t sampleFrames, Wave& wave);
  template <class Path, class Wave>
  void Play(int32_t bufferOffset, int32_t sampleFrames, Wave wave);
  void EndCall(double runningPhase);

  template <class EdgePhase>
  void SplitAtSync(int32_t bufferOffset, int32_t sampleFrames);

  void AnnounceOutput(int32_t status);
  void SelectGenerator();

  float* m_pitchBuffer = nullptr;
  float* m_syncBuffer = nullptr;
  float* m_outBuffer = nullptr;
  float* m_phaseBuffer = nullptr;
  float* m_slewBuffer = nullptr;
  float m_phaseOffset = 0.0f;
  float m_pulse2Level = 0.0f;
  double m_phase = 0.0;
  osc::PitchInput m_pitch;
  osc::SyncInput m_sync;
  float m_randomValue = 0.0f;
  float m_glideLevel = 0.0f;
  lfo::XorAddRandom m_noiseState = {0, 0};
  // Integer part of the running phase at the last Rnd or Rnd2 sample, moved with the
  // phase whenever it wraps; wide, since a running phase can pass 2^31 cycles.
  int64_t m_lastCycle = 0;
  int32_t m_phaseStreaming = 0;
  int32_t m_blockSize = 0;
  int32_t m_sleepCountdown = 0;
  Process m_syncGenerator = nullptr;
  HXPin* m_outPin = nullptr;
  int16_t m_waveform = 0;
  int16_t m_pitchMode = 0;
  int16_t m_pitchModAccuracy = 0;
  int16_t m_syncAccuracy = 0;
  int16_t m_hold = 0;
  int16_t m_active = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
