// A module's pins declared as data: one row per description number.
//
//   const HXPinRow<Module> Module::pinTable[] = {  // one row per Module::Pin
//       {"Signal_In", DT_FSAMPLE, DR_IN, &Module::m_signalInBuffer},
//       {"Mode", DT_ENUM, DR_IN, &Module::m_mode, "0", "Off,Bypass,Limit"},
//   };
// HXModule<Module> (hx_module_class.h) answers DescribePin from Module::pinTable.
//
// A row writes the variable, direction, datatype and name, and the default,
// list/range text and flags only where it gives them.
#pragma once

#include <cstdint>

#include "hx_records.h"

template <class M>
class HXBinding {
 public:
  constexpr HXBinding() : m_kind(kNone), m_sample(nullptr) {}
  constexpr HXBinding(float* M::*p) : m_kind(kSample), m_sample(p) {}
  constexpr HXBinding(int16_t M::*p) : m_kind(kInt16), m_int16(p) {}
  constexpr HXBinding(int32_t M::*p) : m_kind(kInt32), m_int32(p) {}
  constexpr HXBinding(float M::*p) : m_kind(kFloat), m_float(p) {}
  constexpr HXBinding(bool M::*p) : m_kind(kBool), m_bool(p) {}

  // Address of the bound member in m, or null for a pin without one.
  void* Address(M& m) const {
    switch (m_kind) {
      case kSample:
        return &(m.*m_sample);
      case kInt16:
        return &(m.*m_int16);
      case kInt32:
        return &(m.*m_int32);
      case kFloat:
        return &(m.*m_float);
      case kBool:
        return &(m.*m_bool);
      default:
        return nullptr;
    }
  }

 private:
  enum Kind { kNone, kSample, kInt16, kInt32, kFloat, kBool } m_kind;
  union {
    float* M::*m_sample;
    int16_t M::*m_int16;
    int32_t M::*m_int32;
    float M::*m_float;
    bool M::*m_bool;
  };
};

template <class M>
struct HXPinRow {
  const char* label;
  int32_t datatype;
  int32_t direction;
  HXBinding<M> variable;
  const char* defaultText = nullptr;
  const char* extraText = nullptr;  // ChoiceList or RangeText
  int32_t flags = 0;
};

template <class M>
bool DescribeFromTable(M* module, const HXPinRow<M>* table, int32_t count, int32_t index,
                       HXPinProperties* props) {
  if (index < 0 || index >= count) return false;
  const HXPinRow<M>& row = table[index];
  if (void* v = row.variable.Address(*module)) props->variable = v;
  props->direction = row.direction;
  props->datatype = row.datatype;
  props->name = row.label;
  if (row.defaultText != nullptr) props->default_value = row.defaultText;
  if (row.extraText != nullptr) props->datatype_extra = row.extraText;
  if (row.flags != 0) props->flags = row.flags;
  return true;
}
