// The second-generation plug-in interface: identifiers, result codes, the event
// record and the interface classes that the host and a module library share.
//
// Hosts call operations through the interfaces' tables of virtual operations, in
// the order declared here, with this toolchain's own convention for member calls
// (i386: the object is the first stack argument). Nothing may be inserted or
// reordered, and the interfaces carry no virtual destructor, which would take
// table positions of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gmpi {

// A 16-byte interface identifier: 32-bit, two 16-bit and eight 8-bit fields.
struct MpGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(MpGuid) == 16, "identifiers are 16 bytes");

// All sixteen bytes decide; nothing else is compared.
inline bool SameGuid(const MpGuid& a, const MpGuid& b) {
  return std::memcmp(&a, &b, 16) == 0;
}

// Note the C000 in the third group: this is not the usual COM value.
inline constexpr MpGuid UNKNOWN_INTERFACE_ID = {
    0x00000000, 0x0000, 0xC000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr MpGuid FACTORY_INTERFACE_ID = {
    0x9A7904B7, 0x7F7F, 0x4D61, {0xB5, 0x58, 0xC1, 0xA6, 0x69, 0x5B, 0xB6, 0x38}};
inline constexpr MpGuid PLUGIN_INTERFACE_ID = {
    0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};
inline constexpr MpGuid HOST_INTERFACE_ID = {
    0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};

inline constexpr int32_t MP_RESULT_SUCCESS = 0;
inline constexpr int32_t MP_RESULT_FAILED = -1;
inline constexpr int32_t MP_RESULT_UNSUPPORTED = -2;

// Event kinds. 101 to 103 carry meanings of the host's; the frame only forwards them.
inline constexpr int32_t MP_EVENT_VALUE_CHANGE = 100;
inline constexpr int32_t MP_EVENT_REFRESH_OUTPUTS = 104;

// One event of a block, built by the host; the list is ordered by time.
struct MpEventRecord {
  int32_t time_offset;
  int32_t kind;
  int32_t pin_id;
  int32_t value_size;
  uint8_t inline_value[4];  // the value itself when value_data is null
  int32_t spare;
  const void* value_data;
  const MpEventRecord* next;
};
static_assert(sizeof(void*) == 4, "the event record is laid out for 32-bit pointers");
static_assert(offsetof(MpEventRecord, time_offset) == 0, "layout");
static_assert(offsetof(MpEventRecord, kind) == 4, "layout");
static_assert(offsetof(MpEventRecord, pin_id) == 8, "layout");
static_assert(offsetof(MpEventRecord, value_size) == 12, "layout");
static_assert(offsetof(MpEventRecord, inline_value) == 16, "layout");
static_assert(offsetof(MpEventRecord, spare) == 20, "layout");
static_assert(offsetof(MpEventRecord, value_data) == 24, "layout");
static_assert(offsetof(MpEventRecord, next) == 28, "layout");
static_assert(sizeof(MpEventRecord) == 32, "layout");

// Objects are freed by their own ReleaseReference, never through an interface
// pointer, hence the protected non-virtual destructors.
class IMpUnknown {
 public:
  virtual int32_t LookupInterface(const MpGuid* id, void** out) = 0;
  virtual int32_t AddReference() = 0;
  virtual int32_t ReleaseReference() = 0;

 protected:
  ~IMpUnknown() = default;
};

class IMpPlugin : public IMpUnknown {
 public:
  virtual int32_t Activate() = 0;
  virtual int32_t AttachBuffer(int32_t pinId, float* buffer) = 0;
  virtual void ProcessBlock(int32_t count, const MpEventRecord* events) = 0;
  virtual int32_t DeliverMessage(int32_t a, int32_t b, void* data) = 0;

 protected:
  ~IMpPlugin() = default;
};

class IMpFactory : public IMpUnknown {
 public:
  virtual int32_t CreateModule(const wchar_t* id, int32_t subtype, IMpUnknown* host,
                               void** out) = 0;
  virtual int32_t DescribeBuild(int32_t* version, int32_t maxChars, wchar_t* text) = 0;

 protected:
  ~IMpFactory() = default;
};

// What a module may ask of its host. Positions 4 and 6 belong to operations that
// no module here uses; they hold their places in the table.
class IMpHostAccess : public IMpUnknown {
 public:
  virtual int32_t SendPinValue(int32_t time, int32_t pinId, int32_t size, const void* data) = 0;
  virtual int32_t ReservedOperation4() = 0;
  virtual int32_t RequestSleep() = 0;
  virtual int32_t ReservedOperation6() = 0;
  virtual int32_t QueryBlockSize(int32_t* out) = 0;
  virtual int32_t QuerySamplingRate(float* out) = 0;

 protected:
  ~IMpHostAccess() = default;
};

}  // namespace gmpi
