#include "hahdsr_envelope.h"

#include <cmath>
#include <cstring>

const HXPinRow<Module> Module::pinTable[] = {
    {"Gate/Trigger", DT_FSAMPLE, DR_IN, &Module::m_gateBuffer, "0"},
    {"Hold1 (s)", DT_FSAMPLE, DR_IN, &Module::m_hold1Buffer, "0.00", "20,0,20,0"},
    {"Attack (s)", DT_FSAMPLE, DR_IN, &Module::m_attackBuffer, "0.00", "20,0,20,0"},
    {"Hold2 (s)", DT_FSAMPLE, DR_IN, &Module::m_hold2Buffer, "0.00", "20,0,20,0"},
    {"Decay (s)", DT_FSAMPLE, DR_IN, &Module::m_decayBuffer, "0.00", "20,0,20,0"},
    {"Sustain (0/10+)", DT_FSAMPLE, DR_IN, &Module::m_sustainBuffer, "10.00", "10,0,10,0"},
    {"Release (s)", DT_FSAMPLE, DR_IN, &Module::m_releaseBuffer, "0.00", "20,0,20,0"},
    {"Volume +/-10", DT_FSAMPLE, DR_IN, &Module::m_volumeBuffer, "10.00", "10,0,10,0"},
    {"Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
    {"Output Contour", DT_ENUM, DR_IN, &Module::m_outputContour, "0",
     "Linear,Exp,Inv.Exp,Exp2,Root,Inv.Root,Exp.Root,S_Crv,Inv.S_Crv,S_Crv2,Lin+Exp,Exp2+Exp,"
     "I.Exp+Exp"},
    {"ReTrigger Mode", DT_ENUM, DR_IN, &Module::m_retriggerMode, "0", "ReStart,PickUp", 0x4000},
    {"Fast Gate", DT_ENUM, DR_IN, &Module::m_fastGate, "0", "OFF,ON"},
    {"Time Scaler (Ratio)", DT_FSAMPLE, DR_IN, &Module::m_timeScalerBuffer, "1.00", "2,0,2,0"},
};
HX_CHECK_PIN_TABLE(Module);

const Module::Process Module::processTable[CONTOUR_COUNT] = {
    &Module::ProcessLinear,    &Module::ProcessExp,    &Module::ProcessInvExp,
    &Module::ProcessExp2,      &Module::ProcessRoot,   &Module::ProcessInvRoot,
    &Module::ProcessExpRoot,   &Module::ProcessSCurve, &Module::ProcessInvSCurve,
    &Module::ProcessSCurve2,   &Module::ProcessLinExp, &Module::ProcessExp2Exp,
    &Module::ProcessInvExpExp,
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_ENV_HAHDSR";
  info->name = "ENV_HAHDSR_RZ2003a_PRO";
  info->about =
      "Envelope HAHDSR\n"
      "Hold, Attack, Hold, Decay, Sustain, Release\n"
      "Ver:2.90\n"
      "\n"
      "Features:\n"
      "Times set in Seconds(s): Absolute 0.0 Time supported\n"
      "Output Contours:\n"
      "    Linear, Exp, Inv.Exp, Exp2, Root, Inv.Root,\n"
      "    Exp.Root, S_Curve, Inv.S_Curve, S_Curve2\n"
      "    *Lin+Exp, *Exp2+Exp, *Inv.Exp+Exp\n"
      "Linear Volume: Applied AFTER contouring to maintain Env shape\n"
      "Re_Trigger Modes: ReStart (0 Level), PickUp (Last Level)\n"
      "Time Scaling input (Ratio: 0.5= x1/2, 1.0= x1, 2.0= x2)\n"
      "FAST GATE Mode:-\n"
      "  Allows Audio(Osc) Rate Re-Triggering without CPU Penalty\n"
      "  (for Shaped-Gating / Granular - Type FX)\n"
      "\n"
      "*1st Attack Contour : 2nd Decay + Release Contour";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::ResetToRelease() {
  m_stage = STAGE_RELEASE;
  m_level = 0.0f;
  m_increment = 0.0f;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_outPin = PinAt(kOut);
  m_timeFactor = static_cast<float>(CurrentSamplingRate() * 100.0);
  m_blockSize = CurrentBlockSize();
  ResetToRelease();
  m_counter = 0.0f;
  m_canSleep = 0;
  m_fastGate = 0;
}

void Module::OnWake() {
  m_sleepCountdown = m_blockSize;
}

void Module::OnWakeReset(int32_t) {
  ResetToRelease();
  m_sleepCountdown = m_blockSize;
}

void Module::PinStatusChanged(HXPin* pin) {
  m_sleepCountdown = m_blockSize;
  const bool streaming = pin->m_status >= STATUS_STREAMING;
  switch (pin->m_pinIndex) {
    case kGate:
      m_gateStreaming = streaming ? 1 : 0;
      if (streaming)
        m_canSleep = 0;
      else if (m_stage == STAGE_IDLE)
        m_canSleep = 1;
      break;
    case kSustain: {
      m_sustainStreaming = streaming ? 1 : 0;
      if (streaming) m_canSleep = 0;
      if (m_fastGate == 0 && m_stage == STAGE_SUSTAIN && m_volumeStreaming == 0) {
        hx::AnnounceOutput(this, m_outPin, streaming);
        if (!streaming) m_canSleep = m_gateStreaming ? 0 : 1;
      }
      break;
    }
    case kVolume: {
      m_volumeStreaming = streaming ? 1 : 0;
      if (streaming) m_canSleep = 0;
      const bool hold = m_stage == STAGE_HOLD1 || m_stage == STAGE_HOLD2;
      const bool settledSustain = m_stage == STAGE_SUSTAIN && m_sustainStreaming == 0;
      if (m_fastGate == 0 && (hold || settledSustain)) {
        hx::AnnounceOutput(this, m_outPin, streaming);
        // A hold is timed: sleeping there would never start the ramp that follows it.
        if (!streaming) m_canSleep = (settledSustain && m_gateStreaming == 0) ? 1 : 0;
      }
      break;
    }
    case kContour:
      ResetToRelease();
      SelectProcessFunction(m_outputContour >= 0 && m_outputContour < CONTOUR_COUNT
                                ? processTable[m_outputContour]
                                : processTable[CONTOUR_LINEAR]);
      break;
    case kFastGate:
      // Every non-zero value runs the fast stage machine, which announces nothing more.
      if (m_fastGate != 0) {
        hx::AnnounceOutput(this, m_outPin, true);
        m_canSleep = 0;
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- stage machine

namespace {

// On when the sign bit is clear and the value is not zero: -0.0 is off.
inline bool GateOn(float sample) {
  int32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return bits > 0;
}

// Square roots of levels outside 0..1 (sustain beyond its range) give 0 rather
// than NaN, so the output and the level stay numbers.
inline double Root0(double x) {
  return x > 0.0 ? std::sqrt(x) : 0.0;
}

inline double Linear(double x) {
  return x;
}
inline double Square(double x) {
  return x * x;
}
inline double InvSquare(double x) {
  return 1.0 - (1.0 - x) * (1.0 - x);
}
inline double Fourth(double x) {
  return (x * x) * (x * x);
}
inline double Root(double x) {
  return 1.0 - Root0(1.0 - x);
}
inline double InvRoot(double x) {
  return Root0(x);
}
inline double ExpRoot(double x) {
  const double r = 1.0 - Root0(1.0 - x);
  return r * r;
}
inline double SCurve(double x) {
  const double d = x - 0.5;
  return 2.0 * d * std::fabs(d) + 0.5;
}
inline double InvSCurve(double x) {
  const double d = x - 0.5;
  return d - 2.0 * d * std::fabs(d) + x;
}
inline double SCurve2(double x) {
  const double d = x - 0.5;
  return 4.0 * d * std::fabs(d) * std::fabs(d) + 0.5;
}

// Level conversions of the split contours, into and out of the attack's domain,
// chosen so that the output does not jump at either edge of the attack.
inline double LinExpIn(double x) {
  return x * x;
}
inline double LinExpOut(double x) {
  return Root0(x);
}
inline double Exp2ExpIn(double x) {
  return Root0(x);
}
inline double Exp2ExpOut(double x) {
  return x * x;
}
inline double InvExpExpIn(double x) {
  return 1.0 - Root0(1.0 - x * x);
}
inline double InvExpExpOut(double x) {
  return Root0(1.0 - (1.0 - x) * (1.0 - x));
}

template <double (*Curve)(double)>
struct PlainContour {
  static constexpr bool kSplit = false;
  static double Out(double x) { return Curve(x); }
  static double Attack(double x) { return Curve(x); }
  static double IntoAttack(double x) { return x; }
  static double OutOfAttack(double x) { return x; }
};

// The attack uses its own curve; every other stage the square.
template <double (*AttackCurve)(double), double (*Into)(double), double (*OutOf)(double)>
struct SplitContour {
  static constexpr bool kSplit = true;
  static double Out(double x) { return Square(x); }
  static double Attack(double x) { return AttackCurve(x); }
  static double IntoAttack(double x) { return Into(x); }
  static double OutOfAttack(double x) { return OutOf(x); }
};

}  // namespace

float Module::StageLength(const Call& call, const float* timeBuffer) const {
  const float length = timeBuffer[call.bufferOffset] * call.timeScale;
  // Only out-of-range times or ratios get here; a ramp of negative or infinite
  // length would never reach its end.
  return (length >= 0.0f && std::isfinite(length)) ? length : 0.0f;
}

void Module::Announce(Call& call, int32_t n, int32_t status) {
  if (call.lastStatus == 0) call.clock = SampleClock();
  m_outPin->AnnounceStatus(call.clock + static_cast<uint32_t>(n - call.bufferOffset), status);
  call.lastStatus = status;
}

void Module::AnnounceUnlessFast(Call& call, int32_t n, int32_t status) {
  if (m_fastGate == 0) Announce(call, n, status);
}

void Module::EnterHold1(Call& call, int32_t n, bool fromIdle) {
  m_counter = StageLength(call, m_hold1Buffer);
  m_stage = STAGE_HOLD1;
  if (m_retriggerMode == 0) m_level = 0.0f;
  if (fromIdle && m_fastGate != 0) {
    Announce(call, n, STATUS_STREAMING);
  } else {
    AnnounceUnlessFast(
        call, n, m_volumeStreaming == 1 && m_level != 0.0f ? STATUS_STREAMING : STATUS_CHANGED);
  }
}

void Module::EnterAttack(Call& call, int32_t n) {
  const float length = StageLength(call, m_attackBuffer);
  m_counter = length;
  if (length != 0.0f) {
    m_increment = static_cast<float>(1.0 / length);
  } else {
    m_increment = 0.0f;
    m_level = 1.0f;
  }
  m_stage = STAGE_ATTACK;
  AnnounceUnlessFast(call, n, STATUS_STREAMING);
}

void Module::EnterHold2(Call& call, int32_t n) {
  m_counter = StageLength(call, m_hold2Buffer);
  m_level = 1.0f;
  m_stage = STAGE_HOLD2;
  AnnounceUnlessFast(call, n, m_volumeStreaming != 0 ? STATUS_STREAMING : STATUS_CHANGED);
}

void Module::EnterDecay(Call& call, int32_t n) {
  const float length = StageLength(call, m_decayBuffer);
  const float sustain = m_sustainBuffer[n];
  m_counter = length;
  if (length != 0.0f) {
    m_increment = static_cast<float>((static_cast<double>(sustain) - 1.0) / length);
  } else {
    m_level = sustain;
    m_increment = 0.0f;
  }
  m_stage = STAGE_DECAY;
  AnnounceUnlessFast(call, n, STATUS_STREAMING);
}

void Module::EnterSustain(Call& call, int32_t n) {
  m_level = m_sustainBuffer[n];
  m_stage = STAGE_SUSTAIN;
  AnnounceUnlessFast(
      call, n,
      m_sustainStreaming != 0 || m_volumeStreaming != 0 ? STATUS_STREAMING : STATUS_CHANGED);
}

void Module::EnterRelease(Call& call, int32_t n) {
  const float length = StageLength(call, m_releaseBuffer);
  m_counter = length;
  if (length == 0.0f) {
    m_increment = 0.0f;
    m_level = 0.0f;
  } else {
    const float increment = -(m_level / length);
    // A release must head down: from a level of zero (or a quotient too small for a
    // float) it ends on its first sample, and so it does from a level below zero,
    // which a sustain under 0 V leaves and a short release would otherwise push up.
    m_increment = increment < 0.0f ? increment : -1.0f;
  }
  m_stage = STAGE_RELEASE;
  AnnounceUnlessFast(call, n, STATUS_STREAMING);
}

void Module::EnterIdle(Call& call, int32_t n) {
  m_increment = 0.0f;
  m_level = 0.0f;
  m_stage = STAGE_IDLE;
  AnnounceUnlessFast(call, n, STATUS_CHANGED);
}

void Module::EndCall(const Call& call, int32_t sampleFrames) {
  if (call.lastStatus != 0) {
    m_sleepCountdown = m_blockSize + sampleFrames;
    m_canSleep = 0;
    if (call.lastStatus == STATUS_CHANGED && m_gateStreaming == 0 &&
        (m_stage == STAGE_IDLE || (m_stage == STAGE_SUSTAIN && m_volumeStreaming == 0)))
      m_canSleep = 1;
  }
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
}

// Each stage runs as its own loop until it hands the current sample to the next
// stage or the call ends. Level, increment and counter run in double locals and
// go back to their float members at transitions and at the end of the call.
template <class Contour>
void Module::RunStages(int32_t bufferOffset, int32_t sampleFrames) {
  if (sampleFrames <= 0) return;  // nothing to write, and the offset may lie past the block
  const float* const gate = m_gateBuffer;
  const float* const volume = m_volumeBuffer;
  const float* const sustain = m_sustainBuffer;
  float* const out = m_outBuffer;
  Call call{bufferOffset, m_timeScalerBuffer[bufferOffset] * m_timeFactor, 0, 0};
  const int32_t end = bufferOffset + sampleFrames;
  int32_t n = bufferOffset;

  while (n < end) {
    switch (m_stage) {
      case STAGE_IDLE:
        while (n < end && !GateOn(gate[n])) out[n++] = 0.0f;
        if (n < end) EnterHold1(call, n, true);
        break;

      case STAGE_RELEASE: {
        double level = m_level;
        const double increment = m_increment;
        for (; n < end; ++n) {
          if (GateOn(gate[n])) {
            m_level = static_cast<float>(level);
            EnterHold1(call, n, false);
            break;
          }
          level += increment;
          if (level <= 0.0) {
            EnterIdle(call, n);
            break;
          }
          out[n] = static_cast<float>(Contour::Out(level) * volume[n]);
        }
        if (n == end) m_level = static_cast<float>(level);
        break;
      }

      case STAGE_HOLD1: {
        double counter = m_counter;
        const double held = Contour::Out(m_level);
        for (; n < end; ++n) {
          if (!GateOn(gate[n])) {
            EnterRelease(call, n);
            break;
          }
          counter -= 1.0;
          if (counter < 0.0) {
            if (Contour::kSplit) m_level = static_cast<float>(Contour::IntoAttack(m_level));
            EnterAttack(call, n);
            break;
          }
          out[n] = static_cast<float>(held * volume[n]);
        }
        if (n == end) m_counter = static_cast<float>(counter);
        break;
      }

      case STAGE_ATTACK: {
        double level = m_level;
        const double increment = m_increment;
        for (; n < end; ++n) {
          if (!GateOn(gate[n])) {
            m_level = static_cast<float>(level);
            if (Contour::kSplit) m_level = static_cast<float>(Contour::OutOfAttack(m_level));
            EnterRelease(call, n);
            break;
          }
          level += increment;
          if (level >= 1.0) {
            EnterHold2(call, n);
            break;
          }
          out[n] = static_cast<float>(Contour::Attack(level) * volume[n]);
        }
        if (n == end) m_level = static_cast<float>(level);
        break;
      }

      case STAGE_HOLD2: {
        double counter = m_counter;
        for (; n < end; ++n) {
          if (!GateOn(gate[n])) {
            EnterRelease(call, n);
            break;
          }
          counter -= 1.0;
          if (counter < 0.0) {
            EnterDecay(call, n);
            break;
          }
          out[n] = volume[n];
        }
        if (n == end) m_counter = static_cast<float>(counter);
        break;
      }

      case STAGE_DECAY: {
        double level = m_level;
        const double increment = m_increment;
        for (; n < end; ++n) {
          if (!GateOn(gate[n])) {
            m_level = static_cast<float>(level);
            EnterRelease(call, n);
            break;
          }
          level += increment;
          if (level <= sustain[n] || increment > 0.0) {
            EnterSustain(call, n);
            break;
          }
          out[n] = static_cast<float>(Contour::Out(level) * volume[n]);
        }
        if (n == end) m_level = static_cast<float>(level);
        break;
      }

      case STAGE_SUSTAIN:
        for (; n < end; ++n) {
          if (!GateOn(gate[n])) {
            m_level = sustain[n];
            EnterRelease(call, n);
            break;
          }
          out[n] = static_cast<float>(Contour::Out(sustain[n]) * volume[n]);
        }
        break;

      default:
        m_stage = STAGE_RELEASE;
        break;
    }
  }
  EndCall(call, sampleFrames);
}

void Module::ProcessLinear(int32_t o, int32_t f) {
  RunStages<PlainContour<Linear>>(o, f);
}
void Module::ProcessExp(int32_t o, int32_t f) {
  RunStages<PlainContour<Square>>(o, f);
}
void Module::ProcessInvExp(int32_t o, int32_t f) {
  RunStages<PlainContour<InvSquare>>(o, f);
}
void Module::ProcessExp2(int32_t o, int32_t f) {
  RunStages<PlainContour<Fourth>>(o, f);
}
void Module::ProcessRoot(int32_t o, int32_t f) {
  RunStages<PlainContour<Root>>(o, f);
}
void Module::ProcessInvRoot(int32_t o, int32_t f) {
  RunStages<PlainContour<InvRoot>>(o, f);
}
void Module::ProcessExpRoot(int32_t o, int32_t f) {
  RunStages<PlainContour<ExpRoot>>(o, f);
}
void Module::ProcessSCurve(int32_t o, int32_t f) {
  RunStages<PlainContour<SCurve>>(o, f);
}
void Module::ProcessInvSCurve(int32_t o, int32_t f) {
  RunStages<PlainContour<InvSCurve>>(o, f);
}
void Module::ProcessSCurve2(int32_t o, int32_t f) {
  RunStages<PlainContour<SCurve2>>(o, f);
}
void Module::ProcessLinExp(int32_t o, int32_t f) {
  RunStages<SplitContour<Linear, LinExpIn, LinExpOut>>(o, f);
}
void Module::ProcessExp2Exp(int32_t o, int32_t f) {
  RunStages<SplitContour<Fourth, Exp2ExpIn, Exp2ExpOut>>(o, f);
}
void Module::ProcessInvExpExp(int32_t o, int32_t f) {
  RunStages<SplitContour<InvSquare, InvExpExpIn, InvExpExpOut>>(o, f);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
