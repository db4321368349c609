// MIDI note delay: passes the messages of one channel on later, notes on one
// output and every other channel message on a second, delayed or not.
#pragma once

#include <cmath>

#include "hx_module.h"
#include "midi_message.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kMidiIn, kChannel, kNotesOut, kOtherOut, kDelay, kMultiple, kDelayOther, kPinCount };
  enum DelayOther { kDelayOff = 0, kDelayAll = 1, kDelayProgramChange = 2 };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;
  void MidiArrived(int32_t clock, int32_t message, int16_t extra) override;

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[1];

  void ComputeDelay();
  void EmitNote(uint32_t now, int32_t message);

  float* m_delayBuffer = nullptr;
  int32_t m_delaySamples = 0;
  int32_t m_delayStreaming = 0;
  HXPin* m_notesOut = nullptr;
  HXPin* m_otherOut = nullptr;
  HXPin* m_delayPin = nullptr;
  int16_t m_channel = 0;
  int16_t m_multiple = 0;
  int16_t m_delayOther = 0;
  // Stamps on "Midi Notes Out", and of the delayed messages on "Other Midi Out", keep
  // their order when the delay shrinks.
  hxmidi::OrderedStamps m_notesStamps;
  hxmidi::OrderedStamps m_otherStamps;
  int16_t m_lastChannel = 0;
  bool m_channelSeen = false;  // the first channel event after open only records it
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};

// Delay in samples: the "Delay (ms)" sample (1.0 = 10 ms), limited to the pin's range of
// 0 to 250 ms (not finite as 0), × delayScale (rate × 0.01) × Multiple in single precision,
// truncated toward zero. A Multiple below zero (only over a wire) gives no delay.
inline int32_t DelaySamples(float delaySample, float delayScale, int32_t multiple) {
  float tens = delaySample;  // tens of milliseconds
  if (!std::isfinite(tens) || tens < 0.0f) tens = 0.0f;
  if (tens > 25.0f) tens = 25.0f;
  const float d = tens * delayScale * static_cast<float>(multiple);
  if (!(d > 0.0f)) return 0;
  if (d >= 2147483647.0f) return 2147483647;
  return static_cast<int32_t>(d);
}
