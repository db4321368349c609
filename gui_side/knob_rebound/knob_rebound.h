// Double-press reset control: watches a control's "Mouse Down" and, on a second
// press within the interval, puts its "Animation Position" back to "Reset Value"
// (with Ctrl held: a random position between two limits). All work happens in
// the GUI object; the DSP object only asks to sleep.
#pragma once

#include "hx_module.h"
#include "random_position.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  // Description numbers, which the GUI object's requests use; no pin is a DSP pin.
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
