/*
 * Implements the reference counting, interface lookup, pin lookup and block processing shared by
 * second-generation module objects. ProcessBlock splits the host's block at event times, runs the
 * current sub-process on the samples before each group of same-time events, then hands the group
 * to the pins in three passes: PreEvent, NotifyEvent, PostEvent. The sub-process starts as
 * SleepCheckSubProcess, which forwards to the saved one while counting down and may ask the host
 * for sleep. Pins enter m_pinMap through InitialisePin, which FindPin and RefreshOutputs read.
 */
#include "mp_base.h"

#include <cstdint>

void MpPinBase::NotifyEvent(const gmpi::MpEventRecord* event) {
  // A null handler means the pin ignores notifications; InitialisePin leaves outputs without one.
  if (m_handler != nullptr) (m_owner->*m_handler)(event);
}

MpBase::MpBase(gmpi::IMpUnknown* host) {
  // Without a host, or when it refuses the host interface, m_host stays null and MpCreateModule
  // deletes the object; the destructor releases an interface it did get.
  if (host == nullptr) return;
  void* access = nullptr;
  if (host->LookupInterface(&gmpi::HOST_INTERFACE_ID, &access) == gmpi::MP_RESULT_SUCCESS) {
    m_host = static_cast<gmpi::IMpHostAccess*>(access);
  }
}

MpBase::~MpBase() {
  if (m_host != nullptr) m_host->ReleaseReference();
}

int32_t MpBase::LookupInterface(const gmpi::MpGuid* id, void** out) {
  if (gmpi::SameGuid(*id, gmpi::UNKNOWN_INTERFACE_ID) ||
      gmpi::SameGuid(*id, gmpi::PLUGIN_INTERFACE_ID)) {
    *out = static_cast<gmpi::IMpPlugin*>(this);
    AddReference();
    return gmpi::MP_RESULT_SUCCESS;
  }
  *out = nullptr;
  return gmpi::MP_RESULT_UNSUPPORTED;
}

int32_t MpBase::AddReference() {
  return ++m_referenceCount;
}

int32_t MpBase::ReleaseReference() {
  // The count starts at 0 and the object deletes itself when the last reference goes, so nothing
  // may touch it after a return of 0.
  if (--m_referenceCount == 0) {
    delete this;
    return 0;
  }
  return m_referenceCount;
}

int32_t MpBase::AttachBuffer(int32_t pinId, float* buffer) {
  MpPinBase* pin = FindPin(pinId);
  if (pin == nullptr) return gmpi::MP_RESULT_FAILED;
  // An exception from a pin's attach becomes FAILED so that none crosses to the host.
  try {
    pin->AttachBuffer(buffer);
  } catch (...) {
    return gmpi::MP_RESULT_FAILED;
  }
  return gmpi::MP_RESULT_SUCCESS;
}

MpPinBase* MpBase::FindPin(int32_t id) const {
  const auto it = m_pinMap.find(id);
  return it != m_pinMap.end() ? it->second : nullptr;
}

// Example with count 64 and events at 10, 10 and 30: samples 0 to 9 run, both events at 10 are
// handled together, samples 10 to 29 run, the event at 30 is handled, then 30 to 63 run after the
// loop. An event earlier than pos is handled at pos without running samples.
void MpBase::ProcessBlock(int32_t count, const gmpi::MpEventRecord* events) {
  int32_t remaining = count;
  int32_t pos = 0;
  const gmpi::MpEventRecord* group = events;
  while (group != nullptr) {
    const int32_t t = group->time_offset;
    const int64_t d = static_cast<int64_t>(t) - pos;  // a wild time must not overflow
    if (d > 0) {
      // This group and every later one are dropped; the remaining samples still run after the
      // loop.
      if (d >= remaining) break;  // events at or past the end stay unhandled
      (this->*m_subProcess)(pos, static_cast<int32_t>(d));
      remaining -= static_cast<int32_t>(d);
      pos = t;
    }
    m_eventTime = t;

    const gmpi::MpEventRecord* end = group;
    while (end != nullptr && end->time_offset == t) end = end->next;

    // Every pin sees its new value before any handler runs.
    bool valuesChanged = false;
    for (const gmpi::MpEventRecord* e = group; e != end; e = e->next) {
      if (e->kind >= 100 && e->kind <= 103) {
        if (MpPinBase* pin = FindPin(e->pin_id)) pin->PreEvent(e);
      }
      // Kind 103 reaches the pins but does not count as a value change for OnPinsUpdated.
      if (e->kind >= 100 && e->kind <= 102) valuesChanged = true;
    }
    for (const gmpi::MpEventRecord* e = group; e != end; e = e->next) {
      if (e->kind >= 100 && e->kind <= 103) {
        if (MpPinBase* pin = FindPin(e->pin_id)) pin->NotifyEvent(e);
      } else if (e->kind == gmpi::MP_EVENT_REFRESH_OUTPUTS) {
        RefreshOutputs();
      }
    }
    if (valuesChanged) OnPinsUpdated();
    // PostEvent comes last so a control pin stays fresh through its handler and OnPinsUpdated.
    for (const gmpi::MpEventRecord* e = group; e != end; e = e->next) {
      if (e->kind >= 100 && e->kind <= 103) {
        if (MpPinBase* pin = FindPin(e->pin_id)) pin->PostEvent(e);
      }
    }
    group = end;
  }
  (this->*m_subProcess)(pos, remaining);
}

void MpBase::OnPinValue(int32_t, const void*, int32_t) {}

void MpBase::OnPinsUpdated() {}

void MpBase::RefreshOutputs() {
  for (const auto& entry : m_pinMap) {
    if (entry.second->GetDirection() == 1) entry.second->SendValue();
  }
}

void MpBase::SleepCheckSubProcess(int32_t start, int32_t count) {
  // Example: countdown 10, start 0, count 64 runs samples 0 to 9, then with start 10 and count 54
  // the end is 64; if the host's block size is 64 it asks for sleep, and samples 10 to 63 are not
  // run.
  while (MaySleep()) {
    if (m_sleepCountdown <= 0) {
      // Only a piece that reaches the end of the host's block may ask; a failed
      // query leaves the module awake.
      int32_t blockSize = 0;
      if (m_host->QueryBlockSize(&blockSize) == gmpi::MP_RESULT_SUCCESS &&
          static_cast<int64_t>(start) + count == blockSize) {
        m_host->RequestSleep();
      }
      return;
    }
    if (count <= 0) return;
    const int32_t m = std::min(m_sleepCountdown, count);
    m_sleepCountdown -= m;
    (this->*m_savedSubProcess)(start, m);
    start += m;
    count -= m;
  }
  // Once it may not sleep, this check is replaced and ProcessBlock runs the saved sub-process
  // directly.
  m_subProcess = m_savedSubProcess;  // from now on ProcessBlock runs it directly
  if (count > 0) (this->*m_savedSubProcess)(start, count);
}

void MpBase::IdleSubProcess(int32_t, int32_t) {}

void MpBase::InitialisePin(MpPinBase& pin, MpBase* owner, int32_t id, MpPinHandler handler) {
  pin.m_id = id;
  pin.m_owner = owner;
  pin.m_handler = handler;
  // Inputs without a handler get the pin's default; outputs keep null, so NotifyEvent skips them.
  if (handler == nullptr && pin.GetDirection() == 0) pin.m_handler = pin.GetDefaultHandler();
  owner->m_pinMap.emplace(id, &pin);
}
