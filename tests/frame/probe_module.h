// A test-only module that exposes the frame to the tests: its pins come from
// a table the test sets, and it records every call the frame makes on it.
#pragma once

#include <string>
#include <vector>

#include "hx_module.h"

// One recorded call: the call's name in `what` and up to three integer arguments, with any
// argument the call does not have left at 0.
struct ProbeCall {
  std::string what;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
};

// Descriptions the probe answers with, in description order. Their `variable`
// holds one of these markers, which the probe turns into its own member's address.
enum ProbeBinding : uintptr_t { kNoVariable = 0, kBuffer0 = 1, kEnumValue = 16, kIntValue = 17 };
// Declared extern, so every test that includes this header shares one table, which the test fills
// before the frame asks the probe for its pins.
extern std::vector<HXPinProperties> g_probePins;

// The description starts zero-initialised, so every field not set here, such as default_value and
// datatype_extra, stays null or zero; the name is "pin" for every description.
inline HXPinProperties ProbePin(int32_t datatype, int32_t direction, uintptr_t binding,
                                int32_t flags = 0) {
  HXPinProperties p{};
  p.variable = reinterpret_cast<void*>(binding);
  p.direction = direction;
  p.datatype = datatype;
  p.name = "pin";
  p.flags = flags;
  return p;
}

class Module : public HXModule_base {
 public:
  Module(HXHostCallback callback, int32_t host_handle) : HXModule_base(callback, host_handle) {}

  static void DescribeModule(HXModuleInfo* info);
  bool DescribePin(int32_t index, HXPinProperties* props) override;
  void PinStatusChanged(HXPin* pin) override;
  void OnWake() override { calls.push_back({"OnWake"}); }
  void OnWakeReset(int32_t n) override { calls.push_back({"OnWakeReset", n}); }
  void MidiArrived(int32_t clock, int32_t message, int16_t extra) override {
    calls.push_back({"MidiArrived", clock, message, extra});
  }
  // Only the low 32 bits of the pointer are kept, so a pointer made from a small integer is
  // recorded as that integer.
  void OnHostMessage(int32_t value, int32_t index, void* ptr) override {
    calls.push_back(
        {"OnHostMessage", value, index, static_cast<int32_t>(reinterpret_cast<uintptr_t>(ptr))});
  }

  // The two process functions are separate, so the recorded name tells a test which one the frame
  // called.
  void ProcessA(int32_t bufferOffset, int32_t sampleFrames) {
    calls.push_back({"ProcessA", bufferOffset, sampleFrames});
  }
  void ProcessB(int32_t bufferOffset, int32_t sampleFrames) {
    calls.push_back({"ProcessB", bufferOffset, sampleFrames});
  }
  // Records the sample clock at the moment of the call, narrowed to 32 bits.
  void Deferred() { calls.push_back({"Deferred", static_cast<int32_t>(SampleClock())}); }

  // These expose the base's pin array and the address of its process-function slot, so a test can
  // read the pins and see which process function the frame has set.
  HXPin* Pins() { return m_pins; }
  const HXProcessFunction* ProcessFunctionAddress() const { return &m_processFunction; }

  std::vector<ProbeCall> calls;
  float* buffers[4] = {};
  int16_t enumValue = 0;
  int32_t intValue = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
  void GuiStart(bool flag) override { calls.push_back({"GuiStart", flag}); }
  void GuiClose() override { calls.push_back({"GuiClose"}); }
  void OnGuiOpcode2(int32_t a, void* c) override { calls.push_back({"2", a, Word(c)}); }
  void OnGuiOpcode3(void* c, float d, HXPoint p) override { Point("3", c, d, p); }
  void OnGuiOpcode4(void* c, float d, HXPoint p) override { Point("4", c, d, p); }
  void OnGuiOpcode5(void* c, float d, HXPoint p) override { Point("5", c, d, p); }
  void OnGuiOpcode6(int32_t b, int32_t a, void* c) override {
    calls.push_back({"6", b, a, Word(c)});
  }
  void OnGuiOpcode8(void* c) override { calls.push_back({"8", Word(c)}); }
  void OnGuiOpcode9(void* c) override { calls.push_back({"9", Word(c)}); }
  void OnGuiOpcode11(int32_t a) override { calls.push_back({"11", a}); }
  void OnGuiOpcode12(int32_t a) override { calls.push_back({"12", a}); }
  void GuiPinUpdated(HXGUIPin* pin) override {
    // The third field is 1 when the pin's owner is this module and 0 otherwise.
    calls.push_back({"GuiPinUpdated", pin->GetPinIndex(), pin->GetOwner() == this});
  }

  std::vector<ProbeCall> calls;

 private:
  static int32_t Word(void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }
  void Point(const char* what, void* c, float d, HXPoint p) {
    // The point is packed as x·1000 + y, so (3, 7) is recorded as 3007; d is truncated toward
    // zero.
    calls.push_back({what, Word(c), p.x * 1000 + p.y, static_cast<int32_t>(d)});
  }
};
