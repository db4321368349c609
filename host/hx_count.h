// Marks that let an instruction counter attribute a program's instructions to
// the loops it measures. Inert unless the HX_COUNT_MARKS environment variable
// names a file, which scripts/bench sets:
//
//   HX_COUNT_MARKS=<file>   where the marks go
//   HX_COUNT_COUNTER=qemu   (default) the program runs under qemu-i386 with the
//                           counting plug-in, which splits its counts at each mark
//   HX_COUNT_COUNTER=perf   the program reads the processor's instruction
//                           counter itself at each mark
//
// The file holds, in order: `object <window> <start> <end> <bias> <path>` for the
// executable part of every loaded object (so addresses can be resolved after the
// run, libraries opened at run time included), and `window <index> <items>
// <instructions or -> <label>` for each measured loop.
#pragma once

#include <cstdint>
#include <string>

namespace hxcount {

bool Enabled();
// Opens a measured window; everything the program runs until End belongs to it.
void Begin();
// Closes it: `items` (samples, events) were processed; `label` names the loop.
void End(const std::string& label, int64_t items);
// Records where every object loaded so far lies (called after each dlopen).
void NoteLoadedObjects();

}  // namespace hxcount
