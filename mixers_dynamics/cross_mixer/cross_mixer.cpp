/*
 * Mixes two inputs under a mix control and a volume by choosing, per event, one of ten law loops
 * or silence from a member-function table. PinStatusChanged records streaming flags and the static
 * volume, and lets Mix Mode, Volume Mode and Active reselect through SelectLaw. It then forces
 * silence when inactive or OFF, announces the output status and reloads the sleep countdown.
 * OnOpen selects nothing, so the output stays unwritten until the first event.
 */
#include "cross_mixer.h"

const HXPinRow<Module> Module::pinTable[] = {
    [kSignalA] = {"Signal_A", DT_FSAMPLE, DR_IN, &Module::m_signalABuffer, "0"},
    [kSignalB] = {"Signal_B", DT_FSAMPLE, DR_IN, &Module::m_signalBBuffer, "0"},
    [kMix] = {"Mix +/-5", DT_FSAMPLE, DR_IN, &Module::m_mixBuffer, "0.00", "5,-5,5,-5"},
    [kVolume] = {"Volume +/-10", DT_FSAMPLE, DR_IN, &Module::m_volumeBuffer, "10.00"},
    [kOut] = {"Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
    [kMixMode] = {"Mix Mode", DT_ENUM, DR_IN, &Module::m_mixMode, "0",
                  "Balanced,Analogue,Peak1,Peak2,Peak3,OFF"},
    [kVolumeMode] = {"Volume Mode", DT_ENUM, DR_IN, &Module::m_volumeMode, "0", "Linear,Analogue"},
    [kActive] = {"Active", DT_ENUM, DR_IN, &Module::m_active, "1", "OFF,ON"},
};
HX_CHECK_PIN_TABLE(Module);

// The row is 2·mode + (Volume Mode != 0). For example, Peak2 (3) with Analogue volume gives row 7,
// MixPeak2Squared. Row 10 is what SelectLaw picks for Mix Mode OFF (5·2), and row 11 is what
// PinStatusChanged picks when inactive or OFF.
const Module::Process Module::processTable[12] = {
    &Module::MixBalanced,         // 0: Balanced
    &Module::MixBalancedSquared,  // 1: ... Analogue volume
    &Module::MixAnalogue,         // 2
    &Module::MixAnalogueSquared,  // 3
    &Module::MixPeak1,            // 4
    &Module::MixPeak1Squared,     // 5
    &Module::MixPeak2,            // 6
    &Module::MixPeak2Squared,     // 7
    &Module::MixPeak3,            // 8
    &Module::MixPeak3Squared,     // 9
    &Module::ProcessSilence,      // 10: Mix Mode OFF
    &Module::ProcessSilence,      // 11: inactive or OFF
};

// The built-library test expects these strings and this SDK constant exactly, so an edit here must
// be matched there.
void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_X_Mix_Vol";
  info->name = "X_Mix_Vol_RZ2004";
  info->about =
      "X-Mix : Signal Cross Mixing Plus Volume\n"
      "Ver:2.0\n"
      "\n"
      "Features:\n"
      "Volume Modes:\n"
      "   Linear: +/- multiplication (for dB control put a dB to level module before the "
      "volume)\n"
      "   Analogue: Exponential (Exp of -ve Vol = +ve)\n"
      "Mix Modes:-\n"
      "   Balanced\n"
      "   Analogue\n"
      "   Peak1: Linear Rolloff\n"
      "   Peak2: Fast Analogue Rolloff\n"
      "   Peak3: Slow Analogue Rolloff\n"
      "Active ON/OFF switch";
  info->sdk_version = HX_SDK_VERSION_2230;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_outPin = PinAt(kOut);
  m_blockSize = CurrentBlockSize();
  // No process yet: nothing is written until Mix Mode, Volume Mode or Active selects.
}

