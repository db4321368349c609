/*
 * Turns presses on a control into position writes, while the DSP object only sleeps. GuiPinUpdated
 * reads the platform millisecond tick on each rising "Mouse Down"; a press within "Interval (ms)"
 * of the press before it writes "Reset Value", or with Ctrl held a random position, to "Animation
 * Position". The "Reset" and "Randomize" inputs write that pin directly, and Ctrl swaps them. The
 * press tick, press count and update count are shared by GuiPinUpdated, RememberPress and GuiPoll.
 * GuiStart fills in defaults only when its flag is false.
 */
#include "knob_rebound.h"

#include <cstdlib>
#include <limits>

// Designated indices tie each row to its Pin enumerator, so the table order always matches the
// enum.
const HXPinRow<Module> Module::pinTable[] = {
    [kMouseDown] = {"Mouse Down", DT_BOOL, DR_OUT, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kResetValue] = {"Reset Value", DT_FLOAT, DR_IN, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kInterval] = {"Interval (ms)", DT_FLOAT, DR_IN, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kAnimationPosition] =
        {"Animation Position", DT_FLOAT, DR_OUT, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kReset] = {"Reset", DT_BOOL, DR_IN, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kRandomize] = {"Randomize", DT_BOOL, DR_IN, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kRandomMin] = {"Random (min)", DT_FLOAT, DR_IN, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
    [kRandomMax] = {"Random (max)", DT_FLOAT, DR_IN, {}, nullptr, nullptr, IO_UI_COMMUNICATION},
};
HX_CHECK_PIN_TABLE(Module);

void Module::DescribeModule(HXModuleInfo* info) {
  info->unique_id = "knob_rebound";
  info->name = "knob_rebound";
  info->about = "Knob Rebound";
  info->flags_a = 512;
  info->flags_b = 256;
  info->sdk_version = HX_SDK_VERSION_2230;
}

// No sample output: the work happens in the GUI object, so the DSP side only sleeps.
void Module::OnOpen() {
  SelectProcessFunction(&Module::ProcessSleep);
  HXModule_base::OnOpen();
}

GuiModule::~GuiModule() {
  GuiRequestHost(GUI_REQUEST_22);
}

// With flag true the request is the only effect, so every pin value is kept as it stands.
void GuiModule::GuiStart(bool flag) {
  GuiRequestHost(GUI_REQUEST_22);
  if (flag) return;
  // A freshly inserted control gets a usable interval and random range.
  if (GuiPinAt(Module::kInterval)->GetFloat() == 0.0f)
    GuiPinAt(Module::kInterval)->SetFloat(200.0f);
  const float lo = GuiPinAt(Module::kRandomMin)->GetFloat();
  const float hi = GuiPinAt(Module::kRandomMax)->GetFloat();
  // Both limits must be 0 for the range to count as unset; min −0.5 with max 0 is kept unchanged.
  if (lo == 0.0f && hi == 0.0f) GuiPinAt(Module::kRandomMax)->SetFloat(1.0f);
}

bool GuiModule::GuiPoll() {
  // m_changeCount counts GuiPinUpdated calls, so the request is repeated on each poll until three
  // updates have been seen.
  if (m_changeCount <= 2) GuiRequestHost(GUI_REQUEST_22);
  return true;
}

void GuiModule::RememberPress(uint32_t tick) {
  // Saturating keeps the count positive, because a wrap to a negative value would make every later
  // press look like a first press at the check in GuiPinUpdated.
  if (m_pressCount < std::numeric_limits<int32_t>::max()) ++m_pressCount;
  m_lastPressTick = static_cast<int32_t>(tick);
}

void GuiModule::GuiPinUpdated(HXGUIPin* pin) {
  if (m_changeCount < std::numeric_limits<int32_t>::max()) ++m_changeCount;
  // Ctrl is read once per update and drives both the role swap and the choice between a reset and
  // a random draw.
  const bool ctrl = hx_platform::CtrlKeyHeld();

  // Ctrl swaps the roles of "Reset" and "Randomize".
  int32_t p = pin->GetPinIndex();
  // After the swap a Ctrl "Reset" lands in case kRandomize, which still tests the Randomize pin's
  // own value.
  if (ctrl && p == Module::kReset)
    p = Module::kRandomize;
  else if (ctrl && p == Module::kRandomize)
    p = Module::kReset;

  const int32_t down = GuiPinAt(Module::kMouseDown)->GetInt();
  const float a = GuiPinAt(Module::kRandomMin)->GetFloat();
  const float b = GuiPinAt(Module::kRandomMax)->GetFloat();

  switch (p) {
    case Module::kMouseDown: {
      // Only a reading of exactly 1 is a press; 0 from the release, or any other value, returns
      // without touching the press state.
      if (down != 1) return;
      const uint32_t t = hx_platform::Milliseconds();
      const int32_t interval = hx::TruncToInt(GuiPinAt(Module::kInterval)->GetFloat());
      // Modular difference, so a tick that wraps between two presses still measures right.
      const int32_t elapsed = static_cast<int32_t>(t - static_cast<uint32_t>(m_lastPressTick));
      // The test is strict, so a gap equal to the interval still acts. A late press, or the first
      // press while m_pressCount is 0, only becomes the new reference.
      if (elapsed > interval || m_pressCount <= 0) {
        RememberPress(t);
        return;
      }
      // rand() % 1000 gives the 0..999 draw that RandomPosition expects, so the larger limit is
      // never reached.
      const float position = ctrl ? RandomPosition(a, b, std::rand() % 1000)
                                  : GuiPinAt(Module::kResetValue)->GetFloat();
      GuiPinAt(Module::kAnimationPosition)->SetFloat(position);
      // An acting press becomes the reference too, so a chain of presses each within the interval
      // of the one before keeps acting.
      m_lastPressTick = static_cast<int32_t>(t);
      break;
    }
    case Module::kReset: {
      // GuiPinAt hands out one shared handle: read fully before the next one.
      const float resetValue = GuiPinAt(Module::kResetValue)->GetFloat();
      GuiPinAt(Module::kAnimationPosition)->SetFloat(resetValue);
      break;
    }
    case Module::kRandomize:
      // Randomizing happens only while the pin reads 0, that is on its return to 0 and not when it
      // rises.
      if (GuiPinAt(Module::kRandomize)->GetInt() == 0)
        GuiPinAt(Module::kAnimationPosition)->SetFloat(RandomPosition(a, b, std::rand() % 1000));
      break;
    default:
      break;
  }
}

HX_EXPORT_MODULE_ALWAYS_VERSION(Module, GuiModule, Module::DescribeModule, HX_SDK_VERSION_2230)
