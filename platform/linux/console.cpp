#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "services.h"

namespace platform::host {
namespace {

// Plain storage, no constructor or destructor, so it is usable from any static initialiser and
// still there when the exit handler flushes it.
constexpr std::size_t kBufferSize = 64 * 1024;
char buffer[kBufferSize];
std::size_t used = 0;
std::string* capture = nullptr;
bool flush_at_exit_registered = false;

void WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a closed pipe or a full disk: the output is lost, the run goes on
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void FlushAtExit() {
    ConsoleFlush();
}

void Reserve(std::size_t count) {
    if (!flush_at_exit_registered) {
        flush_at_exit_registered = true;
        std::atexit(FlushAtExit);
    }
    if (kBufferSize - used < count) ConsoleFlush();
}

void Put(const char* bytes, std::size_t count) {
    if (count > kBufferSize) {
        ConsoleFlush();
        if (capture != nullptr) {
            capture->append(bytes, count);
        } else {
            WriteAll(STDOUT_FILENO, bytes, count);
        }
        return;
    }
    Reserve(count);
    std::memcpy(buffer + used, bytes, count);
    used += count;
}

}  // namespace

void ConsoleWrite(const std::uint8_t* cp437, std::size_t count, ControlBytes controls) {
    Reserve(0);
    for (std::size_t i = 0; i < count; ++i) {
        if (kBufferSize - used < 4) Reserve(4);
        for (const char* c = Cp437Utf8(cp437[i], controls); *c != '\0'; ++c) buffer[used++] = *c;
        // NUL has no UTF-8 bytes in the table; a kept control byte 0 is written as itself.
        if (cp437[i] == 0 && controls == ControlBytes::kKeep) buffer[used++] = '\0';
    }
}

void ConsoleWriteUtf8(std::string_view utf8) {
    Put(utf8.data(), utf8.size());
}

void ConsoleFlush() {
    if (used == 0) return;
    if (capture != nullptr) {
        capture->append(buffer, used);
    } else {
        WriteAll(STDOUT_FILENO, buffer, used);
    }
    used = 0;
}

void CaptureOutput(std::string* sink) {
    ConsoleFlush();
    capture = sink;
}

void ErrorLine(std::string_view utf8) {
    ConsoleFlush();
    std::string line(utf8);
    line += '\n';
    WriteAll(STDERR_FILENO, line.data(), line.size());
}

}  // namespace platform::host

namespace platform {

void WriteOut(const std::uint8_t* bytes, std::uint16_t count) {
    host::ConsoleWrite(bytes, count, host::ControlBytes::kKeep);
}

void WriteOut(const ShortString& text) {
    WriteOut(text.chars, text.length);
}

void WriteOut(const char* text) {
    WriteOut(reinterpret_cast<const std::uint8_t*>(text),
             static_cast<std::uint16_t>(std::strlen(text)));
}

void WriteLineEnd() {
    host::ConsoleWriteUtf8("\n");
}

}  // namespace platform
