// The factory and FsProbe through the built FsProbe.so, as a host sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "gen2_host.h"

namespace {

using hxhost::gen2::EventList;
using hxhost::gen2::HostAccess;
using hxhost::gen2::Library;
using hxhost::gen2::PluginPtr;

// The built library, found through the directory macro the build supplies.
const std::string kLibrary = std::string(HX_PLUGIN_DIR) + "/FsProbe.so";
// Result values as bare numbers, so the checks also fix what the library returns.
constexpr int32_t kSuccess = 0, kFailed = -1, kUnsupported = -2;
// The event kind that the frame test shows calling RefreshOutputs.
constexpr int32_t kRefresh = 104;

// Identifiers as their bytes lie in memory.
struct Id {
  const char* name;
  uint8_t bytes[16];
  // Copies the raw bytes, so a lookup receives exactly the layout in bytes, whatever MpGuid's
  // fields are.
  gmpi::MpGuid Guid() const {
    gmpi::MpGuid g;
    std::memcpy(&g, bytes, 16);
    return g;
  }
};
// Expected identifier bytes. The first test checks the shared header against them, and the later
// tests build their GUIDs from them.
const Id kUnknown = {"unknown", {0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0x46}};
const Id kFactory = {"factory",
                     {0xB7, 0x04, 0x79, 0x9A, 0x7F, 0x7F, 0x61, 0x4D, 0xB5, 0x58, 0xC1, 0xA6, 0x69,
                      0x5B, 0xB6, 0x38}};
const Id kPlugin = {"plugin",
                    {0x7E, 0xFC, 0x0D, 0x2B, 0x39, 0xA5, 0xCD, 0x49, 0xB7, 0x2D, 0x32, 0xFF, 0x9D,
                     0xF0, 0xD9, 0xE4}};
const Id kHost = {"host",
                  {0x2F, 0x53, 0x1B, 0x4F, 0x46, 0x3C, 0x27, 0x49, 0xA4, 0x98, 0x61, 0x48, 0x67,
                   0x42, 0x5B, 0xE7}};
// {00000000-0000-0000-C000-000000000046}: the usual value, which is not this interface's.
const Id kWellKnown = {"well-known", {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A byte comparison catches any difference in field order or byte order between the header's
// constants and these arrays.
TEST(FsProbeIdentifiers, SharedHeaderHoldsTheExactBytes) {
  EXPECT_EQ(std::memcmp(&gmpi::UNKNOWN_INTERFACE_ID, kUnknown.bytes, 16), 0);
  EXPECT_EQ(std::memcmp(&gmpi::FACTORY_INTERFACE_ID, kFactory.bytes, 16), 0);
  EXPECT_EQ(std::memcmp(&gmpi::PLUGIN_INTERFACE_ID, kPlugin.bytes, 16), 0);
  EXPECT_EQ(std::memcmp(&gmpi::HOST_INTERFACE_ID, kHost.bytes, 16), 0);
}

struct FsProbeLibrary : ::testing::Test {
  std::string error;
  // Opened in the member initialiser; any failure text lands in error for the assertion in SetUp.
  std::unique_ptr<Library> library = Library::Open(kLibrary, &error);
  gmpi::IMpFactory* factory = nullptr;
  HostAccess host;

  void SetUp() override {
    ASSERT_TRUE(library) << error;
    factory = library->Factory();
    ASSERT_NE(factory, nullptr);
  }

  // EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void.
  PluginPtr Probe() {
    PluginPtr p = hxhost::gen2::CreatePlugin(factory, L"HX FsProbe", host);
    EXPECT_TRUE(p);
    return p;
  }
};

// Both calls must hand out the same factory object.
TEST_F(FsProbeLibrary, GetFactoryTwiceGivesTheSameFactory) {
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(library->GetFactory(&first), kSuccess);
  EXPECT_EQ(library->GetFactory(&second), kSuccess);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, second);
}

TEST_F(FsProbeLibrary, FactoryAnswersOnlyItsOwnInterfaces) {
  struct Case {
    const Id& id;
    int32_t result;
  };
  const Case cases[] = {{kUnknown, kSuccess},
                        {kFactory, kSuccess},
                        {kPlugin, kUnsupported},
                        {kHost, kUnsupported},
                        {kWellKnown, kUnsupported}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.name);
    const gmpi::MpGuid g = c.id.Guid();
    int dummy = 0;
    // Preset to a non-null address so a failed lookup is seen writing null.
    void* out = &dummy;
    EXPECT_EQ(factory->LookupInterface(&g, &out), c.result);
    // On success the factory gives itself, and on failure null.
    EXPECT_EQ(out, c.result == kSuccess ? static_cast<void*>(factory) : nullptr);
  }
}

// The counts are fixed at 16 and 1 however many calls are made. After extra releases the factory
// is still handed out.
TEST_F(FsProbeLibrary, FactoryReferenceCountsAreFixed) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(factory->AddReference(), 16);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(factory->ReleaseReference(), 1);
  void* out = nullptr;
  EXPECT_EQ(library->GetFactory(&out), kSuccess);  // never freed by a release
}

