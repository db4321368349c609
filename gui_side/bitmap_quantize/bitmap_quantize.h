// Animation position quantiser: snaps a free animation position to evenly
// spaced steps so a picture made of frames always shows a whole frame, and
// passes a position set on the snapped side back to the free side. All work
// happens in the GUI object; the DSP object only asks to sleep.
#pragma once

#include "hx_module.h"
#include "quantize_position.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  // Description numbers, which the GUI object's requests use; no pin is a DSP pin.
  enum Pin { kAnimationPosition, kAnimOut, kSteps, kPinCount };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
  void GuiPinUpdated(HXGUIPin* pin) override;
};
