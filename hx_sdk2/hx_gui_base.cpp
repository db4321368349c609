/*
 * Implements the GUI object's side of the host protocol. The host calls the static
 * GuiDispatchEntry with a record whose object field points back at this object, and GuiDispatch
 * turns each opcode into a virtual hook whose default does nothing. Pin handles go the other way:
 * every read or write becomes a GuiRequestHost call through the host callback, carrying the pin's
 * description number.
 */
#include "hx_gui_base.h"

#include <cstring>
#include <memory>

#include "hx_platform.h"

namespace {
// The one handle GuiPinAt hands out; valid until its next call.
HXGUIPin g_guiPin;
}  // namespace

int32_t HXGUIPin::GetInt() {
  int32_t v = 0;
  // The host writes the value through the pointer; if it writes nothing, 0 is returned.
  m_owner->GuiRequestHost(GUI_READ_PIN_VALUE, m_pinIndex, 0, &v);
  return v;
}

float HXGUIPin::GetFloat() {
  float v = 0.0f;
  m_owner->GuiRequestHost(GUI_READ_PIN_VALUE, m_pinIndex, 0, &v);
  return v;
}

void HXGUIPin::SetInt(int32_t v) {
  m_owner->GuiRequestHost(GUI_WRITE_PIN_VALUE, m_pinIndex, v);
}

void HXGUIPin::SetFloat(float v) {
  m_owner->GuiRequestHost(GUI_WRITE_PIN_VALUE, m_pinIndex, 0, nullptr, v);
}

void HXGUIPin::SetText(const std::string& text) {
  m_owner->GuiRequestHost(GUI_WRITE_PIN_TEXT, m_pinIndex, 0, const_cast<char*>(text.c_str()));
}

std::string HXGUIPin::GetText() {
  // The host answers with the text's address as the call's return value; a zero result gives an
  // empty string.
  const char* text = reinterpret_cast<const char*>(
      static_cast<uintptr_t>(m_owner->GuiRequestHost(GUI_READ_PIN_TEXT, m_pinIndex)));
  return text != nullptr ? std::string(text) : std::string();
}

std::u16string HXGUIPin::GetWideText() {
  // A first call with no buffer asks for the length n in char16_t units; n of 0 or less means no
  // text.
  const int32_t n = m_owner->GuiRequestHost(GUI_READ_PIN_WIDE_TEXT, m_pinIndex, 0, nullptr);
  if (n <= 0) return std::u16string();
  // With n = 6 the buffer holds six zeroed units, so at most five characters come back once the
  // last is forced to 0.
  std::unique_ptr<char16_t[]> buffer(new char16_t[n]());
  m_owner->GuiRequestHost(GUI_READ_PIN_WIDE_TEXT, m_pinIndex, n, buffer.get());
  buffer[n - 1] = 0;  // never read past the buffer, whatever the host wrote
  return std::u16string(buffer.get());
}

HXGUI_base::HXGUI_base(HXHostCallback callback, int32_t host_handle) : hxaudioMaster(callback) {
  std::memset(&m_record, 0, sizeof m_record);
  m_record.magic = HX_GUI_MAGIC;
  m_record.version = 1;
  m_record.dispatch_entry = &HXGUI_base::GuiDispatchEntry;
  m_record.host_handle = host_handle;
  m_record.object = this;
}

HXGUI_base::~HXGUI_base() {}

int32_t HXGUI_base::GuiDispatch(int32_t opcode, int32_t a, int32_t b, void* c, float d) {
  switch (opcode) {
    case GUI_DISPATCH_START:
      GuiStart(a == 1);
      return 0;
    case GUI_DISPATCH_CLOSE:
      GuiClose();
      // The object deletes itself, so the caller must not touch it or its record after this
      // returns 1.
      delete this;
      return 1;
    case 2:
      OnGuiOpcode2(a, c);
      return 0;
    case 3:
      OnGuiOpcode3(c, d, HXPoint{a, b});
      return 0;
    case 4:
      OnGuiOpcode4(c, d, HXPoint{a, b});
      return 0;
    case 5:
      OnGuiOpcode5(c, d, HXPoint{a, b});
      return 0;
    case 6:
      // The hook takes b before a.
      OnGuiOpcode6(b, a, c);
      return 0;
    case GUI_DISPATCH_PIN_UPDATED: {
      // The handle lives on the stack for this call only; a hook must not keep its address.
      HXGUIPin pin = {a, this};
      GuiPinUpdated(&pin);
      return 0;
    }
    case 8:
      OnGuiOpcode8(c);
      return 0;
    case 9:
      OnGuiOpcode9(c);
      return 0;
    case GUI_DISPATCH_POLL:
      return GuiPoll() ? 1 : 0;
    case 11:
      OnGuiOpcode11(a);
      return 0;
    case 12:
      OnGuiOpcode12(a);
      return 0;
    default:
      return 0;
  }
}

void HXGUI_base::GuiStart(bool) {}
void HXGUI_base::GuiClose() {}
void HXGUI_base::OnGuiOpcode2(int32_t, void*) {}
void HXGUI_base::OnGuiOpcode3(void*, float, HXPoint) {}
void HXGUI_base::OnGuiOpcode4(void*, float, HXPoint) {}
void HXGUI_base::OnGuiOpcode5(void*, float, HXPoint) {}
void HXGUI_base::OnGuiOpcode8(void*) {}
void HXGUI_base::OnGuiOpcode9(void*) {}
bool HXGUI_base::GuiPoll() {
  return false;
}
void HXGUI_base::OnGuiOpcode11(int32_t) {}
void HXGUI_base::OnGuiOpcode12(int32_t) {}
void HXGUI_base::OnGuiOpcode6(int32_t, int32_t, void*) {}
void HXGUI_base::GuiPinUpdated(HXGUIPin*) {}

int32_t HXGUI_base::GuiRequestHost(int32_t opcode, int32_t a, int32_t b, void* ptr, float opt) {
  HX_ASSERT_AT(hxaudioMaster, "hxaudioMaster", "hx_sdk2\\HXGUI_base", 134);
  return hxaudioMaster(&m_record, opcode, a, b, ptr, opt);
}

HXGUIPin* HXGUI_base::GuiPinAt(int32_t index) {
  // Every call reuses the same file-level handle, so a second call retargets the pointer a caller
  // got from the first.
  g_guiPin.m_pinIndex = index;
  g_guiPin.m_owner = this;
  return &g_guiPin;
}

int32_t HXGUI_base::GuiDispatchEntry(HXGUIRecord* record, int32_t opcode, int32_t a, int32_t b,
                                     void* c, float d) {
  return static_cast<HXGUI_base*>(record->object)->GuiDispatch(opcode, a, b, c, d);
}
