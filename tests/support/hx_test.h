// What module tests share: reading a module's requests back from the stand-in
// host's log, the identity-and-pins check of a built library, and rendering an
// output over many blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host.h"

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

// Announcements on one pin object, with clocks in [from, to).
inline Anns Announcements(const hxhost::Instance& m, int32_t pin, uint32_t from = 0,
                          uint32_t to = UINT32_MAX) {
  Anns a;
  for (const auto& q : m.log)
    if (q.opcode == REQUEST_PIN_STATUS && q.index == pin && q.ptr >= from && q.ptr < to)
      a.push_back({q.ptr, q.value});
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

// What a host shows of a library: identity and the pin table, row by row.
struct PinRow {
  const char* name;
  int32_t datatype;
  int32_t direction;
  const char* defaultText = "";
  const char* extraText = "";
  int32_t flags = 0;
};
struct Identity {
  const char* uniqueId;
  const char* name;
  const char* about;
  int32_t sdkVersion;
};

inline std::string LibraryPath(const std::string& deliverable) {
  return std::string(HX_PLUGIN_DIR) + "/" + deliverable + ".so";
}

// Loads the built library as a host does and checks identity and every pin row.
inline std::unique_ptr<hxhost::Plugin> ExpectLibrary(const std::string& deliverable,
                                                     const Identity& id,
                                                     const std::vector<PinRow>& pins) {
  std::string error;
  auto lib = hxhost::Plugin::Open(LibraryPath(deliverable), &error);
  EXPECT_TRUE(lib) << error;
  if (!lib) return lib;
  hxhost::ModuleIdentity got;
  EXPECT_TRUE(lib->Identity(&got));
  EXPECT_EQ(got.uniqueId, id.uniqueId);
  EXPECT_EQ(got.name, id.name);
  EXPECT_EQ(got.about, id.about);
  EXPECT_EQ(got.sdkVersion, id.sdkVersion);
  const auto described = lib->Describe();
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
  return lib;
}

}  // namespace hxtest
