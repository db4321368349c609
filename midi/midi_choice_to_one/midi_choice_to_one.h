// MIDI input chooser: routes one of any number of MIDI inputs to its output,
// all of its messages or one channel's, with all-notes-off on a change.
#pragma once

#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  // "Add Midi" repeats: pin objects kAddMidi, kAddMidi + 1, ... are inputs 0, 1, ...
  enum Pin { kChoice, kChannel, kNotesOffOnChange, kMidiOut, kAddMidi, kPinCount };
  static constexpr int16_t kAllChannels = -1;
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;
  void MidiArrived(int32_t clock, int32_t message, int16_t extra) override;

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[1];

  int32_t m_midiInputs = 0;
  int32_t m_maxChoice = 0;
  HXPin* m_midiOut = nullptr;  // null when a broken host gave too few pins
  int16_t m_channelFilter = 0;
  int16_t m_choice = 0;
  int16_t m_notesOffOnChange = 0;
  int16_t m_lastChannel = 0;
  int16_t m_lastChoice = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
