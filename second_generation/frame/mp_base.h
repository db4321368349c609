// The base of every second-generation module object, and its pins.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "gmpi.h"

class MpBase;

// A sub-process works on samples start to start + count - 1 of the block.
typedef void (MpBase::*MpSubProcessFunction)(int32_t start, int32_t count);
typedef void (MpBase::*MpPinHandler)(const gmpi::MpEventRecord* event);

class MpPinBase {
 public:
  MpPinBase() = default;
  MpPinBase(const MpPinBase&) = delete;
  MpPinBase& operator=(const MpPinBase&) = delete;

  virtual ~MpPinBase() = default;
  virtual void AttachBuffer(float* buffer) = 0;
  virtual void PreEvent(const gmpi::MpEventRecord*) {}
  virtual void NotifyEvent(const gmpi::MpEventRecord* event);
  virtual void PostEvent(const gmpi::MpEventRecord*) {}
  virtual int32_t GetDatatype() const = 0;
  virtual int32_t GetDirection() const = 0;  // 0 in, 1 out
  virtual MpPinHandler GetDefaultHandler() const = 0;
  virtual void SendValue() = 0;

  int32_t m_id = -1;
  MpBase* m_owner = nullptr;
  MpPinHandler m_handler = nullptr;
};

class MpBase : public gmpi::IMpPlugin {
 public:
  explicit MpBase(gmpi::IMpUnknown* host);
  MpBase(const MpBase&) = delete;
  MpBase& operator=(const MpBase&) = delete;

  int32_t LookupInterface(const gmpi::MpGuid* id, void** out) override;
  int32_t AddReference() override;
  int32_t ReleaseReference() override;
  int32_t Activate() override { return gmpi::MP_RESULT_SUCCESS; }
  int32_t AttachBuffer(int32_t pinId, float* buffer) override;
  void ProcessBlock(int32_t count, const gmpi::MpEventRecord* events) override;
  int32_t DeliverMessage(int32_t, int32_t, void*) override { return gmpi::MP_RESULT_SUCCESS; }

  virtual ~MpBase();
  virtual void OnPinValue(int32_t pinId, const void* data, int32_t size);
  // After the events of one time that changed a value (kinds 100 to 102).
  virtual void OnPinsUpdated();
  // Sends every output pin's value, in ascending id order.
  virtual void RefreshOutputs();

  void SleepCheckSubProcess(int32_t start, int32_t count);
  void IdleSubProcess(int32_t start, int32_t count);

  // Enters pin under id; an id that is taken keeps its first pin.
  static void InitialisePin(MpPinBase& pin, MpBase* owner, int32_t id, MpPinHandler handler);

  // Null when the host offered no host interface; such an object is never handed out.
  gmpi::IMpHostAccess* Host() const { return m_host; }
  int32_t EventTime() const { return m_eventTime; }

 protected:
  int32_t m_referenceCount = 0;
  gmpi::IMpHostAccess* m_host = nullptr;
  std::map<int32_t, MpPinBase*> m_pinMap;  // not owned
  MpSubProcessFunction m_subProcess = &MpBase::SleepCheckSubProcess;
  MpSubProcessFunction m_savedSubProcess = &MpBase::IdleSubProcess;
  int32_t m_eventTime = 0;
  int32_t m_sleepCountdown = 0;
  int32_t m_busyCount = 0;
  int32_t m_sleepOverride = -1;  // -1 decide by m_busyCount, 1 may sleep, else may not

 private:
  MpPinBase* FindPin(int32_t id) const;
  bool MaySleep() const {
    return (m_sleepOverride == -1 && m_busyCount == 0) || m_sleepOverride == 1;
  }
};

// The create function of a module class: null when the object cannot be made, or
// when the host offers no host interface, since every module needs one.
template <class Module>
gmpi::IMpUnknown* MpCreateModule(gmpi::IMpUnknown* host) {
  Module* module = nullptr;
  try {
    module = new Module(host);
  } catch (...) {
    return nullptr;
  }
  if (module->Host() == nullptr) {
    delete module;
    return nullptr;
  }
  return module;
}

// A value pin: holds one T and takes it from value-change events.
template <class T, int32_t DATATYPE>
class MpControlPinBase : public MpPinBase {
 public:
  void AttachBuffer(float*) override {}
  void PreEvent(const gmpi::MpEventRecord* event) override {
    if (event->kind != gmpi::MP_EVENT_VALUE_CHANGE) return;
    const void* data = event->value_data;
    int32_t size = event->value_size;
    if (data == nullptr) {
      data = event->inline_value;
      size = std::min<int32_t>(size, sizeof event->inline_value);
    }
    SetValueBytes(size, data);
    m_fresh = true;
  }
  void PostEvent(const gmpi::MpEventRecord* event) override {
    if (event->kind == gmpi::MP_EVENT_VALUE_CHANGE) m_fresh = false;
  }
  int32_t GetDatatype() const override { return DATATYPE; }

  // Copies at most the value's size; a shorter value keeps the remaining bytes.
  virtual void SetValueBytes(int32_t size, const void* data) {
    if (size <= 0) return;
    std::memcpy(&m_value, data, static_cast<size_t>(std::min(size, GetValueSize())));
  }
  virtual int32_t GetValueSize() const { return static_cast<int32_t>(sizeof(T)); }
  virtual void* GetValuePointer() { return &m_value; }

  T m_value{};
  bool m_fresh = false;  // a value-change event for this pin is being handled
};

template <class T, int32_t DIRECTION, int32_t DATATYPE>
class MpControlPin : public MpControlPinBase<T, DATATYPE> {
 public:
  int32_t GetDirection() const override { return DIRECTION; }
  MpPinHandler GetDefaultHandler() const override { return nullptr; }
  void SendValue() override {
    this->m_owner->Host()->SendPinValue(this->m_owner->EventTime(), this->m_id,
                                        this->GetValueSize(), this->GetValuePointer());
  }
};
