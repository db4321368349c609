// Animation position quantiser: snaps a free animation position to evenly
// spaced steps so a picture made of frames always shows a whole frame, and
// passes a position set on the snapped side back to the free side. All work
// happens in the GUI object; the DSP object only asks to sleep.
#pragma once

#include <cmath>

#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kAnimationPosition, kAnimOut, kSteps, kPinCount };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
};

class GuiModule : public HXGUI_base {
 public:
  enum Pin : int32_t { kAnimationPosition = 0, kAnimOut = 1, kSteps = 2 };

  using HXGUI_base::HXGUI_base;
  void GuiPinUpdated(HXGUIPin* pin) override;
};

// The multiple of 1/(steps − 1) nearest to position, halves to the even step.
// One step has no width: it snaps everything to 0.
inline float QuantizePosition(float position, float steps) {
  const float width = static_cast<float>(steps - 1.0);
  if (width == 0.0f) return 0.0f;
  const float q = width * position;
  // Rounded in floating point: no integer range to overflow on a huge position.
  const double n = std::nearbyint(static_cast<double>(q));
  return static_cast<float>(n / width);
}