TEST_F(FsProbeLibrary, CreateModuleResults) {
  HostAccess noHostInterface;
  noHostInterface.offerHostInterface = false;
  struct Case {
    const char* name;
    const wchar_t* id;
    int32_t subtype;
    gmpi::IMpUnknown* host;
    int32_t result;
  };
  // Ids match exactly: case, prefix and trailing space all count. Subtype 1 is unsupported because
  // the probe registers only a DSP function. A null host or a host without the host interface is
  // FAILED, not UNSUPPORTED.
  const Case cases[] = {
      {"the probe", L"HX FsProbe", 0, &host, kSuccess},
      {"other case", L"hx fsprobe", 0, &host, kUnsupported},
      {"other case, one letter", L"HX Fsprobe", 0, &host, kUnsupported},
      {"prefix", L"HX FsProb", 0, &host, kUnsupported},
      {"trailing space", L"HX FsProbe ", 0, &host, kUnsupported},
      {"empty", L"", 0, &host, kUnsupported},
      {"subtype 1: no GUI object", L"HX FsProbe", 1, &host, kUnsupported},
      {"subtype 2", L"HX FsProbe", 2, &host, kUnsupported},
      {"subtype -1", L"HX FsProbe", -1, &host, kUnsupported},
      {"null host", L"HX FsProbe", 0, nullptr, kFailed},
      {"host object without the host interface", L"HX FsProbe", 0, &noHostInterface, kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int dummy = 0;
    void* out = &dummy;
    EXPECT_EQ(factory->CreateModule(c.id, c.subtype, c.host, &out), c.result);
    if (c.result != kSuccess) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<gmpi::IMpUnknown*>(out)->ReleaseReference(), 0);  // the host's one
  }
  EXPECT_EQ(host.references, 1);  // every module gave its host reference back
  EXPECT_EQ(noHostInterface.references, 1);
}

TEST_F(FsProbeLibrary, ModuleReferenceCountAndInterfaces) {
  void* out = nullptr;
  ASSERT_EQ(factory->CreateModule(L"HX FsProbe", 0, &host, &out), kSuccess);
  auto* module = static_cast<gmpi::IMpUnknown*>(out);
  // The probe took one reference on the host.
  EXPECT_EQ(host.references, 2);

  struct Case {
    const Id& id;
    int32_t result;
  };
  const Case cases[] = {{kUnknown, kSuccess},
                        {kPlugin, kSuccess},
                        {kFactory, kUnsupported},
                        {kHost, kUnsupported},
                        {kWellKnown, kUnsupported}};
  // One reference from CreateModule. Two successful lookups make it 3, AddReference then returns
  // 4, and the releases return 3, 2 and 1 before the final 0.
  int32_t references = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.name);
    const gmpi::MpGuid g = c.id.Guid();
    int dummy = 0;
    void* found = &dummy;
    EXPECT_EQ(module->LookupInterface(&g, &found), c.result);
    if (c.result == kSuccess) {
      EXPECT_EQ(found, out);
      ++references;
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
  EXPECT_EQ(module->AddReference(), references + 1);
  for (int32_t left = references; left > 0; --left) EXPECT_EQ(module->ReleaseReference(), left);
  // Still 2 at count 1: the host reference is held until the module is freed.
  EXPECT_EQ(host.references, 2);
  EXPECT_EQ(module->ReleaseReference(), 0);  // freed: its host interface is released
  EXPECT_EQ(host.references, 1);
}

