// The DSP side of the frame, driven through the stand-in host with the probe module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"
#include "probe_module.h"

namespace {

// Entry points of the module linked into the test binary, taken once and handed to each fixture's
// Plugin.
const hxhost::EntryPoints kEntry = hxhost::LinkedModule();

// Host callback that answers every request with 0, for tests that call makeModule directly instead
// of going through the test host.
int32_t NullHost(void*, int32_t, int32_t, int32_t, void*, float) {
  return 0;
}

// Each test gets a fresh Plugin and a Host built with 48000 and 32; the tests treat 32 as the
// block length, so each RunBlock moves the clock by 32.
struct FrameTest : ::testing::Test {
  hxhost::Plugin plugin{kEntry};
  hxhost::Host host{48000.0f, 32};

  // g_probePins is a global read by Module::DescribePin, so it is reset here before every test.
  // Otherwise one test's pin layout would leak into the next. Tests that need other pins overwrite
  // it before host.Add.
  FrameTest() {
    g_probePins = {
        ProbePin(DT_FSAMPLE, DR_IN, kBuffer0),
        ProbePin(DT_ENUM, DR_IN, kEnumValue),
        ProbePin(DT_MIDI, DR_OUT, kNoVariable),
        ProbePin(DT_FSAMPLE, DR_OUT, kBuffer0 + 1),
    };
  }
  // Recovers the probe Module from the record's object pointer; valid only for instances made from
  // this plugin.
  static Module& Probe(hxhost::Instance& inst) {
    return *static_cast<Module*>(inst.Record()->object);
  }
};

// Only index 0 describes a module: other indexes return 0, and the 0xAB fill shows they write
// nothing. makeModule gives a record only for index 0 with a second argument of 1 (DSP here) or 2
// (GUI, in the GUI tests); 0 and 3 give nullptr.
TEST_F(FrameTest, PropertiesAndCreation) {
  HXModuleInfo info;
  std::memset(&info, 0xAB, sizeof info);
  const HXModuleInfo untouched = info;
  EXPECT_EQ(getModuleProperties(1, &info), 0);
  EXPECT_EQ(getModuleProperties(-1, &info), 0);
  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
  EXPECT_EQ(getModuleProperties(0, &info), 1);
  EXPECT_STREQ(info.unique_id, "probe");
  EXPECT_EQ(info.sdk_version, 2240);
  EXPECT_EQ(info.flags_a, untouched.flags_a);  // only the four fields are written

  EXPECT_EQ(makeModule(0, 3, &NullHost, 0), nullptr);
  EXPECT_EQ(makeModule(1, 1, &NullHost, 0), nullptr);
  EXPECT_EQ(makeModule(0, 0, &NullHost, 0), nullptr);
}

TEST_F(FrameTest, ModuleRecordAfterCreation) {
  // The host handle 0x1234 must come back unchanged in the record.
  auto* r = static_cast<HXModuleRecord*>(makeModule(0, 1, &NullHost, 0x1234));
  ASSERT_NE(r, nullptr);
  // Byte view of the record: the magic's low byte comes first, so it is stored least significant
  // byte first. Bytes 32 to 47 must be zero.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(r);
  EXPECT_EQ(bytes[0], 0x7B);
  EXPECT_EQ(bytes[3], 0x48);
  EXPECT_EQ(r->magic, 0x4858507Bu);
  EXPECT_EQ(r->version, 1);
  EXPECT_EQ(r->host_handle, 0x1234);
  // A round trip through Module* must give the same pointer, so object holds the HXModule_base
  // part of a Module.
  EXPECT_EQ(r->object, static_cast<HXModule_base*>(static_cast<Module*>(r->object)));
  EXPECT_EQ(r->reserved0, 0);
  EXPECT_NE(r->dispatch_entry, nullptr);
  EXPECT_NE(r->process_entry, nullptr);
  EXPECT_NE(r->event_entry, nullptr);
  for (int i = 32; i < 48; ++i) EXPECT_EQ(bytes[i], 0) << i;

  Module& m = *static_cast<Module*>(r->object);
  r->process_entry(r->object, 0, 16);  // ProcessNothing: no call recorded, nothing touched
  EXPECT_TRUE(m.calls.empty());
  // The record came from makeModule, not the host, so the test closes it itself; close answers 1.
  EXPECT_EQ(r->dispatch_entry(r, DISPATCH_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

TEST_F(FrameTest, Opcodes) {
  auto& inst = host.Add(plugin);
  Module& m = Probe(inst);
  struct Case {
    int32_t opcode, index, value;
    float opt;
    int32_t result;
  };
  // Fields are opcode, index, value, opt, result. None of these opcodes may reach the module or
  // send any host request.
  const Case noEffect[] = {{4, 1, 1, 1, 0},  {5, 1, 1, 1, 0},  {7, 1, 1, 1, 0},
                           {9, 1, 1, 1, 0},  {10, 1, 1, 1, 0}, {11, 1, 1, 1, 0},
                           {14, 1, 1, 1, 0}, {99, 1, 1, 1, 0}, {-1, 1, 1, 1, 0}};
  for (const Case& c : noEffect) {
    EXPECT_EQ(inst.Dispatch(c.opcode, c.index, c.value, nullptr, c.opt), c.result) << c.opcode;
  }
  EXPECT_TRUE(m.calls.empty());
  EXPECT_TRUE(inst.log.empty());

  // The sample rate travels in the float argument, the block size in value.
  EXPECT_EQ(inst.Dispatch(DISPATCH_SAMPLE_RATE, 0, 0, nullptr, 96000.0f), 0);
  EXPECT_EQ(m.CurrentSamplingRate(), 96000.0f);
  EXPECT_EQ(inst.Dispatch(DISPATCH_BLOCK_SIZE, 0, 128), 0);
  EXPECT_EQ(m.CurrentBlockSize(), 128);

  HXPinProperties p{};
  // Index 3 is the last of the four default pins; 4 is past the end and returns 0.
  EXPECT_EQ(inst.Dispatch(DISPATCH_DESCRIBE_PIN, 3, 0, &p), 1);
  EXPECT_EQ(p.datatype, DT_FSAMPLE);
  EXPECT_EQ(inst.Dispatch(DISPATCH_DESCRIBE_PIN, 4, 0, &p), 0);

  struct Wake {
    int32_t index;
    size_t calls;
  };
  // Indexes 0 and -2 give only OnWake; 3 adds OnWakeReset with that index.
  for (const Wake w : {Wake{0, 1}, Wake{-2, 1}, Wake{3, 2}}) {
    m.calls.clear();
    EXPECT_EQ(inst.Dispatch(DISPATCH_WAKE, w.index), 0);
    ASSERT_EQ(m.calls.size(), w.calls) << w.index;
    EXPECT_EQ(m.calls[0].what, "OnWake");
    if (w.calls == 2) {
      EXPECT_EQ(m.calls[1].what, "OnWakeReset");
      EXPECT_EQ(m.calls[1].a, 3);
    }
  }

  m.calls.clear();
  int word = 0;
  EXPECT_EQ(inst.Dispatch(DISPATCH_MESSAGE, 7, 9, &word), 0);
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(m.calls[0].a, 9);  // value first
  EXPECT_EQ(m.calls[0].b, 7);
  // The call log keeps the pointer as an int32, so only its low 32 bits are compared.
  EXPECT_EQ(m.calls[0].c, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&word)));

  // The pin array exists only after open; before it, PinAt fails its assertion (see
  // AssertionReports).
  EXPECT_EQ(inst.Dispatch(DISPATCH_OPEN), 0);
  EXPECT_NE(m.Pins(), nullptr);
}

// Unusable rates and block sizes leave the stored value as it was: the default
// before any usable one arrived, the last usable one after.
TEST_F(FrameTest, UnusableRatesAndBlockSizesAreIgnored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<float> rates;
    std::vector<int32_t> sizes;
    float rate;
    int32_t size;
  };
  // Every case passes with the rule that a rate counts only if finite and above zero, and a size
  // only if above zero. So -0.0f and NaN are dropped, while 1e-30f and INT32_MAX are kept.
  // Example: 22050, 0, NaN, -1, inf leaves 22050.
  const Case cases[] = {
      {"nothing usable keeps the defaults",
       {0.0f, -0.0f, nan, -nan, inf, -inf, -48000.0f},
       {0, -1, -64, INT32_MIN},
       44100.0f,
       1024},
      {"the last usable value stays",
       {22050.0f, 0.0f, nan, -1.0f, inf},
       {7, 0, -7, INT32_MIN},
       22050.0f,
       7},
      {"a usable value after unusable ones", {nan, 0.0f, 11025.0f}, {-1, 0, 4096}, 11025.0f, 4096},
      {"tiny and huge but usable", {1e-30f, 3e38f}, {1, INT32_MAX}, 3e38f, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh instance per case, so each case starts from the defaults 44100 and 1024.
    auto& inst = host.Add(plugin);
    Module& m = Probe(inst);
    for (float r : c.rates) EXPECT_EQ(inst.Dispatch(DISPATCH_SAMPLE_RATE, 0, 0, nullptr, r), 0);
    for (int32_t b : c.sizes) EXPECT_EQ(inst.Dispatch(DISPATCH_BLOCK_SIZE, 0, b), 0);
    EXPECT_EQ(m.CurrentSamplingRate(), c.rate);
    EXPECT_EQ(m.CurrentBlockSize(), c.size);
    // Ignored values must not be passed to the module or announced to the host.
    EXPECT_TRUE(m.calls.empty());
    EXPECT_TRUE(inst.log.empty());
  }
}

TEST_F(FrameTest, ProcessInfoIsSharedAndFilledForTheAskingObject) {
  auto& a = host.Add(plugin);
  auto& b = host.Add(plugin);
  const int32_t ra = a.Dispatch(DISPATCH_PROCESS_INFO);
  const int32_t rb = b.Dispatch(DISPATCH_PROCESS_INFO);
  // Both instances get the same address back, so there is one shared HXProcessInfo. Each request
  // refills it for the instance asking, here b.
  EXPECT_EQ(ra, rb);
  const auto* info = reinterpret_cast<const HXProcessInfo*>(static_cast<uintptr_t>(rb));
  EXPECT_EQ(info->version, 1);
  EXPECT_EQ(info->member_pointer_size, 8);
  EXPECT_EQ(info->compiler_code, 1002);
  // member_pointer holds the address of b's stored process-function member pointer, cut to 32
  // bits.
  EXPECT_EQ(info->member_pointer,
            static_cast<int32_t>(reinterpret_cast<uintptr_t>(Probe(b).ProcessFunctionAddress())));
  // The first word of the stored member pointer is what process_entry publishes.
  uint32_t first;
  std::memcpy(&first, Probe(b).ProcessFunctionAddress(), 4);
  EXPECT_EQ(first, reinterpret_cast<uintptr_t>(b.Record()->process_entry));
}

TEST_F(FrameTest, PinObjectsSkipGuiOnlyDescriptions) {
  g_probePins = {
      ProbePin(DT_FSAMPLE, DR_IN, kBuffer0),
      ProbePin(DT_FLOAT, DR_IN, kNoVariable, IO_UI_COMMUNICATION),
      ProbePin(DT_ENUM, DR_IN, kEnumValue, IO_UI_COMMUNICATION | IO_UI_ALSO_DSP),
  };
  // The second Add argument is the pin count the host reports. A description flagged only
  // IO_UI_COMMUNICATION gets no pin object; adding IO_UI_ALSO_DSP gives it one. So descriptions 0,
  // 1 and 2 map to objects 0, none and 1, and m_pinIndex is the object number.
  auto& inst = host.Add(plugin, 2);
  inst.Open();
  Module& m = Probe(inst);
  EXPECT_EQ(m.PinAt(0)->m_datatype, DT_FSAMPLE);
  EXPECT_EQ(m.PinAt(0)->m_variable, &m.buffers[0]);
  EXPECT_EQ(m.PinAt(1)->m_datatype, DT_ENUM);
  EXPECT_EQ(m.PinAt(1)->m_variable, &m.enumValue);
  EXPECT_EQ(m.PinAt(1)->m_pinIndex, 1);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PIN_BUFFER), 0u);  // every sample pin had a variable
  // Description numbers against pin-object numbers, as the host keeps them.
  EXPECT_EQ(hxtest::PinObjectOf(inst, 0), 0);
  EXPECT_EQ(hxtest::PinObjectOf(inst, 1), -1);
  EXPECT_EQ(hxtest::PinObjectOf(inst, 2), 1);
}

