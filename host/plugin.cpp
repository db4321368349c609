/*
 * Opens a module library, looks up its getModuleProperties and makeModule entry points with dlsym,
 * and wraps them in a Plugin that closes the library when destroyed. Identity and Describe both
 * query the library through those entry points and copy every text into std::string, so the texts
 * outlive the library's buffers.
 */
#include "plugin.h"

#include <dlfcn.h>

#include <cstring>

#include "hx_count.h"
#include "library_file.h"

namespace hxhost {
namespace {

// Host callback for the temporary object Describe makes: it answers every request with 0.
int32_t SilentCallback(void*, int32_t, int32_t, int32_t, void*, float) {
  return 0;
}

// A null pointer becomes an empty string, so std::string is never built from null.
std::string CopyText(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::unique_ptr<Plugin> Plugin::Open(const std::string& path, std::string* error) {
  void* handle = OpenLibrary(path, error);
  if (handle == nullptr) return nullptr;
  EntryPoints entry;
  entry.getModuleProperties =
      reinterpret_cast<GetModulePropertiesFn>(dlsym(handle, "getModuleProperties"));
  entry.makeModule = reinterpret_cast<MakeModuleFn>(dlsym(handle, "makeModule"));
  // A library lacking either symbol is closed again at once, so no handle outlives a failed Open.
  if (entry.getModuleProperties == nullptr || entry.makeModule == nullptr) {
    if (error)
      *error =
          path + " is not a first-generation module library (no getModuleProperties/makeModule)";
    dlclose(handle);
    return nullptr;
  }
  hxcount::NoteLoadedObjects();  // lets an instruction count name its functions
  std::unique_ptr<Plugin> p(new Plugin());
  p->m_entry = entry;
  p->m_handle = handle;
  p->m_path = path;
  return p;
}

Plugin::~Plugin() {
  // Only a Plugin from Open owns a handle; one built from linked-in entry points has none to
  // close.
  if (m_handle != nullptr) dlclose(m_handle);
}

bool Plugin::Identity(ModuleIdentity* out) const {
  HXModuleInfo info;
  // Zeroed first, so any text field the library leaves unset reads as null and copies as empty.
  std::memset(&info, 0, sizeof info);
  if (m_entry.getModuleProperties(0, &info) == 0) return false;
  out->uniqueId = CopyText(info.unique_id);
  out->name = CopyText(info.name);
  out->about = CopyText(info.about);
  out->flagsA = info.flags_a;
  out->flagsB = info.flags_b;
  out->sdkVersion = info.sdk_version;
  return true;
}

std::vector<PinDescription> Plugin::Describe(bool* madeObject) const {
  std::vector<PinDescription> pins;
  // Index 0 and type 1 select the DSP object, as hx::MakeModule reads them; the silent callback
  // answers any request the object makes while describing.
  void* rec = m_entry.makeModule(0, 1, &SilentCallback, 0);
  if (madeObject != nullptr) *madeObject = rec != nullptr;
  if (rec == nullptr) return pins;
  HXModuleRecord* record = static_cast<HXModuleRecord*>(rec);
  for (int32_t i = 0;; ++i) {
    PinDescription d;
    d.number = i;
    if (record->dispatch_entry(record, DISPATCH_DESCRIBE_PIN, i, 0, &d.props, 0.0f) == 0) break;
    d.name = CopyText(d.props.name);
    d.defaultText = CopyText(d.props.default_value);
    d.extraText = CopyText(d.props.datatype_extra);
    d.dsp = IsDspPin(d.props);
    pins.push_back(d);
  }
  // The texts were copied above, so nothing in pins points into the closed object.
  record->dispatch_entry(record, DISPATCH_CLOSE, 0, 0, nullptr, 0.0f);
  return pins;
}

std::string DataTypeName(int32_t datatype) {
  switch (datatype) {
    case DT_ENUM:
      return "enum";
    case DT_MIDI:
      return "midi";
    case DT_BOOL:
      return "bool";
    case DT_FSAMPLE:
      return "sample";
    case DT_FLOAT:
      return "float";
    case DT_INT:
      return "int";
    default:
      return "type " + std::to_string(datatype);
  }
}

std::string DirectionName(int32_t direction) {
  switch (direction) {
    case DR_IN:
      return "in";
    case DR_OUT:
      return "out";
    case DR_OPTION:
      return "option";
    default:
      return "direction " + std::to_string(direction);
  }
}

}  // namespace hxhost
