/*
 * Binds each DSP pin object to its module's storage and passes the pin's requests to the host
 * through the module's RequestHost. Attach must run first, since every other method goes through
 * m_module, and it decides what m_variable points at. CurrentSample then reads through that
 * pointer. ApplyStatus is the path by which a host status reaches the module's PinStatusChanged.
 */
#include "hx_pin.h"

#include "hx_clock.h"
#include "hx_module_base.h"
#include "hx_platform.h"

#define HX_PIN_FILE "hx_sdk2\\HXPin"

void HXPin::Attach(HXModule_base* module, int32_t index, int32_t datatype, void* variable) {
  m_module = module;
  m_pinIndex = index;
  m_datatype = datatype;
  m_variable = variable;
  m_status = STATUS_STATIC;
  m_storage.i32 = 0;
  // A supplied variable is kept as given. Otherwise scalar pins point at the pin's own union, and
  // a sample pin keeps the host's buffer pointer there, so m_variable then points at a pointer to
  // the buffer. DT_MIDI and unknown types keep a null m_variable.
  if (variable != nullptr) return;
  switch (datatype) {
    case DT_ENUM:
    case DT_BOOL:
    case DT_FLOAT:
    case DT_INT:
      m_variable = &m_storage;
      break;
    case DT_FSAMPLE:
      m_storage.buffer = reinterpret_cast<float*>(m_module->RequestHost(REQUEST_PIN_BUFFER, index));
      m_variable = &m_storage;
      break;
    default:
      break;
  }
}

void HXPin::AnnounceStatus(uint32_t clock, int32_t status) {
  m_module->RequestHost(REQUEST_PIN_STATUS, m_pinIndex, status,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(clock)));
}

void HXPin::EmitMidi(uint32_t clock, int32_t message) {
  HX_ASSERT_AT(hx::ClockNotBefore(clock, m_module->SampleClock()),
               "sampleclock >= m_module->SampleClock()", HX_PIN_FILE, 77);
  m_module->RequestHost(REQUEST_MIDI_OUT, m_pinIndex, message,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(clock)));
}

void HXPin::ApplyStatus(int32_t status) {
  // The status is stored before the handler runs so the handler can read it; CHANGED then falls
  // back to STATIC, so it reports one change.
  m_status = status;
  m_module->PinStatusChanged(this);
  if (status == STATUS_CHANGED) m_status = STATUS_STATIC;
}

bool HXPin::HasConnection() {
  return m_module->RequestHost(REQUEST_PIN_CONNECTED, m_pinIndex) != 0;
}

float HXPin::CurrentSample() {
  HX_ASSERT_AT(m_datatype == DT_FSAMPLE, "m_datatype == DT_FSAMPLE", HX_PIN_FILE, 125);
  const uint32_t bufferClock =
      static_cast<uint32_t>(m_module->RequestHost(REQUEST_BUFFER_CLOCK, m_pinIndex));
  const float* buffer = *static_cast<float* const*>(m_variable);
  // Whatever clocks a host answers, the read stays in the block: its nearest sample.
  int32_t k = hx::ClockDifference(m_module->SampleClock(), bufferClock);
  const int32_t last = m_module->CurrentBlockSize() - 1;
  if (k > last) k = last;
  if (k < 0) k = 0;
  return buffer[k];
}
