// The module linked into this program (tests and benchmarks drive it in-process).
#pragma once

#include "plugin.h"

extern "C" int32_t getModuleProperties(int32_t index, HXModuleInfo* info);
extern "C" void* makeModule(int32_t index, int32_t type, HXHostCallback callback,
                            int32_t host_handle);

namespace hxhost {

inline EntryPoints LinkedModule() {
  return EntryPoints{&getModuleProperties, &makeModule};
}

}  // namespace hxhost