TEST_F(FrameTest, RepeatingLastPinFillsSurplusPinObjects) {
  g_probePins = {
      ProbePin(DT_ENUM, DR_IN, kEnumValue),
      ProbePin(DT_FSAMPLE, DR_IN, kBuffer0, IO_REPEATING),
  };
  // Two descriptions, five host pins: objects 2 to 4 copy the repeating last description with
  // their own index. Each one asks the host for a buffer, giving three requests. Object 1 still
  // uses the module's buffers[0].
  auto& inst = host.Add(plugin, 5);
  inst.Open();
  Module& m = Probe(inst);
  for (int i = 2; i < 5; ++i) {
    HXPin* pin = m.PinAt(i);
    EXPECT_EQ(pin->m_datatype, DT_FSAMPLE);
    EXPECT_EQ(pin->m_pinIndex, i);
    EXPECT_EQ(*static_cast<float**>(pin->m_variable), inst.Buffer(i));  // the host's buffer
  }
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PIN_BUFFER), 3u);
}

TEST_F(FrameTest, HostPinCountBelowTheDescriptionsStopsTheLoop) {
  // The default four descriptions, but the host reports 2, so only two objects are made. The count
  // is asked once.
  auto& inst = host.Add(plugin, 2);
  inst.Open();
  Module& m = Probe(inst);
  EXPECT_EQ(m.PinAt(1)->m_datatype, DT_ENUM);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PIN_COUNT), 1u);
}

