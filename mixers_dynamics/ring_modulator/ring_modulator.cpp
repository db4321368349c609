/*
 * Turns pin events into a choice of process function and an output status, then runs the chosen
 * function at each call. PinStatusChanged records each signal's static value and streaming flag
 * and then calls ApplyGeneralRule on every pass. ApplyGeneralRule picks an entry of processTable,
 * announces whether Out streams and reloads the sleep countdown. The computing functions go
 * through Ring with a scale policy, and Ring looks up the formula loop for the current type at
 * every call. Loops work in double and round to float once per sample, except that pass types at
 * unity copy their input directly.
 */
#include "ring_modulator.h"

#include <array>
#include <type_traits>

#include "mix_laws.h"

// Rows sit at their Pin enumerators, and the Type labels take the DuzoVaz values 0 to 25 in order.
const HXPinRow<Module> Module::pinTable[] = {
    [kSignalA] = {"Signal:A", DT_FSAMPLE, DR_IN, &Module::m_signalABuffer, "0"},
    [kSignalB] = {"Signal:B", DT_FSAMPLE, DR_IN, &Module::m_signalBBuffer, "0"},
    [kVolume] = {"Vol (10=100%)", DT_FSAMPLE, DR_IN, &Module::m_volumeBuffer, "10"},
    [kType] = {"DuzoVaz Type", DT_ENUM, DR_IN, &Module::m_duzoVazType, "0",
               "Off,A,B1,B2,C1,C2,D1,D2,E1,E2,F1,F2,G1,G2,H1,H2,I1,I2,J,K,L,2A,Sum,Diff,Pass A,"
               "Pass B"},
    [kOut] = {"Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
    [kActive] = {"Active", DT_ENUM, DR_IN, &Module::m_active, "0", "OFF,ON"},
    [kVolumeMode] = {"Volume Mode", DT_ENUM, DR_IN, &Module::m_volumeMode, "0", "Linear,Analogue"},
};
HX_CHECK_PIN_TABLE(Module);

// Entries 0 and 1 come from Type and Active events, and entries 2 to 7 from ApplyGeneralRule;
// unity and silence each appear at two indices because different states lead to them.
const Module::Process Module::processTable[8] = {
    &Module::ProcessSilence,           // OFF, or type Off
    &Module::RingProcessUnity,         // ON with a type, until the general rule decides
    &Module::ProcessSilence,           // static volume 0.0
    &Module::ProcessSilence,           // streaming volume over two static zeros
    &Module::RingProcessLinearVolume,  //
    &Module::RingProcessSquaredVolume,
    &Module::RingProcessUnity,         // static volume 1.0
    &Module::RingProcessStaticVolume,  // any other static volume
};

namespace {

// How each computing function scales the finished formula value.
struct UnityScale {
  static double Apply(double f, double, const float*, int32_t) { return f; }
};
struct StaticScale {
  static double Apply(double f, double w, const float*, int32_t) { return f * w; }
};
// Ignores the static gain and scales by the volume sample at the same index as the inputs.
template <class Law>
struct StreamScale {
  static double Apply(double f, double, const float* volume, int32_t i) {
    return f * Law::Gain(static_cast<double>(volume[i]));  // V·V unrounded
  }
};

using Loop = void (*)(const float* a, const float* b, const float* volume, float* out,
                      int32_t sampleFrames, double staticGain);

// Pass types at unity take a plain copy so the output equals the input bit for bit; under any
// volume they go through the double loop like the other formulas.
template <class Formula, class Scale>
void FormulaLoop(const float* a, const float* b, const float* volume, float* out,
                 int32_t sampleFrames, double staticGain) {
  if constexpr (std::is_base_of_v<ring::Passthrough, Formula> &&
                std::is_same_v<Scale, UnityScale>) {
    hx::CopySamples(Formula::Source(a, b), out, sampleFrames);
  } else {
    for (int32_t i = 0; i < sampleFrames; ++i)
      out[i] = static_cast<float>(Scale::Apply(Formula::F(a[i], b[i]), staticGain, volume, i));
  }
}

// A type outside the list has no formula: zeros rather than whatever the buffer held.
void ZeroLoop(const float*, const float*, const float*, float* out, int32_t sampleFrames, double) {
  hx::FillSilence(out, sampleFrames);
}

// Element 0 is the zero loop and element n the nth formula, so the Formulas list must follow the
// enum's order; TYPE_K = 19, for example, lands on FormulaK.
template <class Scale, class... F>
constexpr std::array<Loop, ring::TYPE_COUNT> MakeLoops(ring::FormulaList<F...>) {
  return {&ZeroLoop, &FormulaLoop<F, Scale>...};
}

template <class Scale>
Loop LoopFor(int16_t type) {
  static constexpr std::array<Loop, ring::TYPE_COUNT> loops = MakeLoops<Scale>(ring::Formulas{});
  // Values such as -1 or 26 fall outside the table and get the zero loop.
  return type > ring::TYPE_OFF && type < ring::TYPE_COUNT ? loops[type] : &ZeroLoop;
}

}  // namespace

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_DuzoVaz_Plus_Vol";
  info->name = "DuzoVaz_Plus_Vol_RZ2005";
  info->about =
      "Ring Modulator Plus Variations and Volume control\n"
      "Ver:2.90\n"
      "\n"
      "Features:\n"
      "Choice of DuzoVaz types:-\n"
      "A = Standard (A*B)\n"
      "All other variations each have different tonality\n"
      "x1 = A mod by B    :    x2 = B mod by A\n"
      "Volume Modes:\n"
      "   Linear: +/- multiplication (for dB control use a separate dB to level converter "
      "module)\n"
      "   Analogue: Exponential (Exp of -ve Vol = +ve)\n"
      "Active On/Off\n"
      "\n"
      "Extra modes:-\n"
      "Sum: Signal A + Signal B\n"
      "Diff: Signal A - Signal B\n"
      "Pass A : Signal A * Vol-> Output\n"
      "Pass B: Signal B * Vol -> Output";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_blockSize = CurrentBlockSize();
  m_outPin = PinAt(kOut);
}

