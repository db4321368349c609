// Builds the band-limited wavetables once per process and publishes their link
// on its output; relays 32 harmonics choices from inputs to outputs unchanged.
#pragma once

#include "hx_module.h"
#include "wavetables.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  // Pin 0 is the link; harmonics pair N (1..32) is input 2N - 1 and output 2N.
  enum Pin { kLink = 0, kHarmonicsIn1 = 1, kHarmonicsOut1 = 2, kPinCount = 65 };
  static constexpr int32_t kHarmonicsPairs = 32;
  static constexpr int32_t HarmonicsIn(int32_t n) { return 2 * n - 1; }
  static constexpr int32_t HarmonicsOut(int32_t n) { return 2 * n; }
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info);
  bool DescribePin(int32_t index, HXPinProperties* props) override;
  void OnOpen() override;
  void PinStatusChanged(HXPin* pin) override;

 private:
  float m_harmonicAmplitudes[osc::HARMONICS_MAX] = {};
  int32_t m_linkValue = 0;
  int16_t m_harmonicSettings[kHarmonicsPairs] = {};
};

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};
