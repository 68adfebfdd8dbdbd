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
// The same, laid out by the caller straight in the console's buffer, for long output that a copy
// would only slow down: ConsoleRoom gives room for `count` bytes (at most 64 KB), ConsoleCommit
// takes the first `count` bytes of it as written. Nothing else may reach the console between the
// two.
char* ConsoleRoom(std::size_t count);
void ConsoleCommit(std::size_t count);
// Code page 437 text to the console as the dump's screen shows it (ControlBytes::kGraphic); a run
// of printable ASCII, as every hex row is, goes in whole.
void ConsoleWriteScreen(const std::uint8_t* cp437, std::size_t count);
// A line end ("\n") to the console.
void ConsoleWriteLineEnd();
// Writes out everything buffered so far.
void ConsoleFlush();

// Test hook: while `sink` is set, console output is appended to it (as UTF-8) instead of going to
// standard output. Pending output is flushed to its old destination first. nullptr ends it.
void CaptureOutput(std::string* sink);

// The program's name, at the head of every line that ErrorLine writes ("ultrasound" until set).
void SetProgramName(std::string_view name);
const std::string& ProgramName();

// A host-level failure that the system's own texts do not cover: one line on standard error,
// "NAME: " and `utf8`, after whatever standard output was pending.
void ErrorLine(std::string_view utf8);

// Writes all `count` bytes to `fd`, again after an interrupted call; false, with the errno value
// in `error`, when a write fails or takes nothing.
bool WriteAll(int fd, const void* bytes, std::size_t count, int& error);

// The exit codes of the host's own failures, beyond the programs' own 0 and 1.
inline constexpr int kExitNotStored = 2;     // a sample named on the command line was not stored
inline constexpr int kExitRefused = 3;       // the command line was refused
inline constexpr int kExitOutputFailed = 4;  // standard output could not be written

// Writes out what is pending at the end of the run and returns the exit code to end it with:
// `code`, or kExitOutputFailed (after one line on standard error) when standard output could not
// be written. A failed write before the end ends the run at once, the same way.
int EndOfOutput(int code);

}  // namespace platform::host
