// The second-generation frame in-process: block cutting, the three passes,
// sleep, pins, reference counts, the registry and the at-exit cleanup, with a
// test module that records what reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "gen2_host.h"
#include "mp_base.h"
#include "mp_factory.h"

namespace {

using hxhost::gen2::EventList;
using hxhost::gen2::HostAccess;
using Log = std::vector<std::string>;

// Block length for every ProcessBlock call here, and the fixture host's block size. The expected
// pieces in each case add up to it, for example Sub(0, 10) plus Sub(10, 54) is 64.
constexpr int32_t kBlock = 64;

class Recorder;

// An input value pin that logs its passes.
class TracePin : public MpControlPin<float, 0, 6> {
 public:
  // The name goes into every log line, so "in0" and "in1" match the "in" plus pin id that Passes
  // builds. The log belongs to the test and must outlive the pin.
  TracePin(const char* name, Log* log) : m_name(name), m_log(log) {}
  // Logs before forwarding, so AttachBufferReachesKnownPinsOnly can tell which of the two pins
  // under id 0 got the buffer.
  void AttachBuffer(float* buffer) override {
    m_log->push_back(std::string("attach ") + m_name);
    MpControlPin::AttachBuffer(buffer);
  }
  // Logs after the base pass has run, so the line records the event time the base pass used.
  void PreEvent(const gmpi::MpEventRecord* e) override {
    MpControlPin::PreEvent(e);
    Trace("pre", e);
  }
  // Logging before the base call puts "notify in1" ahead of the "handler in1" line that the first
  // test expects right after it.
  void NotifyEvent(const gmpi::MpEventRecord* e) override {
    Trace("notify", e);
    MpControlPin::NotifyEvent(e);
  }
  void PostEvent(const gmpi::MpEventRecord* e) override {
    MpControlPin::PostEvent(e);
    Trace("post", e);
  }

 private:
  // The time comes from the owning module's EventTime, not from the record, so the expectations
  // check the current event time that each pass sees. For example, the event at -5 must log "t-5".
  void Trace(const char* pass, const gmpi::MpEventRecord* e) {
    m_log->push_back(std::string(pass) + " " + m_name + " k" + std::to_string(e->kind) + " t" +
                     std::to_string(m_owner->EventTime()));
  }
  const char* m_name;
  Log* m_log;
};

// Input pins 0 ("in0") and 1 ("in1", with a handler), outputs 5 and 2 holding 5.0
// and 2.0, and a second pin offered under the taken id 0.
class Recorder : public MpBase {
 public:
  // Constructions minus destructions, so the reference-count test can see the module deleted at
  // its last release.
  static int alive;

  // Pins are initialised out of id order (5, 0, 1, 2, then 0 again). The tests then check that
  // refreshes still go out as pin 2 before 5, and that a second pin under id 0 does not displace
  // in0.
  Recorder(gmpi::IMpUnknown* host, Log* log)
      : MpBase(host), m_log(log), m_in0("in0", log), m_in1("in1", log), m_dup("dup", log) {
    ++alive;
    m_out5.m_value = 5.0f;
    m_out2.m_value = 2.0f;
    InitialisePin(m_out5, this, 5, nullptr);
    InitialisePin(m_in0, this, 0, nullptr);
    InitialisePin(m_in1, this, 1, static_cast<MpPinHandler>(&Recorder::OnIn1));
    InitialisePin(m_out2, this, 2, nullptr);
    // A second pin under the taken id 0. The tests expect PinCount to stay 4 and AttachBuffer(0)
    // to reach in0.
    InitialisePin(m_dup, this, 0, nullptr);
    // Piece is only stored here. Modules that never call RunDirectly run their first blocks
    // through the sleep check, as the sleep test's expectations show.
    m_savedSubProcess = static_cast<MpSubProcessFunction>(&Recorder::Piece);
  }
  ~Recorder() override { --alive; }

