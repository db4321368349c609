// The arpeggio's walk written out as its rules read, one numbered rule per label, apart
// from the module's code: tests hold a chord in it and compare its steps with the
// module's. A search that comes back to a crossing of the range's ends it has already made
// (the same position, direction and octave) would go round for ever: the step is a rest.
// Crossings are enough to look at, since a scan between the ends always reaches one.
#pragma once

#include <cstdint>
#include <set>
#include <tuple>

namespace arpref {

struct Arpeggio {
  static constexpr int kEmpty = -1;

  int table[128];
  int velocity[128] = {};
  int lowest = 0, highest = 127;
  int position = 0, direction = +1, offset = 0;
  int count = 0;  // keys pressed since the chord began
  int mode, range, playMode;
  bool wentRound = false;  // the last search came back to a crossing it had made

  Arpeggio(int arpMode, int octaveRange, int play = 0)
      : mode(arpMode), range(octaveRange), playMode(play) {
    for (int& e : table) e = kEmpty;
  }

  // Odd modes start upwards at offset 0, even ones downwards at the top offset.
  bool Odd() const { return mode % 2 != 0; }

  void Press(int note, int vel) {
    if (count == 0) {
      position = lowest = highest = note;
      offset = Odd() ? 0 : range;
      direction = Odd() ? +1 : -1;
      for (int& e : table) e = kEmpty;
    }
    ++count;
    table[note] = note;
    velocity[note] = vel;
    if (note > highest) highest = note;
    if (note < lowest) lowest = note;
  }

  // One step: the note number found, or -1 for a rest; then the position moves on.
  int Walk() {
    std::set<std::tuple<int, int, int>> seen;
    int found = -1;
    wentRound = false;
    const bool wrap = mode < 3 || (range == 0 && count <= 1);
  rule1:
    if ((position > highest || position < lowest) &&
        !seen.insert({position, direction, offset}).second) {
      wentRound = true;
      goto done;
    }
    if (position > highest) {
      offset += 12;
      if (offset <= range) {
        position = lowest;
        goto rule4;
      }
      if (wrap) {
        offset = 0;
        position = lowest;
        goto rule4;
      }
      position = highest;
      offset = range;
      direction = -1;
      if (mode >= 5) goto rule4;
      position += -1;
      goto rule1;
    }
    if (position < lowest) {
      offset -= 12;
      if (offset >= 0) {
        position = highest;
        goto rule4;
      }
      if (wrap) {
        offset = range;
        position = highest;
        goto rule4;
      }
      position = lowest;
      offset = 0;
      direction = +1;
      if (mode >= 5) goto rule4;
      position += 1;
      goto rule1;
    }
  rule4:
    if (table[position] == kEmpty) {
      if (playMode == 1) goto done;
      position += direction;
      goto rule1;
    }
    found = table[position];
  done:
    position += direction;
    return found;
  }

  // The note a found slot sounds: its number plus the octave offset, modulo 128.
  int Sounded(int found, int transpose = 0) const { return (found + offset + transpose) & 0x7F; }
};

}  // namespace arpref