TEST_F(FrameTest, SurplusPinObjectsWithoutRepeatingStayUnattached) {
  // Objects beyond the descriptions get no buffers; object 3 is still the last described one.
  auto& inst = host.Add(plugin, 6);  // four described, none repeating
  inst.Open();
  Module& m = Probe(inst);
  EXPECT_EQ(m.PinAt(3)->m_pinIndex, 3);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PIN_BUFFER), 0u);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PIN_COUNT), 1u);
}

TEST_F(FrameTest, NoPinsLeavesThePinArrayNull) {
  // A reported count of 0 leaves Pins() null after open.
  auto& inst = host.Add(plugin, 0);
  inst.Open();
  EXPECT_EQ(Probe(inst).Pins(), nullptr);
}

TEST_F(FrameTest, AttachWithoutVariableByDataType) {
  g_probePins = {
      ProbePin(DT_ENUM, DR_IN, kNoVariable),  ProbePin(DT_BOOL, DR_IN, kNoVariable),
      ProbePin(DT_FLOAT, DR_IN, kNoVariable), ProbePin(DT_INT, DR_IN, kNoVariable),
      ProbePin(DT_MIDI, DR_IN, kNoVariable),  ProbePin(DT_FSAMPLE, DR_IN, kNoVariable),
  };
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  // Enum, bool, float and int pins without a variable get frame-provided storage that reads as
  // zero. The MIDI pin keeps null. The sample pin takes the host's buffer, the only buffer
  // request.
  for (int i = 0; i < 4; ++i) {
    HXPin* pin = m.PinAt(i);
    ASSERT_NE(pin->m_variable, nullptr) << i;
    EXPECT_EQ(*static_cast<int32_t*>(pin->m_variable), 0) << i;
  }
  EXPECT_EQ(m.PinAt(4)->m_variable, nullptr);
  EXPECT_EQ(*static_cast<float**>(m.PinAt(5)->m_variable), inst.Buffer(5));
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PIN_BUFFER), 1u);
}

