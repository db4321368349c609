/*
 * Generates a gated envelope that runs idle, first hold, attack, second hold, decay, sustain and
 * release one sample at a time. The level is shaped by the selected output contour and then
 * multiplied by the volume sample. The pin table binds each host pin to a member. PinStatusChanged
 * records which inputs stream, announces the output's status when a static change moves a settled
 * output, and on an Output Contour event resets the envelope and selects one of the process
 * functions from processTable. Each process function runs RunStages with its contour: the Enter
 * helpers set counter, increment and level at each transition and announce the output status at
 * that sample, and EndCall decides whether the sleep countdown runs.
 */
#include "hahdsr_envelope.h"

#include <cmath>

// Designated initializers place each row at its Pin index. The Output Contour list must stay in
// CONTOUR_ order, because its value indexes processTable.
const HXPinRow<Module> Module::pinTable[] = {
    [kGate] = {"Gate/Trigger", DT_FSAMPLE, DR_IN, &Module::m_gateBuffer, "0"},
    [kHold1] = {"Hold1 (s)", DT_FSAMPLE, DR_IN, &Module::m_hold1Buffer, "0.00", "20,0,20,0"},
    [kAttack] = {"Attack (s)", DT_FSAMPLE, DR_IN, &Module::m_attackBuffer, "0.00", "20,0,20,0"},
    [kHold2] = {"Hold2 (s)", DT_FSAMPLE, DR_IN, &Module::m_hold2Buffer, "0.00", "20,0,20,0"},
    [kDecay] = {"Decay (s)", DT_FSAMPLE, DR_IN, &Module::m_decayBuffer, "0.00", "20,0,20,0"},
    [kSustain] = {"Sustain (0/10+)", DT_FSAMPLE, DR_IN, &Module::m_sustainBuffer, "10.00",
                  "10,0,10,0"},
    [kRelease] = {"Release (s)", DT_FSAMPLE, DR_IN, &Module::m_releaseBuffer, "0.00", "20,0,20,0"},
    [kVolume] = {"Volume +/-10", DT_FSAMPLE, DR_IN, &Module::m_volumeBuffer, "10.00", "10,0,10,0"},
    [kOut] = {"Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
    [kContour] =
        {"Output Contour", DT_ENUM, DR_IN, &Module::m_outputContour, "0",
         "Linear,Exp,Inv.Exp,Exp2,Root,Inv.Root,Exp.Root,S_Crv,Inv.S_Crv,S_Crv2,Lin+Exp,Exp2+Exp,"
         "I.Exp+Exp"},
    [kRetrigger] = {"ReTrigger Mode", DT_ENUM, DR_IN, &Module::m_retriggerMode, "0",
                    "ReStart,PickUp", 0x4000},
    [kFastGate] = {"Fast Gate", DT_ENUM, DR_IN, &Module::m_fastGate, "0", "OFF,ON"},
    [kRatio] = {"Time Scaler (Ratio)", DT_FSAMPLE, DR_IN, &Module::m_timeScalerBuffer, "1.00",
                "2,0,2,0"},
};
HX_CHECK_PIN_TABLE(Module);

// Every CONTOUR_ value needs a slot here, because PinStatusChanged selects the entry at the
// contour value without checking it.
const Module::Process Module::processTable[CONTOUR_COUNT] = {
    [CONTOUR_LINEAR] = &Module::ProcessLinear,
    [CONTOUR_EXP] = &Module::ProcessExp,
    [CONTOUR_INV_EXP] = &Module::ProcessInvExp,
    [CONTOUR_EXP2] = &Module::ProcessExp2,
    [CONTOUR_ROOT] = &Module::ProcessRoot,
    [CONTOUR_INV_ROOT] = &Module::ProcessInvRoot,
    [CONTOUR_EXP_ROOT] = &Module::ProcessExpRoot,
    [CONTOUR_S_CURVE] = &Module::ProcessSCurve,
    [CONTOUR_INV_S_CURVE] = &Module::ProcessInvSCurve,
    [CONTOUR_S_CURVE2] = &Module::ProcessSCurve2,
    [CONTOUR_LIN_EXP] = &Module::ProcessLinExp,
    [CONTOUR_EXP2_EXP] = &Module::ProcessExp2Exp,
    [CONTOUR_INV_EXP_EXP] = &Module::ProcessInvExpExp,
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

// This is a release at level 0 with no slope. On the next processed sample the level stays at 0,
// so the release ends at once in idle and announces CHANGED, or it enters hold 1 if the gate is
// already high.
void Module::ResetToRelease() {
  m_stage = STAGE_RELEASE;
  m_level = 0.0f;
  m_increment = 0.0f;
}

// Stage lengths in samples are the time sample times the ratio sample times m_timeFactor. For
// example, at 48000 Hz, a ratio of 1.0 and a time sample of 0.01 give 0.01 × 4800000 = 48000
// samples, one second. No process function is selected here; that waits for the first Output
// Contour event.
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

// Reloading the countdown keeps a woken module running at least one block before it can ask for
// sleep again.
void Module::OnWake() {
  m_sleepCountdown = m_blockSize;
}

// Besides reloading the countdown, this cuts the envelope to level 0, so a later PickUp rise
// starts from 0 rather than from the old level.
void Module::OnWakeReset(int32_t) {
  ResetToRelease();
  m_sleepCountdown = m_blockSize;
}

// Every pin event reloads the countdown, whichever pin sent it.
void Module::PinStatusChanged(HXPin* pin) {
  m_sleepCountdown = m_blockSize;
  const bool streaming = pin->m_status >= STATUS_STREAMING;
  switch (pin->m_pinIndex) {
    case kGate:
      m_gateStreaming = streaming ? 1 : 0;
      // A streaming gate can rise at any sample and so forbids sleep; a static gate allows it only
      // while idle, where the output is a constant 0.
      if (streaming)
        m_canSleep = 0;
      else if (m_stage == STAGE_IDLE)
        m_canSleep = 1;
      break;
    case kSustain: {
      m_sustainStreaming = streaming ? 1 : 0;
      if (streaming) m_canSleep = 0;
      // In a sustain with a static volume, the output follows only the sustain pin, so that pin's
      // status becomes the output's status. While the volume streams, the output already streams
      // and nothing is announced.
      if (m_fastGate == 0 && m_stage == STAGE_SUSTAIN && m_volumeStreaming == 0) {
        hx::AnnounceOutput(this, m_outPin, streaming);
        if (!streaming) m_canSleep = m_gateStreaming ? 0 : 1;
      }
      break;
    }
    case kVolume: {
      m_volumeStreaming = streaming ? 1 : 0;
      if (streaming) m_canSleep = 0;
      // In a hold the output is a fixed level times the volume, and likewise in a sustain with a
      // static sustain pin, so the volume's status becomes the output's.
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
      // The reset makes every contour event restart the envelope, even one that repeats the value
      // in force. Values outside the table, such as 13 or −1, run Linear.
      SelectProcessFunction(m_outputContour >= 0 && m_outputContour < CONTOUR_COUNT
                                ? processTable[m_outputContour]
                                : processTable[CONTOUR_LINEAR]);
      break;
    case kFastGate:
      // Every non-zero value runs the fast stage machine, which announces nothing more.
      if (m_fastGate != 0) {
        // Turning the mode off announces nothing here; the Enter helpers announce again from the
        // next transition.
        hx::AnnounceOutput(this, m_outPin, true);
        m_canSleep = 0;
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- stage machine

float Module::StageLength(const Call& call, const float* timeBuffer) const {
  // Example: a time sample of 2/1024 with a scale of 1024 gives a stage of 2 samples.
  const float length = timeBuffer[call.bufferOffset] * call.timeScale;
  // Only out-of-range times or ratios get here; a ramp of negative or infinite
  // length would never reach its end.
  return (length >= 0.0f && std::isfinite(length)) ? length : 0.0f;
}

// The clock is fetched once per call, at the first announcement, and stands for bufferOffset. For
// instance, a call at offset 0 and clock 0 announces a transition at n = 12 at clock 12.
// lastStatus tells EndCall what the call announced last.
void Module::Announce(Call& call, int32_t n, int32_t status) {
  if (call.lastStatus == 0) call.clock = SampleClock();
  m_outPin->AnnounceStatus(call.clock + static_cast<uint32_t>(n - call.bufferOffset), status);
  call.lastStatus = status;
}

void Module::AnnounceUnlessFast(Call& call, int32_t n, int32_t status) {
  if (m_fastGate == 0) Announce(call, n, status);
}

// ReStart (mode 0) drops the level to 0, and any other mode keeps it. A hold at level 0 writes 0
// whatever the volume, so its output streams only if the volume streams and the level is non-zero.
// In Fast Gate mode only a rise out of idle announces, and it always announces streaming.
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

// Hold 2 writes the volume as it is, so the output streams only if the volume streams.
void Module::EnterHold2(Call& call, int32_t n) {
  m_counter = StageLength(call, m_hold2Buffer);
  m_level = 1.0f;
  m_stage = STAGE_HOLD2;
  AnnounceUnlessFast(call, n, m_volumeStreaming != 0 ? STATUS_STREAMING : STATUS_CHANGED);
}

// The slope is read from the sustain sample at the transition. With length 4 and sustain 0.5 it is
// −0.125, giving 0.875, 0.75 and 0.625 before the step to 0.5 enters the sustain. A sustain above
// 1 gives a positive slope, which the decay loop ends on its first sample. A zero length sets the
// level to the sustain, and the loop's first step then ends the decay.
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

// The sustain loop writes from the current sustain sample, so m_level is only the starting point
// for a later release.
void Module::EnterSustain(Call& call, int32_t n) {
  m_level = m_sustainBuffer[n];
  m_stage = STAGE_SUSTAIN;
  AnnounceUnlessFast(
      call, n,
      m_sustainStreaming != 0 || m_volumeStreaming != 0 ? STATUS_STREAMING : STATUS_CHANGED);
}

// The slope takes the level reached to 0 in the stage length. From 0.375 with length 4 it is
// −0.09375 per sample.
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

// After any announcement the countdown is set to a block plus this call's frames, so that once
// CountDown takes the frames, one full block remains. Sleep is allowed again only when the call
// ended on CHANGED with a static gate, in idle or in a sustain with a static volume. Example: idle
// announced at 43 in a 16-frame call leaves 16, which the next 16-sample call uses up.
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
  // The ratio, and through StageLength every time pin, is read at the call's first sample, so
  // every transition in the call uses those values.
  Call call{bufferOffset, m_timeScalerBuffer[bufferOffset] * m_timeFactor, 0, 0};
  const int32_t end = bufferOffset + sampleFrames;
  int32_t n = bufferOffset;

  // A transition changes m_stage but not n, so the next stage handles the same sample. This is how
  // zero-length stages chain through several announcements on one sample.
  while (n < end) {
    switch (m_stage) {
      case STAGE_IDLE:
        while (n < end && !hx::IsHighBySignBit(gate[n])) out[n++] = 0.0f;
        if (n < end) EnterHold1(call, n, true);
        break;

      case STAGE_RELEASE: {
        // The gate is tested before the step, so on a rise the level reached is stored for PickUp
        // before hold 1 starts.
        double level = m_level;
        const double increment = m_increment;
        for (; n < end; ++n) {
          if (hx::IsHighBySignBit(gate[n])) {
            m_level = static_cast<float>(level);
            EnterHold1(call, n, false);
            break;
          }
          level += increment;
          if (level <= 0.0) {
            // The sample where the level reaches 0 is left for the idle loop, which writes 0.
            EnterIdle(call, n);
            break;
          }
          out[n] = static_cast<float>(Contour::Out(level) * volume[n]);
        }
        // Transitions store their own state through the Enter helpers; only a stage still running
        // at the call's end saves its locals here.
        if (n == end) m_level = static_cast<float>(level);
        break;
      }

      case STAGE_HOLD1: {
        double counter = m_counter;
        // The level is constant in a hold, so its contoured value is computed once.
        const double held = Contour::Out(m_level);
        for (; n < end; ++n) {
          if (!hx::IsHighBySignBit(gate[n])) {
            EnterRelease(call, n);
            break;
          }
          counter -= 1.0;
          // The counter is decremented before the test. A length of 2 therefore writes two
          // samples, and the attack starts on the third.
          if (counter < 0.0) {
            // Split contours convert the level so that the attack curve continues the value the
            // hold wrote.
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
          if (!hx::IsHighBySignBit(gate[n])) {
            m_level = static_cast<float>(level);
            // This converts back so that the release curve starts from the value the attack wrote
            // last.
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
          if (!hx::IsHighBySignBit(gate[n])) {
            EnterRelease(call, n);
            break;
          }
          counter -= 1.0;
          if (counter < 0.0) {
            EnterDecay(call, n);
            break;
          }
          // Every contour maps 1 to 1, so hold 2 can write the volume directly.
          out[n] = volume[n];
        }
        if (n == end) m_counter = static_cast<float>(counter);
        break;
      }

      case STAGE_DECAY: {
        double level = m_level;
        const double increment = m_increment;
        for (; n < end; ++n) {
          if (!hx::IsHighBySignBit(gate[n])) {
            m_level = static_cast<float>(level);
            EnterRelease(call, n);
            break;
          }
          level += increment;
          // Comparing against the current sustain sample lets a streaming sustain end the decay
          // early.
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
          if (!hx::IsHighBySignBit(gate[n])) {
            // The release starts from the sustain value in force at the falling sample.
            m_level = sustain[n];
            EnterRelease(call, n);
            break;
          }
          out[n] = static_cast<float>(Contour::Out(sustain[n]) * volume[n]);
        }
        break;

      default:
        // An unknown stage value is handled as a release on the same sample.
        m_stage = STAGE_RELEASE;
        break;
    }
  }
  EndCall(call, sampleFrames);
}

// There is one function per contour, so the contour calls compile into the stage loops. They are
// reached only through processTable.
void Module::ProcessLinear(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_LINEAR>>(o, f);
}
void Module::ProcessExp(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_EXP>>(o, f);
}
void Module::ProcessInvExp(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_INV_EXP>>(o, f);
}
void Module::ProcessExp2(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_EXP2>>(o, f);
}
void Module::ProcessRoot(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_ROOT>>(o, f);
}
void Module::ProcessInvRoot(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_INV_ROOT>>(o, f);
}
void Module::ProcessExpRoot(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_EXP_ROOT>>(o, f);
}
void Module::ProcessSCurve(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_S_CURVE>>(o, f);
}
void Module::ProcessInvSCurve(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_INV_S_CURVE>>(o, f);
}
void Module::ProcessSCurve2(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_S_CURVE2>>(o, f);
}
void Module::ProcessLinExp(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_LIN_EXP>>(o, f);
}
void Module::ProcessExp2Exp(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_EXP2_EXP>>(o, f);
}
void Module::ProcessInvExpExp(int32_t o, int32_t f) {
  RunStages<contour::Of<CONTOUR_INV_EXP_EXP>>(o, f);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
