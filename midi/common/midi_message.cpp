/*
 * Sends All Notes Off through an output pin, either on one checked channel or on all sixteen in
 * order.
 */
#include "midi_message.h"

namespace hxmidi {

void SendAllNotesOff(HXPin* out, uint32_t clock, int32_t channel) {
  if (IsChannelValue(channel)) out->EmitMidi(clock, AllNotesOff(channel));
}

void SendAllNotesOffEveryChannel(HXPin* out, uint32_t clock) {
  for (int32_t channel = 0; channel < 16; ++channel) out->EmitMidi(clock, AllNotesOff(channel));
}

}  // namespace hxmidi
