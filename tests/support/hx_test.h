// What module tests share: reading a module's requests back from the stand-in
// host's log, rendering an output over many blocks and checking its samples, and
// the identity-and-pins checks of a module, linked or loaded from its built library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host.h"
#include "hx_clock.h"

namespace hxtest {

// One status announcement: the clock it was stamped with and the status.
struct Ann {
  uint32_t clock;
  int32_t status;
  bool operator==(const Ann& o) const { return clock == o.clock && status == o.status; }
};
inline std::ostream& operator<<(std::ostream& os, const Ann& a) {
  const char* name = a.status == STATUS_CHANGED     ? "CHANGED"
                     : a.status == STATUS_STREAMING ? "STREAMING"
                                                    : "STATIC";
  return os << "{" << a.clock << ", " << name << "}";
}
using Anns = std::vector<Ann>;

// Announcements on one pin object: all of them, those stamped from `from` on (less than
// 2^31 samples after it), or those in [from, to), a span that may cross the clock's wrap.
// Stamps are compared as serial numbers, so 0xFFFFFFFF is a stamp like any other.
inline Anns Announcements(const hxhost::Instance& m, int32_t pin) {
  Anns a;
  for (const auto& q : m.log)
    if (q.opcode == REQUEST_PIN_STATUS && q.index == pin) a.push_back({q.ptr, q.value});
  return a;
}
inline Anns Announcements(const hxhost::Instance& m, int32_t pin, uint32_t from) {
  Anns a;
  for (const Ann& x : Announcements(m, pin))
    if (hx::ClockNotBefore(x.clock, from)) a.push_back(x);
  return a;
}
inline Anns Announcements(const hxhost::Instance& m, int32_t pin, uint32_t from, uint32_t to) {
  Anns a;
  for (const Ann& x : Announcements(m, pin))
    if (x.clock - from < to - from) a.push_back(x);
  return a;
}

// Requests of one opcode, in the order they arrived.
inline std::vector<hxhost::Request> Requests(const hxhost::Instance& m, int32_t opcode) {
  std::vector<hxhost::Request> r;
  for (const auto& q : m.log)
    if (q.opcode == opcode) r.push_back(q);
  return r;
}
inline std::vector<hxhost::Request> Requests(const hxhost::GuiInstance& g, int32_t opcode) {
  std::vector<hxhost::Request> r;
  for (const auto& q : g.log)
    if (q.opcode == opcode) r.push_back(q);
  return r;
}
template <class Object>
size_t Count(const Object& m, int32_t opcode) {
  return Requests(m, opcode).size();
}

// Host clocks at which the module asked to sleep.
inline std::vector<uint32_t> SleepClocks(const hxhost::Instance& m) {
  std::vector<uint32_t> c;
  for (const auto& q : m.log)
    if (q.opcode == REQUEST_SLEEP) c.push_back(q.clock);
  return c;
}

// MIDI sent on one pin object: (stamp, message) pairs.
struct Midi {
  uint32_t clock;
  int32_t message;
  bool operator==(const Midi& o) const { return clock == o.clock && message == o.message; }
};
inline std::ostream& operator<<(std::ostream& os, const Midi& m) {
  return os << "{" << m.clock << ", 0x" << std::hex << m.message << std::dec << "}";
}
inline std::vector<Midi> MidiOut(const hxhost::Instance& m, int32_t pin) {
  std::vector<Midi> out;
  for (const auto& q : m.log)
    if (q.opcode == REQUEST_MIDI_OUT && q.index == pin) out.push_back({q.ptr, q.value});
  return out;
}

// Runs whole blocks until the host's clock has reached `clock`, compared as serial
// numbers: a clock past the wrap is reached, one already behind runs nothing.
inline void RunTo(hxhost::Host& host, uint32_t clock) {
  while (hx::ClockAfter(clock, host.Clock())) host.RunBlock();
}

// Renders whole blocks until at least `samples` of the pin's buffer were produced, from the
// host's current clock; returns exactly `samples` values.
inline std::vector<float> Render(hxhost::Host& host, hxhost::Instance& m, int32_t pin,
                                 uint32_t samples) {
  std::vector<float> out;
  while (out.size() < samples) {
    host.RunBlock();
    const float* b = m.Buffer(pin);
    out.insert(out.end(), b, b + host.BlockSize());
  }
  out.resize(samples);
  return out;
}

// Samples of a rendered output from index `from` on: exact, or within a tolerance.
inline void ExpectSamples(const std::vector<float>& out, size_t from,
                          const std::vector<double>& want, double tolerance = 0.0) {
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("sample " + std::to_string(from + k));
    ASSERT_LT(from + k, out.size());
    if (tolerance == 0.0)
      EXPECT_EQ(out[from + k], static_cast<float>(want[k]));
    else
      EXPECT_NEAR(out[from + k], want[k], tolerance);
  }
}

// The pin object the host gave a description (-1: none, a GUI-only pin). Where GUI-only
// pins come first, a module's pin-object names are checked against this.
inline int32_t PinObjectOf(hxhost::Instance& m, int32_t description) {
  for (int32_t i = 0; i < m.PinCount(); ++i)
    if (m.Pin(i).description == description) return i;
  return -1;
}

// What a host shows of a library: identity and the pin table, row by row.
struct PinRow {
  const char* name;
  int32_t datatype;
  int32_t direction;
  const char* defaultText = "";  // "": the row gives none
  const char* extraText = "";
  int32_t flags = 0;
};
struct Identity {
  const char* uniqueId;
  const char* name;
  const char* about;
  int32_t sdkVersion;
  int32_t flagsA = 0;  // 0: the module leaves the field as the host passed it
  int32_t flagsB = 0;
};