TEST_F(FsProbeLibrary, DescribeBuildCutsToMaxChars) {
  int32_t version = 0;
  wchar_t full[512];
  // A 512-character buffer holds the whole description, which the later cases cut against.
  ASSERT_EQ(factory->DescribeBuild(&version, 512, full), kSuccess);
  EXPECT_EQ(version, 30000);
  const std::wstring description(full);
  ASSERT_GE(description.size(), 3u);
  ASSERT_LT(description.size(), 511u);

  struct Case {
    int32_t maxChars;
    int32_t written;  // characters before the zero; -1: nothing written
  };
  // With maxChars 4, three characters and a zero are written. With 1, only the zero. With 0 or
  // below, nothing is written. With size plus 1, the whole text and its zero fit.
  const Case cases[] = {
      {4, 3},
      {1, 0},
      {2, 1},
      {0, -1},
      {-1, -1},
      {INT32_MIN, -1},
      {static_cast<int32_t>(description.size()) + 1, static_cast<int32_t>(description.size())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxChars);
    // Filled with '#', so a write past the zero would show.
    std::vector<wchar_t> text(600, L'#');
    version = 0;
    EXPECT_EQ(factory->DescribeBuild(&version, c.maxChars, text.data()), kSuccess);
    EXPECT_EQ(version, 30000);
    if (c.written >= 0) {
      EXPECT_EQ(std::wstring(text.data(), c.written), description.substr(0, c.written));
      EXPECT_EQ(text[c.written], L'\0');
      EXPECT_EQ(text[c.written + 1], L'#');
    } else {
      EXPECT_EQ(text[0], L'#');
    }
  }
  version = 0;
  // A null text still yields the version.
  EXPECT_EQ(factory->DescribeBuild(&version, 16, nullptr), kSuccess);
  EXPECT_EQ(version, 30000);
}

TEST_F(FsProbeLibrary, ProbeHasOnePinZero) {
  PluginPtr probe = Probe();
  float buffer[64];
  EXPECT_EQ(probe->Activate(), kSuccess);
  EXPECT_EQ(probe->AttachBuffer(0, buffer), kSuccess);
  // Only pin 0 exists; every other id fails.
  for (int32_t id : {1, -1, 2, 100}) EXPECT_EQ(probe->AttachBuffer(id, buffer), kFailed) << id;
  EXPECT_EQ(probe->DeliverMessage(1, 2, nullptr), kSuccess);
}

