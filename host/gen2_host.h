// The second-generation side of the stand-in host: loads a library, gets its
// factory, creates modules with a host object that answers and records their
// calls, and builds the event lists that ProcessBlock takes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The interface header is the one contract a host shares with these libraries.
#include "gmpi.h"

namespace hxhost {

// Prints what a host can learn of a second-generation library: the factory's
// build description and the identifiers it creates. Returns false, with the
// reason in *error, when the library is not one.
bool DescribeSecondGeneration(const std::string& path, std::ostream& out, std::string* error);

namespace gen2 {

typedef int32_t (*GetFactoryFunction)(void** out);

class Library {
 public:
  // Loads a library by path; on failure returns null and says why in *error.
  static std::unique_ptr<Library> Open(const std::string& path, std::string* error);
  // A library linked into the running program.
  explicit Library(GetFactoryFunction getFactory) : m_getFactory(getFactory) {}
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& Path() const { return m_path; }
  int32_t GetFactory(void** out) const { return m_getFactory(out); }
  // MP_GetFactory, then the factory interface of what it returned; null when refused.
  gmpi::IMpFactory* Factory() const;

 private:
  Library() = default;
  GetFactoryFunction m_getFactory = nullptr;
  void* m_handle = nullptr;
  std::string m_path;
};

// The host object handed to CreateModule.
class HostAccess final : public gmpi::IMpHostAccess {
 public:
  struct SentValue {
    int32_t time;
    int32_t pinId;
    std::vector<uint8_t> bytes;
    float AsFloat() const;  // the first four bytes; NaN when there are fewer
  };

  // What the host answers.
  float sampleRate = 44100.0f;
  int32_t blockSize = 64;
  bool offerHostInterface = true;  // false: an object that is no host at all
  bool rateQueryFails = false;
  bool blockSizeQueryFails = false;

  // What the module did.
  std::vector<SentValue> sent;
  int32_t sleepRequests = 0;
  int32_t rateQueries = 0;
  int32_t blockSizeQueries = 0;
  int32_t reservedCalls = 0;  // operations 4 and 6, which no module here should call
  int32_t references = 1;     // the owner's own, plus those taken by modules
  std::vector<std::string>* trace = nullptr;  // when set, every call appends a line in order

  HostAccess() = default;
  HostAccess(const HostAccess&) = delete;
  HostAccess& operator=(const HostAccess&) = delete;

  int32_t LookupInterface(const gmpi::MpGuid* id, void** out) override;
  int32_t AddReference() override { return ++references; }
  int32_t ReleaseReference() override { return --references; }
  int32_t SendPinValue(int32_t time, int32_t pinId, int32_t size, const void* data) override;
  int32_t ReservedOperation4() override;
  int32_t RequestSleep() override;
  int32_t ReservedOperation6() override;
  int32_t QueryBlockSize(int32_t* out) override;
  int32_t QuerySamplingRate(float* out) override;

 private:
  void Trace(const std::string& line);
};

// The events of one block. Head() links them in time order, keeping the order
// of events that share a time.
class EventList {
 public:
  EventList& Add(int32_t time, int32_t kind, int32_t pinId = 0);
  // A value change; four bytes or fewer travel inline, longer values by pointer.
  EventList& Value(int32_t time, int32_t pinId, const void* data, int32_t size);
  EventList& Float(int32_t time, int32_t pinId, float value) {
    return Value(time, pinId, &value, sizeof value);
  }
  EventList& Refresh(int32_t time) { return Add(time, gmpi::MP_EVENT_REFRESH_OUTPUTS); }
  gmpi::MpEventRecord& Last() { return m_events.back(); }  // to shape a record by hand
  const gmpi::MpEventRecord* Head();                       // null when empty

 private:
  std::deque<gmpi::MpEventRecord> m_events;
  std::deque<std::vector<uint8_t>> m_values;
};

struct Releaser {
  void operator()(gmpi::IMpUnknown* object) const { object->ReleaseReference(); }
};
using PluginPtr = std::unique_ptr<gmpi::IMpPlugin, Releaser>;

// CreateModule(id, subtype) with host, then the plugin interface of the object,
// holding one reference. Null when refused; the factory's answer goes to *result.
PluginPtr CreatePlugin(gmpi::IMpFactory* factory, const wchar_t* id, HostAccess& host,
                       int32_t subtype = 0, int32_t* result = nullptr);

// The identifiers for which the library's factory creates an object of this
// subtype, found as `describe` finds them, in sorted order.
std::vector<std::wstring> ModuleIdentifiers(const std::string& path, gmpi::IMpFactory* factory,
                                            int32_t subtype);

}  // namespace gen2
}  // namespace hxhost
