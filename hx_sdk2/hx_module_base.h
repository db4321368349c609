// Base class of every DSP module object: owns the host record, answers the
// host's opcodes, builds the pins and publishes the current process function.
#pragma once

#include <cstdint>

#include "hx_pin.h"
#include "hx_records.h"

class HXModule_base;

typedef void (HXModule_base::*HXProcessFunction)(int32_t bufferOffset, int32_t sampleFrames);
typedef void (HXModule_base::*HXDeferredFunction)();

// How this toolchain stores a member-function pointer (two words: the function
// address, or the vtable offset + 1 of a virtual function, then the this-adjustment).
enum : int32_t { HX_MEMBER_POINTER_SIZE = 8, HX_MEMBER_POINTER_CODE = 1002 };
static_assert(sizeof(HXProcessFunction) == HX_MEMBER_POINTER_SIZE, "member-pointer layout");

class HXModule_base {
 public:
  HXModule_base(HXHostCallback callback, int32_t host_handle);
  virtual ~HXModule_base();
  virtual void PinStatusChanged(HXPin* pin);
  virtual void DeliverEvent(HXTimedEvent* e);
  virtual int32_t HostDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  virtual void OnOpen();
  virtual void OnClose();
  virtual void SpareHook6(int32_t, int32_t);
  virtual void StoreSamplingRate(float rate);
  virtual void StoreBlockSize(int32_t size);
  virtual float CurrentSamplingRate();
  virtual int32_t CurrentBlockSize();
  virtual bool DescribePin(int32_t index, HXPinProperties* props);
  virtual bool SpareQuery12(int32_t);
  virtual bool SpareQuery13(int32_t);
  virtual void OnWake();
  virtual void OnWakeReset(int32_t n);
  virtual void MidiArrived(int32_t clock, int32_t message, int16_t extra);
  virtual void OnHostMessage(int32_t value, int32_t index, void* ptr);

  HXModuleRecord* Record() { return &m_record; }
  HXPin* PinAt(int32_t index);
  int32_t RequestHost(int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
  uint32_t SampleClock() { return static_cast<uint32_t>(RequestHost(REQUEST_SAMPLE_CLOCK)); }
  bool QueryPinProperties(int32_t index, HXPinProperties* props);

  void SelectProcessFunction(HXProcessFunction f);
  template <class M>
  void SelectProcessFunction(void (M::*f)(int32_t, int32_t)) {
    SelectProcessFunction(static_cast<HXProcessFunction>(f));
  }
  HXProcessFunction CurrentProcessFunction() const { return m_processFunction; }
  void ProcessNothing(int32_t bufferOffset, int32_t sampleFrames);
  // For modules without a sample output: asks to sleep on every call.
  void ProcessSleep(int32_t, int32_t) { RequestHost(REQUEST_SLEEP); }

  void QueueEvent(uint32_t time_stamp, int32_t kind, int32_t value, int32_t extra, int32_t target);
  template <class M>
  void QueueDeferredCall(uint32_t time_stamp, void (M::*f)()) {
    QueueEvent(time_stamp, EVENT_DEFERRED_CALL, 0, 0,
               CallableAddress(static_cast<HXDeferredFunction>(f)));
  }

  // The sleep countdown shared by every module's static process functions: it
  // stops at zero (so long runs cannot overflow) and every call that finds it
  // run out asks the host to sleep again.
  void CountDown(int32_t& countdown, int32_t sampleFrames) {
    if (countdown > 0) countdown -= sampleFrames;
    if (countdown <= 0) RequestHost(REQUEST_SLEEP);
  }

 protected:
  HXHostCallback hxaudioMaster;
  HXModuleRecord m_record;
  float m_hostSamplingRate;
  int32_t m_hostBlockSize;
  HXPin* m_pins;
  HXProcessFunction m_processFunction;
  int32_t m_pinCount;

 private:
  int32_t CallableAddress(HXDeferredFunction f) const;
  HXProcessEntry CallableEntry(HXProcessFunction f) const;
  static int32_t DispatchEntry(HXModuleRecord* record, int32_t opcode, int32_t index, int32_t value,
                               void* ptr, float opt);
  static void EventEntry(void* object, HXTimedEvent* event);
};
