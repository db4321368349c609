// Registers the library's module classes with the factory at load time. Static
// initialisers run in order within one translation unit: the factory exists and
// knows every class before its cleanup is registered.
#include <cstdlib>

#include "fs_probe.h"
#include "mp_factory.h"

namespace {

int32_t registerFsProbe() {
  if (MpFactory* factory = factorySingleton()) {
    if (MpRegistration* r = factory->RegisterModuleClass(L"HX FsProbe"))
      r->dsp_create = &createFsProbe;
  }
  return 0;
}

int32_t registerFactoryCleanup() {
  std::atexit(&destroyFactoryAtExit);
  return 0;
}

[[maybe_unused]] const int32_t g_fsProbeRegistered = registerFsProbe();
[[maybe_unused]] const int32_t g_factoryCleanupRegistered = registerFactoryCleanup();

}  // namespace
