/*
 * A stereo echo with one delay line, fed by a mono input, that pans the delayed signal to two
 * outputs. Pin events update cached tap values, static delays and gains, then SelectEcho picks one
 * of seven process entries from the streaming masks, accuracy and volume mode. Each entry goes
 * through Echo and EchoForMode into an EchoLoop instance fixed at compile time for interpolation,
 * per-sample time, level handling and feedback mode. The line exists only while Active is ON;
 * while it is missing the module outputs silence. OnOpen must run before the time-mode event,
 * since it sets the shared rate factors that the event copies into m_timeScale.
 */
#include "stereo_echo.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "mix_laws.h"

// Rows are designated by pin index, so every row sits at its enum's place whatever the order of
// the lines.
const HXPinRow<Module> Module::pinTable[] = {
    [kAudioIn] = {"Audio_In", DT_FSAMPLE, DR_IN, &Module::m_audioInBuffer, "0", nullptr, 0x200},
    [kActive] = {"Active", DT_ENUM, DR_IN, &Module::m_active, "0", "OFF,ON"},
    [kLeft] = {"Left", DT_FSAMPLE, DR_OUT, &Module::m_leftBuffer},
    [kRight] = {"Right", DT_FSAMPLE, DR_OUT, &Module::m_rightBuffer},
    [kFeedback] = {"Feedback +/-10", DT_FSAMPLE, DR_IN, &Module::m_feedbackBuffer, "0.0",
                   "10,-10,10,-10"},
    [kDamping] = {"Damping +10", DT_FSAMPLE, DR_IN, &Module::m_dampingBuffer, "0.0", "10,0,10,0"},
    [kFeedbackMode] = {"Fbk/Damping Mode", DT_ENUM, DR_IN, &Module::m_feedbackModeSetting, "0",
                       "Off=-1,Output,Output+Input,Time1,Time1+Input"},
    [kTimeMode] = {"Time Mode", DT_ENUM, DR_IN, &Module::m_timeMode, "0",
                   "Time(s),Time(ms),Samples"},
    [kAccuracy] = {"Accuracy (time)", DT_ENUM, DR_IN, &Module::m_accuracy, "0",
                   "Sample, Interpolated"},
    [kPanMode] = {"Pan Mode", DT_ENUM, DR_IN, &Module::m_panMode, "0", "Balanced"},
    [kMasterTimes] = {"Master Times Adj", DT_FSAMPLE, DR_IN, &Module::m_masterTimesBuffer, "1.00",
                      "2,0,2,0"},
    [kTapTime] = {"1 Time", DT_FSAMPLE, DR_IN, &Module::m_tapTimeBuffer, "0.000"},
    [kTapVolume] = {"1 Volume 10=100%", DT_FSAMPLE, DR_IN, &Module::m_tapVolumeBuffer, "0.000"},
    [kTapPan] = {"1 Pan", DT_FSAMPLE, DR_IN, &Module::m_tapPanBuffer, "0.00", "5,-5,5,-5"},
    [kMaxDelay] = {"Max Delay(s)", DT_ENUM, DR_OPTION, &Module::m_maxDelayChoice, "4",
                   "10.920=0,5.460,2.730,1.360,0.680,0.340,0.170,0.085 (4096sm),0.040 (2048sm),"
                   "0.020 (1024sm),0.010 (512sm),0.005 (256sm)"},
    [kVolumeMode] = {"Volume Mode", DT_ENUM, DR_IN, &Module::m_volumeMode, "0", "Linear,Analogue"},
    [kMonoMode] = {"Midi_to_CV:Mono Mode(Poly Reset)", DT_ENUM, DR_IN, &Module::m_monoMode, "0",
                   "On=1,Off=0"},
    [kGate] = {"Midi_to_CV:Gate(Poly Reset)", DT_FSAMPLE, DR_IN, &Module::m_gateBuffer, "0"},
};
HX_CHECK_PIN_TABLE(Module);

