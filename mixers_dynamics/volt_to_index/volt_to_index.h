// Volt to index: turns a voltage into the index of a choice list (1 V per item,
// index 0 the first), announced on an enum output at the clock of each change.
#pragma once

#include <cmath>

#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kVolts, kIndex, kMode, kUpdateRate, kPinCount };
  enum Mode : int16_t { kFloor = 0, kNearest = 1 };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

  void ProcessFloor(int32_t bufferOffset, int32_t sampleFrames);
  void ProcessNearest(int32_t bufferOffset, int32_t sampleFrames);

 private:
  using Process = void (Module::*)(int32_t, int32_t);
  static const Process processTable[3];

  template <int32_t (*Index)(float)>
  void Follow(int32_t bufferOffset, int32_t sampleFrames);
  void StaticStep(int32_t status);
  void Store(int32_t index);

  float* m_voltsBuffer = nullptr;
  HXPin* m_outPin = nullptr;
  HXPin* m_voltsPin = nullptr;
  int32_t m_lastStatus = 0;
  int32_t m_asleep = 0;
  int16_t m_index = 0;
  int16_t m_mode = 0;
  int16_t m_updateRate = 0;
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};

// The index rules on v·10 volts. Non-finite samples give 0 and indices beyond
// the 32-bit range saturate, so a wire carrying anything converts safely.

// Floor: toward zero on both sides, after moving 5e-7 away from zero so that a
// float just below a whole volt (0.7 held as 0.699999988) still counts as it.
inline int32_t FloorIndex(float v) {
  if (!std::isfinite(v)) return 0;
  const int32_t magnitude = hx::TruncToInt((std::fabs(static_cast<double>(v)) + 5e-7) * 10.0);
  return std::signbit(v) ? -magnitude : magnitude;
}

// Nearest, ties to even; v·10 is exact in double, so ties are true halves.
inline int32_t NearestIndex(float v) {
  if (!std::isfinite(v)) return 0;
  return hx::RoundEvenToInt(static_cast<double>(v) * 10.0);
}
