// One DSP pin object: binds a described pin to a member of its module.
#pragma once

#include <cstdint>

#include "hx_records.h"

class HXModule_base;

class HXPin {
 public:
  HXPin() {}
  virtual ~HXPin() {}

  void Attach(HXModule_base* module, int32_t index, int32_t datatype, void* variable);
  void AnnounceStatus(uint32_t clock, int32_t status);
  void EmitMidi(uint32_t clock, int32_t message);
  void ApplyStatus(int32_t status);
  bool HasConnection();
  float CurrentSample();
  HXModule_base* GetModule() { return m_module; }

  void* m_variable;
  HXModule_base* m_module;
  int32_t m_pinIndex;
  int32_t m_status;
  int32_t m_datatype;
  union {
    int16_t i16;
    uint8_t byte;
    float* buffer;
    int32_t i32;
  } m_storage;
};
