// The dump tool's screen on the host: standard output through the host console, in UTF-8. Every
// byte from 32 up shows as its code page 437 character, 0x7F included ("⌂"). A terminal is
// cleared first, with the sequence its terminal description (terminfo) gives for it; a terminal
// without one (unknown, "dumb") and a file or a pipe get the text alone, without control
// sequences.
#include <term.h>
#include <unistd.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console.h"
#include "services.h"

namespace platform {

namespace {

std::uint8_t* lines_room = nullptr;  // the last room that ScreenLinesRoom gave

std::string* clear_sequence = nullptr;  // where tputs puts the sequence, a byte at a time

int KeepByte(int byte) {
    clear_sequence->push_back(static_cast<char>(byte));
    return byte;
}

// The terminal's own sequence that clears the screen, padding included; empty when TERM names
// no terminal with a description, or one that cannot clear.
std::string ClearSequence() {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return {};  // ERR: no description
    std::string sequence;
    const char* clear = tigetstr(const_cast<char*>("clear"));
    if (clear != nullptr && clear != reinterpret_cast<const char*>(-1)) {
        clear_sequence = &sequence;
        tputs(clear, lines > 0 ? lines : 1, KeepByte);
        clear_sequence = nullptr;
    }
    del_curterm(cur_term);
    return sequence;
}

}  // namespace

void ScreenClear() {
    if (isatty(STDOUT_FILENO) == 0) return;
    const std::string sequence = ClearSequence();
    if (!sequence.empty()) host::ConsoleWriteUtf8(sequence);
}

void ScreenWrite(const std::uint8_t* bytes, std::uint16_t count) {
    host::ConsoleWriteScreen(bytes, count);
}

void ScreenWrite(const char* text) {
    std::uint16_t count = 0;
    while (text[count] != '\0') ++count;
    ScreenWrite(reinterpret_cast<const std::uint8_t*>(text), count);
}

void ScreenLineEnd() {
    WriteLineEnd();
}

LineEnd ScreenLineEndBytes() {
    return {{'\n', 0}, 1};
}

// The console's own buffer: printable ASCII reads the same in UTF-8, and the line ends are the
// console's, so the lines need neither conversion nor a copy (a test build checks the promise).
std::uint8_t* ScreenLinesRoom(std::uint16_t count) {
    assert(count <= kScreenLinesRoom);
    lines_room = reinterpret_cast<std::uint8_t*>(host::ConsoleRoom(count));
    return lines_room;
}

void ScreenLinesWritten(std::uint16_t count) {
#ifndef NDEBUG
    for (std::uint16_t i = 0; i < count; ++i)
        assert((lines_room[i] >= 0x20 && lines_room[i] <= 0x7E) || lines_room[i] == '\n');
#endif
    host::ConsoleCommit(count);
}

}  // namespace platform