// Entry 0 is silence, 1–3 read interpolated (linear, squared, static levels), and 4–6 read whole
// samples in the same order; SelectEcho computes these indexes.
const Module::Process Module::processTable[7] = {
    &Module::ProcessSilence,  // virtual: reached through the object's table
    &Module::EchoInterpolatedLinear, &Module::EchoInterpolatedSquared,
    &Module::EchoInterpolatedStatic, &Module::EchoSampleLinear,
    &Module::EchoSampleSquared,      &Module::EchoSampleStatic,
};

// The trailing () zero-fills the line, and nothrow turns a failed allocation into a null that
// AllocateDelayBuffer checks; being a pointer, it can be replaced.
float* (*Module::allocateLine)(size_t count) = [](size_t count) -> float* {
  return new (std::nothrow) float[count]();
};

namespace {

// Shared by every object of this library; each OnOpen rewrites them.
float hostRate = 44100.0f;
// Samples per unit of time value: in seconds mode at 44.1 kHz, time 0.1 × master 1 × 441000 =
// 44100 samples, one second.
float secondsFactor = 441000.0f;
float millisecondsFactor = 441.0f;

}  // namespace

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_1x_Echo_Stereo";
  info->name = "Echo_Stereo_RZ2004";
  info->about =
      "Stereo Echo Generator\n"
      "Ver:2.90\n"
      "\n"
      "Features:\n"
      "Activity: Switch Off,On\n"
      "Fbk/Damping Mode: Off, Output, Output+Input, Time1, Time1+Input\n"
      "Master Times Adj:\n"
      "   Global adjustment of all Times (1.0=100%)\n"
      "xTime: Echo time in (s), (ms) or Samples\n"
      "xVolume: Echo Volume (10=100%)\n"
      "Volume Modes:\n"
      "   Linear: +/- multiplication (for dB control use a separate dB to level converter "
      "module)\n"
      "   Analogue: Exponential (Exp of -ve Vol = +ve)\n"
      "Accuracy: Sample, Interpolated\n"
      "Realtime Level Modulation\n"
      "Realtime Pan Modulation\n"
      "Realtime Time Modulation in Interpolated mode (Uses more CPU)\n"
      "Variable Max Delay Time\n"
      "Support to 384Khz\n"
      "Adaptive Processing\n"
      "Gate(Poly Reset): Link if used in a Polyphonic chain";
  info->sdk_version = HX_SDK_VERSION;
}

Module::~Module() {
  FreeDelayBuffer();
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_leftPin = PinAt(kLeft);
  m_rightPin = PinAt(kRight);
  m_blockSize = CurrentBlockSize();
  hostRate = CurrentSamplingRate();
  millisecondsFactor = static_cast<float>(hostRate * 0.01);
  secondsFactor = static_cast<float>(hostRate * 10.0);
  // A reopen drops the line so the next Active ON builds one for the new rate.
  FreeDelayBuffer();
  m_dampState = 0.0f;
  m_monoMode = 0;
  m_pendingReset = 0;
}

void Module::OnWake() {
  HXModule_base::OnWake();
  // In mono mode, waking arms a reset that the next positive gate carries out.
  if (m_monoMode != 0) m_pendingReset = -1;
}

// Builds the line for the current choice and rate, zeroed, before letting the old one
// go: when memory runs out the old line, its size and its choice stay.
bool Module::AllocateDelayBuffer() {
  const int16_t choice = echo::ClampChoice(m_maxDelayChoice);
  // At 44.1 kHz the default choice 4 gives 2^15 = 32768 floats and mask 32767; at 96 kHz it is
  // doubled once, to 65536.
  const int32_t size = echo::LineSize(choice, hostRate);
  float* line = allocateLine(static_cast<size_t>(size));
  if (line == nullptr) return false;
  FreeDelayBuffer();
  m_delayLine = line;
  m_allocatedChoice = choice;
  m_delayLineSize = size;
  m_delayLineMask = size - 1;
  // A new line restarts writing at place 0; its contents are zero.
  m_writePosition = 0;
  return true;
}

