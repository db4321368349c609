/*
 * Routes one chosen input, out of a repeating set, to one output. MidiArrived drops a message
 * whose extra differs from the choice. Otherwise it passes the message unchanged if the filter is
 * All, the message is system, or its channel matches. OnOpen sizes the inputs from the host's pin
 * count, and PinStatusChanged clamps the choice to them. When the choice or the filter changes,
 * PinStatusChanged can end the notes on the channel routed before.
 */
#include "midi_choice_to_one.h"

#include "midi_message.h"

using namespace hxmidi;

// The Channel list maps All to -1 and "1" to 0, and its default of "-1" selects All.
const HXPinRow<Module> Module::pinTable[] = {
    [kChoice] = {"Choice", DT_ENUM, DR_IN, &Module::m_choice, "0", "{AUTO}", 0x4},
    [kChannel] = {"Channel (All:1-16)", DT_ENUM, DR_IN, &Module::m_channelFilter, "-1",
                  "All=-1,1=0,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
    [kNotesOffOnChange] = {"All-Notes-Off on Change?", DT_ENUM, DR_IN, &Module::m_notesOffOnChange,
                           "0", "No,Yes"},
    [kMidiOut] = {"Midi Out", DT_MIDI, DR_OUT, {}, nullptr, nullptr, 0x4},
    [kAddMidi] = {"Add Midi", DT_MIDI, DR_IN, {}, "0", nullptr, IO_REPEATING | 0x4},
};
HX_CHECK_PIN_TABLE(Module);

const Module::Process Module::processTable[1] = {&Module::ProcessSleep};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Midi_Choice_to_1";
  info->name = "Midi_Choice_to_1_RZ2005";
  info->about =
      "Midi Multi-Choice_to_1 Output\n"
      "Ver:2.90\n"
      "\n"
      "Choose which Midi input to route to the Output\n"
      "Option to transmit All Midi data or just one Midi Channel";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  // A host giving fewer pins than described leaves no input, and no output below 4.
  const int32_t pinCount = RequestHost(REQUEST_PIN_COUNT);
  // If pinCount is kAddMidi + 3, there are three inputs and m_maxChoice is 2. A pinCount at or
  // below kAddMidi gives zero inputs and -1, and PinStatusChanged then returns at once.
  m_midiInputs = pinCount > kAddMidi ? pinCount - kAddMidi : 0;
  m_maxChoice = m_midiInputs - 1;
  m_midiOut = pinCount > kMidiOut ? PinAt(kMidiOut) : nullptr;
  SelectProcessFunction(processTable[0]);
  // -1 means nothing is recorded yet, so the first pin event after open records without sending
  // notes-off.
  m_lastChoice = m_lastChannel = -1;
}

void Module::PinStatusChanged(HXPin*) {
  if (m_midiInputs == 0) return;
  // A negative choice is raised to 0 first, then one above the range is cut to m_maxChoice; with
  // four inputs, a choice of 9 becomes 3.
  if (m_choice < 0) m_choice = 0;
  if (m_choice > m_maxChoice) m_choice = static_cast<int16_t>(m_maxChoice);
  if (m_lastChoice != -1 && m_lastChoice <= m_maxChoice) {
    // Any other pin change that leaves the choice and filter unchanged, such as toggling the
    // notes-off option, returns here.
    if (m_choice == m_lastChoice && m_channelFilter == m_lastChannel) return;
    if (m_notesOffOnChange != 0 && m_midiOut != nullptr) {
      // To the channel routed before the change, even when only the choice changed.
      const uint32_t t = SampleClock();
      // If All was routed before, CC123 goes out on all sixteen channels in order, all at the same
      // sample clock.
      if (m_lastChannel == kAllChannels)
        SendAllNotesOffEveryChannel(m_midiOut, t);
      else
        SendAllNotesOff(m_midiOut, t, m_lastChannel);
    }
  }
  m_lastChoice = m_choice;
  m_lastChannel = m_channelFilter;
}

void Module::MidiArrived(int32_t clock, int32_t message, int16_t extra) {
  // extra carries the index of the input the message came on, and it is compared against the
  // clamped choice.
  if (extra != m_choice || m_midiOut == nullptr) return;
  if (m_channelFilter == kAllChannels || IsSystem(message) || Channel(message) == m_channelFilter)
    m_midiOut->EmitMidi(static_cast<uint32_t>(clock), message);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