TEST_F(FrameTest, ApplyStatusAsTheModuleSeesIt) {
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  // Pin 0 gets CHANGED at clock 3 and pin 3 STREAMING at clock 4. PinStatusChanged in probe_module
  // logs m_status as b.
  host.SendStatus(inst, 0, STATUS_CHANGED, 3);
  host.SendStatus(inst, 3, STATUS_STREAMING, 4);
  host.RunBlock();
  ASSERT_EQ(m.calls.size(), 2u);
  EXPECT_EQ(m.calls[0].b, STATUS_CHANGED);  // seen as delivered...
  EXPECT_EQ(m.calls[1].b, STATUS_STREAMING);
  EXPECT_EQ(m.PinAt(0)->m_status, STATUS_STATIC);  // ...and static afterwards
  EXPECT_EQ(m.PinAt(3)->m_status, STATUS_STREAMING);
}

TEST_F(FrameTest, CurrentSampleReadsTheBufferAtTheEventClock) {
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  // After one block the buffer clock is 32, so an event at 37 falls on element 5. That element
  // holds 5.0, which the probe logs times 1000, giving 5000.
  host.RunBlock();  // the next block's buffer clock is 32
  for (int i = 0; i < 32; ++i) inst.Buffer(0)[i] = static_cast<float>(i);
  host.SendStatus(inst, 0, STATUS_CHANGED, 37);
  host.RunBlock();
  ASSERT_EQ(m.calls.size(), 1u);
  EXPECT_EQ(m.calls[0].c, 5000);  // element 5, read at the event's clock
}