void Module::FreeDelayBuffer() {
  delete[] m_delayLine;
  m_delayLine = nullptr;
}

void Module::ComputeStaticDelays() {
  for (Tap& tap : m_taps) {
    // Time × master is rounded to float before the scale, so static delays use that rounded
    // product.
    const float x = static_cast<float>(static_cast<double>(tap.time) * m_masterTimes);
    const echo::Delay d = echo::SplitDelay(static_cast<double>(x) * m_timeScale);
    tap.delaySamples = d.whole;
    tap.delayFraction = static_cast<float>(d.fraction);
  }
}

void Module::ComputeGains() {
  for (Tap& tap : m_taps) {
    const double v = mix::StaticVolumeGain(m_volumeMode, tap.volume);
    // Pan p in ±0.5 splits v as (0.5 + p) right and (0.5 - p) left, summing to v: p = 0.1 gives
    // 0.6v and 0.4v.
    tap.gainRight = static_cast<float>((tap.pan + 0.5) * v);
    tap.gainLeft = static_cast<float>((0.5 - tap.pan) * v);
  }
}

void Module::AnnounceOutputs(int32_t status) {
  const uint32_t clock = SampleClock();
  m_leftPin->AnnounceStatus(clock, status);
  m_rightPin->AnnounceStatus(clock, status);
}

void Module::PinStatusChanged(HXPin* pin) {
  const int32_t index = pin->m_pinIndex;
  const bool streaming = pin->m_status == STATUS_STREAMING;
  // Each tap owns three consecutive pins (time, volume, pan), so the offset / 3 is the tap and the
  // offset % 3 is the control.
  if (index >= kTapTime && index < kTapTime + 3 * kTapCount) {
    const int32_t t = (index - kTapTime) / 3;
    const uint32_t bit = 1u << t;
    Tap& tap = m_taps[t];
    switch ((index - kTapTime) % 3) {
      case 0:  // time
        if (streaming) {
          m_timeStreamingMask |= bit;
        } else {
          m_timeStreamingMask &= ~bit;
          tap.time = pin->CurrentSample();
          ComputeStaticDelays();
        }
        break;
      case 1:  // volume; one that starts to stream leaves the static gains alone
        if (streaming) {
          m_volumeStreamingMask |= bit;
          // Setting 1 keeps SelectEcho from taking a streaming volume for a silent (zero) tap.
          tap.volume = 1.0f;
        } else {
          m_volumeStreamingMask &= ~bit;
          tap.volume = pin->CurrentSample();
          ComputeGains();
        }
        break;
      default:  // pan
        if (streaming) {
          m_panStreamingMask |= bit;
        } else {
          m_panStreamingMask &= ~bit;
          tap.pan = pin->CurrentSample();
          ComputeGains();
        }
        break;
    }
    SelectEcho();
    return;
  }

  switch (index) {
    case kActive:
      if (m_active == 0) {
        FreeDelayBuffer();
        // Switching off frees the line and selects silence, whose countdown runs for one block
        // before outputs count as static.
        SelectProcessFunction(processTable[0]);
        m_sleepCountdown = m_blockSize;
        AnnounceOutputs(STATUS_CHANGED);
      } else if (m_delayLine != nullptr || AllocateDelayBuffer()) {
        AnnounceOutputs(STATUS_STREAMING);
      } else {
        // No memory for a line: stay silent, and say so.
        SelectProcessFunction(processTable[0]);
        m_sleepCountdown = m_blockSize;
        AnnounceOutputs(STATUS_CHANGED);
      }
      break;
    case kFeedback:
      // While streaming, 1 marks the control non-zero so SelectEcho never drops the feedback; the
      // loop still reads the buffer itself.
      m_feedbackValue = streaming ? 1.0f : pin->CurrentSample();
      break;
    case kDamping:
      m_dampingValue = streaming ? 1.0f : pin->CurrentSample();
      break;
    case kTimeMode:
      // Values other than 0 to 2 keep the previous scale.
      if (m_timeMode == 0) {
        m_timeScale = secondsFactor;
      } else if (m_timeMode == 1) {
        m_timeScale = millisecondsFactor;
      } else if (m_timeMode == 2) {
        m_timeScale = 10.0f;
      }
      ComputeStaticDelays();
      break;
    case kMasterTimes:
      if (streaming) {
        m_timeStreamingMask |= kMasterBit;
      } else {
        m_timeStreamingMask &= ~kMasterBit;
        // ×10 turns the default host value 0.1 into 1.0, i.e. 100%.
        m_masterTimes = static_cast<float>(pin->CurrentSample() * 10.0);
        ComputeStaticDelays();
      }
      break;
    case kMaxDelay:
      // Only an active module holds a line; when it is OFF, the choice waits for the next Active
      // ON. A failed reallocation keeps the old line.
      if (m_active != 0) {
        const bool hadLine = m_delayLine != nullptr;
        if (!hadLine || m_allocatedChoice != echo::ClampChoice(m_maxDelayChoice)) {
          // A line that appears only now (a retry after running out of memory) streams.
          if (AllocateDelayBuffer() && !hadLine) AnnounceOutputs(STATUS_STREAMING);
        }
      }
      break;
    case kVolumeMode:
      ComputeGains();
      break;
    case kGate:
      PolyReset(pin);
      // The gate changes nothing SelectEcho depends on, so it returns directly.
      return;
    default:
      break;
  }
  SelectEcho();
}

