#include "bitmap_quantize.h"

const HXPinRow<Module> Module::pinTable[] = {
    [kAnimationPosition] =
        {"Animation Position", DT_FLOAT, DR_IN, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kAnimOut] = {"AnimOut", DT_FLOAT, DR_OUT, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kSteps] = {"Steps", DT_FLOAT, DR_IN, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
};
HX_CHECK_PIN_TABLE(Module);

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "pb:RuzAduvoziz";
  info->name = "pb:RuzAduvoziz";
  info->about = "";
  info->flags_b = 256;
  info->sdk_version = HX_SDK_VERSION_2230;
}

// No sample output: the work happens in the GUI object, so the DSP side only sleeps.
void Module::OnOpen() {
  SelectProcessFunction(&Module::ProcessSleep);
  HXModule_base::OnOpen();
}

void GuiModule::GuiPinUpdated(HXGUIPin* pin) {
  switch (pin->GetPinIndex()) {
    case Module::kAnimationPosition: {
      const float position = GuiPinAt(Module::kAnimationPosition)->GetFloat();
      const float steps = GuiPinAt(Module::kSteps)->GetFloat();
      GuiPinAt(Module::kAnimOut)->SetFloat(QuantizePosition(position, steps));
      break;
    }
    case Module::kAnimOut: {
      // GuiPinAt hands out one shared handle: read fully before the next one.
      const float snapped = GuiPinAt(Module::kAnimOut)->GetFloat();
      GuiPinAt(Module::kAnimationPosition)->SetFloat(snapped);
      break;
    }
    default:
      // A new step count takes effect at the next change of the position.
      break;
  }
}

HX_EXPORT_MODULE_ALWAYS_VERSION(Module, GuiModule, Module::DescribeModule, HX_SDK_VERSION_2230)
