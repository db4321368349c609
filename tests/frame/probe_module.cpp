/*
 * Probe module for the frame tests. Pin descriptions are copied from the global g_probePins, whose
 * variable fields hold marker values. DescribePin swaps the markers for addresses of the module's
 * own buffers and values. Every PinStatusChanged is logged in calls.
 */
#include "probe_module.h"

std::vector<HXPinProperties> g_probePins;

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "probe";
  info->name = "Probe";
  info->about = "line one\nline two";
  info->sdk_version = HX_SDK_VERSION;
}

bool Module::DescribePin(int32_t index, HXPinProperties* props) {
  if (index < 0 || index >= static_cast<int32_t>(g_probePins.size())) return false;
  *props = g_probePins[index];
  const uintptr_t b = reinterpret_cast<uintptr_t>(props->variable);
  // Buffer markers cover four slots, kBuffer0 to kBuffer0 + 3.
  if (b >= kBuffer0 && b < kBuffer0 + 4) props->variable = &buffers[b - kBuffer0];
  if (b == kEnumValue) props->variable = &enumValue;
  if (b == kIntValue) props->variable = &intValue;
  return true;
}

void Module::PinStatusChanged(HXPin* pin) {
  const int32_t sample =
      pin->m_datatype == DT_FSAMPLE ? hx::TruncToInt(pin->CurrentSample() * 1000.0) : 0;
  calls.push_back({"PinStatusChanged", pin->m_pinIndex, pin->m_status, sample});
}

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
