/*
 * Turns three input streams (pitch, resonance, gain) into five biquad coefficient output streams
 * plus a "Filter Function" value. Pin events arrive in PinStatusChanged, which updates the
 * streaming flags, the resonance balance and the frequency scale, and calls Select. Select picks a
 * process function through selectionTable and processTable, from the filter type and the pitch
 * mode. Each process function except the silence and bypass ones is an instance of Compute for one
 * formula and one frequency family. Compute reads the file-wide g_tables, which OnOpen fills for
 * the current sample rate.
 */
#include "biquad_coefficients.h"

using biquad::Allpass;
using biquad::BiquadCoefficients;
using biquad::Bpf;
using biquad::BpfPeak;
using biquad::HpfA;
using biquad::HpfB;
using biquad::HpfC;
using biquad::HpfD;
using biquad::HpfE;
using biquad::LinearFamily;
using biquad::LpfA;
using biquad::LpfB;
using biquad::LpfC;
using biquad::LpfD;
using biquad::LpfE;
using biquad::Notch;
using biquad::Notch2;
using biquad::OctaveFamily;
using biquad::Parametric;

namespace {

// Shared by every instance of the library; only OnOpen writes it.
biquad::CoefficientTables g_tables;

// Resonance and gain are meant to stay within 0 to 10 V; wires carry anything, and
// outside that range several types turn unstable. NaN counts as 0.
inline double Unit(float x) {
  // The clamp works in pin units, where 1.0 is the top of the range: 1.7 becomes 1.0, -0.2 becomes
  // 0.0, and 0.5 passes through.
  return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

}  // namespace

// The rows are placed by pin index constant, so each row sits at its own index whatever order the
// constants have. Select uses the Filter Type value directly as a TYPE_ index into selectionTable.
const HXPinRow<Module> Module::pinTable[] = {
    [kPitch] = {"Pitch/Freq", DT_FSAMPLE, DR_IN, &Module::m_pitchBuffer},
    [kRes] = {"Res/Q 0:10", DT_FSAMPLE, DR_IN, &Module::m_resBuffer},
    [kGain] = {"Gain 0:10", DT_FSAMPLE, DR_IN, &Module::m_gainBuffer},
    [kFilterType] = {"Filter Type", DT_ENUM, DR_IN, &Module::m_filterType, "0",
                     "Off,Bypass,LPF A,LPF B,LPF C,LPF D,LPF E,HPF A,HPF B,HPF C,HPF D,HPF E,BPF,"
                     "BPF Peak,Notch,Notch 2,Parametric,Allpass"},
    [kQuality] = {"Quality", DT_ENUM, DR_IN, &Module::m_quality, "0", "Realtime,Economy"},
    [kActive] = {"Active", DT_ENUM, DR_IN, &Module::m_active, "1", "OFF,ON"},
    [kA0] = {"(*) a0", DT_FSAMPLE, DR_OUT, &Module::m_a0Buffer},
    [kA1] = {"a1", DT_FSAMPLE, DR_OUT, &Module::m_a1Buffer},
    [kA2] = {"a2", DT_FSAMPLE, DR_OUT, &Module::m_a2Buffer},
    [kB1] = {"b1", DT_FSAMPLE, DR_OUT, &Module::m_b1Buffer},
    [kB2] = {"b2", DT_FSAMPLE, DR_OUT, &Module::m_b2Buffer},
    [kFilterFunction] = {"Filter Function", DT_ENUM, DR_OUT, &Module::m_filterFunction, "0",
                         "Off,Bypass,IIR(all),IIR(a0:a1:b1)"},
    [kPitchMode] = {"Pitch/Freq Mode", DT_ENUM, DR_IN, &Module::m_pitchMode, "0", "Oct,Khz,Hz"},
    [kOutputToEngine] = {"Output to VA_Zoravo_Durizo?", DT_ENUM, DR_OPTION,
                         &Module::m_outputToEngine, "0", "Yes,No"},
    [kCascade] = {"Cascade", DT_ENUM, DR_IN, &Module::m_cascade, "0", "1,2,3,4,5,6,7,8"},
    [kResBalancing] = {"Res Balancing", DT_ENUM, DR_IN, &Module::m_resBalancing, "0",
                       "Manual,Auto"},
};
HX_CHECK_PIN_TABLE(Module);

// Index 0 is the Active-OFF function and index 1 the Off type. From index 3 on, the entries come
// in pairs: a Linear function, then the Octave function of the same formula. Their positions must
// match the numbers in selectionTable.
const Module::Process Module::processTable[kProcessCount] = {
    &Module::ProcessSilence,  // Active OFF
    &Module::ProcessSilence,  // Filter Type Off
    &Module::CoefBypass,        &Module::CoefLpfBLinear,       &Module::CoefLpfBOctave,
    &Module::CoefLpfALinear,    &Module::CoefLpfAOctave,       &Module::CoefHpfBLinear,
    &Module::CoefHpfBOctave,    &Module::CoefHpfALinear,       &Module::CoefHpfAOctave,
    &Module::CoefBpfLinear,     &Module::CoefBpfOctave,        &Module::CoefBpfPeakLinear,
    &Module::CoefBpfPeakOctave, &Module::CoefParametricLinear, &Module::CoefParametricOctave,
    &Module::CoefLpfCLinear,    &Module::CoefLpfCOctave,       &Module::CoefLpfDLinear,
    &Module::CoefLpfDOctave,    &Module::CoefHpfCLinear,       &Module::CoefHpfCOctave,
    &Module::CoefHpfDLinear,    &Module::CoefHpfDOctave,       &Module::CoefNotchLinear,
    &Module::CoefNotchOctave,   &Module::CoefNotch2Linear,     &Module::CoefNotch2Octave,
    &Module::CoefAllpassLinear, &Module::CoefAllpassOctave,    &Module::CoefHpfELinear,
    &Module::CoefHpfEOctave,    &Module::CoefLpfELinear,       &Module::CoefLpfEOctave,
};

// Column 0 is the Linear entry and column 1 the Octave entry. For example, TYPE_LPF_B {3, 4} gives
// CoefLpfBLinear in Khz or Hz mode and CoefLpfBOctave in Oct mode. Off maps both columns to 1, the
// silence function, and Bypass maps both to 2.
const int8_t Module::selectionTable[TYPE_COUNT][2] = {
    [TYPE_OFF] = {1, 1},       [TYPE_BYPASS] = {2, 2},       [TYPE_LPF_A] = {5, 6},
    [TYPE_LPF_B] = {3, 4},     [TYPE_LPF_C] = {17, 18},      [TYPE_LPF_D] = {19, 20},
    [TYPE_LPF_E] = {33, 34},   [TYPE_HPF_A] = {9, 10},       [TYPE_HPF_B] = {7, 8},
    [TYPE_HPF_C] = {21, 22},   [TYPE_HPF_D] = {23, 24},      [TYPE_HPF_E] = {31, 32},
    [TYPE_BPF] = {11, 12},     [TYPE_BPF_PEAK] = {13, 14},   [TYPE_NOTCH] = {25, 26},
    [TYPE_NOTCH_2] = {27, 28}, [TYPE_PARAMETRIC] = {15, 16}, [TYPE_ALLPASS] = {29, 30},
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_BiQuad_Filter_Coeff_VezUde";
  info->name = "BiQuad_Filter_Coeff_Gen_VezUde(-10+20)_RZ2007";
  info->about =
      "BiQuad Filter Coefficient Generator\n"
      "Ver:2.02\n"
      "Calculates Various Filter Coefficients for the RZ_BiQuad_Engine modules\n"
      "\n"
      "*Note: ax=input bx=output Coefficients\n"
      "a0,a1,a2,b1,b2 for IIR Filter\n"
      "(*)Note: coefficient values are x10 (i.e 10v = 1.0 coeff)\n"
      "\n"
      "Pitch/Freq: Cutoff Frequency (Oct,Khz,Hz)\n"
      "Res/Q: Resonance or Q *Must Not Exceed 0-10v*\n"
      "Gain: For Parametric filter 0-10 (5=unity)\n"
      "Filter Type:-\n"
      "   LPF(A,B,C,D,E), HPF(A,B,C,D,E), BPF, BPF-Peak, Notch, Notch2, Parametric, Allpass\n"
      "Quality Modes:\n"
      "    Realtime: Best for Smooth Fast Modulation (Increased CPU)\n"
      "    Economy: Best for Static or Slow Modulation (Low CPU)\n"
      "Pitch/Freq Mode: Oct,Khz,Hz\n"
      "Filter Function: Connect to same link on RZ_BiQuad_Engine modules\n"
      "Output to VA_Zoravo_Durizo?:-\n"
      "   Set to [Yes] only if linked to RZ_BiQuad_Engine modules - Reduces CPU in Economy mode\n"
      "Cascade/Res Balancing:\n"
      "   Manual:- Direct User control *Can cause loud signals with Cascading\n"
      "   Auto:- Balances the Resonance response according to the Cascade setting\n"
      "Active On/Off switch";
  info->sdk_version = HX_SDK_VERSION_2230;
}

// The tables depend on the sample rate, so they are rebuilt here. Every instance writes the same
// g_tables at this point.
void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_blockSize = CurrentBlockSize();
  g_tables.Open(CurrentSamplingRate());
  m_active = 0;  // reads OFF until the host delivers "Active" again
  // PinAt(kA0 + i) needs kA0 through kB2 to be consecutive indices, as pinTable places them. The
  // cached pins must be set before any announcement uses them.
  for (int32_t i = 0; i < 5; ++i) m_coefPins[i] = PinAt(kA0 + i);
  m_filterFunctionPin = PinAt(kFilterFunction);
}