void Module::PolyReset(HXPin* gate) {
  // In mono mode, only an armed reset passes; in poly mode, every positive gate event clears the
  // line.
  if (m_monoMode != 0 && m_pendingReset == 0) return;
  if (!(gate->CurrentSample() > 0.0f)) return;  // an armed reset stays armed
  m_pendingReset = 0;
  if (m_active != 0 && m_delayLine != nullptr) {
    std::fill(m_delayLine, m_delayLine + m_delayLineSize, 0.0f);
    m_dampState = 0.0f;
  }
}

void Module::SelectEcho() {
  if (m_active == 0) return;  // the silence chosen at the OFF event stays
  const uint32_t levels = m_volumeStreamingMask | m_panStreamingMask;
  uint32_t times = m_timeStreamingMask;
  for (int t = 0; t < kTapCount; ++t) {
    const uint32_t bit = 1u << t;
    Tap& tap = m_taps[t];
    // A zero-volume tap is marked silent and its time bit is cleared, so its streaming time alone
    // never selects the per-sample path.
    if (tap.volume == 0.0f) {
      tap.status = -1;
      times &= ~bit;
    } else if ((m_timeStreamingMask & (bit | kMasterBit)) != 0) {
      tap.status = 2;
    } else if ((levels & bit) != 0) {
      tap.status = 1;
    } else {
      tap.status = 0;
    }
  }
  // Without feedback the line receives the plain input and the damping state rests.
  m_feedbackMode = m_feedbackModeSetting;
  if (m_feedbackMode != FEEDBACK_OFF) {
    // Odd mode values drop the feedback only when damping and feedback are both zero; even ones
    // when feedback alone is zero.
    const bool odd = (m_feedbackMode & 1) != 0;
    const bool silent =
        odd ? m_dampingValue == 0.0f && m_feedbackValue == 0.0f : m_feedbackValue == 0.0f;
    if (silent) m_feedbackMode = FEEDBACK_OFF;
  }
  int entry;
  if (m_delayLine == nullptr) {
    entry = 0;  // the echo needs a line: silence until one exists
  } else if (m_accuracy != 0) {
    // Interpolated reading needs a dynamic entry when any time or level streams; whole-sample
    // reading only when levels stream, as it ignores a streaming time. A non-zero volume mode
    // picks the squared law.
    entry = (times | levels) != 0 ? (m_volumeMode == 0 ? 1 : 2) : 3;
  } else {
    entry = levels != 0 ? (m_volumeMode == 0 ? 4 : 5) : 6;
  }
  SelectProcessFunction(processTable[entry]);
}