// A host whose clocks the test sets: CurrentSample reads the nearest sample of the
// block whatever the two clocks say, across the clock's wrap too.
uint32_t g_sampleClock = 0, g_bufferClock = 0;
// Pin count 4 lets open build the default pins. The clocks are whatever the test last stored.
int32_t ClockHost(void*, int32_t opcode, int32_t, int32_t, void*, float) {
  switch (opcode) {
    case REQUEST_PIN_COUNT:
      return 4;
    case REQUEST_SAMPLE_CLOCK:
      return static_cast<int32_t>(g_sampleClock);
    case REQUEST_BUFFER_CLOCK:
      return static_cast<int32_t>(g_bufferClock);
    default:
      return 0;
  }
}

TEST_F(FrameTest, CurrentSampleStaysInTheBlockWhateverTheHostAnswers) {
  auto* r = static_cast<HXModuleRecord*>(makeModule(0, 1, &ClockHost, 0));
  ASSERT_NE(r, nullptr);
  r->dispatch_entry(r, DISPATCH_BLOCK_SIZE, 0, 32, nullptr, 0.0f);
  r->dispatch_entry(r, DISPATCH_OPEN, 0, 0, nullptr, 0.0f);
  Module& m = *static_cast<Module*>(r->object);
  // The block's samples are 100 + their index, with a guard of -1 on each side.
  std::vector<float> memory(32 + 2 * 64, -1.0f);
  for (int i = 0; i < 32; ++i) memory[64 + i] = 100.0f + i;
  m.buffers[0] = memory.data() + 64;
  struct Case {
    uint32_t buffer;
    int64_t offset;  // of the sample clock from the buffer clock
    float want;
  };
  // The wanted value follows from the offset clamped to 0..31, with the clock difference taken
  // modulo 2^32 and read as signed. Example: 0xFFFFFFF0 plus 20 wraps the sample clock to 4, yet
  // the difference is 20, giving 120. A difference of 0x80000000 reads as INT32_MIN, so it clamps
  // to element 0 (100).
  const Case cases[] = {
      {5000, 0, 100.0f},         {5000, 7, 107.0f},         {5000, 31, 131.0f},
      {5000, -1, 100.0f},        {5000, -64, 100.0f},       {5000, -5000, 100.0f},
      {5000, 32, 131.0f},        {5000, 1000000, 131.0f},   {0xFFFFFFF0u, 20, 120.0f},
      {0xFFFFFFF0u, 40, 131.0f}, {0xFFFFFFF0u, -1, 100.0f}, {10, -20, 100.0f},
      {0, INT32_MAX, 131.0f},    {0, INT32_MIN, 100.0f},    {0x80000000u, 0x80000000LL, 100.0f},
  };
  for (const Case& c : cases) {
    g_bufferClock = c.buffer;
    // Unsigned addition wraps, so negative offsets and offsets past 2^32 land on the intended
    // sample clock.
    g_sampleClock = c.buffer + static_cast<uint32_t>(c.offset);
    EXPECT_EQ(m.PinAt(0)->CurrentSample(), c.want) << c.buffer << " " << c.offset;
  }
  // Made with makeModule, so closed here rather than by the host.
  r->dispatch_entry(r, DISPATCH_CLOSE, 0, 0, nullptr, 0.0f);
}

