// Classic arpeggiator: turns the chords played on one MIDI channel into a
// tempo-driven arpeggio on that channel and passes every other message on.
#pragma once

#include "arp_step.h"
#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin {
    kMidiIn,
    kChannel,
    kBpm,
    kRatio,
    kPlayMode,
    kArpMode,
    kOctRange,
    kVelocityMode,
    kArpHold,
    kGate,
    kMidiOut,
    kTransposeChannel,
    kTransposeMode,
    kMonoMode,
    kArpStatus,
    kPinCount
  };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;
  void MidiArrived(int32_t clock, int32_t message, int16_t extra) override;

  void Arpeggiate(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[1];

  void PressKey(int32_t note, int32_t velocity);
  void ReleaseKey(int32_t note);
  void Transpose(int32_t note);
  void ClearNotes();
  void FlushNoteOff();
  void SendAllNotesOff();
  void ApplyStep(double d);
  bool StepFollowsTempo() const;
  void PinEventTiming();
  void BlockTiming(int32_t bufferOffset);
  void NoteEventTiming(bool afterNoteOff);
  void MakeStep(uint32_t now, double nowTime);

  float* m_bpmBuffer = nullptr;
  float* m_gateBuffer = nullptr;
  float* m_ratioBuffer = nullptr;
  float m_gateFraction = 0.0f;
  HXPin* m_midiInPin = nullptr;
  HXPin* m_midiOutPin = nullptr;
  HXPin* m_bpmPin = nullptr;
  HXPin* m_gatePin = nullptr;
  HXPin* m_ratioPin = nullptr;
  HXPin* m_statusPin = nullptr;
  int32_t m_position = 0;
  int32_t m_heldCount = 0;
  int32_t m_arpCount = 0;
  int32_t m_firstVelocity = 0;
  int32_t m_stepDirection = 0;
  int32_t m_startDirection = 0;
  uint32_t m_noteOnTime = 0;
  int32_t m_gateSamples = 0;
  uint32_t m_noteOffTime = 0;  // while pending, at most one call behind the clock
  uint32_t m_pendingNoteOff = 0;
  double m_stepSamples = 0.0;
  double m_lastStepTime = 0.0;  // samples after m_stepOrigin
  int32_t m_octaveRange = 0;
  int32_t m_octaveOffset = 0;
  int32_t m_startOctave = 0;
  int32_t m_running = 0;
  int32_t m_lowestNote = 0;
  int32_t m_highestNote = 0;
  int32_t m_transpose = 0;
  int32_t m_timingStreaming = 0;
  int32_t m_bpmStreaming = 0;
  int32_t m_gateStreaming = 0;
  int32_t m_ratioStreaming = 0;
  int16_t m_arpMode = 0;
  int16_t m_velocityMode = 0;
  int16_t m_arpHold = 0;
  int16_t m_octaveRangeSetting = 0;
  int16_t m_channel = 0;
  int16_t m_playMode = 0;
  int16_t m_transposeChannel = 0;
  int16_t m_transposeMode = 0;
  int16_t m_monoMode = 0;
  int16_t m_arpStatus = 0;
  uint8_t m_heldNotes[128] = {};
  uint8_t m_arpNotes[128] = {};
  uint8_t m_noteVelocity[128] = {};
  // The last step's note-off has not been sent: it goes out when the arpeggio stops.
  bool m_noteOffUnsent = false;
  // A tempo and ratio have given a usable step length since the open.
  bool m_haveTempoStep = false;
  // The clock the step grid counts from: the first key of an idle arpeggio, moved up
  // now and then in whole samples.
  uint32_t m_stepOrigin = 0;
  // The arp channel the tables were filled on.
  int16_t m_tableChannel = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
