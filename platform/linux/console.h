// The host console: standard output, converted from code page 437 to UTF-8 and buffered. The
// buffer is written out when it fills, before a key wait, at Exit and at normal process end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cp437.h"

namespace platform::host {

// Code page 437 text to the console; control bytes as `controls` says.
void ConsoleWrite(const std::uint8_t* cp437, std::size_t count, ControlBytes controls);
// Text that is already UTF-8 (line ends included) to the console, unchanged.
void ConsoleWriteUtf8(std::string_view utf8);
// Writes out everything buffered so far.
void ConsoleFlush();

// Test hook: while `sink` is set, console output is appended to it (as UTF-8) instead of going to
// standard output. Pending output is flushed to its old destination first. nullptr ends it.
void CaptureOutput(std::string* sink);

// A host-level failure that the system's own texts do not cover: one line on standard error,
// after whatever standard output was pending.
void ErrorLine(std::string_view utf8);

}  // namespace platform::host