TEST_F(FrameTest, EmitMidiSendsTheClockInPtr) {
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  // Pin 2 is the default MIDI output. The log must show the pin index, the message as value and
  // the clock in ptr.
  m.PinAt(2)->EmitMidi(0, 0x7BB0);
  m.PinAt(2)->EmitMidi(500, 0x403C90);
  ASSERT_EQ(hxtest::Count(inst, REQUEST_MIDI_OUT), 2u);
  const auto& last = inst.log.back();
  EXPECT_EQ(last.index, 2);
  EXPECT_EQ(last.value, 0x403C90);
  EXPECT_EQ(last.ptr, 500u);
}

// Stamps are compared with the clock as serial numbers: a stamp past the wrap is later
// than a clock before it, and one before the wrap earlier than a clock after it.
TEST_F(FrameTest, StampsAreCheckedAcrossTheClocksWrap) {
  // The fast style runs each death statement in a forked child, so the fixture's host and instance
  // are reused as they stand.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The clock starts 16 before the wrap, so one 32-sample block brings it to 16.
  host.StartClock(0u - 16u);
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  m.PinAt(2)->EmitMidi(5, 0x403C90);  // 21 samples ahead
  m.QueueEvent(5, EVENT_MIDI, 0, 0, 0);
  host.RunBlock();
  ASSERT_EQ(host.Clock(), 16u);
  // 0x7FFFFFFF is the largest gap still read as ahead when the difference is taken as signed
  // 32-bit.
  m.PinAt(2)->EmitMidi(16u + 0x7FFFFFFFu, 0x403C90);  // the furthest stamp ahead
  m.QueueEvent(16u + 0x7FFFFFFFu, EVENT_MIDI, 0, 0, 0);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_MIDI_OUT), 2u);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_QUEUE_EVENT), 2u);
  // From clock 16, 0u - 8u lies 24 samples behind, and 15 lies one behind, so both assertions
  // fire.
  EXPECT_DEATH(m.PinAt(2)->EmitMidi(0u - 8u, 0), "sampleclock >= m_module->SampleClock\\(\\)");
  EXPECT_DEATH(m.QueueEvent(15, 0, 0, 0, 0), "p_time_stamp >= SampleClock\\(\\)");
}

TEST_F(FrameTest, SelectProcessFunctionAnnouncesOnlyChanges) {
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  // ProcessNothing is already current, so selecting it announces nothing. Only a real change sends
  // REQUEST_PROCESS_CHANGED, so ProcessA twice counts once.
  m.SelectProcessFunction(&HXModule_base::ProcessNothing);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PROCESS_CHANGED), 0u);
  m.SelectProcessFunction(&Module::ProcessA);
  m.SelectProcessFunction(&Module::ProcessA);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PROCESS_CHANGED), 1u);
  // Process is called with an offset of 3 and a count of 7, which ProcessA logs as a and b.
  inst.Process(3, 7);
  m.SelectProcessFunction(&Module::ProcessB);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_PROCESS_CHANGED), 2u);
  inst.Process(10, 2);
  ASSERT_EQ(m.calls.size(), 2u);
  EXPECT_EQ(m.calls[0].what, "ProcessA");
  EXPECT_EQ(m.calls[0].a, 3);
  EXPECT_EQ(m.calls[0].b, 7);
  EXPECT_EQ(m.calls[1].what, "ProcessB");
}

TEST_F(FrameTest, EventsAreDeliveredAtTheirClocksWithBlocksSplit) {
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  m.SelectProcessFunction(&Module::ProcessA);
  // The event at 10 splits the block. ProcessA runs 10 samples from 0, MidiArrived comes at 10,
  // then ProcessA runs from 10 for the remaining 22 of 32. The event delivered at clock 0 is
  // logged first.
  host.SendMidi(inst, 1, 0x00403C90 | (1 << 24), 10);
  inst.Deliver(HXTimedEvent{0, EVENT_MIDI, 0x90, (1 << 16) | 2, 0, 0});
  host.RunBlock();
  ASSERT_EQ(m.calls.size(), 4u);
  EXPECT_EQ(m.calls[0].c, 2);  // extra: low 16 bits only
  EXPECT_EQ(m.calls[1].what, "ProcessA");
  EXPECT_EQ(m.calls[1].b, 10);
  EXPECT_EQ(m.calls[2].what, "MidiArrived");
  EXPECT_EQ(m.calls[2].a, 10);
  EXPECT_EQ(m.calls[3].a, 10);
  EXPECT_EQ(m.calls[3].b, 22);
}

