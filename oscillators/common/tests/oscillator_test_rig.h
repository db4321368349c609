// What the oscillators' tests share: a link of ramp tables, so that every sample a
// reader plays is a known function of its phase; an oscillator wired to a link
// through the stand-in host; the selection cases (pin events at clock 0, then the
// process function chosen); and the real tables from a generator added first.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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

// Pitch values no generator may turn into a fault: the ends of the float range,
// infinities, NaN and the smallest subnormals.
inline const std::vector<float>& ExtremePitches() {
  static const std::vector<float> values = {
      std::numeric_limits<float>::max(),        -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::infinity(),   -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),  std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::denorm_min()};
  return values;
}
// "Oct", "Khz", "Hz" and a value outside the list.
constexpr int16_t kEveryPitchMode[] = {0, 1, 2, 9};
// At 8 kHz the "Khz" multiplier is above 1, so the largest pitches step past the float
// range too.
constexpr float kExtremeRate = 8000.0f;

// The ways a pitch reaches a generator: a static value, or a stream read once per call
// or per sample, the last also cut at sync edges of either accuracy.
struct PitchRoute {
  const char* what;
  bool streaming;
  int16_t accuracy;  // "PitchMod Accuracy"
  bool sync;
  int16_t syncAccuracy;
  void SetPitch(hxhost::Host& host, hxhost::Instance& m, int32_t pin, float v, uint32_t at) const {
    if (streaming)
      host.SetStreaming(
          m, pin, [v](uint32_t) { return v; }, at);
    else
      host.SetStatic(m, pin, v, at);
  }
};
inline const std::vector<PitchRoute>& PitchRoutes() {
  static const std::vector<PitchRoute> routes = {
      {"static", false, 1, false, 1},
      {"streaming, per call", true, 0, false, 1},
      {"streaming, per sample", true, 1, false, 1},
      {"intra-sample sync", true, 1, true, 1},
      {"sample-accurate sync", true, 1, true, 0},
  };
  return routes;
}

// play(route, mode, v) for every route, pitch mode and extreme pitch, each traced.
template <class Play>
void ForEveryExtremePitch(Play&& play) {
  for (const PitchRoute& route : PitchRoutes()) {
    for (int16_t mode : kEveryPitchMode) {
      for (float v : ExtremePitches()) {
        SCOPED_TRACE(std::string(route.what) + ", pitch mode " + std::to_string(mode) + ", pitch " +
                     std::to_string(v));
        play(route, mode, v);
      }
    }
  }
}

// The pins an oscillator takes its pitch and sync on.
struct PitchPins {
  int32_t pitch;
  int32_t pitchMode;
  int32_t accuracy;
  int32_t sync;
  int32_t syncAccuracy;
};

// From clock 0, pitch v in a pitch mode on a route, with a sync stream rising every 11
// samples where the route syncs; three blocks of 64 in calls of 16, 48, 64 and 64; then
// "Hz" 100 (1/8 cycle per sample at kExtremeRate) for a block. check(recovered) runs
// after each block.
template <class Check>
void PlayExtremePitch(hxhost::Host& host, hxhost::Instance& m, const PitchPins& pins,
                      const PitchRoute& route, int16_t mode, float v, Check&& check) {
  host.SetValue(m, pins.pitchMode, mode, 0);
  host.SetValue(m, pins.accuracy, route.accuracy, 0);
  route.SetPitch(host, m, pins.pitch, v, 0);
  if (route.sync) {
    host.SetValue(m, pins.syncAccuracy, route.syncAccuracy, 0);
    host.SetStreaming(
        m, pins.sync, [](uint32_t c) { return c % 11 == 0 ? 1.0f : -1.0f; }, 0);
  }
  host.SetValue(m, pins.pitchMode, mode, 16);  // splits the first block
  for (int32_t block = 0; block < 3; ++block) {
    host.RunBlock();
    check(false);
  }
  host.SetValue(m, pins.pitchMode, 2, host.Clock());
  route.SetPitch(host, m, pins.pitch, 100.0f, host.Clock());
  host.RunBlock();
  check(true);
}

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