void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  // Zeros are written each call while the countdown set at selection runs down.
  CountDown(m_sleepCountdown, sampleFrames);
  hx::FillSilence(m_leftBuffer + bufferOffset, sampleFrames);
  hx::FillSilence(m_rightBuffer + bufferOffset, sampleFrames);
}

template <bool kInterpolated, bool kFollowTime, class Law>
void Module::Echo(int32_t bufferOffset, int32_t sampleFrames) {
  // Only tap 0's status chooses the loop: 2 follows the time per sample (only when kFollowTime), 1
  // streams the levels, and 0 or -1 use the static gains.
  const int32_t status = m_taps[0].status;
  if constexpr (std::is_void_v<Law>) {
    EchoForMode<kInterpolated, false, StaticLevels>(bufferOffset, sampleFrames);
  } else {
    if constexpr (kFollowTime) {
      if (status >= 2) {
        EchoForMode<kInterpolated, true, StreamLevels<Law>>(bufferOffset, sampleFrames);
        return;
      }
    }
    if (status > 0)
      EchoForMode<kInterpolated, false, StreamLevels<Law>>(bufferOffset, sampleFrames);
    else
      EchoForMode<kInterpolated, false, StaticLevels>(bufferOffset, sampleFrames);
  }
}

// Values below Off write nothing back; those above Time1+Input act as it.
template <bool kInterpolated, bool kTimePerSample, class Levels>
void Module::EchoForMode(int32_t bufferOffset, int32_t sampleFrames) {
  // The runtime mode becomes a template argument so each loop keeps only its own feedback write.
  const int16_t mode = m_feedbackMode;
  if (mode <= FEEDBACK_OFF)
    EchoLoop<kInterpolated, kTimePerSample, Levels, FEEDBACK_OFF>(bufferOffset, sampleFrames);
  else if (mode == FEEDBACK_OUTPUT)
    EchoLoop<kInterpolated, kTimePerSample, Levels, FEEDBACK_OUTPUT>(bufferOffset, sampleFrames);
  else if (mode == FEEDBACK_OUTPUT_INPUT)
    EchoLoop<kInterpolated, kTimePerSample, Levels, FEEDBACK_OUTPUT_INPUT>(bufferOffset,
                                                                           sampleFrames);
  else if (mode == FEEDBACK_TIME1)
    EchoLoop<kInterpolated, kTimePerSample, Levels, FEEDBACK_TIME1>(bufferOffset, sampleFrames);
  else
    EchoLoop<kInterpolated, kTimePerSample, Levels, FEEDBACK_TIME1_INPUT>(bufferOffset,
                                                                          sampleFrames);
}