void Module::PinStatusChanged(HXPin* pin) {
  switch (pin->m_pinIndex) {
    case kPitch:
      m_pitchStreaming = pin->m_status == STATUS_STREAMING;
      break;
    case kRes:
      m_resStreaming = pin->m_status == STATUS_STREAMING;
      break;
    case kGain:
      m_gainStreaming = pin->m_status == STATUS_STREAMING;
      break;
    case kFilterType:
      Select();
      break;
    case kActive:
      // Select returns early while m_activeEffective is 0, so m_activeEffective has to be updated
      // before Select is called.
      m_activeEffective = m_active;
      if (m_activeEffective == 0) {
        // Entry 0 writes the off coefficients. Both the filter function and the coefficients are
        // announced as changed, so linked modules see OFF at once.
        SelectProcessFunction(processTable[0]);
        m_filterFunction = biquad::FILTER_OFF;
        AnnounceFilterFunction();
        AnnounceCoefficients(STATUS_CHANGED);
      } else {
        Select();
      }
      break;
    case kPitchMode:
      // Only mode 1 (Khz) takes the kHz scale; Oct mode and Hz mode both take the Hz scale. Select
      // then re-picks the Linear or Octave function for the new mode.
      m_freqScale = m_pitchMode == 1 ? g_tables.khzIndexScale : g_tables.hzIndexScale;
      Select();
      break;
    case kCascade:
    case kResBalancing:
      UpdateResBalance();
      break;
    default:
      break;
  }

  // Common tail, after every event.
  m_fillMode = (m_quality != 0 && m_outputToEngine == 0) ? 0 : -1;
  // The fill mode set just above is 0 only when Quality is nonzero and the output option is at its
  // first entry. In that mode Compute writes a single set at index 0.
  int32_t status = STATUS_CHANGED;
  // m_perSample counts the streaming inputs, from 0 to 3, and any nonzero count makes the outputs
  // streaming. A nonzero Quality then forces one set per call while the outputs still announce
  // streaming. For example, with pitch streaming in Economy, the count is 1, the status becomes
  // STREAMING, and m_perSample is reset to 0.
  if (m_activeEffective != 0 && m_filterFunction > biquad::FILTER_BYPASS) {
    m_perSample = m_pitchStreaming + m_resStreaming + m_gainStreaming;
    if (m_perSample != 0) status = STATUS_STREAMING;
    if (m_quality != 0) m_perSample = 0;
    AnnounceCoefficients(status);
  }
  // Sleep is allowed only while the outputs are not streaming. Every event restarts the countdown
  // at one block.
  m_canSleep = status == STATUS_STREAMING ? 0 : 1;
  m_sleepCountdown = m_blockSize;
}

