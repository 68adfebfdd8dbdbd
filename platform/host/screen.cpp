// The dump tool's screen on the host: standard output through the host console, which turns code
// page 437 into UTF-8. A terminal is cleared first; a file or pipe gets the text alone.
#include <unistd.h>

#include "services.h"

namespace platform {

void ScreenClear() {
    if (isatty(STDOUT_FILENO) == 0) return;
    // The control sequence goes out raw: the console would show its escape byte as a character.
    // The screen is cleared before anything else is written, so nothing buffered is overtaken.
    static constexpr char kClearAndHome[] = "\x1b[2J\x1b[H";
    [[maybe_unused]] auto written = write(STDOUT_FILENO, kClearAndHome, sizeof kClearAndHome - 1);
}

void ScreenWrite(const std::uint8_t* bytes, std::uint16_t count) {
    WriteOut(bytes, count);
}

void ScreenWrite(const char* text) {
    WriteOut(text);
}

void ScreenLineEnd() {
    WriteLineEnd();
}

}  // namespace platform
