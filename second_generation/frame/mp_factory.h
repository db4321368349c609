// The library's factory: one per process, holding a registration per module class.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gmpi.h"

// Makes a new object for a host, with no references yet; null when it cannot.
typedef gmpi::IMpUnknown* (*MpCreateFunction)(gmpi::IMpUnknown* host);

struct MpRegistration {
  std::wstring id;
  MpCreateFunction dsp_create;  // subtype 0
  MpCreateFunction gui_create;  // subtype 1
};

class MpFactory : public gmpi::IMpFactory {
 public:
  MpFactory() = default;
  MpFactory(const MpFactory&) = delete;
  MpFactory& operator=(const MpFactory&) = delete;

  int32_t LookupInterface(const gmpi::MpGuid* id, void** out) override;
  // The factory lives as long as the library; these count nothing.
  int32_t AddReference() override { return 16; }
  int32_t ReleaseReference() override { return 1; }
  int32_t CreateModule(const wchar_t* id, int32_t subtype, gmpi::IMpUnknown* host,
                       void** out) override;
  int32_t DescribeBuild(int32_t* version, int32_t maxChars, wchar_t* text) override;
  virtual ~MpFactory() = default;

  // The registration of id, entered as {id, null, null} when there is none yet;
  // null only when memory runs out.
  MpRegistration* RegisterModuleClass(const wchar_t* id);

 private:
  std::map<std::wstring, std::unique_ptr<MpRegistration>, std::less<>> m_registry;
};

// The process-wide factory, made on the first call. Null once destroyFactoryAtExit
// has run, or if it could not be made.
MpFactory* factorySingleton();
void destroyFactoryAtExit();

extern "C" __attribute__((visibility("default"))) int32_t MP_GetFactory(void** out);
