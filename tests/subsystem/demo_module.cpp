// Test-only deliverable: writes the rate its library's table was last built for.
#include "demo_common.h"
#include "hx_module.h"

class Module : public HXModule<Module> {
 public:
  using HXModule::HXModule;
  enum Pin { kOut, kPinCount };
  static const HXPinRow<Module> pinTable[];
  ~Module() override {}

  static void DescribeModule(HXModuleInfo* info) {
    info->unique_id = HX_DEMO_NAME;
    info->name = HX_DEMO_NAME;
    info->about = "";
    info->sdk_version = HX_SDK_VERSION;
  }
  void OnOpen() override {
    HXModule_base::OnOpen();
    // Every object of this library rebuilds the same table, so the rate of the object opened last
    // is what all of them output.
    demo::LibraryTable().Rebuild(CurrentSamplingRate());
    SelectProcessFunction(&Module::ProcessRate);
  }
  void ProcessRate(int32_t bufferOffset, int32_t sampleFrames) {
    const float rate = demo::LibraryTable().builtFor;
    // Every sample of the block gets the same rate: after an object opens at 48000, each sample is
    // 48000.0.
    for (int32_t i = 0; i < sampleFrames; ++i) m_outBuffer[bufferOffset + i] = rate;
  }

 private:
  // Bound to the Out pin through pinTable and written by ProcessRate from bufferOffset on.
  float* m_outBuffer = nullptr;
};

// Indexed by Pin, so row kOut describes the one output.
const HXPinRow<Module> Module::pinTable[] = {
    [kOut] = {"Out", DT_FSAMPLE, DR_OUT, &Module::m_outBuffer},
};
HX_CHECK_PIN_TABLE(Module);

class GuiModule : public HXGUI_base {
 public:
  using HXGUI_base::HXGUI_base;
};

HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