// One refresh per block, at time 5, after the host switched to the given rate.
TEST_F(FsProbeLibrary, SendsTheRateOncePerChange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> rates;
    std::vector<float> sent;
  };
  // The output starts at 0.0, so 0.0 and -0.0, which compare equal to it, send nothing. NaN never
  // compares equal, so it goes out each time.
  const Case cases[] = {
      {"48000 twice, then 44100", {48000.0f, 48000.0f, 44100.0f}, {48000.0f, 44100.0f}},
      {"0.0 equals the initial value", {0.0f, 0.0f}, {}},
      {"from 0.0 to a rate", {0.0f, 96000.0f}, {96000.0f}},
      {"back to an earlier rate", {48000.0f, 44100.0f, 48000.0f}, {48000.0f, 44100.0f, 48000.0f}},
      {"NaN every time", {nan, nan, 48000.0f}, {nan, nan, 48000.0f}},
      {"negative zero equals zero", {-0.0f}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostAccess h;
    // A new host per case, so its counters start at zero.
    PluginPtr probe = hxhost::gen2::CreatePlugin(factory, L"HX FsProbe", h);
    ASSERT_TRUE(probe);
    for (float rate : c.rates) {
      h.sampleRate = rate;
      EventList events;
      events.Refresh(5);
      probe->ProcessBlock(h.blockSize, events.Head());
    }
    // Each block has one refresh and ends asleep, so there is one rate query and one sleep per
    // rate.
    EXPECT_EQ(h.rateQueries, static_cast<int32_t>(c.rates.size()));
    EXPECT_EQ(h.sleepRequests, static_cast<int32_t>(c.rates.size()));
    ASSERT_EQ(h.sent.size(), c.sent.size());
    for (size_t i = 0; i < c.sent.size(); ++i) {
      // Every send comes at the refresh time on pin 0 with four bytes.
      EXPECT_EQ(h.sent[i].time, 5);
      EXPECT_EQ(h.sent[i].pinId, 0);
      ASSERT_EQ(h.sent[i].bytes.size(), 4u);
      const float v = h.sent[i].AsFloat();
      if (std::isnan(c.sent[i])) {
        EXPECT_TRUE(std::isnan(v));
      } else {
        EXPECT_EQ(v, c.sent[i]);
      }
    }
  }
}

TEST_F(FsProbeLibrary, ABlockWithoutEventsOnlySleeps) {
  PluginPtr probe = Probe();
  std::vector<std::string> trace;
  host.trace = &trace;
  probe->ProcessBlock(host.blockSize, nullptr);
  EXPECT_EQ(trace, (std::vector<std::string>{"QueryBlockSize", "RequestSleep"}));

  // Refresh events at 0 and inside the block; the probe still sleeps at the end.
  trace.clear();
  EventList events;
  events.Refresh(0).Refresh(20);
  probe->ProcessBlock(host.blockSize, events.Head());
  // The refresh at 0 queries the rate and sends before any piece. The piece 0 to 20 queries the
  // block size without sleeping. The refresh at 20 queries again and finds no change. The last
  // piece queries and sleeps.
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "QuerySamplingRate", "SendPinValue pin=0 time=0 size=4", "QueryBlockSize",
                       "QuerySamplingRate", "QueryBlockSize", "RequestSleep"}));
  // No call reaches the host's reserved operations.
  EXPECT_EQ(host.reservedCalls, 0);
}

TEST_F(FsProbeLibrary, FailedQueriesSendNothingAndDoNotSleep) {
  PluginPtr probe = Probe();
  host.sampleRate = 48000.0f;
  host.rateQueryFails = true;
  host.blockSizeQueryFails = true;
  EventList events;
  events.Refresh(0);
  // The failed rate query sends nothing, and the failed block-size query prevents sleeping.
  probe->ProcessBlock(host.blockSize, events.Head());
  EXPECT_TRUE(host.sent.empty());
  EXPECT_EQ(host.sleepRequests, 0);

  host.rateQueryFails = false;
  host.blockSizeQueryFails = false;
  // The same events again: the stored 0.0 still differs from 48000, so the value goes out now.
  probe->ProcessBlock(host.blockSize, events.Head());
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].AsFloat(), 48000.0f);
  EXPECT_EQ(host.sleepRequests, 1);
}

TEST_F(FsProbeLibrary, AValueChangeOnPinZeroCountsAsSent) {
  PluginPtr probe = Probe();
  host.sampleRate = 48000.0f;
  EventList events;
  // The value change stores 48000 on pin 0, so the refresh at 10 finds it equal and sends nothing.
  events.Float(0, 0, 48000.0f).Refresh(10);
  probe->ProcessBlock(host.blockSize, events.Head());
  EXPECT_TRUE(host.sent.empty());
}

