// The dump tool's screen on the host: standard output through the host console, in UTF-8. Every
// byte from 32 up shows as its code page 437 character, 0x7F included ("⌂"). A terminal is
// cleared first, with the sequence its terminal description (terminfo) gives for it; a terminal
// without one (unknown, "dumb") and a file or a pipe get the text alone, without control
// sequences.
#if !defined(ULTRA_TERMINFO_LINKED)
#include <dlfcn.h>
#endif
#include <term.h>
#include <unistd.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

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

// The terminfo library's functions that the clear takes. A program that loads its run times loads
// the library only for the first terminal it clears, so that a dump into a pipe or a file, and
// every program that never clears a screen, starts without it; a standalone build has it linked
// in. Null when the library cannot be had: the terminal is then one without a description.
struct Terminfo {
    decltype(&setupterm) setup;
    decltype(&tigetstr) get_string;
    decltype(&tigetnum) get_number;
    decltype(&tputs) put;
    decltype(&set_curterm) set_current;
    decltype(&del_curterm) remove;
};

const Terminfo* LoadTerminfo() {
#if defined(ULTRA_TERMINFO_LINKED)
    static const Terminfo linked{setupterm, tigetstr, tigetnum, tputs, set_curterm, del_curterm};
    return &linked;
#else
    static Terminfo loaded{};
    if (loaded.setup != nullptr) return &loaded;
    void* library = dlopen(ULTRA_TERMINFO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    Terminfo found{};
    bool whole = true;
    const auto take = [&](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)> >(dlsym(library, name));
        whole = whole && function != nullptr;
    };
    take(found.setup, "setupterm");
    take(found.get_string, "tigetstr");
    take(found.get_number, "tigetnum");
    take(found.put, "tputs");
    take(found.set_current, "set_curterm");
    take(found.remove, "del_curterm");
    if (!whole) return nullptr;
    loaded = found;
    return &loaded;
#endif
}

// The terminal's own sequence that clears the screen, padding included; empty when TERM names
// no terminal with a description, or one that cannot clear.
std::string ClearSequence() {
    const Terminfo* terminfo = LoadTerminfo();
    if (terminfo == nullptr) return {};
    int error = 0;
    if (terminfo->setup(nullptr, STDOUT_FILENO, &error) != 0) return {};  // ERR: no description
    std::string sequence;
    const char* clear = terminfo->get_string(const_cast<char*>("clear"));
    if (clear != nullptr && clear != reinterpret_cast<const char*>(-1)) {
        const int rows = terminfo->get_number(const_cast<char*>("lines"));
        clear_sequence = &sequence;
        terminfo->put(clear, rows > 0 ? rows : 1, KeepByte);
        clear_sequence = nullptr;
    }
    terminfo->remove(terminfo->set_current(nullptr));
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
