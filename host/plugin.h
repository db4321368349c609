// A first-generation module library as the stand-in host sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hx_records.h"

namespace hxhost {

typedef int32_t (*GetModulePropertiesFn)(int32_t index, HXModuleInfo* info);
typedef void* (*MakeModuleFn)(int32_t index, int32_t type, HXHostCallback callback,
                              int32_t host_handle);

struct EntryPoints {
  GetModulePropertiesFn getModuleProperties;
  MakeModuleFn makeModule;
};

// One pin description as the host keeps it (texts copied out of the library).
struct PinDescription {
  int32_t number = 0;  // description number
  HXPinProperties props{};
  std::string name;
  std::string defaultText;
  std::string extraText;
  bool dsp = true;  // gets an HXPin object
};

struct ModuleIdentity {
  std::string uniqueId;
  std::string name;
  std::string about;
  int32_t flagsA = 0;
  int32_t flagsB = 0;
  int32_t sdkVersion = 0;
};

class Plugin {
 public:
  // Loads a library by path; on failure returns null and says why in *error.
  static std::unique_ptr<Plugin> Open(const std::string& path, std::string* error);
  // A module linked into the running program.
  explicit Plugin(EntryPoints entry) : m_entry(entry) {}
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const EntryPoints& Entry() const { return m_entry; }
  const std::string& Path() const { return m_path; }
  bool Identity(ModuleIdentity* out) const;
  // Descriptions from a temporary DSP object: numbers 0.. until DescribePin says no.
  // *madeObject (when given) tells whether makeModule made the object at all.
  std::vector<PinDescription> Describe(bool* madeObject = nullptr) const;

 private:
  Plugin() = default;
  EntryPoints m_entry{};
  void* m_handle = nullptr;
  std::string m_path;
};

std::string DataTypeName(int32_t datatype);
std::string DirectionName(int32_t direction);

}  // namespace hxhost
