// Linux stand-ins for the operating-system calls. The Ctrl-key state and the
// millisecond tick are the host's to answer: a host may export
//   int hx_host_ctrl_held(void)          non-zero while Ctrl is held
//   uint32_t hx_host_milliseconds(void)  a millisecond tick
// and the library uses them; without them Ctrl is never held and the tick
// comes from the monotonic clock.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "hx_platform.h"

namespace hx_platform {
namespace {

void* g_instance = nullptr;

typedef int (*CtrlHeldFn)();
typedef uint32_t (*MillisecondsFn)();

struct HostHooks {
  CtrlHeldFn ctrlHeld;
  MillisecondsFn milliseconds;
};

const HostHooks& Hooks() {
  static const HostHooks hooks = {
      reinterpret_cast<CtrlHeldFn>(dlsym(RTLD_DEFAULT, "hx_host_ctrl_held")),
      reinterpret_cast<MillisecondsFn>(dlsym(RTLD_DEFAULT, "hx_host_milliseconds")),
  };
  return hooks;
}

// The library entry point: keeps the instance handle and always succeeds.
__attribute__((constructor)) void LibraryEntry() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&LibraryEntry), &info) != 0) g_instance = info.dli_fbase;
}

}  // namespace

void AssertionFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}

bool CtrlKeyHeld() {
  CtrlHeldFn f = Hooks().ctrlHeld;
  return f != nullptr && f() != 0;
}

uint32_t Milliseconds() {
  if (MillisecondsFn f = Hooks().milliseconds) return f();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void* InstanceHandle() {
  return g_instance;
}

}  // namespace hx_platform
