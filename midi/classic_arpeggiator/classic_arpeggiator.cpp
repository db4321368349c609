#include "classic_arpeggiator.h"

#include <algorithm>
#include <cstring>

#include "midi_message.h"

using namespace hxmidi;

namespace {

// Library-wide: the rate of the object opened last decides it.
double samplesPerMinute = 44100.0 * 60.0;

}  // namespace

const HXPinRow<Module> Module::pinTable[] = {
    [kMidiIn] = {"MIDI In", DT_MIDI, DR_IN, {}},
    [kChannel] = {"Channel (1-16)", DT_ENUM, DR_IN, &Module::m_channel, "0",
                  "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
    [kBpm] = {"BPM Tempo", DT_FSAMPLE, DR_IN, &Module::m_bpmBuffer, "120.0", "240,30,240,30"},
    [kRatio] = {"Beat Ratio", DT_FSAMPLE, DR_IN, &Module::m_ratioBuffer, "1.0", "4,0.05,4,0.05"},
    [kPlayMode] = {"Play Mode", DT_ENUM, DR_IN, &Module::m_playMode, "0", "On Beat"},
    [kArpMode] = {"Arp Mode", DT_ENUM, DR_IN, &Module::m_arpMode, "0",
                  "OFF,Up,Down,Up+Down,Down+Up,Up+Down:2,Down+Up:2"},
    [kOctRange] = {"Oct Range", DT_ENUM, DR_IN, &Module::m_octaveRangeSetting, "0",
                   "1=0,2=12,3=24,4=36"},
    [kVelocityMode] = {"Velocity Mode", DT_ENUM, DR_IN, &Module::m_velocityMode, "0",
                       "Note,Constant"},
    [kArpHold] = {"Arp Hold", DT_ENUM, DR_IN, &Module::m_arpHold, "0", "OFF,ON"},
    [kGate] = {"Note Gate: %", DT_FSAMPLE, DR_IN, &Module::m_gateBuffer, "50", "105,5,105,5"},
    [kMidiOut] = {"MIDI Out", DT_MIDI, DR_OUT, {}},
    [kTransposeChannel] = {"Transpose Channel (1-16)", DT_ENUM, DR_IN, &Module::m_transposeChannel,
                           "15", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,OFF=255"},
    [kTransposeMode] = {"Transpose Mode", DT_ENUM, DR_IN, &Module::m_transposeMode, "0",
                        "Free,Reset"},
    [kMonoMode] = {"Mono Mode", DT_ENUM, DR_IN, &Module::m_monoMode, "0", "On=1,Off=0"},
    [kArpStatus] = {"Arp_Status>", DT_ENUM, DR_OUT, &Module::m_arpStatus, "0", "Arp_Off,Arp_On"},
};
HX_CHECK_PIN_TABLE(Module);

const Module::Process Module::processTable[1] = {&Module::Arpeggiate};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Classic_Arp";
  info->name = "Classic_Arp_RZ2003aMid";
  info->about =
      "Classic Arpeggio\n"
      "Ver:2.90\n"
      "\n"
      "Insert between <Midi_In> and <Midi_to_CV> modules\n"
      "Must be before <Note_Memory> module\n"
      "\n"
      "Features:\n"
      "Specific Midi Channel - All other Midi data passes through\n"
      "BPM Based with built in Tempo/Beat Adjustment (Beat Ratio)\n"
      "Play Modes: ON_BEAT - Classic Arpeggio\n"
      "Arp Modes:\n"
      "    Off, Up, Down, Up+Down, Down+Up, Up+Down2, Down+Up2\n"
      "Octave Range: 1, 2, 3, 4\n"
      "Velocity Modes: Note, Constant (First Note)\n"
      "Arp Hold: On/Off\n"
      "Note Gate: Time set as Percentage (%)\n"
      "Transpose Channel: *Note: This midi channel is not passed through\n"
      "    Notes played on this midi channel will transpose the Arp sequence\n"
      "    ( Middle C = No change )\n"
      "Transpose Mode:\n"
      "    Free: Arp sequence is always free running\n"
      "    Reset: Arp sequence resets on each Transpose Note\n"
      "Mono Mode:\n"
      "    Must match Midi_to_CV mode:Ensures proper Mono+Gate>100%\n"
      "Arp_Status: Used for controlling other modules etc";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  samplesPerMinute = CurrentSamplingRate() * 60.0;
  std::memset(m_arpNotes, arp::kEmpty, sizeof m_arpNotes);
  std::memset(m_heldNotes, arp::kEmpty, sizeof m_heldNotes);
  m_lastStepTime = 0.0;
  m_stepOrigin = SampleClock();
  // A note may come before any pin event has given a tempo.
  m_stepSamples = arp::kMinStepSamples;
  m_noteOffTime = m_noteOnTime = 0;
  m_position = m_heldCount = m_arpCount = m_running = 0;
  m_octaveOffset = m_startOctave = 0;
  m_stepDirection = m_startDirection = +1;
  m_monoMode = 0;
  m_lowestNote = 0;
  m_highestNote = 127;
  m_transpose = 0;
  m_pendingNoteOff = 0;
  m_noteOffUnsent = false;
  m_haveTempoStep = false;
  m_tableChannel = m_channel;
  m_arpStatus = 0;
  m_statusPin = PinAt(kArpStatus);
  m_midiOutPin = PinAt(kMidiOut);
  m_midiInPin = PinAt(kMidiIn);
  m_bpmPin = PinAt(kBpm);
  m_gatePin = PinAt(kGate);
  m_ratioPin = PinAt(kRatio);
  SelectProcessFunction(processTable[0]);
  m_statusPin->AnnounceStatus(SampleClock(), STATUS_CHANGED);
}

void Module::PinStatusChanged(HXPin* pin) {
  const bool streaming = pin->m_status == STATUS_STREAMING;
  switch (pin->m_pinIndex) {
    case kBpm:
      m_bpmStreaming = streaming;
      break;
    case kRatio:
      m_ratioStreaming = streaming;
      break;
    case kGate:
      m_gateStreaming = streaming;
      break;
    case kChannel:
      // Keys held on the old channel would stay marked and keep the arpeggio going.
      if (m_channel != m_tableChannel) {
        FlushNoteOff();
        ClearNotes();
        m_tableChannel = m_channel;
      }
      break;
    case kPlayMode:
      if (m_playMode >= 3) m_octaveOffset = 0;
      SendAllNotesOff();
      break;
    case kArpMode: {
      const int16_t oldStatus = m_arpStatus;
      if (m_arpMode == 0) {
        // Keys released while OFF would otherwise stay marked as down.
        ClearNotes();
        m_arpStatus = 0;
      } else {
        m_arpStatus = 1;
      }
      m_statusPin->AnnounceStatus(SampleClock(), STATUS_CHANGED);
      if (m_arpStatus != oldStatus) SendAllNotesOff();
      if (m_arpMode & 1) {
        m_startDirection = m_stepDirection = +1;
        m_startOctave = 0;
      } else {
        m_startDirection = m_stepDirection = -1;
        m_startOctave = m_octaveRange;
      }
      break;
    }
    case kOctRange:
      m_octaveRange = m_octaveRangeSetting;
      m_startOctave = (m_arpMode & 1) ? 0 : m_octaveRange;
      break;
    case kArpHold:
      if (m_arpHold == 0 && m_heldCount <= 0) {
        m_running = 0;
        FlushNoteOff();
      }
      break;
    default:
      break;
  }
  PinEventTiming();
}

void Module::MidiArrived(int32_t clock, int32_t message, int16_t) {
  const int32_t ch = Channel(message);
  const int32_t type = Type(message);
  const int32_t n = Data1(message);
  const int32_t v = Data2(message);
  // Data bytes of 0x80 or more are not MIDI data: such a note is ignored, never a table index.
  const bool badNote = n > 127 || v > 127;

  // System messages carry no channel, so the transpose channel never takes them.
  if (IsChannelMessage(message) && ch == m_transposeChannel) {
    if (type == kNoteOn && v != 0 && !badNote) Transpose(n);
    return;
  }
  if (m_arpMode == 0 || type > kNoteOn || ch != m_channel) {
    m_midiOutPin->EmitMidi(static_cast<uint32_t>(clock), message);
    if (ch == m_channel && EndsAllNotes(message)) {
      ClearNotes();
      m_noteOffUnsent = false;  // the all-notes-off just sent ends it
    }
    return;
  }
  if (type < kNoteOff || badNote) return;
  if (type == kNoteOn && v != 0)
    PressKey(n, v);
  else
    ReleaseKey(n);
}

void Module::PressKey(int32_t n, int32_t v) {
  if (m_heldNotes[n] != arp::kEmpty) return;
  m_heldNotes[n] = static_cast<uint8_t>(n);
  m_arpCount += 1;
  m_heldCount += 1;
  if (m_heldCount == 1) {
    // The first key of a new chord: latched notes of an earlier one are dropped.
    m_position = m_highestNote = m_lowestNote = n;
    m_firstVelocity = v;
    m_octaveOffset = m_startOctave;
    if (m_running == 0) m_lastStepTime = -1.0;
    m_stepDirection = m_startDirection;
    m_arpCount = 1;
    m_running = 1;
    std::memset(m_arpNotes, arp::kEmpty, sizeof m_arpNotes);
  }
  m_arpNotes[n] = static_cast<uint8_t>(n);
  m_noteVelocity[n] = static_cast<uint8_t>(v);
  m_highestNote = std::max(m_highestNote, n);
  m_lowestNote = std::min(m_lowestNote, n);
  if (m_playMode > 1) NoteEventTiming(false);
  // The first step falls on the key's clock, so an idle arpeggio sounds at once.
  if (m_lastStepTime == -1.0) {
    m_stepOrigin = SampleClock();
    m_lastStepTime = -m_stepSamples;
  }
}

void Module::ReleaseKey(int32_t n) {
  if (m_heldNotes[n] == arp::kEmpty) return;
  m_heldNotes[n] = arp::kEmpty;
  m_heldCount = std::max(m_heldCount - 1, 0);
  if (m_arpHold == 0) {
    m_arpNotes[n] = arp::kEmpty;
    m_arpCount = m_heldCount;
    if (m_arpCount == 0) {
      m_running = 0;
      FlushNoteOff();
    }
    if (n == m_highestNote) {
      int32_t e = n;
      while (e > 0) {
        e -= 1;
        if (e <= 0 || m_arpNotes[e] != arp::kEmpty) break;
      }
      m_highestNote = e;
    } else if (n == m_lowestNote) {
      int32_t e = n;
      while (e < 127) {
        e += 1;
        if (e >= 127 || m_arpNotes[e] != arp::kEmpty) break;
      }
      m_lowestNote = e;
    }
  }
  if (m_playMode > 1) NoteEventTiming(true);
}

void Module::Transpose(int32_t n) {
  m_transpose = (n & 0x7F) - 60;
  if (m_transposeMode != 0) {
    m_octaveOffset = m_startOctave;
    m_stepDirection = m_startDirection;
    m_position = m_startDirection > 0 ? m_lowestNote : m_highestNote;
  }
}

void Module::ClearNotes() {
  std::memset(m_heldNotes, arp::kEmpty, sizeof m_heldNotes);
  std::memset(m_arpNotes, arp::kEmpty, sizeof m_arpNotes);
  m_heldCount = m_arpCount = 0;
  m_running = 0;
}

// At a stop, the last note's note-off if no step sent it; never stamped before now.
void Module::FlushNoteOff() {
  if (!m_noteOffUnsent) return;
  const uint32_t now = SampleClock();
  m_midiOutPin->EmitMidi(hx::LaterClock(m_noteOffTime, now),
                         static_cast<int32_t>(m_pendingNoteOff));
  m_noteOffUnsent = false;
}

void Module::SendAllNotesOff() {
  hxmidi::SendAllNotesOff(m_midiOutPin, SampleClock(), m_channel);
  m_noteOffUnsent = false;
}

// A tempo that gives no usable step keeps the step length it had, or 30 BPM before
// any tempo gave one.
void Module::ApplyStep(double d) {
  if (std::isnan(d)) {
    if (m_haveTempoStep) return;
    d = samplesPerMinute / arp::kSlowestBpm;
  } else {
    m_haveTempoStep = true;
  }
  m_stepSamples = arp::LimitStep(d);
}

bool Module::StepFollowsTempo() const {
  return m_playMode <= 1 || (m_arpCount <= 1 && m_playMode < 3);
}

void Module::PinEventTiming() {
  m_timingStreaming = m_bpmStreaming + m_gateStreaming + m_ratioStreaming;
  m_gateFraction = arp::GateFraction(m_gatePin->CurrentSample());
  const double d =
      arp::TempoStep(samplesPerMinute, m_bpmPin->CurrentSample(), m_ratioPin->CurrentSample());
  if (StepFollowsTempo()) ApplyStep(d);
  m_gateSamples = arp::TruncGate(m_stepSamples * m_gateFraction);
}

void Module::BlockTiming(int32_t bufferOffset) {  // block rate
  m_gateFraction = arp::GateFraction(m_gateBuffer[bufferOffset]);
  const double d =
      arp::TempoStep(samplesPerMinute, m_bpmBuffer[bufferOffset], m_ratioBuffer[bufferOffset]);
  if (StepFollowsTempo()) ApplyStep(d);
  m_gateSamples = arp::TruncGate(m_stepSamples * m_gateFraction);
}

void Module::NoteEventTiming(bool afterNoteOff) {
  const double d =
      arp::TempoStep(samplesPerMinute, m_bpmPin->CurrentSample(), m_ratioPin->CurrentSample());
  if (m_arpCount <= 1 && m_playMode < 3) ApplyStep(d);
  const float gate = m_gatePin->CurrentSample();
  if (afterNoteOff) {
    m_gateFraction = arp::GateFraction(gate);
    m_gateSamples = arp::TruncGate(m_stepSamples * m_gateFraction);
  } else {
    m_gateSamples = arp::TruncGate(gate * m_stepSamples * 0.1);
  }
}

void Module::Arpeggiate(int32_t bufferOffset, int32_t sampleFrames) {
  if (m_running == 0) {
    RequestHost(REQUEST_SLEEP);
    return;
  }
  if (m_timingStreaming != 0) BlockTiming(bufferOffset);
  const uint32_t now = SampleClock();
  // Steps that rest leave a pending note-off alone, for hours if need be: once its time
  // has passed it moves up with the clock, so that it never lies 2^31 samples behind,
  // where a serial compare would read it as ahead.
  if (m_noteOffUnsent && hx::ClockAfter(now, m_noteOffTime)) m_noteOffTime = now;
  // Step times count from the grid's origin, not from clock 0, so that the steps keep
  // their spacing when the clock wraps.
  double nowTime = static_cast<double>(now - m_stepOrigin);
  double end = nowTime + sampleFrames;
  // A step that became shorter can leave the next one in the past: the grid restarts so
  // that exactly one step sounds now instead of a chord of every missed step.
  if (m_lastStepTime + m_stepSamples < nowTime) m_lastStepTime = nowTime - m_stepSamples;
  while (end - m_lastStepTime >= m_stepSamples) {
    MakeStep(now, nowTime);
    // The origin moves up in whole samples, which leaves every time exact, long before
    // a time could outgrow the clock's range.
    if (m_lastStepTime >= arp::kGridRebaseSamples) {
      const double whole = std::floor(m_lastStepTime);
      m_stepOrigin += static_cast<uint32_t>(whole);
      m_lastStepTime -= whole;
      nowTime -= whole;
      end -= whole;
    }
  }
}

void Module::MakeStep(uint32_t now, double nowTime) {
  const arp::WalkSetup setup{m_arpNotes, m_lowestNote, m_highestNote, m_octaveRange,
                             m_arpCount, m_arpMode,    m_playMode};
  const int32_t v = arp::WalkToNextSlot(setup, m_position, m_stepDirection, m_octaveOffset);
  m_position += m_stepDirection;
  m_lastStepTime += m_stepSamples;
  // A step time before now is stamped now.
  m_noteOnTime =
      m_lastStepTime < nowTime ? now : m_stepOrigin + static_cast<uint32_t>(m_lastStepTime);
  if (v == arp::kRest) return;

  const int32_t note = (v + m_octaveOffset + m_transpose) & 0x7F;
  const int32_t velocity = m_velocityMode == 0 ? m_noteVelocity[v] : m_firstVelocity;
  const int32_t channel = ChannelNibble(m_channel);
  m_midiOutPin->EmitMidi(m_noteOnTime, Pack(kNoteOn | channel, note, velocity));
  m_noteOffTime = m_noteOnTime + static_cast<uint32_t>(m_gateSamples);
  m_pendingNoteOff = static_cast<uint32_t>(Pack(kNoteOff | channel, note, velocity));
  m_noteOffUnsent = true;
  // Mono Mode with a gate of 100 % or more leaves the note-off pending: the next note
  // follows legato and the last note-off goes out when the arpeggio stops.
  if (m_playMode < 3 && (m_monoMode == 0 || m_gateFraction < 1.0f)) {
    m_midiOutPin->EmitMidi(m_noteOffTime, static_cast<int32_t>(m_pendingNoteOff));
    m_noteOffUnsent = false;
  }
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
