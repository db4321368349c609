#include "auto_active_switch.h"

const HXPinRow<Module> Module::pinTable[] = {
    [kSignalIn] = {"Signal In", DT_FSAMPLE, DR_IN, &Module::m_signalInBuffer},
    [kModeOverride] = {"Mode/Override", DT_ENUM, DR_IN, &Module::m_modeOverride, "-1",
                       "Auto=-1,OFF=0,ON"},
    [kDelay] = {"Delay OFF Switch (ms)", DT_FSAMPLE, DR_IN, &Module::m_delayBuffer, "100",
                "1000,0,1000,0"},
    [kActiveOut] = {"to (RZ) Active>", DT_ENUM, DR_OUT, &Module::m_activeOut, "0"},
};
HX_CHECK_PIN_TABLE(Module);

const Module::Process Module::processTable[4] = {
    &Module::ProcessSleep,     // after the off delay switched off
    &Module::ProcessSleep,     // open
    &Module::ProcessSleep,     // Auto switched on
    &Module::ProcessOffDelay,  // Auto, static zero input while on
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Auto_Active_Switch";
  info->name = "Auto_Active_Switch_Control_RZ2005";
  info->about =
      "Auto Active Switch Control for RZ_Modules\n"
      "Ver:2.90\n"
      "\n"
      "Auto Control:-\n"
      " When input signal is Zero and not streaming, any linked Active switches will be set to "
      "OFF\n"
      " after the Delay time has elapsed\n"
      "\n"
      "Features:-\n"
      "Signal In: This signal dictates when the Active switches turn On/Off in AUTO mode\n"
      "Mode/Override: Set to AUTO to monitor the input\n"
      "   Select OFF/ON to override the input and control any linked modules directly\n"
      "Delay OFF Switch: Time in (ms approx) until any linked modules are turned Off after the "
      "input stops\n"
      "   This allows linked modules time to stabalise (or not) before being turned off\n"
      "to (RZ) Active: link to any RZ_Modules to control the Active switch\n"
      "   *Note: other modules may use different settings\n"
      "Uses virtually no CPU !";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_samplingRate = CurrentSamplingRate();
  m_delayFactor = static_cast<float>(0.01 * m_samplingRate);  // 1 V = 1 ms
  m_activeOut = 0;
  m_modeOverride = kOff;  // until the host delivers Mode/Override, input events only store
  SelectProcessFunction(processTable[1]);
  m_outPin = PinAt(kActiveOut);
  m_delayPin = PinAt(kDelay);
  // Every wired Active input starts OFF.
  m_outPin->AnnounceStatus(SampleClock(), STATUS_CHANGED);
}

void Module::PinStatusChanged(HXPin* pin) {
  switch (pin->m_pinIndex) {
    case kSignalIn:
      m_inputValue = pin->CurrentSample();  // read also while streaming
      m_inputStatus = pin->m_status;
      if (m_modeOverride == kAuto) AutoEvaluation(m_inputStatus);
      break;
    case kModeOverride:
      if (m_modeOverride == kAuto) {
        AutoEvaluation(m_inputStatus);
        break;
      }
      // A fixed value also cancels a pending off delay, which would otherwise turn
      // the output off against the override when its time came.
      SelectProcessFunction(&Module::ProcessSleep);
      if (m_modeOverride == m_activeOut) break;
      m_activeOut = m_modeOverride;
      m_outPin->AnnounceStatus(SampleClock(), STATUS_CHANGED);
      break;
    default:  // the delay is read only when an off delay starts
      break;
  }
}

void Module::AutoEvaluation(int32_t status) {
  if (status == STATUS_STREAMING || m_inputValue != 0.0f) {
    SelectProcessFunction(processTable[2]);  // cancels a pending off delay
    if (m_activeOut == 0) {
      m_activeOut = 1;
      m_outPin->AnnounceStatus(SampleClock(), STATUS_CHANGED);
    }
    return;
  }
  if (m_activeOut == 0) return;
  // On, with a static zero input: (re)start the off delay from this clock.
  const float delay = m_delayPin->CurrentSample() * m_delayFactor;
  m_offTime = autoswitch::OffTime(SampleClock(), autoswitch::DelaySamples(delay));
  SelectProcessFunction(processTable[3]);
}

void Module::ProcessOffDelay(int32_t, int32_t) {
  const uint32_t clock = SampleClock();
  if (!autoswitch::PastOffTime(clock, m_offTime)) return;  // no sleep while waiting
  m_activeOut = 0;
  m_outPin->AnnounceStatus(clock, STATUS_CHANGED);
  SelectProcessFunction(processTable[0]);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
