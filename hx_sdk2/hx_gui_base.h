// Base class of every GUI object: answers the host's GUI opcodes and reaches
// the module's GUI-side pins through requests to the host.
#pragma once

#include <cstdint>
#include <string>

#include "hx_records.h"

class HXGUI_base;

// Handle to one GUI-side pin, by its description number.
class HXGUIPin {
 public:
  int32_t GetPinIndex() const { return m_pinIndex; }
  HXGUI_base* GetOwner() const { return m_owner; }

  int32_t GetInt();
  float GetFloat();
  void SetInt(int32_t v);
  void SetFloat(float v);
  void SetText(const std::string& text);
  std::string GetText();
  std::u16string GetWideText();

  int32_t m_pinIndex;
  HXGUI_base* m_owner;
};

class HXGUI_base {
 public:
  HXGUI_base(HXHostCallback callback, int32_t host_handle);
  virtual ~HXGUI_base();
  virtual int32_t GuiDispatch(int32_t opcode, int32_t a, int32_t b, void* c, float d);
  virtual void GuiStart(bool flag);
  virtual void GuiClose();
  virtual void OnGuiOpcode2(int32_t a, void* c);
  virtual void OnGuiOpcode3(void* c, float d, HXPoint point);
  virtual void OnGuiOpcode4(void* c, float d, HXPoint point);
  virtual void OnGuiOpcode5(void* c, float d, HXPoint point);
  virtual void OnGuiOpcode8(void* c);
  virtual void OnGuiOpcode9(void* c);
  virtual bool GuiPoll();
  virtual void OnGuiOpcode11(int32_t a);
  virtual void OnGuiOpcode12(int32_t a);
  virtual void OnGuiOpcode6(int32_t b, int32_t a, void* c);
  virtual void GuiPinUpdated(HXGUIPin* pin);

  HXGUIRecord* Record() { return &m_record; }
  int32_t GuiRequestHost(int32_t opcode, int32_t a = 0, int32_t b = 0, void* ptr = nullptr,
                         float opt = 0.0f);
  HXGUIPin* GuiPinAt(int32_t index);

  // Requests no module of this collection sends; passed through unchanged.
  void GuiRequest8(int32_t a, int32_t b, void* ptr) { GuiRequestHost(8, a, b, ptr); }
  void GuiRequest18(void* ptr) { GuiRequestHost(18, 0, 0, ptr); }
  void GuiRequest19(void* ptr) { GuiRequestHost(19, 0, 0, ptr); }
  bool GuiRequest20(void* ptr) { return GuiRequestHost(20, 0, 0, ptr) != 0; }

 protected:
  HXHostCallback hxaudioMaster;
  HXGUIRecord m_record;

 private:
  static int32_t GuiDispatchEntry(HXGUIRecord* record, int32_t opcode, int32_t a, int32_t b,
                                  void* c, float d);
};
