// Band-limited oscillator playing two waveforms, A and B, from the wavetable
// generator's tables and combining them by one of ten wave modes; per-sample or
// block-rate pitch in three pitch modes, hard sync, hold and an on/off switch.
#pragma once

#include "hx_module.h"
#include "oscillator_paths.h"
#include "oscillator_sync.h"
#include "wavetables.h"

// Values of "Wave Mode", in list order.
enum WaveMode : int16_t {
  WAVE_MODE_SINGLE = 0,
  WAVE_MODE_DUAL_SUM = 1,
  WAVE_MODE_DUAL_DIFFERENCE = 2,
  WAVE_MODE_DUAL_MIX = 3,
  WAVE_MODE_WIDTH_SUM = 4,
  WAVE_MODE_WIDTH_DIFFERENCE = 5,
  WAVE_MODE_RING_WIDTH = 6,
  WAVE_MODE_RING_WIDTH_PLUS_A = 7,
  WAVE_MODE_PHASE_DISTORT = 8,
  // Every pitch group maps this value to GeneratePhaseDistExt.
  WAVE_MODE_PHASE_DIST_EXT = 9,
  // This is both the number of list entries and the stride between pitch groups in processTable.
  WAVE_MODE_COUNT = 10,
};

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  // Positions must match the rows of pinTable, since pin events are dispatched on m_pinIndex and
  // PinAt takes these values.
  enum Pin {
    kPitch,
    kMod,
    kSync,
    kWaveOut,
    kWaveformA,
    kWaveformB,
    kHarmonicsA,
    kHarmonicsB,
    kWaveMode,
    kFreqLimit,
    kLimitFreq,
    kPitchMode,
    kPitchModAccuracy,
    kSyncAccuracy,
    kHold,
    kActive,
    kLink,
    kPinCount
  };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;
  // Both overrides drop unusable values before the base class stores them.
  void StoreSamplingRate(float rate) override;
  void StoreBlockSize(int32_t size) override;

  // Generators: one per wave mode and pitch path (block, linear per-sample,
  // octave per-sample); "PhaseDist Ext" serves all three paths.
  void GenerateSingleBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateSingleLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateSingleOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualSumBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualSumLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualSumOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualDifferenceBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualDifferenceLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualDifferenceOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualMixBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualMixLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateDualMixOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateWidthSumBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateWidthSumLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateWidthSumOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateWidthDifferenceBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateWidthDifferenceLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateWidthDifferenceOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateRingWidthBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateRingWidthLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateRingWidthOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateRingWidthPlusABlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateRingWidthPlusALinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GenerateRingWidthPlusAOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GeneratePhaseDistortBlockPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GeneratePhaseDistortLinearPitch(int32_t bufferOffset, int32_t sampleFrames);
  void GeneratePhaseDistortOctavePitch(int32_t bufferOffset, int32_t sampleFrames);
  void GeneratePhaseDistExt(int32_t bufferOffset, int32_t sampleFrames);

  // Sync splitters: reset at the edge sample, or at the fraction past the crossing.
  void SyncIntraSampleLinear(int32_t bufferOffset, int32_t sampleFrames);
  void SyncIntraSampleOctave(int32_t bufferOffset, int32_t sampleFrames);
  void SyncSampleAccurate(int32_t bufferOffset, int32_t sampleFrames);

  void ProcessSilence(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessHold(int32_t bufferOffset, int32_t sampleFrames);

  using Process = void (Module::*)(int32_t, int32_t);
  // Selection codes: 0 hold, 1 silence, 2 + m linear, 12 + m octave, 22 + m block,
  // 32..34 the sync splitters.
  enum : int32_t {
    // The codes index processTable. Codes 2 to 31 are three groups of ten, and the sync splitters
    // follow.
    kCodeHold = 0,
    kCodeSilence = 1,
    kCodeLinear = 2,
    kCodeOctave = 12,
    kCodeBlock = 22,
    kCodeSyncIntraSampleLinear = 32,
    kCodeSyncIntraSampleOctave = 33,
    kCodeSyncSampleAccurate = 34,
    // 35 = 2 + 3·10 + 3, which is the size of processTable.
    kCodeCount = 35
  };
  static const Process processTable[kCodeCount];

 private:
  template <class Path, class Mode>
  void Generate(int32_t bufferOffset, int32_t sampleFrames);
  // Specialised in the source for the block, linear and octave paths, each built at the call's
  // buffer offset.
  template <class Path>
  Path PathAt(int32_t bufferOffset) const;
  template <class EdgePhase>
  void SplitAtSync(int32_t bufferOffset, int32_t sampleFrames);

  void TakeTableSets();
  // Installs a generator or sync splitter from the cached pin state, and does nothing while held
  // or off.
  void Select();

  osc::WaveSlot m_tableSetA;  // link entry m_waveformA and its address
  osc::WaveSlot m_tableSetB;
  float* m_pitchBuffer = nullptr;
  float* m_modBuffer = nullptr;
  float* m_syncBuffer = nullptr;
  float* m_outBuffer = nullptr;
  float* m_freqLimitBuffer = nullptr;
  float m_modValue = 0.0f;
  float m_freqLimitHz = 0.0f;
  // Phase in cycles, carried between calls.
  double m_phase = 0.0;
  // Holds the pitch streaming flag and the multiplier that Convert writes.
  osc::PitchInput m_pitch;
  // Holds the sync streaming flag and the previous sync sample used for edge detection.
  osc::SyncInput m_sync;
  int32_t m_modStreaming = 0;
  // The harmonic choice plus one, set only on a Harmonics event.
  int32_t m_harmonicsA = 0;
  int32_t m_harmonicsB = 0;
  int32_t m_blockSize = 0;
  // Set to one block when hold or silence is installed.
  int32_t m_sleepCountdown = 0;
  // Written through the link pin, zeroed in OnOpen and read by TakeTableSets.
  int32_t m_link = 0;
  // Set once in OnOpen; false makes every pin event a no-op.
  bool m_linkConnected = false;
  // The generator last chosen while sync streamed; it is kept when the wave mode goes out of
  // range.
  Process m_syncGenerator = nullptr;
  HXPin* m_outPin = nullptr;
  int16_t m_waveformA = 0;  // read unsigned: -1 on a wire is 65535
  int16_t m_waveformB = 0;
  int16_t m_waveMode = 0;
  // A copy of m_active taken on each Active event; Select and the hold case read it.
  int16_t m_activeEffective = 0;
  // 0 Oct, 1 Khz, 2 Hz, following the pin's list.
  int16_t m_pitchMode = 0;
  int16_t m_pitchModAccuracy = 0;
  int16_t m_syncAccuracy = 0;
  int16_t m_hold = 0;
  int16_t m_active = 0;
  int16_t m_limitFreq = 0;
  int16_t m_harmonicsChoiceA = 0;
  int16_t m_harmonicsChoiceB = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
