/*
 * Converts a voltage input into a choice index on a 16-bit enum output and announces each change
 * at its sample clock. While the volts pin streams, the process function chosen from processTable
 * runs Follow with the Floor or Nearest rule, either per sample or once per call. When the pin
 * goes static, PinStatusChanged runs StaticStep once on the held sample, and the next process call
 * asks the host to sleep. m_lastStatus joins the two paths, so a static step right after streaming
 * skips an index that Follow has already sent.
 */
#include "volt_to_index.h"

#include <algorithm>

// The rows are keyed by the Pin enum, so each one lands at its pin's index whatever the text
// order. Mode defaults to 1 (Nearest) and Update Rate to 0 (Realtime).
const HXPinRow<Module> Module::pinTable[] = {
    [kVolts] = {"Volts", DT_FSAMPLE, DR_IN, &Module::m_voltsBuffer},
    [kIndex] = {"(Choice) Index", DT_ENUM, DR_OUT, &Module::m_index},
    [kMode] = {"Mode", DT_ENUM, DR_IN, &Module::m_mode, "1", "Floor,Nearest"},
    [kUpdateRate] = {"Update Rate", DT_ENUM, DR_IN, &Module::m_updateRate, "0", "Realtime,Block"},
};
HX_CHECK_PIN_TABLE(Module);

// Only OnOpen uses entry 0. PinStatusChanged picks entry 1 for Floor and entry 2 for every other
// mode value.
const Module::Process Module::processTable[3] = {
    &Module::ProcessFloor,    // open
    &Module::ProcessFloor,    // Mode Floor
    &Module::ProcessNearest,  // Mode Nearest (and any value but 0)
};

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "RZ_Volt_to_Index";
  info->name = "Volt_to_DT_ENUM_Index_RZ2003a";
  info->about =
      "Converts a Volt Value to DIRECT Choice Index\n"
      "Ver:2.90\n"
      "\n"
      "*Note: Index 0 = 1st Choice List Item\n"
      "\n"
      "Modes:-\n"
      "   Nearest: Voltage is rounded to nearest number/index\n"
      "   Floor: Voltage is rounded down\n"
      "    *Note: Due to the number system used in HX this mode is only accurate up to 300v\n"
      "Update Rate: Realtime or Block-Rate(lower CPU)";
  info->sdk_version = HX_SDK_VERSION;
}

void Module::OnOpen() {
  HXModule_base::OnOpen();
  m_outPin = PinAt(kIndex);
  m_voltsPin = PinAt(kVolts);
  SelectProcessFunction(processTable[0]);
  // No status equals -1, so the first StaticStep always announces.
  m_lastStatus = -1;
}

void Module::PinStatusChanged(HXPin* pin) {
  switch (pin->m_pinIndex) {
    case kVolts:
      if (pin->m_status == STATUS_STREAMING) {
        m_asleep = 0;
        m_lastStatus = STATUS_STREAMING;  // changes are announced as they are met
      } else {
        StaticStep(pin->m_status);
      }
      break;
    case kMode:
      SelectProcessFunction(processTable[m_mode == kFloor ? 1 : 2]);
      // With a static input, the index is worked out again at once under the new mode.
      if (m_voltsPin->m_status != STATUS_STREAMING) StaticStep(pin->m_status);
      break;
    default:  // a new Update Rate takes effect at the next call
      break;
  }
}

void Module::StaticStep(int32_t status) {
  m_asleep = 1;
  // For example, v = 0.27 gives trunc(2.7000005) = 2 under Floor and 3 under Nearest, while v =
  // 0.25 gives 2 under both because the tie 2.5 goes to even.
  const float v = m_voltsPin->CurrentSample();
  const int32_t k = m_mode == kFloor ? FloorIndex(v) : NearestIndex(v);
  // Right after streaming only a different index is news; otherwise always announce.
  if (m_lastStatus != STATUS_STREAMING || k != m_index) {
    Store(k);
    m_outPin->AnnounceStatus(SampleClock(), STATUS_CHANGED);
  }
  m_lastStatus = status;
}

// The 16-bit output keeps the index's low 16 bits.
void Module::Store(int32_t index) {
  // For example, 70000 stores 4464 and 65536 stores 0, while -1 stays -1.
  m_index = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(index)));
}

template <int32_t (*Index)(float)>
void Module::Follow(int32_t bufferOffset, int32_t sampleFrames) {
  if (m_asleep) {
    RequestHost(REQUEST_SLEEP);
    return;
  }
  // Block rate converts only the call's first sample.
  const int32_t n = m_updateRate == 0 ? sampleFrames : std::min<int32_t>(sampleFrames, 1);
  const uint32_t clock = SampleClock();
  const float* volts = m_voltsBuffer + bufferOffset;
  int32_t current = m_index;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = Index(volts[i]);
    // current holds the last stored index, so a run of equal samples is announced once, at its
    // first sample.
    if (k == current) continue;
    Store(k);
    m_outPin->AnnounceStatus(clock + static_cast<uint32_t>(i), STATUS_CHANGED);
    current = k;
  }
}

void Module::ProcessFloor(int32_t bufferOffset, int32_t sampleFrames) {
  Follow<FloorIndex>(bufferOffset, sampleFrames);
}

void Module::ProcessNearest(int32_t bufferOffset, int32_t sampleFrames) {
  Follow<NearestIndex>(bufferOffset, sampleFrames);
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
