// Export glue: one line per deliverable names its Module, GuiModule and properties filler.
//
//   HX_EXPORT_MODULE(Module, GuiModule, Module::DescribeModule)
//
// The _ALWAYS_VERSION form writes sdk_version for every index before the index is checked.
#pragma once

#include <new>

#include "hx_gui_base.h"
#include "hx_module_base.h"

namespace hx {

// Builds the object the host asks for and returns the address of its record, not of the object;
// the host reaches the object through that record.
template <class DSP, class GUI>
void* MakeModule(int32_t index, int32_t type, HXHostCallback callback, int32_t host_handle) {
  // Each library exports one module, so every index but 0 gives null.
  if (index != 0) return nullptr;
  if (type == 1) {
    // std::nothrow makes a failed allocation return null to the host instead of throwing across
    // the library boundary.
    DSP* m = new (std::nothrow) DSP(callback, host_handle);
    return m != nullptr ? static_cast<void*>(m->Record()) : nullptr;
  }
  if (type == 2) {
    GUI* g = new (std::nothrow) GUI(callback, host_handle);
    return g != nullptr ? static_cast<void*>(g->Record()) : nullptr;
  }
  // Any type other than 1 (DSP) or 2 (GUI) gives null.
  return nullptr;
}

}  // namespace hx

// getModuleProperties reports one module: index 0 calls the filler and returns 1, and any other
// index returns 0 and leaves info untouched.
#define HX_EXPORT_MODULE(DSP, GUI, DESCRIBE)                                       \
  HX_EXPORT int32_t getModuleProperties(int32_t index, HXModuleInfo* info) {       \
    if (index != 0) return 0;                                                      \
    DESCRIBE(info);                                                                \
    return 1;                                                                      \
  }                                                                                \
  HX_EXPORT void* makeModule(int32_t index, int32_t type, HXHostCallback callback, \
                             int32_t host_handle) {                                \
    return hx::MakeModule<DSP, GUI>(index, type, callback, host_handle);           \
  }

// Unlike HX_EXPORT_MODULE, info must point at a writable record for every index, since sdk_version
// is stored before the index test.
#define HX_EXPORT_MODULE_ALWAYS_VERSION(DSP, GUI, DESCRIBE, VERSION)               \
  HX_EXPORT int32_t getModuleProperties(int32_t index, HXModuleInfo* info) {       \
    info->sdk_version = VERSION;                                                   \
    if (index != 0) return 0;                                                      \
    DESCRIBE(info);                                                                \
    return 1;                                                                      \
  }                                                                                \
  HX_EXPORT void* makeModule(int32_t index, int32_t type, HXHostCallback callback, \
                             int32_t host_handle) {                                \
    return hx::MakeModule<DSP, GUI>(index, type, callback, host_handle);           \
  }
