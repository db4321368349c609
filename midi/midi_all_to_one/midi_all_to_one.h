// MIDI all channels to one: moves every channel message onto one output channel
// and passes system messages unchanged, without delay.
#pragma once

#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kMidiIn, kOutChannel, kMidiOut, kPinCount };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;
  void MidiArrived(int32_t clock, int32_t message, int16_t extra) override;

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[1];

  HXPin* m_midiOut = nullptr;
  int16_t m_outChannel = 0;
  int16_t m_lastChannel = -1;  // -1 until the first channel event after open
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