template <bool kInterpolated, bool kTimePerSample, class Levels, int kMode>
void Module::EchoLoop(int32_t bufferOffset, int32_t sampleFrames) {
  constexpr bool kStaticLevels = std::is_same_v<Levels, StaticLevels>;
  const float* in = m_audioInBuffer + bufferOffset;
  float* left = m_leftBuffer + bufferOffset;
  float* right = m_rightBuffer + bufferOffset;
  float* const line = m_delayLine;
  const int32_t mask = m_delayLineMask;
  int32_t pos = m_writePosition;
  // Feedback and damping are taken once per block, from the block's first sample.
  const double f = m_feedbackBuffer[bufferOffset];                  // block rate
  echo::Damper damper{m_dampState, m_dampingBuffer[bufferOffset]};  // block rate
  const Tap& tap = m_taps[0];
  const double gainLeft = tap.gainLeft;
  const double gainRight = tap.gainRight;
  echo::Delay delay{tap.delaySamples, tap.delayFraction};
  [[maybe_unused]] const float* time = m_tapTimeBuffer + bufferOffset;
  [[maybe_unused]] const float* master = m_masterTimesBuffer + bufferOffset;
  // In Samples mode, 10 × 10 = 100, so time 100.25 × master 0.1 gives 1002.5 samples.
  [[maybe_unused]] const double scale = static_cast<float>(m_timeScale * 10.0);
  [[maybe_unused]] const float* volume = m_tapVolumeBuffer + bufferOffset;
  [[maybe_unused]] const float* pan = m_tapPanBuffer + bufferOffset;

  for (int32_t i = 0; i < sampleFrames; ++i) {
    const int32_t w = pos & mask;
    const float x = in[i];
    // The raw input is written first: with feedback Off it stays, and a zero delay reads back this
    // sample.
    line[w] = x;

    if constexpr (kTimePerSample)
      delay = echo::SplitDelay(static_cast<double>(time[i]) * (master[i] * scale));
    // Writing moves downward (pos = w - 1), so w + delay is the sample written delay steps ago and
    // r + 1 the one before.
    const uint32_t r = echo::LinePlace(w, delay.whole, mask);
    double y = line[r];
    if constexpr (kInterpolated) {
      const double older = line[(r + 1) & static_cast<uint32_t>(mask)];
      y += (older - y) * delay.fraction;
    }

    // Time1 modes write back before the outputs are formed, from the damped delayed sample.
    if constexpr (kMode == FEEDBACK_TIME1) line[w] = echo::LineValue(x + f * damper.Step(y));
    if constexpr (kMode == FEEDBACK_TIME1_INPUT) line[w] = echo::LineValue(damper.Step(x + y * f));

    double outLeft, outRight;
    if constexpr (kStaticLevels) {
      outLeft = echo::Guard(y * gainLeft);
      outRight = echo::Guard(y * gainRight);
    } else {
      const double a = y * Levels::Law::Gain(static_cast<double>(volume[i]));  // V·V unrounded
      // Pan p gives (0.5 - p)·a to the left and the remainder to the right; p = 0.1 gives 0.4a and
      // 0.6a.
      const double k = (0.5 - pan[i]) * a;
      outLeft = echo::Guard(k);
      outRight = echo::Guard(a - k);
    }
    left[i] = static_cast<float>(outLeft);
    right[i] = static_cast<float>(outRight);

    // Output modes feed back the sum of the two guarded outputs, after they are written.
    if constexpr (kMode == FEEDBACK_OUTPUT)
      line[w] = echo::LineValue(x + f * damper.Step(outLeft + outRight));
    if constexpr (kMode == FEEDBACK_OUTPUT_INPUT)
      line[w] = echo::LineValue(damper.Step(x + (outLeft + outRight) * f));
    pos = w - 1;
  }

  m_writePosition = pos;
  // A non-finite state would poison every later feedback write.
  const float state = static_cast<float>(damper.state);
  m_dampState = std::isfinite(state) ? state : 0.0f;
}

void Module::EchoInterpolatedLinear(int32_t bufferOffset, int32_t sampleFrames) {
  Echo<true, true, mix::LinearVolume>(bufferOffset, sampleFrames);
}
void Module::EchoInterpolatedSquared(int32_t bufferOffset, int32_t sampleFrames) {
  Echo<true, true, mix::SquaredVolume>(bufferOffset, sampleFrames);
}
void Module::EchoInterpolatedStatic(int32_t bufferOffset, int32_t sampleFrames) {
  Echo<true, false, void>(bufferOffset, sampleFrames);
}
void Module::EchoSampleLinear(int32_t bufferOffset, int32_t sampleFrames) {
  // Whole-sample entries never follow the time per sample; a streaming time reaches them as status
  // 2, which streams the levels.
  Echo<false, false, mix::LinearVolume>(bufferOffset, sampleFrames);
}
void Module::EchoSampleSquared(int32_t bufferOffset, int32_t sampleFrames) {
  Echo<false, false, mix::SquaredVolume>(bufferOffset, sampleFrames);
}
void Module::EchoSampleStatic(int32_t bufferOffset, int32_t sampleFrames) {
  Echo<false, false, void>(bufferOffset, sampleFrames);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
