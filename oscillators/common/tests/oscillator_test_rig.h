// What the oscillators' tests share: a link of ramp tables, so that every sample a
// reader plays is a known function of its phase; an oscillator wired to a link
// through the stand-in host; the selection cases (pin events at clock 0, then the
// process function chosen); and the real tables from a generator added first.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "hx_test.h"
#include "linked_module.h"
#include "wavetables.h"

namespace osctest {

// Entry 0 rises from 0 to 1 over the cycle: a read at y cycles is frac(y). Table t of
// every set rises from 0 to (t + 1) / 1024, so the amplitude tells which table plays;
// the Peak Ramp set (entries 4 and 14) falls instead, so it tells the sets apart.
struct RampLink {
  std::vector<float> sine = std::vector<float>(osc::WAVETABLE_STRIDE, 0.0f);
  std::vector<float> rising = std::vector<float>(osc::TABLESET_FLOATS, 0.0f);
  std::vector<float> falling = std::vector<float>(osc::TABLESET_FLOATS, 0.0f);
  osc::WavetableLink link{};
  RampLink() {
    for (int32_t j = 0; j <= 2048; ++j) sine[j] = j / 2048.0f;
    for (int32_t t = 0; t < 1024; ++t)
      for (int32_t j = 0; j <= 2048; ++j) {
        rising[t * osc::WAVETABLE_STRIDE + j] = (t + 1) * j / 2097152.0f;
        falling[t * osc::WAVETABLE_STRIDE + j] = -(t + 1) * j / 2097152.0f;
      }
    link.entry[0] = sine.data();
    for (int32_t w = 1; w < osc::WAVETABLE_LINK_ENTRIES; ++w)
      link.entry[w] = w % 10 == osc::WAVE_PEAK_RAMP ? falling.data() : rising.data();
  }
  int32_t PinValue() const { return osc::LinkToPinValue(&link); }
};
// One per test program: 16 MB, built at the first use.
inline const RampLink& Ramps() {
  static const RampLink ramps;
  return ramps;
}

// y - floor(y), taken in extended precision.
inline double Frac(long double y) {
  return static_cast<double>(y - std::floor(y));
}

inline HXProcessFunction CurrentProcess(hxhost::Instance& m) {
  return static_cast<HXModule_base*>(m.Record()->object)->CurrentProcessFunction();
}
template <class M>
HXProcessFunction Fn(void (M::*f)(int32_t, int32_t)) {
  return static_cast<HXProcessFunction>(f);
}

// A selection case: pin events at clock 0, then the process function after one block.
enum EventKind { kValue, kStatic, kStream };
struct PinEvent {
  int32_t pin;
  EventKind kind;
  float value;  // a stream is that value throughout
};
struct SelectionCase {
  const char* what;
  std::vector<PinEvent> events;
  HXProcessFunction expected;
};

// An oscillator whose link pin is wired (from a placeholder object of the same
// library: only the wire matters at open), opened, and given the link value at clock
// 0 (none for 0). The host never lets it sleep, so every block is processed.
struct LinkedRig {
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host;
  hxhost::Instance& source;
  hxhost::Instance& m;

  LinkedRig(float rate, int32_t block, int32_t sourceOut, int32_t linkPin, int32_t linkValue)
      : host(rate, block), source(host.Add(plugin)), m(host.Add(plugin)) {
    host.honourSleep = false;
    host.Connect(source, sourceOut, m, linkPin);
    m.Open();
    if (linkValue != 0) host.SetValue(m, linkPin, linkValue, 0);
  }
  void Set(int32_t pin, int32_t value, uint32_t at = 0) { host.SetValue(m, pin, value, at); }
  void Static(int32_t pin, float v, uint32_t at = 0) { host.SetStatic(m, pin, v, at); }
  void Stream(int32_t pin, std::function<float(uint32_t)> f, uint32_t at = 0) {
    host.SetStreaming(m, pin, std::move(f), at);
  }
  void Send(const std::vector<PinEvent>& events) {
    for (const PinEvent& e : events) {
      if (e.kind == kValue) Set(e.pin, static_cast<int32_t>(e.value));
      if (e.kind == kStatic) Static(e.pin, e.value);
      const float v = e.value;
      if (e.kind == kStream) Stream(e.pin, [v](uint32_t) { return v; });
    }
  }
  HXProcessFunction Current() { return CurrentProcess(m); }
};

// The real tables: the built wavetable generator, added before the oscillator (so the
// link arrives in the same block) and wired to its link pin, both opened.
struct GeneratorRig {
  std::unique_ptr<hxhost::Plugin> generator;
  std::string error;
  hxhost::Plugin plugin{hxhost::LinkedModule()};
  hxhost::Host host;
  hxhost::Instance* gen = nullptr;
  hxhost::Instance* m = nullptr;
  const osc::WavetableLink* link = nullptr;

  GeneratorRig(float rate, int32_t block, int32_t linkPin)
      : generator(hxhost::Plugin::Open(hxtest::LibraryPath("wavetable_generator"), &error)),
        host(rate, block) {
    if (!generator) return;
    gen = &host.Add(*generator);
    m = &host.Add(plugin);
    host.Connect(*gen, 0, *m, linkPin);
    host.OpenAll();
    link = osc::LinkFromPinValue(*static_cast<const int32_t*>(gen->Pin(0).variable));
  }
};

}  // namespace osctest