// A host that shares no C++ classes with the library: plain functions in a
// table of its own, called with the object first. The library must call the
// operations it uses at their positions, and the host finds the library's
// operations at theirs.
struct CHost {
  // Must be the first member: the library reads an object's first word as its table.
  const void* const* table;
  std::vector<std::string>* calls;
  float rate;
};
std::vector<std::string>& Calls(void* self) {
  return *static_cast<CHost*>(self)->calls;
}
// Answers the host and unknown ids with itself and counts no references.
int32_t CLookup(void* self, const gmpi::MpGuid* id, void** out) {
  const bool ok = std::memcmp(id, kHost.bytes, 16) == 0 || std::memcmp(id, kUnknown.bytes, 16) == 0;
  *out = ok ? self : nullptr;
  Calls(self).push_back("0 LookupInterface");
  return ok ? kSuccess : kUnsupported;
}
int32_t CAddReference(void* self) {
  Calls(self).push_back("1 AddReference");
  return 2;
}
int32_t CReleaseReference(void* self) {
  Calls(self).push_back("2 ReleaseReference");
  return 1;
}
int32_t CSendPinValue(void* self, int32_t time, int32_t pin, int32_t size, const void* data) {
  float v = 0;
  // Only a four-byte value is read, then logged as an integer, for example 22050.0f as "22050".
  if (size == 4) std::memcpy(&v, data, 4);
  Calls(self).push_back("3 SendPinValue " + std::to_string(time) + " " + std::to_string(pin) + " " +
                        std::to_string(static_cast<int>(v)));
  return kSuccess;
}
int32_t CUnused4(void* self) {
  Calls(self).push_back("4 unused");
  return kUnsupported;
}
int32_t CRequestSleep(void* self) {
  Calls(self).push_back("5 RequestSleep");
  return kSuccess;
}
int32_t CUnused6(void* self) {
  Calls(self).push_back("6 unused");
  return kUnsupported;
}
int32_t CQueryBlockSize(void* self, int32_t* out) {
  Calls(self).push_back("7 QueryBlockSize");
  *out = 32;
  return kSuccess;
}
int32_t CQuerySamplingRate(void* self, float* out) {
  Calls(self).push_back("8 QuerySamplingRate");
  *out = static_cast<CHost*>(self)->rate;
  return kSuccess;
}

template <class Fn>
Fn Slot(void* object, int position) {
  // Reads the object's first word as a table pointer and fetches the entry at position, as a host
  // without the library's classes would call it.
  const void* const* table = *static_cast<const void* const* const*>(object);
  return reinterpret_cast<Fn>(const_cast<void*>(table[position]));
}

