// Test-only library: it describes a module, but its factory makes no object, as one out
// of memory or built wrong would. A host must refuse it rather than describe it.
#include "hx_records.h"

HX_EXPORT int32_t getModuleProperties(int32_t index, HXModuleInfo* info) {
  if (index != 0) return 0;
  info->unique_id = "no_object";
  info->name = "No Object";
  info->about = "";
  return 1;
}

HX_EXPORT void* makeModule(int32_t, int32_t, HXHostCallback, int32_t) {
  return nullptr;
}