// Chooses the process function of the current Filter Type and Pitch/Freq Mode; a new
// type waits while Active is OFF. A type outside the list keeps everything but still
// announces "Filter Function".
void Module::Select() {
  if (m_activeEffective == 0) return;
  if (m_filterType < 0 || m_filterType >= TYPE_COUNT) {
    AnnounceFilterFunction();
    return;
  }
  // Pitch mode 0 (Oct) takes column 1. For example, LPF A in Hz mode reads {5, 6}[0] = 5, which is
  // CoefLpfALinear.
  SelectProcessFunction(processTable[selectionTable[m_filterType][m_pitchMode == 0 ? 1 : 0]]);
  // Off and Bypass write constant sets, so their coefficients are announced as changed here. For
  // IIR types the coefficient status is left to the tail of PinStatusChanged, which chooses
  // streaming or changed.
  if (m_filterType == TYPE_OFF || m_filterType == TYPE_BYPASS) {
    m_filterFunction = m_filterType == TYPE_OFF ? biquad::FILTER_OFF : biquad::FILTER_BYPASS;
    AnnounceCoefficients(STATUS_CHANGED);
    AnnounceFilterFunction();
  } else {
    m_filterFunction = biquad::FILTER_IIR;
    AnnounceFilterFunction();
  }
}