inline std::string LibraryPath(const std::string& deliverable) {
  return std::string(HX_PLUGIN_DIR) + "/" + deliverable + ".so";
}

// getModuleProperties(0) over a record the host filled with markers: the identity's
// fields are written, flags only where the identity gives them.
inline void ExpectIdentity(const hxhost::Plugin& plugin, const Identity& id) {
  const char* const marker = "untouched";
  HXModuleInfo info = {marker, marker, marker, 11, 22, 33};
  ASSERT_EQ(plugin.Entry().getModuleProperties(0, &info), 1);
  EXPECT_STREQ(info.unique_id, id.uniqueId);
  EXPECT_STREQ(info.name, id.name);
  EXPECT_STREQ(info.about, id.about);
  EXPECT_EQ(info.sdk_version, id.sdkVersion);
  EXPECT_EQ(info.flags_a, id.flagsA != 0 ? id.flagsA : 11);
  EXPECT_EQ(info.flags_b, id.flagsB != 0 ? id.flagsB : 22);
}

// A library holds one module: every other index answers 0 and writes nothing, except the
// version word where the library always writes it (versionAlwaysWritten, else 0).
inline void ExpectNoOtherModule(const hxhost::Plugin& plugin, int32_t versionAlwaysWritten = 0) {
  const char* const marker = "untouched";
  for (int32_t index :
       {1, -1, 2, 3, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE("index " + std::to_string(index));
    HXModuleInfo other = {marker, marker, marker, 11, 22, 33};
    EXPECT_EQ(plugin.Entry().getModuleProperties(index, &other), 0);
    EXPECT_EQ(other.sdk_version, versionAlwaysWritten != 0 ? versionAlwaysWritten : 33);
    EXPECT_EQ(other.unique_id, marker);
    EXPECT_EQ(other.name, marker);
    EXPECT_EQ(other.about, marker);
    EXPECT_EQ(other.flags_a, 11);
    EXPECT_EQ(other.flags_b, 22);
  }
}

// The pin table as a host lists it.
inline void ExpectPins(const hxhost::Plugin& plugin, const std::vector<PinRow>& pins) {
  const auto described = plugin.Describe();
  EXPECT_EQ(described.size(), pins.size());
  for (size_t i = 0; i < pins.size() && i < described.size(); ++i) {
    SCOPED_TRACE("pin " + std::to_string(i) + " " + pins[i].name);
    EXPECT_EQ(described[i].name, pins[i].name);
    EXPECT_EQ(described[i].props.datatype, pins[i].datatype);
    EXPECT_EQ(described[i].props.direction, pins[i].direction);
    EXPECT_EQ(described[i].defaultText, pins[i].defaultText);
    EXPECT_EQ(described[i].extraText, pins[i].extraText);
    EXPECT_EQ(described[i].props.flags, pins[i].flags);
  }
}

// DISPATCH_DESCRIBE_PIN over the host's own record, filled with a marker: each row writes
// its name, data type and direction, its default, list or range text and flags only where
// it gives them, a member's address only when `bound` (GUI-only pins have none), and never
// the spare word; indexes outside the table answer 0.
inline void ExpectDescriptionsOverHostRecord(const hxhost::Plugin& plugin,
                                             const std::vector<PinRow>& pins, bool bound) {
  hxhost::Host host;
  hxhost::Instance& m = host.Add(plugin);
  const int32_t count = static_cast<int32_t>(pins.size());
  for (int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE("pin " + std::to_string(i) + " " + pins[i].name);
    const PinRow& row = pins[i];
    HXPinProperties p;
    std::memset(&p, 0x5A, sizeof p);
    const HXPinProperties before = p;
    ASSERT_EQ(m.Dispatch(DISPATCH_DESCRIBE_PIN, i, 0, &p), 1);
    EXPECT_STREQ(p.name, row.name);
    EXPECT_EQ(p.datatype, row.datatype);
    EXPECT_EQ(p.direction, row.direction);
    if (*row.defaultText != '\0')
      EXPECT_STREQ(p.default_value, row.defaultText);
    else
      EXPECT_EQ(p.default_value, before.default_value);
    if (*row.extraText != '\0')
      EXPECT_STREQ(p.datatype_extra, row.extraText);
    else
      EXPECT_EQ(p.datatype_extra, before.datatype_extra);
    EXPECT_EQ(p.flags, row.flags != 0 ? row.flags : before.flags);
    if (bound) {
      EXPECT_NE(p.variable, before.variable);
      EXPECT_NE(p.variable, nullptr);
    } else {
      EXPECT_EQ(p.variable, before.variable);
    }
    EXPECT_EQ(p.spare, before.spare);
  }
  for (int32_t i : {count, count + 1, -1, 100, std::numeric_limits<int32_t>::min()}) {
    HXPinProperties p{};
    EXPECT_EQ(m.Dispatch(DISPATCH_DESCRIBE_PIN, i, 0, &p), 0) << i;
  }
}

// Loads the built library as a host does and checks identity and every pin row.
inline std::unique_ptr<hxhost::Plugin> ExpectLibrary(const std::string& deliverable,
                                                     const Identity& id,
                                                     const std::vector<PinRow>& pins) {
  std::string error;
  auto lib = hxhost::Plugin::Open(LibraryPath(deliverable), &error);
  EXPECT_TRUE(lib) << error;
  if (!lib) return lib;
  ExpectIdentity(*lib, id);
  ExpectPins(*lib, pins);
  return lib;
}

}  // namespace hxtest
