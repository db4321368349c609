// The few things the frame needs from the operating system.
#pragma once

#include <cstdint>

namespace hx_platform {

// Prints "Assertion failed: <condition>, file <file>, line <line>" to stderr and aborts.
[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

// True while the Ctrl key is held.
bool CtrlKeyHeld();

// A free-running millisecond tick; wraps at 2^32.
uint32_t Milliseconds();

// The handle the library entry point stored.
void* InstanceHandle();

}  // namespace hx_platform

#define HX_ASSERT_AT(cond, text, file, line) \
  ((cond) ? (void)0 : ::hx_platform::AssertionFailed(text, file, line))