  void OnPinsUpdated() override {
    m_log->push_back("updated");
    // Both input values are recorded, so the value-change test can check which values had arrived
    // by each update.
    seenAtUpdate.push_back({m_in0.m_value, m_in1.m_value});
  }
  void RefreshOutputs() override {
    m_log->push_back("refresh");
    MpBase::RefreshOutputs();
  }
  void Piece(int32_t start, int32_t count) {
    m_log->push_back("sub " + std::to_string(start) + " " + std::to_string(count));
  }
  // Logs the record's own time_offset and in1's m_fresh. That is fresh0 for kinds 101 and 103, and
  // fresh1 when a value change was taken.
  void OnIn1(const gmpi::MpEventRecord* e) {
    m_log->push_back("handler in1 fresh" + std::to_string(m_in1.m_fresh) + " t" +
                     std::to_string(e->time_offset));
  }

  // Runs Piece on every cut, without the sleep check.
  void RunDirectly() { m_subProcess = m_savedSubProcess; }
  // Parameter names stand as given. The sleep test's cases show their meaning: a countdown of 10
  // runs 10 samples before sleeping, a nonzero busy keeps the module awake, an override of 1
  // sleeps even when busy, 0 never sleeps, and -1 leaves the choice alone.
  void SetSleep(int32_t countdown, int32_t busy, int32_t override) {
    m_sleepCountdown = countdown;
    m_busyCount = busy;
    m_sleepOverride = override;
  }
  // Five pins are initialised but the map holds 4, because the duplicate under id 0 adds no entry.
  size_t PinCount() const { return m_pinMap.size(); }

  TracePin& In0() { return m_in0; }
  std::vector<std::pair<float, float>> seenAtUpdate;

 private:
  Log* m_log;
  TracePin m_in0, m_in1, m_dup;
  MpControlPin<float, 1, 6> m_out5, m_out2;
};
int Recorder::alive = 0;

// Each test gets a fresh module holding one reference. The destructor releases it unless the test
// has already done so and set module to null.
struct Gen2FrameFixture : ::testing::Test {
  Log log;
  HostAccess host;
  Recorder* module = nullptr;

