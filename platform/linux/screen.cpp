// The dump tool's screen on the host: standard output through the host console, in UTF-8. Every
// byte from 32 up shows as its code page 437 character, 0x7F included ("⌂"). A terminal is
// cleared first; a file or a pipe gets the text alone, without control sequences.
#include <unistd.h>

#include <cstddef>
#include <string_view>

#include "console.h"
#include "services.h"

namespace platform {

void ScreenClear() {
    if (isatty(STDOUT_FILENO) == 0) return;
    host::ConsoleWriteUtf8("\x1b[2J\x1b[H");  // clear the screen, cursor to the top left
}

void ScreenWrite(const std::uint8_t* bytes, std::uint16_t count) {
    // Printable ASCII reads the same in UTF-8 and goes into the console buffer whole: every hex
    // row is such a run, and a whole-card dump is 65535 of them.
    unsigned outside = 0;  // no early exit, so that the compiler can test many bytes at once
    for (std::size_t i = 0; i < count; ++i)
        outside |= static_cast<std::uint8_t>(bytes[i] - 0x20) >= 0x5F ? 1u : 0u;
    if (outside == 0) {
        host::ConsoleWriteUtf8(std::string_view(reinterpret_cast<const char*>(bytes), count));
    } else {
        host::ConsoleWrite(bytes, count, host::ControlBytes::kGraphic);
    }
}

void ScreenWrite(const char* text) {
    std::uint16_t count = 0;
    while (text[count] != '\0') ++count;
    ScreenWrite(reinterpret_cast<const std::uint8_t*>(text), count);
}

void ScreenLineEnd() {
    WriteLineEnd();
}

}  // namespace platform
