// The library's entry point. On Linux it is a load-time constructor; it notes
// the library's base address, the counterpart of an instance handle.
#include <dlfcn.h>

namespace {

const void* g_instanceHandle = nullptr;

__attribute__((constructor)) void LibraryEntry() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&LibraryEntry), &info) != 0) g_instanceHandle = info.dli_fbase;
}

}  // namespace