  Gen2FrameFixture() {
    // The sleep check compares the host's block size with the end of the piece. Cases where the
    // two differ only query, so equal sizes let an idle module sleep.
    host.blockSize = kBlock;
    // Host calls are traced into the module's own log, so SendPinValue and QueryBlockSize lines
    // interleave with the pass lines in one sequence.
    host.trace = &log;
    module = new Recorder(&host, &log);
    // The fixture's single reference; the ReleaseReference in the destructor frees the module.
    module->AddReference();
  }
  ~Gen2FrameFixture() override {
    if (module != nullptr) module->ReleaseReference();
  }
};

struct Ev {
  int32_t time, kind, pin;
};

// Records are added in the order given, and each case lists them by ascending time.
EventList Events(const std::vector<Ev>& evs) {
  EventList list;
  for (const Ev& e : evs) list.Add(e.time, e.kind, e.pin);
  return list;
}

// Expected lines for one event group: what each pass logs, in order.
Log Passes(const std::vector<Ev>& group, bool updated) {
  Log out;
  const auto line = [](const char* pass, const Ev& e) {
    return std::string(pass) + " in" + std::to_string(e.pin) + " k" + std::to_string(e.kind) +
           " t" + std::to_string(e.time);
  };
  // Every pre line of a group comes before any notify line, then "updated" once, then the post
  // lines. This matches three passes over the events that share one time.
  for (const Ev& e : group) out.push_back(line("pre", e));
  for (const Ev& e : group) out.push_back(line("notify", e));
  if (updated) out.push_back("updated");
  for (const Ev& e : group) out.push_back(line("post", e));
  return out;
}

Log Concat(std::initializer_list<Log> parts) {
  Log out;
  for (const Log& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The line Piece logs for one cut from start over count samples.
Log Sub(int32_t start, int32_t count) {
  return {"sub " + std::to_string(start) + " " + std::to_string(count)};
}

TEST_F(Gen2FrameFixture, ProcessBlockCutsAtEventTimesAndRunsThreePasses) {
  // Kind 104 calls RefreshOutputs, which sends each output at the event time with 4 bytes. Pin 2
  // goes before pin 5, although pin 5 was initialised first.
  const Log refreshAt10 = {"refresh", "SendPinValue pin=2 time=10 size=4",
                           "SendPinValue pin=5 time=10 size=4"};
  struct Case {
    const char* name;
    std::vector<Ev> events;
    Log expected;
  };
  // Example: events at 0 and 10 give passes at 0 with no empty piece before them, then Sub(0, 10),
  // passes at 10, and Sub(10, 54) for the remaining 64 - 10 samples. Events at or past 64 neither
  // run nor cut. Negative times run their passes before the first piece. INT32_MAX leaves a single
  // Sub(0, 64), with no overflow in the length.
  const Case cases[] = {
      {"events at 0 and 10",
       {{0, 100, 0}, {10, 100, 0}},
       Concat(
           {Passes({{0, 100, 0}}, true), Sub(0, 10), Passes({{10, 100, 0}}, true), Sub(10, 54)})},
      {"two pins at one time: all pre passes first",
       {{10, 100, 0}, {10, 101, 1}},
       Concat(
           {Sub(0, 10),
            {"pre in0 k100 t10", "pre in1 k101 t10", "notify in0 k100 t10", "notify in1 k101 t10",
             "handler in1 fresh0 t10", "updated", "post in0 k100 t10", "post in1 k101 t10"},
            Sub(10, 54)})},
      {"kind 102 updates",
       {{10, 102, 0}},
       Concat({Sub(0, 10), Passes({{10, 102, 0}}, true), Sub(10, 54)})},
      {"kind 103 reaches the pin only",
       {{10, 103, 0}},
       Concat({Sub(0, 10), Passes({{10, 103, 0}}, false), Sub(10, 54)})},
      {"kind 104 refreshes the outputs in id order",
       {{10, 104, 0}},
       Concat({Sub(0, 10), refreshAt10, Sub(10, 54)})},
      {"kind 104 beside a value change: refreshed in the second pass",
       {{10, 100, 0}, {10, 104, 0}},
       Concat({Sub(0, 10),
               {"pre in0 k100 t10", "notify in0 k100 t10"},
               refreshAt10,
               {"updated", "post in0 k100 t10"},
               Sub(10, 54)})},
      {"a value change for a pin outside the map still updates",
       {{20, 100, 7}},
       Concat({Sub(0, 20), {"updated"}, Sub(20, 44)})},
      {"other kinds are ignored but still cut",
       {{10, 99, 0}, {10, 105, 0}},
       Concat({Sub(0, 10), Sub(10, 54)})},
      {"pins outside the map are skipped",
       {{20, 103, 7}, {20, 103, 1}},
       Concat({Sub(0, 20),
               {"pre in1 k103 t20", "notify in1 k103 t20", "handler in1 fresh0 t20",
                "post in1 k103 t20"},
               Sub(20, 44)})},
      {"last sample",
       {{63, 103, 0}},
       Concat({Sub(0, 63), Passes({{63, 103, 0}}, false), Sub(63, 1)})},
      {"at the end: not handled", {{64, 100, 0}}, Sub(0, 64)},
      {"past the end: not handled", {{1000, 104, 0}}, Sub(0, 64)},
      {"inside, then at the end",
       {{10, 103, 0}, {64, 104, 0}},
       Concat({Sub(0, 10), Passes({{10, 103, 0}}, false), Sub(10, 54)})},
      {"a negative time runs its passes without a cut",
       {{-5, 103, 0}, {10, 103, 0}},
       Concat({Passes({{-5, 103, 0}}, false), Sub(0, 10), Passes({{10, 103, 0}}, false),
               Sub(10, 54)})},
      {"a wild time does not overflow",
       {{INT32_MIN, 103, 0}, {INT32_MAX, 103, 0}},
       Concat({Passes({{INT32_MIN, 103, 0}}, false), Sub(0, 64)})},
  };
  // Cuts then call Piece directly. Otherwise the idle fresh module would take the sleep path and
  // log no Sub lines.
  module->RunDirectly();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    EventList list = Events(c.events);
    module->ProcessBlock(kBlock, list.Head());
    EXPECT_EQ(log, c.expected);
  }
  log.clear();
  // A null list gives one piece over the whole block.
  module->ProcessBlock(kBlock, nullptr);
  EXPECT_EQ(log, Sub(0, 64));
}

TEST_F(Gen2FrameFixture, ValueChangeTakesBytesAndIsFreshOnlyDuringItsPasses) {
  module->RunDirectly();
  // in1's handler logs m_fresh in the second pass.
  EventList first;
  // A value change for pin 1 at time 0. The handler runs in the notify pass, and its logged fresh1
  // shows the value was taken before it.
  first.Float(0, 1, 1.5f);
  module->ProcessBlock(kBlock, first.Head());
  EXPECT_NE(std::find(log.begin(), log.end(), "handler in1 fresh1 t0"), log.end());

  // OnPinsUpdated sees every value of its time, and only those up to it.
  module->seenAtUpdate.clear();
  EventList both;
  // The two values at time 5 form one group, so the update at 5 sees (2.5, 3.5) and not in0's
  // later 4.5. The update at 9 sees 4.5 with in1's kept 3.5.
  both.Float(5, 0, 2.5f).Float(5, 1, 3.5f).Float(9, 0, 4.5f);
  module->ProcessBlock(kBlock, both.Head());
  const std::vector<std::pair<float, float>> seen = {{2.5f, 3.5f}, {4.5f, 3.5f}};
  EXPECT_EQ(module->seenAtUpdate, seen);
  // Once the block is over, the pin is no longer fresh.
  EXPECT_FALSE(module->In0().m_fresh);
}

TEST_F(Gen2FrameFixture, SetValueBytesCutsAndKeepsTheRest) {
  module->RunDirectly();
  // Rewritten before each case, so the bytes a case does not copy show up in the result.
  const float start = 1.0f;
  const double longer = 3.0;
  // A two-byte source: only those bytes may replace the start of the float.
  const uint16_t half = 0xBEEF;
  struct Case {
    const char* name;
    const void* data;  // null: the inline value
    int32_t size;
    uint8_t inlineBytes[4];
  };
  // The bytes of 6.0f, so the inline case replaces the whole value.
  uint8_t inlineOf6[4];
  const float six = 6.0f;
  std::memcpy(inlineOf6, &six, 4);
  const Case cases[] = {
      {"inline value", nullptr, 4, {inlineOf6[0], inlineOf6[1], inlineOf6[2], inlineOf6[3]}},
      {"pointer, longer than the value", &longer, 8, {}},
      {"two bytes", &half, 2, {}},
      {"inline, size beyond the record", nullptr, 100, {1, 2, 3, 4}},
      {"size zero", &longer, 0, {}},
      {"negative size", &longer, -4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module->In0().m_value = start;
    EventList list;
    // Last returns the record just added by reference, so its size, pointer and inline bytes are
    // set before the block runs.
    list.Add(0, gmpi::MP_EVENT_VALUE_CHANGE, 0);
    gmpi::MpEventRecord& e = list.Last();
    e.value_size = c.size;
    e.value_data = c.data;
    std::memcpy(e.inline_value, c.inlineBytes, 4);
    module->ProcessBlock(kBlock, list.Head());

    // Reference: the first min(size, 4) bytes of the source over the old value.
    uint8_t expected[4];
    std::memcpy(expected, &start, 4);
    const uint8_t* src = c.data ? static_cast<const uint8_t*>(c.data) : c.inlineBytes;
    // min(size, 4) bounds the copy. Size 100 copies 4 bytes, size 2 copies the two bytes of half,
    // and 0 or -4 run no iteration, so the expected value stays at start.
    for (int32_t i = 0; i < std::min(c.size, 4); ++i) expected[i] = src[i];
    // Bytes are compared because a partly overwritten float need not be a number equal to itself.
    EXPECT_EQ(std::memcmp(&module->In0().m_value, expected, 4), 0);
  }
}

TEST_F(Gen2FrameFixture, SleepsOnlyWhenAPieceReachesTheBlockEnd) {
  struct Case {
    const char* name;
    int32_t countdown, busy, override;
    int32_t hostBlock;
    bool queryFails;
    std::vector<std::vector<Ev>> blocks;  // one event list per block of 64
    std::vector<Log> expected;
  };
  // A piece that reaches the block end queries the block size and then asks to sleep.
  const Log sleep = {"QueryBlockSize", "RequestSleep"};
  // Cut at 32: the first piece queries but does not end the block, so only the second sleeps, and
  // neither runs Piece. Countdown 100 runs 64 samples, then 36 in the next block before sleeping.
  // The host block sizes 128 and 32 only query. A failed query does not sleep.
  const Case cases[] = {
      {"fresh: no work, sleep", 0, 0, -1, 64, false, {{}}, {sleep}},
      {"fresh, cut at 32: only the last piece asks",
       0,
       0,
       -1,
       64,
       false,
       {{{32, 99, 0}}},
       {Concat({{"QueryBlockSize"}, sleep})}},
      {"countdown 10", 10, 0, -1, 64, false, {{}}, {Concat({Sub(0, 10), sleep})}},
      {"countdown across blocks",
       100,
       0,
       -1,
       64,
       false,
       {{}, {}},
       {Sub(0, 64), Concat({Sub(0, 36), sleep})}},
      {"countdown cut by an event",
       10,
       0,
       -1,
       64,
       false,
       {{{5, 99, 0}}},
       {Concat({Sub(0, 5), Sub(5, 5), sleep})}},
      {"busy: runs the sub-process", 0, 1, -1, 64, false, {{}, {}}, {Sub(0, 64), Sub(0, 64)}},
      {"override 1 sleeps though busy", 0, 1, 1, 64, false, {{}}, {sleep}},
      {"override 0 never sleeps", 0, 0, 0, 64, false, {{}}, {Sub(0, 64)}},
      {"host block longer than the piece", 0, 0, -1, 128, false, {{}}, {{"QueryBlockSize"}}},
      {"host block shorter than the piece", 0, 0, -1, 32, false, {{}}, {{"QueryBlockSize"}}},
      {"failed block-size query", 0, 0, -1, 64, true, {{}}, {{"QueryBlockSize failed"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log caseLog;
    // A new host and module per case, because the sleep state and the installed sub-process carry
    // over between blocks, as OnceAwakeTheSubProcessRunsDirectly shows.
    HostAccess h;
    h.blockSize = c.hostBlock;
    h.blockSizeQueryFails = c.queryFails;
    h.trace = &caseLog;
    Recorder* m = new Recorder(&h, &caseLog);
    m->AddReference();
    m->SetSleep(c.countdown, c.busy, c.override);
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      caseLog.clear();
      EventList list = Events(c.blocks[b]);
      m->ProcessBlock(kBlock, list.Head());
      EXPECT_EQ(caseLog, c.expected[b]) << "block " << b;
    }
    // Released while h is still alive, since the module gives its host reference back when it is
    // freed.
    m->ReleaseReference();
  }
}

TEST_F(Gen2FrameFixture, OnceAwakeTheSubProcessRunsDirectly) {
  // Busy for one block, so Piece runs. From then on the direct sub-process stays installed, and
  // the later idle state no longer reaches the sleep check.
  module->SetSleep(0, 1, -1);
  module->ProcessBlock(kBlock, nullptr);
  module->SetSleep(0, 0, -1);  // idle again, but the sleep check is gone
  log.clear();
  module->ProcessBlock(kBlock, nullptr);
  EXPECT_EQ(log, Sub(0, 64));
  EXPECT_EQ(host.sleepRequests, 0);
}

TEST_F(Gen2FrameFixture, AttachBufferReachesKnownPinsOnly) {
  float buffer[kBlock];
  EXPECT_EQ(module->AttachBuffer(0, buffer), gmpi::MP_RESULT_SUCCESS);
  EXPECT_EQ(log, Log{"attach in0"});  // the first pin under id 0, not "dup"
  // Ids 3 and 6 were never initialised, and -1 is outside every id.
  for (int32_t id : {3, 6, -1}) {
    EXPECT_EQ(module->AttachBuffer(id, buffer), gmpi::MP_RESULT_FAILED) << id;
  }
  EXPECT_EQ(module->PinCount(), 4u);
}

TEST_F(Gen2FrameFixture, ReferenceCountFreesAtZeroAndReleasesTheHost) {
  // The host's own count plus the one the module took when it was made.
  EXPECT_EQ(host.references, 2);  // the module holds the host interface
  void* out = nullptr;
  // A successful lookup adds a reference, so the following AddReference returns 3.
  EXPECT_EQ(module->LookupInterface(&gmpi::PLUGIN_INTERFACE_ID, &out), gmpi::MP_RESULT_SUCCESS);
  EXPECT_EQ(out, static_cast<gmpi::IMpPlugin*>(module));
  EXPECT_EQ(module->AddReference(), 3);
  EXPECT_EQ(module->ReleaseReference(), 2);
  EXPECT_EQ(module->ReleaseReference(), 1);
  EXPECT_EQ(Recorder::alive, 1);
  // The last release deletes the module. alive drops to 0 and the host's count returns to 1.
  EXPECT_EQ(module->ReleaseReference(), 0);
  // Keeps the fixture's destructor from releasing the freed module.
  module = nullptr;
  EXPECT_EQ(Recorder::alive, 0);
  EXPECT_EQ(host.references, 1);
}

TEST(Gen2FrameCreate, ModulesNeedAHostInterface) {
  HostAccess noHost;
  noHost.offerHostInterface = false;
  // A local struct supplies the static function. Creating fails both with a null host and with a
  // host that does not offer the host interface, and the host's count must end where it began.
  struct Fake {
    static gmpi::IMpUnknown* Create(gmpi::IMpUnknown* h) { return MpCreateModule<MpBase>(h); }
  };
  EXPECT_EQ(Fake::Create(nullptr), nullptr);
  EXPECT_EQ(Fake::Create(&noHost), nullptr);
  EXPECT_EQ(noHost.references, 1);
}

// Registry and CreateModule of the process's factory, with test-only classes.
gmpi::IMpUnknown* CreateNothing(gmpi::IMpUnknown*) {
  // CreateModule must report FAILED when the create function returns null.
  return nullptr;
}
gmpi::IMpUnknown* CreateThrowing(gmpi::IMpUnknown*) {
  // CreateModule must catch this and report FAILED.
  throw std::bad_alloc();
}
gmpi::IMpUnknown* CreatePlain(gmpi::IMpUnknown* h) {
  return MpCreateModule<MpBase>(h);
}

TEST(Gen2Factory, RegistryAndCreateResults) {
  // The process-wide factory. Entries added here remain for the rest of the test program.
  MpFactory* factory = factorySingleton();
  ASSERT_NE(factory, nullptr);
  MpRegistration* plain = factory->RegisterModuleClass(L"HX Test Plain");
  ASSERT_NE(plain, nullptr);
  // Registering an id again returns the same entry, not a new one.
  EXPECT_EQ(factory->RegisterModuleClass(L"HX Test Plain"), plain);
  EXPECT_EQ(plain->id, L"HX Test Plain");
  EXPECT_EQ(plain->dsp_create, nullptr);
  EXPECT_EQ(plain->gui_create, nullptr);
  // Only a GUI function, so subtype 0 must be UNSUPPORTED and subtype 1 must succeed.
  plain->gui_create = &CreatePlain;
  factory->RegisterModuleClass(L"HX Test Nothing")->dsp_create = &CreateNothing;
  factory->RegisterModuleClass(L"HX Test Throwing")->dsp_create = &CreateThrowing;

  HostAccess host;
  struct Case {
    const wchar_t* id;
    int32_t subtype;
    int32_t result;
  };
  const Case cases[] = {
      {L"HX Test Plain", 0, gmpi::MP_RESULT_UNSUPPORTED},  // no DSP create function
      {L"HX Test Plain", 1, gmpi::MP_RESULT_SUCCESS},
      {L"HX Test Nothing", 0, gmpi::MP_RESULT_FAILED},
      {L"HX Test Throwing", 0, gmpi::MP_RESULT_FAILED},
      {L"HX Test Unknown", 0, gmpi::MP_RESULT_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.subtype));
    int dummy = 0;
    // Preset to a non-null address, so the test sees CreateModule write null on every failure.
    void* out = &dummy;
    EXPECT_EQ(factory->CreateModule(c.id, c.subtype, &host, &out), c.result);
    if (c.result != gmpi::MP_RESULT_SUCCESS) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    // A created module carries exactly one reference, so a single release frees it.
    EXPECT_EQ(static_cast<gmpi::IMpUnknown*>(out)->ReleaseReference(), 0);  // one reference
  }
  // Back to 1: every module, made or failed, returned what it took from this host.
  EXPECT_EQ(host.references, 1);
}

TEST(Gen2FactoryDeathTest, GetFactoryAfterTheCleanupFails) {
  // EXPECT_EXIT runs the block in a child process, so destroying the factory here leaves it in
  // place for the other tests.
  EXPECT_EXIT(
      {
        destroyFactoryAtExit();
        int dummy = 0;
        void* out = &dummy;
        const bool failed = MP_GetFactory(&out) == gmpi::MP_RESULT_FAILED && out == nullptr &&
                            factorySingleton() == nullptr;
        std::exit(failed ? 0 : 1);  // runs the registered cleanup again: nothing left to free
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
