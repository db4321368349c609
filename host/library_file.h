// A library file checked before the system loader sees it: the loader maps each segment
// by the length its header claims, and a file cut short (an interrupted copy or build)
// then faults inside it instead of failing.
#pragma once

#include <string>

namespace hxhost {

// True when `path` is a regular file holding a 32-bit little-endian i386 ELF shared
// object whose program headers and loadable segments lie inside the file. Otherwise
// false and *why says what is wrong, without the path. Reads only the ELF header and
// the program headers, and never blocks on whatever the path names.
bool CheckLibraryFile(const std::string& path, std::string* why);

// CheckLibraryFile, then dlopen (RTLD_NOW | RTLD_LOCAL). On failure returns null and
// *error reads "cannot load <path>: <why>", naming the file once.
void* OpenLibrary(const std::string& path, std::string* error);

}  // namespace hxhost
