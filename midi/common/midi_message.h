// Packed MIDI messages as they cross the frame: status byte in bits 0-7 (type in
// the high nibble, channel in the low one), data bytes in bits 8-15 and 16-23.
#pragma once

#include <cstdint>

#include "hx_module.h"

namespace hxmidi {

enum : int32_t {
  kNoteOff = 0x80,
  kNoteOn = 0x90,
  kControlChange = 0xB0,
  kProgramChange = 0xC0,
  kPitchBend = 0xE0,
  kSystem = 0xF0,
};

inline int32_t Type(int32_t message) {
  return message & 0xF0;
}
inline int32_t Channel(int32_t message) {
  return message & 0x0F;
}
inline int32_t Data1(int32_t message) {
  return (message >> 8) & 0xFF;
}
inline int32_t Data2(int32_t message) {
  return (message >> 16) & 0xFF;
}
inline int32_t Pack(int32_t status, int32_t data1, int32_t data2) {
  return status | (data1 << 8) | (data2 << 16);
}

// Status bytes 0x80 to 0xEF; system messages and stray data bytes have no channel.
inline bool IsChannelMessage(int32_t message) {
  return Type(message) >= kNoteOff && Type(message) <= kPitchBend;
}
inline bool IsSystem(int32_t message) {
  return Type(message) == kSystem;
}

// A channel enum as a status nibble. Values outside 0 to 15 reach a module only
// over a wire; masked, they can never change the message type.
inline int32_t ChannelNibble(int32_t channel) {
  return channel & 0x0F;
}
inline int32_t OnChannel(int32_t message, int32_t channel) {
  return (message & ~0x0F) | ChannelNibble(channel);
}

// Control change 123 (All Notes Off) with value 0.
inline int32_t AllNotesOff(int32_t channel) {
  return 0x7BB0 + ChannelNibble(channel);
}
// Control change 123 or 120 (All Sound Off), on any channel.
inline bool EndsAllNotes(int32_t message) {
  return (message & 0xFFF0) == 0x7BB0 || (message & 0xFFF0) == 0x78B0;
}

inline bool IsChannelValue(int32_t channel) {
  return channel >= 0 && channel <= 15;
}

// Sends All Notes Off on one channel, or on all sixteen in channel order. A channel
// value outside 0 to 15 matched no message, so there is nothing to end: nothing is sent.
void SendAllNotesOff(HXPin* out, uint32_t clock, int32_t channel);
void SendAllNotesOffEveryChannel(HXPin* out, uint32_t clock);

// Stamps handed out on one output that must keep their order: a stamp earlier than
// the latest one given becomes that one, while that one still lies ahead of the
// clock. Both are measured from clocks (the clock the latest was given at, and now),
// so the wrap and any pause between messages leave them right; only a pause of a
// whole multiple of 2^32 samples, give or take the delay, could hold a message back by
// at most the delay. Stamps lie less than 2^31 samples ahead of their clock.
struct OrderedStamps {
  uint32_t latest = 0;
  uint32_t givenAt = 0;
  uint32_t Next(uint32_t stamp, uint32_t now) {
    const uint32_t ahead = latest - givenAt;
    const uint32_t elapsed = now - givenAt;
    if (elapsed < ahead && stamp - now < latest - now) stamp = latest;
    latest = stamp;
    givenAt = now;
    return stamp;
  }
};

}  // namespace hxmidi