void Module::AnnounceCoefficients(int32_t status) {
  // All five coefficient pins get the same clock and status, so downstream modules see them change
  // together.
  const uint32_t clock = SampleClock();
  for (HXPin* pin : m_coefPins) pin->AnnounceStatus(clock, status);
}

void Module::AnnounceFilterFunction() {
  m_filterFunctionPin->AnnounceStatus(SampleClock(), STATUS_CHANGED);
}

// k: how much of the resonance the engine's stages may take when they run in series.
void Module::UpdateResBalance() {
  if (m_cascade > 0 && m_resBalancing != 0) {
    // m_cascade 1 (two stages) gives 1/1.4 = 0.714, so x = 0.286 and k = 0.918. m_cascade 7 gives
    // 1/3.5 = 0.286, so x = 0.714 and k = 0.490. x is rounded to float before it is squared.
    const float x = static_cast<float>(1.0 - 1.0 / ((m_cascade + 3) * 0.35));
    m_resBalance = static_cast<float>(1.0 - static_cast<double>(x) * x);
  } else {
    m_resBalance = 1.0f;
  }
}

// index is an absolute buffer position; the callers add bufferOffset themselves.
void Module::WriteSet(int32_t index, const BiquadCoefficients& c) {
  m_a0Buffer[index] = c.a0;
  m_a1Buffer[index] = c.a1;
  m_a2Buffer[index] = c.a2;
  m_b1Buffer[index] = c.b1;
  m_b2Buffer[index] = c.b2;
}

void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  // These constant writers always count down, so the module may go to sleep once the countdown
  // runs out.
  CountDown(m_sleepCountdown, sampleFrames);
  for (int32_t i = bufferOffset; i < bufferOffset + sampleFrames; ++i)
    WriteSet(i, biquad::kOffCoefficients);
}

void Module::CoefBypass(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  for (int32_t i = bufferOffset; i < bufferOffset + sampleFrames; ++i)
    WriteSet(i, biquad::kBypassCoefficients);
}

template <class Formula, class Family>
void Module::Compute(int32_t bufferOffset, int32_t sampleFrames) {
  // Streaming outputs never count down, so the module keeps running while any input streams.
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
  const double k = m_resBalance;
  const float scale = m_freqScale;
  // The term comes from the first sample of the call. Formulas with kTermPerCall use it for the
  // whole call; the others rebuild it for each sample below.
  const auto callTerm =
      Formula::MakeTerm(Unit(m_resBuffer[bufferOffset]), Unit(m_gainBuffer[bufferOffset]), k);
  const int32_t end = bufferOffset + sampleFrames;
  // The per-sample path reads the pitch at every index, so a streaming cutoff is followed sample
  // by sample.
  if (m_perSample != 0) {
    for (int32_t i = bufferOffset; i < end; ++i) {
      const biquad::TableTrig<Family> trig(g_tables, Family::Position(m_pitchBuffer[i], scale));
      if constexpr (Formula::kTermPerCall)
        WriteSet(i, Formula::Make(callTerm, trig));
      else
        WriteSet(i, Formula::Make(Formula::MakeTerm(Unit(m_resBuffer[i]), Unit(m_gainBuffer[i]), k),
                                  trig));
    }
    return;
  }
  // Per-call path: a single set is made from the first pitch sample and copied over the call, or
  // written once at index 0 in fill mode 0.
  const biquad::TableTrig<Family> trig(g_tables,
                                       Family::Position(m_pitchBuffer[bufferOffset], scale));
  const BiquadCoefficients c = Formula::Make(callTerm, trig);
  if (m_fillMode == 0) {
    WriteSet(0, c);  // one set per call for an engine reading index 0 only
    return;
  }
  for (int32_t i = bufferOffset; i < end; ++i) WriteSet(i, c);
}

