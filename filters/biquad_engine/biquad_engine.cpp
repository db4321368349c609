#include "biquad_engine.h"

#include <cmath>

using biquad::FixedCoefficients;
using biquad::StreamedCoefficients;

namespace {

constexpr float kSettleTolerance = 1e-12f;
constexpr float kHoldFlush = 1e-8f;

}  // namespace

const HXPinRow<Module> Module::pinTable[] = {
    [kAudioIn] = {"Audio_in", DT_FSAMPLE, DR_IN, &Module::m_audioInBuffer, "0"},
    [kA0] = {"a0 (*)", DT_FSAMPLE, DR_IN, &Module::m_a0Buffer, "0.00"},
    [kA1] = {"a1", DT_FSAMPLE, DR_IN, &Module::m_a1Buffer, "0.00"},
    [kA2] = {"a2", DT_FSAMPLE, DR_IN, &Module::m_a2Buffer, "0.00"},
    [kB1] = {"b1", DT_FSAMPLE, DR_IN, &Module::m_b1Buffer, "0.00"},
    [kB2] = {"b2", DT_FSAMPLE, DR_IN, &Module::m_b2Buffer, "0.00"},
    [kOut] = {"Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
    [kCascade] = {"Cascade", DT_ENUM, DR_IN, &Module::m_cascade, "0", "1,2,3,4,5,6,7,8"},
    [kFilterFunction] = {"Filter Function", DT_ENUM, DR_IN, &Module::m_filterFunction, "0",
                         "Off,Bypass,IIR_All"},
    [kQuality] = {"Quality", DT_ENUM, DR_IN, &Module::m_quality, "0", "Realtime,Economy"},
    [kActive] = {"Active", DT_ENUM, DR_IN, &Module::m_active, "1", "OFF,ON"},
    [kCoeffInputs] = {"RZ_Filter_Coeff Inputs?", DT_ENUM, DR_OPTION, &Module::m_coeffInputs, "0",
                      "Yes,No"},
    [kMonoMode] = {"Midi_to_CV:Mono Mode(Poly Reset)", DT_ENUM, DR_IN, &Module::m_monoMode, "0",
                   "On=1,Off=0"},
    [kGate] = {"Midi_to_CV:Gate(Poly Reset)", DT_FSAMPLE, DR_IN, &Module::m_gateBuffer, "0"},
    [kFilterActive] = {"Filter Active", DT_ENUM, DR_IN, &Module::m_filterActive, "1", "OFF,ON"},
};
HX_CHECK_PIN_TABLE(Module);

const Module::Process Module::processTable[6] = {
    &Module::ProcessHold,     // the settle test
    &Module::BiquadCascade,   // after OnOpen
    &Module::ProcessSilence,  // Active OFF
    &Module::ProcessSilence,  // Filter Function Off
    &Module::ProcessCopy,     // Filter Active OFF or Filter Function Bypass
    &Module::BiquadCascade,   // Filter Function IIR
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_BiQuad_Filter_Engine";
  info->name = "Cascading_Biquad_Filter_Engine_RZ2006";
  info->about =
      "BiQuad Filter Engine\n"
      "Ver:2.91\n"
      "\n"
      "Restricts destabalisation with high Res and Fast Cutoff Mod\n"
      "\n"
      "*Note: Coefficient usage: ax=input x[n,n-1,n-2....]     bx=output y[n,n-1,n-2...]\n"
      "a0,a1,a2,b1,b2 coefficients for IIR Filter\n"
      "(*)Note: coefficient values are x10 (i.e 10v = 1.0 coeff)\n"
      "\n"
      "Cascade: 1-8: Filter can be cascaded up to 8x (i.e in series)\n"
      "   Cascade filtering greatly increases the roll-off/response slope allowing "
      "better/more varied filter sounds\n"
      "Filter Function: Connect to same link on RZ_BiQuad_Filter_Coeff modules\n"
      "RZ_Filter_Coeff Inputs?:-\n"
      "   Set to [Yes] only if linked to RZ_BiQuad_Filter_Coeff module\n"
      "Quality Modes:\n"
      "    Realtime: Smoothest response\n"
      "    Economy: Best for Static/Slow Coeff Modulation (Bit Less CPU)\n"
      "Active On/Off switch\n"
      "Gate(Poly Reset): Link if used in a Polyphonic chain";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_blockSize = CurrentBlockSize();
  ClearStages();
  m_active = 0;  // reads OFF until the host delivers "Active" again
  m_outPin = PinAt(kOut);
  SelectProcessFunction(processTable[1]);
  m_monoMode = 0;
  m_pendingReset = 0;
  m_outStatus = -1;
}

void Module::OnWake() {
  HXModule_base::OnWake();
  if (m_monoMode != 0) m_pendingReset = -1;
}

void Module::PinStatusChanged(HXPin* pin) {
  const int32_t index = pin->m_pinIndex;
  switch (index) {
    case kAudioIn:
      m_inputValue = hx::ReadStaticInput(pin, m_inputStreaming);
      break;
    case kA0:
    case kA1:
    case kA2:
    case kB1:
    case kB2:
      m_coefStreaming[index - kA0] = pin->m_status == STATUS_STREAMING;
      break;
    case kCascade:
    case kFilterFunction:
      ClearStages();
      break;
    case kActive:
      m_activeEffective = m_active;
      if (m_activeEffective == 0) {
        SelectProcessFunction(processTable[2]);
        Announce(STATUS_CHANGED);  // the countdown keeps running on this path
        ClearStages();
      }
      break;
    case kGate:
      PolyResetGate(pin);
      return;
    default:
      break;
  }

  // Common tail.
  m_coefIndexMode = (m_quality != 0 && m_coeffInputs == 0) ? 0 : -1;
  if (m_activeEffective == 0) return;
  if (m_filterActive == 0 || m_filterFunction == biquad::FILTER_BYPASS) {
    SelectProcessFunction(processTable[4]);
    m_canSleep = m_inputStreaming ? 0 : 1;
    Announce(m_inputStreaming ? STATUS_STREAMING : STATUS_CHANGED);
    m_sleepCountdown = m_blockSize;
    return;
  }
  if (m_filterFunction == biquad::FILTER_OFF) {
    SelectProcessFunction(processTable[3]);
    Announce(STATUS_CHANGED);
    m_sleepCountdown = m_blockSize;
    return;
  }
  if (m_filterFunction == biquad::FILTER_IIR) {
    SelectProcessFunction(processTable[5]);
    m_perSample = m_coefStreaming[0] + m_coefStreaming[1] + m_coefStreaming[2] +
                  m_coefStreaming[3] + m_coefStreaming[4];
  }
  // Values above IIR keep the process function and the form but take this step.
  if (m_filterFunction > biquad::FILTER_BYPASS) {
    // The settle test may run when the input is static and either zero or filtered by
    // static coefficients.
    m_canSleep = (m_inputValue == 0.0f || m_perSample + m_inputStreaming == 0) ? 1 : 0;
    if (m_quality != 0) m_perSample = 0;
    if (m_outStatus != STATUS_STREAMING) Announce(STATUS_STREAMING);
    m_sleepCountdown = m_blockSize;
  }
}

void Module::Announce(int32_t status) {
  m_outStatus = status;
  m_outPin->AnnounceStatus(SampleClock(), status);
}

void Module::ClearStages() {
  for (biquad::StageState& s : m_stages) s = {};
}

// A new note of a polyphonic voice starts from silence; in Mono Mode only the first
// positive gate after each wake clears, so legato notes keep ringing.
void Module::PolyResetGate(HXPin* gate) {
  if (m_monoMode != 0 && m_pendingReset == 0) return;
  if (gate->CurrentSample() > 0.0f) {
    m_pendingReset = 0;
    ClearStages();
  }
}

template <class Coefficients>
void Module::RunStages(const Coefficients& coefficients, int32_t bufferOffset,
                       int32_t sampleFrames) {
  // "Cascade" names stages 1 to 8; a wired value outside that range must neither run
  // past the memory nor leave "Out" unwritten.
  const int32_t last = m_cascade < 0 ? 0 : (m_cascade < kStageCount ? m_cascade : kStageCount - 1);
  const int32_t end = bufferOffset + sampleFrames;
  biquad::RunStage(m_stages[0], m_audioInBuffer, m_outBuffer, bufferOffset, end, coefficients);
  for (int32_t s = 1; s <= last; ++s)
    biquad::RunStage(m_stages[s], m_outBuffer, m_outBuffer, bufferOffset, end, coefficients);
}

void Module::BiquadCascade(int32_t bufferOffset, int32_t sampleFrames) {
  if (m_perSample != 0) {
    RunStages(StreamedCoefficients{m_a0Buffer, m_a1Buffer, m_a2Buffer, m_b1Buffer, m_b2Buffer},
              bufferOffset, sampleFrames);
  } else {
    const int32_t j = m_coefIndexMode == 0 ? 0 : bufferOffset;
    RunStages(FixedCoefficients{m_a0Buffer[j], m_a1Buffer[j], m_a2Buffer[j], m_b1Buffer[j],
                                m_b2Buffer[j]},
              bufferOffset, sampleFrames);
  }
  if (m_canSleep && bufferOffset == 0) SettleTest(sampleFrames);
}

// The whole buffer, not only this call, must be flat: every index then holds the
// settled value and the output can be announced static from the next sample on.
void Module::SettleTest(int32_t sampleFrames) {
  const float ref = m_outBuffer[0];
  for (int32_t i = 0; i < m_blockSize; ++i)
    if (!(std::fabs(m_outBuffer[i] - ref) <= kSettleTolerance)) return;
  SelectProcessFunction(processTable[0]);
  m_outStatus = STATUS_CHANGED;
  m_outPin->AnnounceStatus(SampleClock() + static_cast<uint32_t>(sampleFrames), STATUS_CHANGED);
}

// Holds the settled value with its sign; the stage memory stays for when filtering resumes.
void Module::ProcessHold(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  float v = m_outBuffer[bufferOffset];
  if (std::fabs(v) <= kHoldFlush) v = 0.0f;
  for (int32_t i = bufferOffset; i < bufferOffset + sampleFrames; ++i) m_outBuffer[i] = v;
}

void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  hx::FillSilence(m_outBuffer + bufferOffset, sampleFrames);
}

void Module::ProcessCopy(int32_t bufferOffset, int32_t sampleFrames) {
  hx::CopySamples(m_audioInBuffer + bufferOffset, m_outBuffer + bufferOffset, sampleFrames);
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
