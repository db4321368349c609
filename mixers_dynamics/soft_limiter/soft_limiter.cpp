/*
 * The soft limiter module binds its four pins to members and reacts to status events.
 * PinStatusChanged records each input's static value and streaming flag, and swaps in a process
 * function from processTable on Mode events. It then announces whether Out streams and reloads the
 * sleep countdown. OnOpen selects no process function, so nothing runs until a Mode event with a
 * value from 0 to 2 arrives. The process functions write silence, a copy or the soft knee, and
 * count samples toward sleep.
 */
#include "soft_limiter.h"

const HXPinRow<Module> Module::pinTable[] = {
    [kSignalIn] = {"Signal_In", DT_FSAMPLE, DR_IN, &Module::m_signalInBuffer},
    [kLimit] = {"Limit: 0-10+", DT_FSAMPLE, DR_IN, &Module::m_limitBuffer, "5.00", "10,0,10,0"},
    [kMode] = {"Mode", DT_ENUM, DR_IN, &Module::m_mode, "0", "Off,Bypass,Limit"},
    [kOut] = {"Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
};
HX_CHECK_PIN_TABLE(Module);

// Indexed by Mode value; the guard in PinStatusChanged keeps lookups within 0..kModeCount-1.
const Module::Process Module::processTable[kModeCount] = {
    [kModeOff] = &Module::ProcessSilence,
    [kModeBypass] = &Module::ProcessCopy,
    [kModeLimit] = &Module::ProcessLimit,
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Soft_Limit";
  info->name = "Soft_Limit_RZ2006";
  info->about = "Soft Limiter\nVer:2.90\n\nFeatures:\nModes: Off, Bypass, On";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_outPin = PinAt(kOut);
  m_blockSize = CurrentBlockSize();
}

void Module::PinStatusChanged(HXPin* pin) {
  switch (pin->m_pinIndex) {
    case kSignalIn:
      m_inputValue = hx::ReadStaticInput(pin, m_inputStreaming);
      break;
    case kLimit:
      m_limitValue = hx::ReadStaticInput(pin, m_limitStreaming);
      // The limit only matters while limiting: no announcement, countdown keeps running.
      if (m_mode <= kModeBypass) return;
      break;
    case kMode:
      // An out-of-range mode keeps the previous process function but still announces, and
      // AnnounceOutputStatus then treats it like Limit.
      if (m_mode >= 0 && m_mode < kModeCount) SelectProcessFunction(processTable[m_mode]);
      break;
    default:
      break;
  }
  AnnounceOutputStatus();
}

void Module::AnnounceOutputStatus() {
  bool streaming;
  if (m_mode == kModeOff)
    streaming = false;
  else if (m_mode == kModeBypass)
    streaming = m_inputStreaming != 0;
  else
    streaming = m_inputStreaming != 0 || (m_inputValue != 0.0f && m_limitStreaming != 0);
  m_canSleep = streaming ? 0 : 1;
  hx::AnnounceOutput(this, m_outPin, streaming);
  // Every announcement restarts a full block of samples before sleep may be asked.
  m_sleepCountdown = m_blockSize;
}

void Module::ProcessSilence(int32_t bufferOffset, int32_t sampleFrames) {
  hx::FillSilence(m_outBuffer + bufferOffset, sampleFrames);
  // Counts without checking m_canSleep, since Off always announces a static output, even while the
  // input streams.
  CountDown(m_sleepCountdown, sampleFrames);
}

void Module::ProcessCopy(int32_t bufferOffset, int32_t sampleFrames) {
  hx::CopySamples(m_signalInBuffer + bufferOffset, m_outBuffer + bufferOffset, sampleFrames);
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
}

void Module::ProcessLimit(int32_t bufferOffset, int32_t sampleFrames) {
  const float* in = m_signalInBuffer + bufferOffset;
  float* out = m_outBuffer + bufferOffset;
  if (m_limitStreaming) {
    const float* limit = m_limitBuffer + bufferOffset;
    // Each float limit[i] widens to double, as in the static branch.
    for (int32_t i = 0; i < sampleFrames; ++i) out[i] = SoftLimit(in[i], limit[i]);
  } else {
    const double limit = m_limitValue;
    for (int32_t i = 0; i < sampleFrames; ++i) out[i] = SoftLimit(in[i], limit);
  }
  if (m_canSleep) CountDown(m_sleepCountdown, sampleFrames);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
