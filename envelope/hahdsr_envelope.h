// Hold-attack-hold-decay-sustain-release envelope with thirteen output contours,
// two re-trigger modes, a fast-gate mode for audio-rate gating and time scaling.
#pragma once

#include "contours.h"
#include "hx_module.h"

// The stages of the envelope, held in Module::m_stage; a new module starts in idle.
enum EnvelopeStage : int32_t {
  STAGE_IDLE = 0,
  STAGE_RELEASE = 1,
  STAGE_HOLD1 = 2,
  STAGE_ATTACK = 3,
  STAGE_HOLD2 = 4,
  STAGE_DECAY = 5,
  STAGE_SUSTAIN = 6,
};

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  // Pin indexes, which must follow the rows of pinTable; the host's pin events carry these as
  // m_pinIndex.
  enum Pin {
    kGate,
    kHold1,
    kAttack,
    kHold2,
    kDecay,
    kSustain,
    kRelease,
    kVolume,
    kOut,
    kContour,
    kRetrigger,
    kFastGate,
    kRatio,
    kPinCount
  };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void OnWake() override;
  void OnWakeReset(int32_t n) override;
  void PinStatusChanged(HXPin* pin) override;

  void ProcessLinear(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessExp(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessInvExp(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessExp2(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessRoot(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessInvRoot(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessExpRoot(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessSCurve(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessInvSCurve(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessSCurve2(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessLinExp(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessExp2Exp(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessInvExpExp(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  // The process functions indexed by contour value; an Output Contour event selects one of them.
  static const Process processTable[CONTOUR_COUNT];

  // What one process call carries from transition to transition.
  struct Call {
    // The first sample of the call; announcements are timed relative to it.
    int32_t bufferOffset;
    float timeScale;     // ratio sample at the call's first sample × m_timeFactor
    int32_t lastStatus;  // 0 until the call announces
    uint32_t clock;      // sample clock of bufferOffset, fetched at the first announcement
  };

  // The stage machine, one instance per contour.
  template <class Contour>
  void RunStages(int32_t bufferOffset, int32_t sampleFrames);

  float StageLength(const Call& call, const float* timeBuffer) const;
  void Announce(Call& call, int32_t n, int32_t status);
  void AnnounceUnlessFast(Call& call, int32_t n, int32_t status);
  void EnterHold1(Call& call, int32_t n, bool fromIdle);
  void EnterAttack(Call& call, int32_t n);
  void EnterHold2(Call& call, int32_t n);
  void EnterDecay(Call& call, int32_t n);
  void EnterSustain(Call& call, int32_t n);
  void EnterRelease(Call& call, int32_t n);
  void EnterIdle(Call& call, int32_t n);
  void EndCall(const Call& call, int32_t sampleFrames);
  void ResetToRelease();

  float* m_gateBuffer = nullptr;
  float* m_volumeBuffer = nullptr;
  float* m_outBuffer = nullptr;
  float* m_timeScalerBuffer = nullptr;
  float* m_hold1Buffer = nullptr;
  float* m_attackBuffer = nullptr;
  float* m_hold2Buffer = nullptr;
  float* m_decayBuffer = nullptr;
  float* m_sustainBuffer = nullptr;
  float* m_releaseBuffer = nullptr;
  // Sampling rate × 100, set in OnOpen; StageLength multiplies it by the ratio sample.
  float m_timeFactor = 0.0f;
  // The samples left in a hold. It is also set for the ramps, but their loops end on the level
  // instead.
  float m_counter = 0.0f;
  // The envelope level before contouring. The ramps keep it between 0 and 1; a sustain outside
  // that range carries over.
  float m_level = 0.0f;
  float m_increment = 0.0f;
  // One of the EnvelopeStage values.
  int32_t m_stage = STAGE_IDLE;
  // 1 while the sustain pin streams, 0 while it is static; the gate and volume flags below work
  // the same way.
  int32_t m_sustainStreaming = 0;
  int32_t m_gateStreaming = 0;
  int32_t m_volumeStreaming = 0;
  int32_t m_blockSize = 0;
  // Frames left before sleep is requested; it counts down only while m_canSleep is set.
  int32_t m_sleepCountdown = 0;
  // Non-zero while the output is settled and no streaming input can change it.
  int32_t m_canSleep = 0;
  HXPin* m_outPin = nullptr;
  // Enumeration values bound to the Output Contour, ReTrigger Mode and Fast Gate pins.
  int16_t m_outputContour = 0;
  int16_t m_retriggerMode = 0;
  int16_t m_fastGate = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};

// The benchmark still names pins without the class; it moves to Module::k... with its
// rework, and these go then.
constexpr int32_t kGate = Module::kGate;
constexpr int32_t kHold1 = Module::kHold1;
constexpr int32_t kAttack = Module::kAttack;
constexpr int32_t kHold2 = Module::kHold2;
constexpr int32_t kDecay = Module::kDecay;
constexpr int32_t kSustain = Module::kSustain;
constexpr int32_t kRelease = Module::kRelease;
constexpr int32_t kVolume = Module::kVolume;
constexpr int32_t kOut = Module::kOut;
constexpr int32_t kContour = Module::kContour;