// Events on every pin, Out and Volume Mode included, end in ApplyGeneralRule.
void Module::PinStatusChanged(HXPin* pin) {
  switch (pin->m_pinIndex) {
    case kSignalA:
      m_signalAValue = hx::ReadStaticInput(pin, m_signalAStreaming);
      break;
    case kSignalB:
      m_signalBValue = hx::ReadStaticInput(pin, m_signalBStreaming);
      break;
    case kVolume:
      // 2.0 makes a streaming volume count as neither zero nor unity.
      m_volumeValue = hx::ReadStaticInput(pin, m_volumeStreaming, 2.0f);
      break;
    case kType:
    case kActive:
      // Any nonzero Active with any nonzero type, such as Active 3 or type 40, selects entry 1
      // until ApplyGeneralRule refines it.
      SelectProcessFunction(processTable[m_active != 0 && m_duzoVazType != 0 ? 1 : 0]);
      break;
    default:
      break;
  }
  ApplyGeneralRule();
}

// Checked in order: a static volume of 0.0, then any other static volume, then a streaming volume
// over two zero signal values, then the streaming laws, where Volume Mode 0 is linear and any
// other value squared. Only a streaming output disables sleep.
void Module::ApplyGeneralRule() {
  bool streaming = false;
  if (m_active == 0 || m_duzoVazType == 0) {
    // The silence chosen at the last type or Active event stays.
  } else if (m_volumeValue == 0.0f) {
    SelectProcessFunction(processTable[2]);
  } else if (m_volumeStreaming != 1) {
    SelectProcessFunction(processTable[m_volumeValue == 1.0f ? 6 : 7]);
    streaming = m_signalAStreaming + m_signalBStreaming != 0;
  } else if (m_signalAValue == 0.0f && m_signalBValue == 0.0f) {
    SelectProcessFunction(processTable[3]);
  } else {
    SelectProcessFunction(processTable[m_volumeMode == 0 ? 4 : 5]);
    streaming = true;
  }
  hx::AnnounceOutput(this, m_outPin, streaming);
  m_canSleep = streaming ? 0 : 1;
  m_sleepCountdown = m_blockSize;
}

// Counts down even when inactive, so silence asks to sleep one block size after the last event.
void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  CountDown(m_sleepCountdown, sampleFrames);
  hx::FillSilence(m_outBuffer + bufferOffset, sampleFrames);
}

template <class Scale>
void Module::Ring(int32_t bufferOffset, int32_t sampleFrames, double staticGain) {
  // A streaming output never counts down here, so it never asks to sleep.
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
  const Loop loop = LoopFor<Scale>(m_duzoVazType);  // the type, once per call
  loop(m_signalABuffer + bufferOffset, m_signalBBuffer + bufferOffset,
       m_volumeBuffer + bufferOffset, m_outBuffer + bufferOffset, sampleFrames, staticGain);
}

void Module::RingProcessUnity(int32_t bufferOffset, int32_t sampleFrames) {
  Ring<UnityScale>(bufferOffset, sampleFrames, 1.0);
}
void Module::RingProcessStaticVolume(int32_t bufferOffset, int32_t sampleFrames) {
  // The law is applied per call, so a Volume Mode change needs no new selection.
  Ring<StaticScale>(bufferOffset, sampleFrames, mix::StaticVolumeGain(m_volumeMode, m_volumeValue));
}
void Module::RingProcessLinearVolume(int32_t bufferOffset, int32_t sampleFrames) {
  Ring<StreamScale<mix::LinearVolume>>(bufferOffset, sampleFrames, 0.0);
}
void Module::RingProcessSquaredVolume(int32_t bufferOffset, int32_t sampleFrames) {
  Ring<StreamScale<mix::SquaredVolume>>(bufferOffset, sampleFrames, 0.0);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
