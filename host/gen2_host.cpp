/*
 * Loads a module library that exports MP_GetFactory, gets its factory interface, and runs modules
 * against a host that records what they do. HostAccess answers a module's queries with its
 * configured block size and rate, or fails them on request; it counts the calls, stores every
 * value sent, and adds trace lines when `trace` is set. EventList builds event records and links
 * them by time for ProcessBlock. The factory cannot list its modules, so DescribeSecondGeneration
 * and ModuleIdentifiers scan the library file for wide strings and try to create each one as
 * subtype 0 (reported as dsp) or subtype 1 (gui). For each dsp module, DescribeDsp then probes
 * which pins take a buffer and what values one processed block sends.
 */
#include "gen2_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include "hx_count.h"
#include "library_file.h"

namespace hxhost {
namespace gen2 {

std::unique_ptr<Library> Library::Open(const std::string& path, std::string* error) {
  void* handle = OpenLibrary(path, error);
  if (handle == nullptr) return nullptr;
  auto getFactory = reinterpret_cast<GetFactoryFunction>(dlsym(handle, "MP_GetFactory"));
  if (getFactory == nullptr) {
    if (error) *error = path + " is not a second-generation module library (no MP_GetFactory)";
    // A library without MP_GetFactory is closed here so its handle is not kept.
    dlclose(handle);
    return nullptr;
  }
  hxcount::NoteLoadedObjects();  // lets an instruction count name its functions
  std::unique_ptr<Library> library(new Library());
  library->m_getFactory = getFactory;
  library->m_handle = handle;
  library->m_path = path;
  return library;
}

Library::~Library() {
  // The handle is released only when the Library object is destroyed.
  if (m_handle != nullptr) dlclose(m_handle);
}

gmpi::IMpFactory* Library::Factory() const {
  void* unknown = nullptr;
  // The unknown interface is released once the factory interface has been looked up. The result is
  // null if either step fails.
  if (GetFactory(&unknown) != gmpi::MP_RESULT_SUCCESS || unknown == nullptr) return nullptr;
  void* factory = nullptr;
  if (static_cast<gmpi::IMpUnknown*>(unknown)->LookupInterface(
          &gmpi::FACTORY_INTERFACE_ID, &factory) != gmpi::MP_RESULT_SUCCESS) {
    factory = nullptr;
  }
  static_cast<gmpi::IMpUnknown*>(unknown)->ReleaseReference();
  return static_cast<gmpi::IMpFactory*>(factory);
}

float HostAccess::SentValue::AsFloat() const {
  // A value shorter than a float reads as NaN. memcpy avoids reading a float from a possibly
  // unaligned byte buffer.
  if (bytes.size() < sizeof(float)) return std::numeric_limits<float>::quiet_NaN();
  float v;
  std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

void HostAccess::Trace(const std::string& line) {
  if (trace != nullptr) trace->push_back(line);
}

int32_t HostAccess::LookupInterface(const gmpi::MpGuid* id, void** out) {
  // The host interface is offered only when offerHostInterface is set, so a module can be run
  // without it. Each successful lookup adds a reference.
  if (gmpi::SameGuid(*id, gmpi::UNKNOWN_INTERFACE_ID) ||
      (offerHostInterface && gmpi::SameGuid(*id, gmpi::HOST_INTERFACE_ID))) {
    *out = static_cast<gmpi::IMpHostAccess*>(this);
    AddReference();
    return gmpi::MP_RESULT_SUCCESS;
  }
  *out = nullptr;
  return gmpi::MP_RESULT_UNSUPPORTED;
}

int32_t HostAccess::SendPinValue(int32_t time, int32_t pinId, int32_t size, const void* data) {
  SentValue v{time, pinId, {}};
  // The bytes are copied, so the record does not point into the module's memory. A null pointer or
  // a size of zero or less stores an empty value.
  if (size > 0 && data != nullptr) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    v.bytes.assign(p, p + size);
  }
  sent.push_back(v);
  Trace("SendPinValue pin=" + std::to_string(pinId) + " time=" + std::to_string(time) +
        " size=" + std::to_string(size));
  return gmpi::MP_RESULT_SUCCESS;
}

int32_t HostAccess::ReservedOperation4() {
  // Both reserved operations are counted and refused.
  ++reservedCalls;
  Trace("ReservedOperation4");
  return gmpi::MP_RESULT_UNSUPPORTED;
}

int32_t HostAccess::RequestSleep() {
  ++sleepRequests;
  Trace("RequestSleep");
  return gmpi::MP_RESULT_SUCCESS;
}

int32_t HostAccess::ReservedOperation6() {
  ++reservedCalls;
  Trace("ReservedOperation6");
  return gmpi::MP_RESULT_UNSUPPORTED;
}

int32_t HostAccess::QueryBlockSize(int32_t* out) {
  ++blockSizeQueries;
  // When this is set the query fails and *out is left untouched; rateQueryFails works the same way
  // for QuerySamplingRate.
  if (blockSizeQueryFails) {
    Trace("QueryBlockSize failed");
    return gmpi::MP_RESULT_FAILED;
  }
  Trace("QueryBlockSize");
  *out = blockSize;
  return gmpi::MP_RESULT_SUCCESS;
}

int32_t HostAccess::QuerySamplingRate(float* out) {
  ++rateQueries;
  if (rateQueryFails) {
    Trace("QuerySamplingRate failed");
    return gmpi::MP_RESULT_FAILED;
  }
  Trace("QuerySamplingRate");
  *out = sampleRate;
  return gmpi::MP_RESULT_SUCCESS;
}

EventList& EventList::Add(int32_t time, int32_t kind, int32_t pinId) {
  gmpi::MpEventRecord e;
  // Zeroing leaves every field not set here at zero, including the value size and the links.
  std::memset(&e, 0, sizeof e);
  e.time_offset = time;
  e.kind = kind;
  e.pin_id = pinId;
  m_events.push_back(e);
  return *this;
}

EventList& EventList::Value(int32_t time, int32_t pinId, const void* data, int32_t size) {
  Add(time, gmpi::MP_EVENT_VALUE_CHANGE, pinId);
  gmpi::MpEventRecord& e = m_events.back();
  e.value_size = size;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A value that fits the record's inline field is stored there. A larger one is copied into
  // m_values and the record points at that copy.
  if (size <= static_cast<int32_t>(sizeof e.inline_value)) {
    if (size > 0) std::memcpy(e.inline_value, p, static_cast<size_t>(size));
  } else {
    m_values.emplace_back(p, p + size);
    e.value_data = m_values.back().data();
  }
  return *this;
}

const gmpi::MpEventRecord* EventList::Head() {
  std::vector<gmpi::MpEventRecord*> order;
  for (auto& e : m_events) order.push_back(&e);
  // The stable sort keeps insertion order for equal times. Example: events added at times 5, 0 and
  // 5 link as 0, then the first 5, then the second 5.
  std::stable_sort(order.begin(), order.end(),
                   [](const gmpi::MpEventRecord* a, const gmpi::MpEventRecord* b) {
                     return a->time_offset < b->time_offset;
                   });
  for (size_t i = 0; i < order.size(); ++i) {
    order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
  }
  // An empty list gives null.
  return order.empty() ? nullptr : order.front();
}

PluginPtr CreatePlugin(gmpi::IMpFactory* factory, const wchar_t* id, HostAccess& host,
                       int32_t subtype, int32_t* result) {
  void* object = nullptr;
  const int32_t r = factory->CreateModule(id, subtype, &host, &object);
  // `result` receives CreateModule's code even when the plugin lookup fails afterwards. A module
  // without the plugin interface gives null.
  if (result) *result = r;
  if (r != gmpi::MP_RESULT_SUCCESS || object == nullptr) return nullptr;
  gmpi::IMpUnknown* unknown = static_cast<gmpi::IMpUnknown*>(object);
  void* plugin = nullptr;
  if (unknown->LookupInterface(&gmpi::PLUGIN_INTERFACE_ID, &plugin) != gmpi::MP_RESULT_SUCCESS) {
    plugin = nullptr;
  }
  unknown->ReleaseReference();  // the plugin interface keeps the object
  return PluginPtr(static_cast<gmpi::IMpPlugin*>(plugin));
}

}  // namespace gen2

namespace {

std::string Narrow(const std::wstring& s) {
  std::string out;
  // Any character outside printable ASCII becomes '?'.
  for (wchar_t c : s) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return out;
}

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// The factory cannot list what it makes, so the host gathers every wide string
// stored in the library, and every tail of one (the linker shares tails), and
// asks the factory about each.
std::set<std::wstring> WideStringsIn(const std::string& path) {
  std::set<std::wstring> found;
  std::ifstream file(path, std::ios::binary);
  // The whole file is read into memory; an unreadable file gives no bytes and so an empty set.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  constexpr size_t kLongest = 256;
  std::wstring run;
  // The scan steps by the width of wchar_t from offset 0, so only strings aligned to that width
  // are seen.
  for (size_t i = 0; i + sizeof(wchar_t) <= bytes.size(); i += sizeof(wchar_t)) {
    wchar_t c;
    std::memcpy(&c, bytes.data() + i, sizeof c);
    if (c >= 0x20 && c < 0x7F) {
      run.push_back(c);
      continue;
    }
    // A run counts only when a zero character ends it and it is at most 256 long. Example: "osc"
    // followed by zero adds "osc", "sc" and "c".
    if (c == 0 && !run.empty() && run.size() <= kLongest) {
      for (size_t k = 0; k < run.size(); ++k) found.insert(run.substr(k));
    }
    run.clear();
  }
  return found;
}

bool Creates(gmpi::IMpFactory* factory, const std::wstring& id, int32_t subtype) {
  // Each attempt gets its own HostAccess, and any object created is released straight away.
  gen2::HostAccess host;
  void* object = nullptr;
  if (factory->CreateModule(id.c_str(), subtype, &host, &object) != gmpi::MP_RESULT_SUCCESS) {
    return false;
  }
  if (object != nullptr) static_cast<gmpi::IMpUnknown*>(object)->ReleaseReference();
  return true;
}

// What a DSP object shows a host: the pin ids that take a buffer, and the values
// it sends when asked to refresh its outputs.
void DescribeDsp(gmpi::IMpFactory* factory, const std::wstring& id, std::ostream& out) {
  gen2::HostAccess host;
  gen2::PluginPtr plugin = gen2::CreatePlugin(factory, id.c_str(), host);
  if (!plugin) return;
  // One scratch buffer, one block long, is offered to each of pins 0 to 255; the pins that accept
  // it are listed.
  std::vector<float> scratch(static_cast<size_t>(host.blockSize), 0.0f);
  std::ostringstream pins;
  int32_t pinCount = 0;
  for (int32_t pin = 0; pin < 256; ++pin) {
    if (plugin->AttachBuffer(pin, scratch.data()) != gmpi::MP_RESULT_SUCCESS) continue;
    pins << (pinCount++ ? " " : "") << pin;
  }
  out << "      pins:    " << (pinCount ? pins.str() : "none") << "\n";

  gen2::EventList events;
  events.Refresh(0);
  // One block is processed with the events from Head; whatever the module sends back is left in
  // host.sent.
  plugin->ProcessBlock(host.blockSize, events.Head());
  out << "      refresh at " << host.sampleRate << " Hz:";
  if (host.sent.empty()) out << " sends nothing";
  out << "\n";
  for (const auto& v : host.sent) {
    out << "        pin " << v.pinId << " sends " << v.bytes.size() << " bytes";
    // A value of exactly four bytes is also shown read as a float.
    if (v.bytes.size() == sizeof(float)) out << " (as float " << v.AsFloat() << ")";
    out << "\n";
  }
}

}  // namespace

bool DescribeSecondGeneration(const std::string& path, std::ostream& out, std::string* error) {
  std::unique_ptr<gen2::Library> library = gen2::Library::Open(path, error);
  if (!library) return false;
  gmpi::IMpFactory* factory = library->Factory();
  if (factory == nullptr) {
    if (error) *error = path + ": MP_GetFactory gives no factory";
    return false;
  }
  int32_t version = 0;
  // The buffer starts zeroed, so Narrow stops at a terminator even if DescribeBuild writes
  // nothing.
  wchar_t text[256] = {};
  factory->DescribeBuild(&version, static_cast<int32_t>(std::size(text)), text);
  out << path << "\n"
      << "  interface: second generation (MP_GetFactory)\n"
      << "  build:     " << version << " " << Quoted(Narrow(text)) << "\n"
      << "  modules:\n";
  int32_t modules = 0;
  // The set yields each candidate once, in sorted order. A string that neither subtype creates is
  // skipped.
  for (const std::wstring& id : WideStringsIn(path)) {
    const bool dsp = Creates(factory, id, 0);
    const bool gui = Creates(factory, id, 1);
    if (!dsp && !gui) continue;
    ++modules;
    out << "    " << Quoted(Narrow(id)) << (dsp ? " dsp" : "") << (gui ? " gui" : "") << "\n";
    if (dsp) DescribeDsp(factory, id, out);
  }
  if (modules == 0) out << "    none found\n";
  return true;
}

namespace gen2 {

std::vector<std::wstring> ModuleIdentifiers(const std::string& path, gmpi::IMpFactory* factory,
                                            int32_t subtype) {
  std::vector<std::wstring> ids;
  for (const std::wstring& id : WideStringsIn(path)) {
    // Candidates come from the sorted set, so the ids are returned unique and in sorted order.
    if (Creates(factory, id, subtype)) ids.push_back(id);
  }
  return ids;
}

}  // namespace gen2
}  // namespace hxhost
