// The dump tool's screen on the host: standard output through the host console, in UTF-8. Every
// byte from 32 up shows as its code page 437 character, 0x7F included ("⌂"). A terminal is
// cleared first; a file or a pipe gets the text alone, without control sequences.
#include <unistd.h>

#include "console.h"
#include "services.h"

namespace platform {

void ScreenClear() {
    if (isatty(STDOUT_FILENO) == 0) return;
    host::ConsoleWriteUtf8("\x1b[2J\x1b[H");  // clear the screen, cursor to the top left
}

void ScreenWrite(const std::uint8_t* bytes, std::uint16_t count) {
    host::ConsoleWrite(bytes, count, host::ControlBytes::kGraphic);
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
