// The dump tool's screen on the host: standard output through the host console, in UTF-8. Every
// byte from 32 up shows as its code page 437 character, 0x7F included ("⌂"). A terminal is
// cleared first, when it is a terminal this system has a description of and not "dumb"; a file or
// a pipe gets the text alone, without control sequences.
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "services.h"

namespace platform {

namespace {

std::uint8_t* lines_room = nullptr;  // the last room that ScreenLinesRoom gave

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Whether the terminal named by TERM is one that this system knows, by its terminal description:
// a terminal that is unknown, or "dumb", gets no control sequences.
bool KnownTerminal() {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
    const std::string name = term;
    if (name.find('/') != std::string::npos || name[0] == '.') return false;
    std::vector<std::string> directories;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0')
        directories.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        directories.push_back(std::string(home) + "/.terminfo");
    if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
        std::string list = dirs;
        std::size_t begin = 0;
        while (begin <= list.size()) {
            std::size_t end = list.find(':', begin);
            if (end == std::string::npos) end = list.size();
            directories.push_back(end == begin ? "/usr/share/terminfo"
                                               : list.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    for (const char* standard : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        directories.emplace_back(standard);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    for (const std::string& directory : directories) {
        if (Exists(directory + "/" + name[0] + "/" + name) ||
            Exists(directory + "/" + hex + "/" + name))
            return true;
    }
    return false;
}

}  // namespace

void ScreenClear() {
    if (isatty(STDOUT_FILENO) == 0 || !KnownTerminal()) return;
    host::ConsoleWriteUtf8("\x1b[2J\x1b[H");  // clear the screen, cursor to the top left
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