TEST_F(FsProbeLibrary, OperationsStandAtTheirPositions) {
  // The word before the table names the type, as this toolchain lays out tables.
  static const void* const table[] = {
      nullptr,
      &typeid(gmpi::IMpHostAccess),
      reinterpret_cast<const void*>(&CLookup),
      reinterpret_cast<const void*>(&CAddReference),
      reinterpret_cast<const void*>(&CReleaseReference),
      reinterpret_cast<const void*>(&CSendPinValue),
      reinterpret_cast<const void*>(&CUnused4),
      reinterpret_cast<const void*>(&CRequestSleep),
      reinterpret_cast<const void*>(&CUnused6),
      reinterpret_cast<const void*>(&CQueryBlockSize),
      reinterpret_cast<const void*>(&CQuerySamplingRate),
  };
  std::vector<std::string> calls;
  // table + 2 skips the null and the type word, so position 0 is CLookup.
  CHost cHost{table + 2, &calls, 22050.0f};

  void* f = factory;
  // Factory positions as used here: 1 add, 2 release, 3 create, 4 describe.
  EXPECT_EQ(Slot<int32_t (*)(void*)>(f, 1)(f), 16);  // AddReference
  EXPECT_EQ(Slot<int32_t (*)(void*)>(f, 2)(f), 1);   // ReleaseReference
  int32_t version = 0;
  wchar_t text[8];
  EXPECT_EQ((Slot<int32_t (*)(void*, int32_t*, int32_t, wchar_t*)>(f, 4)(f, &version, 8, text)),
            kSuccess);
  EXPECT_EQ(version, 30000);
  void* module = nullptr;
  ASSERT_EQ((Slot<int32_t (*)(void*, const wchar_t*, int32_t, void*, void**)>(f, 3)(
                f, L"HX FsProbe", 0, &cHost, &module)),
            kSuccess);
  ASSERT_NE(module, nullptr);
  // Creating the module makes exactly one host call, the lookup, and adds no host reference.
  EXPECT_EQ(calls, (std::vector<std::string>{"0 LookupInterface"}));

  void* plugin = nullptr;
  const gmpi::MpGuid pluginId = kPlugin.Guid();
  EXPECT_EQ((Slot<int32_t (*)(void*, const gmpi::MpGuid*, void**)>(module, 0)(module, &pluginId,
                                                                              &plugin)),
            kSuccess);
  EXPECT_EQ(plugin, module);
  // The lookup left the count at 2, so AddReference returns 3 and the two releases return 2 and 1.
  EXPECT_EQ(Slot<int32_t (*)(void*)>(module, 1)(module), 3);
  EXPECT_EQ(Slot<int32_t (*)(void*)>(module, 2)(module), 2);
  EXPECT_EQ(Slot<int32_t (*)(void*)>(module, 2)(module), 1);
  EXPECT_EQ(Slot<int32_t (*)(void*)>(module, 3)(module), kSuccess);  // Activate
  float buffer[32];
  EXPECT_EQ((Slot<int32_t (*)(void*, int32_t, float*)>(module, 4)(module, 0, buffer)), kSuccess);
  EXPECT_EQ((Slot<int32_t (*)(void*, int32_t, float*)>(module, 4)(module, 3, buffer)), kFailed);
  EXPECT_EQ((Slot<int32_t (*)(void*, int32_t, int32_t, void*)>(module, 6)(module, 0, 0, nullptr)),
            kSuccess);

  calls.clear();
  gmpi::MpEventRecord refresh;
  // Zeroed, so every field not set below is zero.
  std::memset(&refresh, 0, sizeof refresh);
  refresh.time_offset = 7;
  refresh.kind = kRefresh;
  // Position 5 takes the block. The piece 0 to 7 queries the block size. The refresh at 7 reads
  // 22050 and sends it on pin 0. The piece 7 to 32 queries and sleeps.
  Slot<void (*)(void*, int32_t, const gmpi::MpEventRecord*)>(module, 5)(module, 32, &refresh);
  EXPECT_EQ(calls, (std::vector<std::string>{"7 QueryBlockSize", "8 QuerySamplingRate",
                                             "3 SendPinValue 7 0 22050", "7 QueryBlockSize",
                                             "5 RequestSleep"}));

  calls.clear();
  // The last release frees the module, which releases the host once.
  EXPECT_EQ(Slot<int32_t (*)(void*)>(module, 2)(module), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"2 ReleaseReference"}));
}

TEST(FsProbeDescribe, ShowsTheBuildAndTheIdentifiers) {
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(hxhost::DescribeSecondGeneration(kLibrary, out, &error)) << error;
  const std::string text = out.str();
  EXPECT_NE(text.find("30000"), std::string::npos) << text;
  // The description must show the version, the id marked as dsp, and a pin-count line.
  EXPECT_NE(text.find("\"HX FsProbe\" dsp\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pins:    0\n"), std::string::npos) << text;

  // A path with no library fails, and the error names that path.
  EXPECT_FALSE(hxhost::DescribeSecondGeneration(kLibrary + ".missing", out, &error));
  EXPECT_NE(error.find(kLibrary + ".missing"), std::string::npos) << error;
}

}  // namespace
