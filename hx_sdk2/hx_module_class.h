// The base every deliverable's Module derives from: HXModule_base with the pin
// description answered from the module's own table, so a module is its pin
// table, its members, its event handler and its process functions.
//
//   class Module : public HXModule<Module> {
//    public:
//     using HXModule::HXModule;
//     enum Pin { kSignalIn, kLimit, kMode, kOut, kPinCount };
//     static const HXPinRow<Module> pinTable[];
//     ...
//   };
//
// and in its source, the table with one row per pin and the check that they agree:
//
//   const HXPinRow<Module> Module::pinTable[] = {...};
//   HX_CHECK_PIN_TABLE(Module);
//
// The enum names description numbers. Pin objects (PinAt, m_pinIndex, host events) are
// numbered over DSP pins only: where a GUI-only pin comes before DSP pins, name them apart,
//   enum PinObject { kInObject, kOutObject };
#pragma once

#include "hx_module_base.h"
#include "hx_pin_table.h"

template <class M>
class HXModule : public HXModule_base {
 public:
  HXModule(HXHostCallback callback, int32_t host_handle) : HXModule_base(callback, host_handle) {}

  bool DescribePin(int32_t index, HXPinProperties* props) override {
    return DescribeFromTable(static_cast<M*>(this), M::pinTable, M::kPinCount, index, props);
  }
};

// After the table's definition, where its size is known: one row per named pin.
#define HX_CHECK_PIN_TABLE(M)                                                 \
  static_assert(sizeof(M::pinTable) / sizeof(M::pinTable[0]) == M::kPinCount, \
                "the pin table needs one row per pin the enum names")