TEST_F(FrameTest, QueuedEventsAndDeferredCallsComeBackAtTheirClocks) {
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  // A queued pin-status event comes back as PinStatusChanged on pin 3 at 20, and the deferred call
  // runs at 25. Both go to the host as REQUEST_QUEUE_EVENT carrying a non-null pointer.
  m.QueueEvent(20, EVENT_PIN_STATUS, STATUS_STREAMING, 0, 3);
  m.QueueDeferredCall(25, &Module::Deferred);
  host.RunBlock();
  ASSERT_EQ(m.calls.size(), 2u);
  EXPECT_EQ(m.calls[0].what, "PinStatusChanged");
  EXPECT_EQ(m.calls[0].a, 3);
  EXPECT_EQ(m.calls[1].what, "Deferred");
  EXPECT_EQ(m.calls[1].a, 25);
  const auto queued = hxtest::Requests(inst, REQUEST_QUEUE_EVENT);
  EXPECT_EQ(queued.size(), 2u);
  for (const auto& r : queued) EXPECT_NE(r.ptr, 0u);
}

TEST_F(FrameTest, ModuleWithoutCallbackSendsNothing) {
  // The third argument false gives the module no host callback. Every host-facing call must then
  // return 0 or do nothing, leaving the host log empty.
  auto& inst = host.Add(plugin, -1, false);
  inst.Open();
  Module& m = Probe(inst);
  EXPECT_EQ(m.Pins(), nullptr);
  EXPECT_EQ(m.SampleClock(), 0u);
  EXPECT_EQ(m.RequestHost(REQUEST_PIN_COUNT), 0);
  m.SelectProcessFunction(&Module::ProcessA);
  int32_t countdown = 0;
  m.CountDown(countdown, 16);
  EXPECT_TRUE(inst.log.empty());
}

TEST_F(FrameTest, CountdownStopsAtZeroAndAsksOnEveryCall) {
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  int32_t countdown = 20;
  // CountDown subtracts the step while the counter is above zero, and asks for sleep once it
  // reaches zero or below. 20 becomes 4 with no request; 4 becomes -12 and asks for sleep. Later
  // calls leave -12 but ask again.
  m.CountDown(countdown, 16);
  EXPECT_EQ(countdown, 4);
  EXPECT_EQ(hxtest::Count(inst, REQUEST_SLEEP), 0u);
  m.CountDown(countdown, 16);
  m.CountDown(countdown, 16);
  m.CountDown(countdown, 16);
  EXPECT_EQ(countdown, -12);  // stopped once run out
  EXPECT_EQ(hxtest::Count(inst, REQUEST_SLEEP), 3u);
  countdown = -2147483647;
  // A counter already run out is left as is, so a value near INT32_MIN is not pushed further down.
  m.CountDown(countdown, 1024);
  EXPECT_EQ(countdown, -2147483647);
}

TEST_F(FrameTest, ProcessSleepAsksOnEveryCall) {
  // The host keeps calling a module that asked to sleep. The first block is split at the event at
  // 5 into two calls and the second block is one call, three requests in all.
  host.honourSleep = false;
  auto& inst = host.Add(plugin);
  inst.Open();
  Probe(inst).SelectProcessFunction(&HXModule_base::ProcessSleep);
  host.SendStatus(inst, 0, STATUS_CHANGED, 5);
  host.RunBlock();
  host.RunBlock();
  EXPECT_EQ(inst.sleepRequests, 3u);  // split at the event, then one call
}

TEST_F(FrameTest, SleepingModuleIsNotProcessedUntilAnEventWakesIt) {
  auto& inst = host.Add(plugin);
  inst.Open();
  Module& m = Probe(inst);
  m.SelectProcessFunction(&Module::ProcessA);
  host.RunBlock();
  // After the sleep request the next block calls nothing. The status event at 8 into the following
  // block wakes the module. OnWake comes first, then the status change, then ProcessA starting at
  // offset 8, not at the block start.
  m.RequestHost(REQUEST_SLEEP);
  m.calls.clear();
  host.RunBlock();
  EXPECT_TRUE(m.calls.empty());
  host.SendStatus(inst, 0, STATUS_CHANGED, host.Clock() + 8);
  host.RunBlock();
  ASSERT_EQ(m.calls.size(), 3u);
  EXPECT_EQ(m.calls[0].what, "OnWake");
  EXPECT_EQ(m.calls[1].what, "PinStatusChanged");
  EXPECT_EQ(m.calls[2].a, 8);
}

