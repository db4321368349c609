/*
 * Messages on one channel are split between two outputs. Notes, and the messages EndsAllNotes
 * accepts, go to Midi Notes Out after a delay. The other channel messages go to Other Midi Out, at
 * once or delayed according to the Delay Other setting. The delay in samples is recomputed from
 * the Delay pin on each of its events and, while that pin streams, before each message that may be
 * delayed. Each output's delayed stamps pass through its own OrderedStamps, and a change of
 * channel ends the old channel's notes through the same delay.
 */
#include "midi_note_delay.h"

using namespace hxmidi;

namespace {

// Library-wide: samples per tens of milliseconds, written by every open.
float delayScale = 441.0f;

}  // namespace

const HXPinRow<Module> Module::pinTable[] = {
    [kMidiIn] = {"MIDI In", DT_MIDI, DR_IN, {}},
    [kChannel] = {"Channel (1-16)", DT_ENUM, DR_IN, &Module::m_channel, "0",
                  "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
    [kNotesOut] = {"Midi Notes Out", DT_MIDI, DR_OUT, {}},
    [kOtherOut] = {"Other Midi Out", DT_MIDI, DR_OUT, {}},
    [kDelay] = {"Delay (ms)", DT_FSAMPLE, DR_IN, &Module::m_delayBuffer, "0.0", "250,0,250,0"},
    [kMultiple] = {"Multiple", DT_ENUM, DR_IN, &Module::m_multiple, "1",
                   "1=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,"
                   "28,29,30,31,32"},
    [kDelayOther] = {"Delay Other Messages?", DT_ENUM, DR_IN, &Module::m_delayOther, "0",
                     "Off,All,Program_Change"},
};
HX_CHECK_PIN_TABLE(Module);

const Module::Process Module::processTable[1] = {&Module::ProcessSleep};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Midi_Note_Delay";
  info->name = "Midi_Note_Delay_RZ2006";
  info->about =
      "Midi Note/Message Delay\n"
      "Ver:2.90\n"
      "\n"
      "Only specified Midi Channel is processed - all other channels are not sent through\n"
      "Delayed Midi Notes are sent to the 'Note' output\n"
      "All other Midi data (CC,Aft,Bend etc) is sent to the 'Other' output\n"
      "\n"
      "Delays Midi Notes and/or other messages\n"
      "Set Delay time in (ms)\n"
      "\n"
      "Use sequential 'Multiple' settings for Separate Unison Containers to reduce CPU Spikes";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  // Samples per 10 ms: 48000 Hz gives 480. The value is shared, so each instance uses the rate of
  // the latest open.
  delayScale = static_cast<float>(CurrentSamplingRate() * 0.01);
  HXModule_base::OnOpen();
  m_notesOut = PinAt(kNotesOut);
  // Asked once: a wire drawn later receives nothing until the next open.
  m_otherOut = PinAt(kOtherOut);
  // If it is unwired at open, MidiArrived then sends nothing to Other Midi Out.
  if (!m_otherOut->HasConnection()) m_otherOut = nullptr;
  m_delayPin = PinAt(kDelay);
  // A reopen starts with fresh stamp order and lets the first channel event only record.
  m_notesStamps = OrderedStamps{};
  m_otherStamps = OrderedStamps{};
  m_channelSeen = false;
  SelectProcessFunction(processTable[0]);
}

void Module::ComputeDelay() {
  // A Delay sample of 1.0 at 48 kHz with Multiple 2 gives 1.0 × 480 × 2 = 960. Multiple is read
  // only here, so a change to it waits for the next recomputation.
  m_delaySamples = DelaySamples(m_delayPin->CurrentSample(), delayScale, m_multiple);
}

void Module::PinStatusChanged(HXPin* pin) {
  switch (pin->m_pinIndex) {
    case kDelay:
      // While the pin streams, MidiArrived recomputes at each message that may be delayed; a
      // static value needs only this event.
      m_delayStreaming = pin->m_status == STATUS_STREAMING;
      ComputeDelay();
      break;
    case kChannel:
      // A note of the old channel would lose its note-off: end them all, delayed as
      // the notes are. A value outside 0 to 15 passed no note, so it has none to end.
      if (m_channelSeen && m_channel != m_lastChannel && IsChannelValue(m_lastChannel))
        EmitNote(SampleClock(), AllNotesOff(m_lastChannel));
      m_lastChannel = m_channel;
      m_channelSeen = true;
      break;
    default:
      break;
  }
}

// A message `m_delaySamples` after now, never before one already sent on the output.
void Module::EmitNote(uint32_t now, int32_t message) {
  m_notesOut->EmitMidi(m_notesStamps.Next(hx::ClockPlus(now, m_delaySamples), now), message);
}

void Module::MidiArrived(int32_t clock, int32_t message, int16_t) {
  const uint32_t now = static_cast<uint32_t>(clock);
  const int32_t type = Type(message);
  // System messages carry a low nibble too: 0xF2 passes here when the channel value is 2, then
  // stops at the system check.
  if (Channel(message) != m_channel) return;
  // Notes, the types up to kNoteOn, go to Midi Notes Out only.
  if (type <= kNoteOn) {
    if (m_delayStreaming) ComputeDelay();
    EmitNote(now, message);
    return;
  }
  // Uses the delay of the last recomputation, because the recomputation below comes later. The
  // message then also continues toward Other Midi Out.
  if (EndsAllNotes(message)) EmitNote(now, message);
  if (type == kSystem) return;
  if (m_otherOut == nullptr) return;
  if (m_delayOther != kDelayOff) {
    // Recomputes even for a message that then leaves undelayed.
    if (m_delayStreaming) ComputeDelay();
    if (m_delayOther == kDelayAll ||
        (m_delayOther == kDelayProgramChange && type == hxmidi::kProgramChange)) {
      m_otherOut->EmitMidi(m_otherStamps.Next(hx::ClockPlus(now, m_delaySamples), now), message);
      return;
    }
  }
  // Off, or Program_Change with another type: sent at its own clock.
  m_otherOut->EmitMidi(now, message);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
