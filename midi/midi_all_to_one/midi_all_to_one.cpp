/*
 * Merges every input channel into one. MidiArrived rewrites the channel nibble of each non-system
 * message to the Output Channel value and emits it at the clock it arrived with, while system
 * messages pass unchanged. When the channel pin changes, PinStatusChanged sends All Notes Off on
 * the previously recorded channel; OnOpen resets that record to -1. ProcessSleep is the only
 * process function selected.
 */
#include "midi_all_to_one.h"

#include "midi_message.h"

using namespace hxmidi;

// The table is indexed by the Pin enum through designated initializers. The default "0" is the
// first list entry, "1", which is channel nibble 0.
const HXPinRow<Module> Module::pinTable[] = {
    [kMidiIn] = {"MIDI In", DT_MIDI, DR_IN, {}},
    [kOutChannel] = {"Output Channel (1-16)", DT_ENUM, DR_IN, &Module::m_outChannel, "0",
                     "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
    [kMidiOut] = {"Midi Out", DT_MIDI, DR_OUT, {}},
};
HX_CHECK_PIN_TABLE(Module);

const Module::Process Module::processTable[1] = {&Module::ProcessSleep};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Midi_All_to_One";
  info->name = "Midi_All_Channels_to_One_RZ2006";
  info->about =
      "Midi All to One\n"
      "Ver:2.91\n"
      "\n"
      "All Midi Input channels are condensed into one Output Channel";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_midiOut = PinAt(kMidiOut);
  m_lastChannel = -1;
  SelectProcessFunction(processTable[0]);
}

// Notes sent on the old channel would get their note-offs on the new one: end them.
// The first event after open only records the channel.
void Module::PinStatusChanged(HXPin* pin) {
  if (pin->m_pinIndex != kOutChannel) return;
  if (m_lastChannel >= 0 && ChannelNibble(m_outChannel) != m_lastChannel)
    SendAllNotesOff(m_midiOut, SampleClock(), m_lastChannel);
  // The channel is stored masked, so values 5 and 21 compare equal and switching between them
  // sends nothing.
  m_lastChannel = static_cast<int16_t>(ChannelNibble(m_outChannel));
}

void Module::MidiArrived(int32_t clock, int32_t message, int16_t) {
  m_midiOut->EmitMidi(static_cast<uint32_t>(clock),
                      IsSystem(message) ? message : OnChannel(message, m_outChannel));
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