void Module::PinStatusChanged(HXPin* pin) {
  switch (pin->m_pinIndex) {
    case kSignalA:
      // Also updates the pin's streaming flag, which the tail below reads to decide whether the
      // output streams.
      m_signalAValue = hx::ReadStaticInput(pin, m_signalAStreaming);
      break;
    case kSignalB:
      m_signalBValue = hx::ReadStaticInput(pin, m_signalBStreaming);
      break;
    case kMix:  // no static value kept: the laws read the buffer
      m_mixStreaming = pin->m_status == STATUS_STREAMING ? 1 : 0;
      break;
    case kVolume:
      m_volumeValue = hx::ReadStaticInput(pin, m_volumeStreaming);
      break;
    case kMixMode:
    case kVolumeMode:
      SelectLaw();
      break;
    case kActive:
      // Turning Active on reselects the law. Turning it off needs nothing here, since the tail
      // below selects silence.
      if (m_active != 0) SelectLaw();
      break;
    default:
      break;
  }
  bool streaming = false;
  // This is checked after the switch, so it overrides any law SelectLaw just chose. Because
  // m_active starts at 0, an event arriving before Active's own value also selects silence.
  if (m_active == 0 || m_mixMode == kModeOff) {
    SelectProcessFunction(processTable[11]);
  } else {
    m_controlStreaming = m_mixStreaming + m_volumeStreaming;
    // With signals static, Mix streaming and volume 1, the output streams. A static volume of 0
    // gives a static output even with every other input streaming, while the law still writes
    // zeros.
    streaming = m_volumeValue != 0.0f &&
                (m_signalAStreaming || m_signalBStreaming || m_controlStreaming != 0);
  }
  hx::AnnounceOutput(this, m_outPin, streaming);
  m_canSleep = streaming ? 0 : 1;
  m_sleepCountdown = m_blockSize;
}

// Mix Mode values outside 0..5 keep the current process, chosen under whatever modes held before.
// Volume Mode reads as a flag, so -2 or 7 pick the squared loop just as 1 does.
void Module::SelectLaw() {
  if (m_mixMode == kModeOff) {
    SelectProcessFunction(processTable[10]);
  } else if (m_mixMode >= kBalanced && m_mixMode < kModeOff) {
    SelectProcessFunction(processTable[2 * m_mixMode + (m_volumeMode != 0 ? 1 : 0)]);
  }  // outside the list: keep the current process
}

template <class Law, class Volume>
void Module::Run(int32_t bufferOffset, int32_t sampleFrames) {
  // The countdown advances only while the output is announced static.
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
  if (sampleFrames <= 0) return;  // nothing to write, and the offset may lie past the block
  const float* a = m_signalABuffer + bufferOffset;
  const float* b = m_signalBBuffer + bufferOffset;
  float* out = m_outBuffer + bufferOffset;
  const float* mix = m_mixBuffer + bufferOffset;
  const float* volume = m_volumeBuffer + bufferOffset;
  // Per-call gains come from the first Mix and Volume samples at the offset. For example, Balanced
  // with mix 0.25 and volume 1 gives c = 0.75, so A gets 0.25 and B gets 0.75.
  if (m_controlStreaming)
    xmix::Run(a, b, out, sampleFrames, mix::PerSampleControl<Law, Volume>{mix, volume});
  else  // block rate
    xmix::Run(a, b, out, sampleFrames, mix::PerCallControl<Law, Volume>(*mix, *volume));
}

using mix::LinearVolume;
using mix::SquaredVolume;

// Each wrapper fixes one law and one volume law as a plain member, giving processTable one address
// per pair.
void Module::MixBalanced(int32_t o, int32_t n) {
  Run<xmix::Balanced, LinearVolume>(o, n);
}
void Module::MixBalancedSquared(int32_t o, int32_t n) {
  Run<xmix::Balanced, SquaredVolume>(o, n);
}
void Module::MixAnalogue(int32_t o, int32_t n) {
  Run<xmix::Analogue, LinearVolume>(o, n);
}
void Module::MixAnalogueSquared(int32_t o, int32_t n) {
  Run<xmix::Analogue, SquaredVolume>(o, n);
}
void Module::MixPeak1(int32_t o, int32_t n) {
  Run<xmix::Peak1, LinearVolume>(o, n);
}
void Module::MixPeak1Squared(int32_t o, int32_t n) {
  Run<xmix::Peak1, SquaredVolume>(o, n);
}
void Module::MixPeak2(int32_t o, int32_t n) {
  Run<xmix::Peak2, LinearVolume>(o, n);
}
void Module::MixPeak2Squared(int32_t o, int32_t n) {
  Run<xmix::Peak2, SquaredVolume>(o, n);
}
void Module::MixPeak3(int32_t o, int32_t n) {
  Run<xmix::Peak3, LinearVolume>(o, n);
}
void Module::MixPeak3Squared(int32_t o, int32_t n) {
  Run<xmix::Peak3, SquaredVolume>(o, n);
}

// Writes zeros and advances the countdown unconditionally. Whenever silence is selected, the tail
// has also marked the output static.
void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  hx::FillSilence(m_outBuffer + bufferOffset, sampleFrames);
  CountDown(m_sleepCountdown, sampleFrames);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
