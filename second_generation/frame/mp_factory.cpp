/*
 * Keeps the library's single factory: a registry of module classes keyed by wide-string id, each
 * with a DSP and a GUI create function, which the host reaches through MP_GetFactory.
 * factorySingleton makes the factory on first use and destroyFactoryAtExit frees it and blocks
 * re-creation. CreateModule picks a create function by subtype, contains exceptions, and adds the
 * host's reference to each object it hands out.
 */
#include "mp_factory.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string_view>

namespace {

// Null before first use, after a failed allocation and after the at-exit cleanup.
MpFactory* g_factory = nullptr;
// Set by the at-exit cleanup, so that nothing brings the factory back afterwards.
bool g_factoryDestroyed = false;

const wchar_t kBuildDescription[] = L"HX second-generation modules: FsProbe (i386, frame 1.0)";

}  // namespace

int32_t MpFactory::LookupInterface(const gmpi::MpGuid* id, void** out) {
  if (gmpi::SameGuid(*id, gmpi::UNKNOWN_INTERFACE_ID) ||
      gmpi::SameGuid(*id, gmpi::FACTORY_INTERFACE_ID)) {
    *out = static_cast<gmpi::IMpFactory*>(this);
    AddReference();
    return gmpi::MP_RESULT_SUCCESS;
  }
  *out = nullptr;
  return gmpi::MP_RESULT_UNSUPPORTED;
}

// Subtype 0 selects the DSP create function and 1 the GUI one; any other subtype, an unknown id or
// a null function gives UNSUPPORTED, and out stays null on every failure.
int32_t MpFactory::CreateModule(const wchar_t* id, int32_t subtype, gmpi::IMpUnknown* host,
                                void** out) {
  *out = nullptr;
  const auto it = m_registry.find(std::wstring_view(id));
  if (it == m_registry.end()) return gmpi::MP_RESULT_UNSUPPORTED;
  MpCreateFunction create = nullptr;
  if (subtype == 0) {
    create = it->second->dsp_create;
  } else if (subtype == 1) {
    create = it->second->gui_create;
  }
  if (create == nullptr) return gmpi::MP_RESULT_UNSUPPORTED;

  gmpi::IMpUnknown* object = nullptr;
  try {
    object = create(host);
  } catch (...) {
    return gmpi::MP_RESULT_FAILED;  // nothing may cross to the host
  }
  if (object == nullptr) return gmpi::MP_RESULT_FAILED;
  *out = object;
  object->AddReference();  // the host's reference
  return gmpi::MP_RESULT_SUCCESS;
}

int32_t MpFactory::DescribeBuild(int32_t* version, int32_t maxChars, wchar_t* text) {
  *version = 30000;
  if (text != nullptr && maxChars > 0) {
    const int32_t length = static_cast<int32_t>(std::size(kBuildDescription)) - 1;
    const int32_t n = std::min(length, maxChars - 1);
    std::copy(kBuildDescription, kBuildDescription + n, text);
    text[n] = L'\0';
  }
  return gmpi::MP_RESULT_SUCCESS;
}

// A repeated id returns the existing record; a new record has both create functions null until the
// caller sets them, which CreateModule reports as UNSUPPORTED.
MpRegistration* MpFactory::RegisterModuleClass(const wchar_t* id) {
  try {
    auto it = m_registry.find(std::wstring_view(id));
    if (it == m_registry.end()) {
      std::unique_ptr<MpRegistration> r(new MpRegistration{id, nullptr, nullptr});
      it = m_registry.emplace(r->id, std::move(r)).first;
    }
    return it->second.get();
  } catch (...) {
    return nullptr;  // registration runs at load time, where an exception would end the host
  }
}

MpFactory* factorySingleton() {
  // A failed allocation leaves the pointer null, so a later call tries again unless cleanup has
  // run.
  if (g_factory == nullptr && !g_factoryDestroyed) g_factory = new (std::nothrow) MpFactory();
  return g_factory;
}

void destroyFactoryAtExit() {
  // Read the pointer directly: asking factorySingleton would make a factory just to free it.
  MpFactory* p = g_factory;
  g_factory = nullptr;
  g_factoryDestroyed = true;
  delete p;
}

extern "C" int32_t MP_GetFactory(void** out) {
  MpFactory* factory = factorySingleton();
  if (factory == nullptr) {
    *out = nullptr;
    return gmpi::MP_RESULT_FAILED;
  }
  // The caller receives the factory with one reference added by LookupInterface.
  return factory->LookupInterface(&gmpi::UNKNOWN_INTERFACE_ID, out);
}