// Assertion reports: exact condition, source path and line, then the program stops.
using FrameDeathTest = FrameTest;

TEST_F(FrameDeathTest, AssertionReports) {
  GTEST_FLAG_SET(death_test_style, "fast");
  auto& inst = host.Add(plugin);
  Module& m = Probe(inst);
  // Reports follow "Assertion failed: condition, file path, line N" and end the process. PinAt
  // before open fails the null-array check, and index 4 fails the range check of the four default
  // pins.
  EXPECT_DEATH(m.PinAt(0),
               "^Assertion failed: m_pins != 0, file hx_sdk2\\\\HXModule_base, line 150\n");
  inst.Open();
  EXPECT_DEATH(m.PinAt(4),
               "^Assertion failed: index >= 0 && index < m_pinCount, file "
               "hx_sdk2\\\\HXModule_base, line 151\n");
  HXTimedEvent early{1, 0, 0, 0, 0, 0};
  // At clock 0 an event stamped 1 is not for now, so event_entry rejects it.
  EXPECT_DEATH(inst.Record()->event_entry(m.Record()->object, &early),
               "^Assertion failed: e->time_stamp == SampleClock\\(\\), file "
               "hx_sdk2\\\\HXModule_base, line 276\n");
  EXPECT_DEATH(inst.Deliver(HXTimedEvent{0, EVENT_PIN_STATUS, 1, 0, 9, 0}),
               "index >= 0 && index < m_pinCount");
  // After one block the clock is 32, so stamp 31 is in the past for both QueueEvent and EmitMidi.
  host.RunBlock();
  EXPECT_DEATH(m.QueueEvent(31, 0, 0, 0, 0),
               "^Assertion failed: p_time_stamp >= SampleClock\\(\\), file "
               "hx_sdk2\\\\HXModule_base, line 340\n");
  EXPECT_DEATH(m.PinAt(2)->EmitMidi(31, 0),
               "^Assertion failed: sampleclock >= m_module->SampleClock\\(\\), file "
               "hx_sdk2\\\\HXPin, line 77\n");
  // Pin 1 is the enum input, so CurrentSample fails its datatype check.
  EXPECT_DEATH(m.PinAt(1)->CurrentSample(),
               "^Assertion failed: m_datatype == DT_FSAMPLE, file hx_sdk2\\\\HXPin, line 125\n");
  // DescribePin reads g_probePins on every call, so editing it after creation changes the next
  // description. IO_PATCH_STORE alone on an input breaks the rule.
  g_probePins[0].flags = IO_PATCH_STORE;
  HXPinProperties p{};
  EXPECT_DEATH(
      inst.Dispatch(DISPATCH_DESCRIBE_PIN, 0, 0, &p),
      "^Assertion failed: \\(\\(\\(HXPinProperties\\*\\)ptr\\)->flags & IO_PATCH_STORE\\) == 0 "
      "\\|\\| \\(\\(\\(HXPinProperties\\*\\)ptr\\)->flags & IO_PRIVATE\\) != 0 \\|\\| "
      "\\(\\(HXPinProperties\\*\\)ptr\\)->direction == DR_OUT \\|\\| \\( \\( "
      "\\(HXPinProperties\\*\\)ptr\\)->flags & IO_UI_COMMUNICATION\\) != 0, file "
      "hx_sdk2\\\\HXModule_base, line 80\n");
  // The rule allows IO_PATCH_STORE with IO_PRIVATE, on an output, or on a GUI pin.
  for (int32_t extra : {IO_PRIVATE, IO_UI_COMMUNICATION}) {
    g_probePins[0].flags = IO_PATCH_STORE | extra;
    EXPECT_EQ(inst.Dispatch(DISPATCH_DESCRIBE_PIN, 0, 0, &p), 1);
  }
  g_probePins[0].flags = IO_PATCH_STORE;
  g_probePins[0].direction = DR_OUT;
  EXPECT_EQ(inst.Dispatch(DISPATCH_DESCRIBE_PIN, 0, 0, &p), 1);
}

}  // namespace