// Each Coef function fixes Compute to one formula and one family, so processTable can hold plain
// member pointers. The Linear functions serve Khz and Hz mode, and the Octave functions serve Oct
// mode.
void Module::CoefLpfALinear(int32_t o, int32_t n) {
  Compute<LpfA, LinearFamily>(o, n);
}
void Module::CoefLpfAOctave(int32_t o, int32_t n) {
  Compute<LpfA, OctaveFamily>(o, n);
}
void Module::CoefLpfBLinear(int32_t o, int32_t n) {
  Compute<LpfB, LinearFamily>(o, n);
}
void Module::CoefLpfBOctave(int32_t o, int32_t n) {
  Compute<LpfB, OctaveFamily>(o, n);
}
void Module::CoefLpfCLinear(int32_t o, int32_t n) {
  Compute<LpfC, LinearFamily>(o, n);
}
void Module::CoefLpfCOctave(int32_t o, int32_t n) {
  Compute<LpfC, OctaveFamily>(o, n);
}
void Module::CoefLpfDLinear(int32_t o, int32_t n) {
  Compute<LpfD, LinearFamily>(o, n);
}
void Module::CoefLpfDOctave(int32_t o, int32_t n) {
  Compute<LpfD, OctaveFamily>(o, n);
}
void Module::CoefLpfELinear(int32_t o, int32_t n) {
  Compute<LpfE, LinearFamily>(o, n);
}
void Module::CoefLpfEOctave(int32_t o, int32_t n) {
  Compute<LpfE, OctaveFamily>(o, n);
}
void Module::CoefHpfALinear(int32_t o, int32_t n) {
  Compute<HpfA, LinearFamily>(o, n);
}
void Module::CoefHpfAOctave(int32_t o, int32_t n) {
  Compute<HpfA, OctaveFamily>(o, n);
}
void Module::CoefHpfBLinear(int32_t o, int32_t n) {
  Compute<HpfB, LinearFamily>(o, n);
}
void Module::CoefHpfBOctave(int32_t o, int32_t n) {
  Compute<HpfB, OctaveFamily>(o, n);
}
void Module::CoefHpfCLinear(int32_t o, int32_t n) {
  Compute<HpfC, LinearFamily>(o, n);
}
void Module::CoefHpfCOctave(int32_t o, int32_t n) {
  Compute<HpfC, OctaveFamily>(o, n);
}
void Module::CoefHpfDLinear(int32_t o, int32_t n) {
  Compute<HpfD, LinearFamily>(o, n);
}
void Module::CoefHpfDOctave(int32_t o, int32_t n) {
  Compute<HpfD, OctaveFamily>(o, n);
}
void Module::CoefHpfELinear(int32_t o, int32_t n) {
  Compute<HpfE, LinearFamily>(o, n);
}
void Module::CoefHpfEOctave(int32_t o, int32_t n) {
  Compute<HpfE, OctaveFamily>(o, n);
}
void Module::CoefBpfLinear(int32_t o, int32_t n) {
  Compute<Bpf, LinearFamily>(o, n);
}
void Module::CoefBpfOctave(int32_t o, int32_t n) {
  Compute<Bpf, OctaveFamily>(o, n);
}
void Module::CoefBpfPeakLinear(int32_t o, int32_t n) {
  Compute<BpfPeak, LinearFamily>(o, n);
}
void Module::CoefBpfPeakOctave(int32_t o, int32_t n) {
  Compute<BpfPeak, OctaveFamily>(o, n);
}
void Module::CoefNotchLinear(int32_t o, int32_t n) {
  Compute<Notch, LinearFamily>(o, n);
}
void Module::CoefNotchOctave(int32_t o, int32_t n) {
  Compute<Notch, OctaveFamily>(o, n);
}
void Module::CoefNotch2Linear(int32_t o, int32_t n) {
  Compute<Notch2, LinearFamily>(o, n);
}
void Module::CoefNotch2Octave(int32_t o, int32_t n) {
  Compute<Notch2, OctaveFamily>(o, n);
}
void Module::CoefParametricLinear(int32_t o, int32_t n) {
  Compute<Parametric, LinearFamily>(o, n);
}
void Module::CoefParametricOctave(int32_t o, int32_t n) {
  Compute<Parametric, OctaveFamily>(o, n);
}
void Module::CoefAllpassLinear(int32_t o, int32_t n) {
  Compute<Allpass, LinearFamily>(o, n);
}
void Module::CoefAllpassOctave(int32_t o, int32_t n) {
  Compute<Allpass, OctaveFamily>(o, n);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
