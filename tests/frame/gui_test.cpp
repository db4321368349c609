// The GUI side of the frame: dispatcher, GuiPinAt and the HXGUIPin value operations.
#include <gtest/gtest.h>

#include <cstring>

#include "host.h"
#include "linked_module.h"
#include "probe_module.h"

namespace {

// Four GUI-communication pins: a bool output, two float inputs and a float output.
struct GuiTest : ::testing::Test {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  GuiTest() {
    g_probePins = {
        ProbePin(DT_BOOL, DR_OUT, kNoVariable, IO_UI_COMMUNICATION),
        ProbePin(DT_FLOAT, DR_IN, kNoVariable, IO_UI_COMMUNICATION),
        ProbePin(DT_FLOAT, DR_IN, kNoVariable, IO_UI_COMMUNICATION),
        ProbePin(DT_FLOAT, DR_OUT, kNoVariable, IO_UI_COMMUNICATION),
    };
  }
  // The record's object holds an HXGUI_base pointer, so it is cast to that first, then down to
  // GuiModule.
  static GuiModule& Gui(hxhost::GuiInstance& g) {
    return *static_cast<GuiModule*>(static_cast<HXGUI_base*>(g.Record()->object));
  }
};

TEST_F(GuiTest, RecordAfterCreation) {
  hxhost::GuiInstance g(plugin);
  HXGUIRecord* r = g.Record();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->magic, 0x4858504Du);
  EXPECT_EQ(r->version, 1);
  EXPECT_NE(r->dispatch_entry, nullptr);
  // The host handle is the GuiInstance's address cut to 32 bits; bytes 20 to 39 of the record must
  // be zero.
  EXPECT_EQ(r->host_handle, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&g)));
  EXPECT_EQ(r->object, static_cast<HXGUI_base*>(&Gui(g)));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(r);
  for (int i = 20; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(GuiTest, DispatcherRoutesEveryOpcode) {
  hxhost::GuiInstance g(plugin);
  GuiModule& m = Gui(g);
  void* c = reinterpret_cast<void*>(0x55);
  struct Case {
    int32_t opcode;
    const char* what;
    int32_t a, b, c;
  };
  const Case cases[] = {
      {0, "GuiStart", 0, 0, 0},  // a = 3: not a start flag
      {2, "2", 3, 0x55, 0},      // (a, c)
      {3, "3", 0x55, 3004, 7},   // (c, d, {a, b})
      {4, "4", 0x55, 3004, 7},       {5, "5", 0x55, 3004, 7}, {6, "6", 4, 3, 0x55},  // (b, a, c)
      {7, "GuiPinUpdated", 3, 1, 0}, {8, "8", 0x55, 0, 0},    {9, "9", 0x55, 0, 0},
      {11, "11", 3, 0, 0},           {12, "12", 3, 0, 0},
  };
  for (const Case& k : cases) {
    m.calls.clear();
    // Every opcode gets index 3, value 4, pointer 0x55 and opt 7.0. The table shows which of
    // these, and in what order, each handler logs as a, b and c.
    EXPECT_EQ(g.Dispatch(k.opcode, 3, 4, c, 7.0f), 0) << k.opcode;
    ASSERT_EQ(m.calls.size(), 1u) << k.opcode;
    EXPECT_EQ(m.calls[0].what, k.what);
    EXPECT_EQ(m.calls[0].a, k.a) << k.opcode;
    EXPECT_EQ(m.calls[0].b, k.b) << k.opcode;
    EXPECT_EQ(m.calls[0].c, k.c) << k.opcode;
  }
  for (int32_t a : {0, 1, 2}) {
    m.calls.clear();
    g.Dispatch(GUI_DISPATCH_START, a);
    // Only a start argument of exactly 1 arrives as a true flag; 0 and 2 both arrive as 0.
    EXPECT_EQ(m.calls[0].a, a == 1 ? 1 : 0) << a;
  }
  m.calls.clear();
  // Poll, opcode 13 and opcode 200 reach no logged handler and return 0; close returns 1.
  EXPECT_EQ(g.Dispatch(GUI_DISPATCH_POLL), 0);  // base GuiPoll
  EXPECT_EQ(g.Dispatch(13, 1, 1, c, 1.0f), 0);
  EXPECT_EQ(g.Dispatch(200), 0);
  EXPECT_TRUE(m.calls.empty());
  EXPECT_EQ(g.Dispatch(GUI_DISPATCH_CLOSE), 1);
}

TEST_F(GuiTest, GuiPinAtSharesOneHandle) {
  hxhost::GuiInstance g(plugin);
  GuiModule& m = Gui(g);
  HXGUIPin* two = m.GuiPinAt(2);
  HXGUIPin* three = m.GuiPinAt(3);
  // GuiPinAt hands out one shared handle and retargets it each call. After GuiPinAt(3), the
  // pointer got for 2 reports index 3, so a handle must not be kept across another GuiPinAt.
  EXPECT_EQ(two, three);
  EXPECT_EQ(two->GetPinIndex(), 3);
  EXPECT_EQ(two->GetOwner(), &m);
}

TEST_F(GuiTest, PinValueOperations) {
  hxhost::GuiInstance g(plugin);
  GuiModule& m = Gui(g);
  // A module-side set sends the int in value and the float in opt, with the other left 0. The
  // host-side get then sees it.
  m.GuiPinAt(3)->SetFloat(200.0f);
  ASSERT_FALSE(g.log.empty());
  EXPECT_EQ(g.log.back().opcode, 15);
  EXPECT_EQ(g.log.back().index, 3);
  EXPECT_EQ(g.log.back().value, 0);
  EXPECT_EQ(g.log.back().opt, 200.0f);
  EXPECT_EQ(g.GetFloat(3), 200.0f);

  m.GuiPinAt(0)->SetInt(1);
  EXPECT_EQ(g.log.back().value, 1);
  EXPECT_EQ(g.log.back().opt, 0.0f);
  EXPECT_EQ(g.GetInt(0), 1);

  g.SetFloat(1, 0.25f);
  EXPECT_EQ(m.GuiPinAt(1)->GetFloat(), 0.25f);
  EXPECT_EQ(g.log.back().opcode, 14);
  g.SetInt(0, 7);
  EXPECT_EQ(m.GuiPinAt(0)->GetInt(), 7);

  m.GuiPinAt(2)->SetText("abc");
  EXPECT_EQ(g.log.back().opcode, 6);
  EXPECT_EQ(g.GetText(2), "abc");
  g.SetText(1, "from host");
  EXPECT_EQ(m.GuiPinAt(1)->GetText(), "from host");
  EXPECT_EQ(g.log.back().opcode, 7);
}

TEST_F(GuiTest, WideTextAsksTheLengthThenFillsABuffer) {
  hxhost::GuiInstance g(plugin);
  GuiModule& m = Gui(g);
  g.SetWideText(1, u"K\u00f6ln \u65e5");
  g.log.clear();
  // The module first asks with value 0 and a null pointer to learn the length, then asks again
  // with that length and its own buffer.
  EXPECT_EQ(m.GuiPinAt(1)->GetWideText(), u"K\u00f6ln \u65e5");
  ASSERT_EQ(g.log.size(), 2u);
  EXPECT_EQ(g.log[0].opcode, 17);
  EXPECT_EQ(g.log[0].value, 0);
  EXPECT_EQ(g.log[0].ptr, 0u);
  EXPECT_EQ(g.log[1].value, 7);  // six characters and the terminating 0
  EXPECT_NE(g.log[1].ptr, 0u);

  g.log.clear();
  EXPECT_EQ(m.GuiPinAt(2)->GetWideText(), u"");
  // Even an empty text needs one slot, for the terminating 0.
  EXPECT_EQ(g.log[1].value, 1);
}

// This callback never writes through ptr, so GetInt and GetFloat must return the zero they start
// with.
int32_t NoCallbackWrites(void*, int32_t, int32_t, int32_t, void*, float) {
  return 0;
}

TEST_F(GuiTest, GetIntAndGetFloatReadZeroWhenTheHostWritesNothing) {
  auto* r = static_cast<HXGUIRecord*>(makeModule(0, 2, &NoCallbackWrites, 0));
  auto* gui = static_cast<HXGUI_base*>(r->object);
  EXPECT_EQ(gui->GuiPinAt(0)->GetInt(), 0);
  EXPECT_EQ(gui->GuiPinAt(1)->GetFloat(), 0.0f);
  EXPECT_EQ(r->dispatch_entry(r, GUI_DISPATCH_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

TEST_F(GuiTest, RequestWithoutCallbackIsReported) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // A GUI record made with a null callback fails the callback assertion on its first host request.
  auto* r = static_cast<HXGUIRecord*>(makeModule(0, 2, nullptr, 0));
  auto* gui = static_cast<HXGUI_base*>(r->object);
  EXPECT_DEATH(gui->GuiRequestHost(GUI_REQUEST_22),
               "^Assertion failed: hxaudioMaster, file hx_sdk2\\\\HXGUI_base, line 134\n");
  r->dispatch_entry(r, GUI_DISPATCH_CLOSE, 0, 0, nullptr, 0.0f);
}

}  // namespace
