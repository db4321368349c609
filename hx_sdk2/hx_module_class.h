// The base every deliverable's Module derives from: HXModule_base with the pin
// description answered from the module's own table, so a module is its pin
// table, its members, its event handler and its process functions.
//
//   class Module : public HXModule<Module> {
//    public:
//     using HXModule::HXModule;
//     static const HXPinRow<Module> pinTable[4];
//     ...
//   };
#pragma once

#include "hx_module_base.h"
#include "hx_pin_table.h"

template <class M>
class HXModule : public HXModule_base {
 public:
  HXModule(HXHostCallback callback, int32_t host_handle) : HXModule_base(callback, host_handle) {}

  bool DescribePin(int32_t index, HXPinProperties* props) override {
    return DescribeFromTable(static_cast<M*>(this), M::pinTable, index, props);
  }
};
