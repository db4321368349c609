// Double-press reset control: watches a control's "Mouse Down" and, on a second
// press within the interval, puts its "Animation Position" back to "Reset Value"
// (with Ctrl held: a random position between two limits). All work happens in
// the GUI object; the DSP object only asks to sleep.
#pragma once

#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin {
    kMouseDown,
    kResetValue,
    kInterval,
    kAnimationPosition,
    kReset,
    kRandomize,
    kRandomMin,
    kRandomMax,
    kPinCount
  };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
};

class GuiModule : public HXGUI_base {
 public:
  enum Pin : int32_t {
    kMouseDown = 0,
    kResetValue = 1,
    kInterval = 2,
    kAnimationPosition = 3,
    kReset = 4,
    kRandomize = 5,
    kRandomMin = 6,
    kRandomMax = 7,
  };

  GuiModule(HXHostCallback callback, int32_t host_handle) : HXGUI_base(callback, host_handle) {}
  ~GuiModule() override;

  void GuiStart(bool flag) override;
  bool GuiPoll() override;
  void GuiPinUpdated(HXGUIPin* pin) override;

 private:
  void RememberPress(uint32_t tick);

  int32_t m_lastPressTick = 0;
  int32_t m_pressCount = 0;
  int32_t m_changeCount = 0;
};

// lo + (r / 1000)·range between the limits a and b, whichever is larger; r is
// 0..999, so the larger limit itself is never reached.
inline float RandomPosition(float a, float b, int r) {
  const double lo = b > a ? a : b;
  const double range = b > a ? static_cast<double>(b) - a : static_cast<double>(a) - b;
  return static_cast<float>(lo + (r / 1000.0) * range);
}
