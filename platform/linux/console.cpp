#include "console.h"

#include <unistd.h>

#include <cassert>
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

std::string& Name() {
    static std::string name = "ultrasound";
    return name;
}

// The error of the first failed write to standard output (0: none). Output after it is dropped.
int output_error = 0;
bool exiting = false;

void WriteStandardOutput(const char* bytes, std::size_t count) {
    if (output_error != 0) return;
    if (WriteAll(STDOUT_FILENO, bytes, count, output_error)) return;
    // A full disk or a broken device: nothing more of the run's output can arrive, so the run
    // ends here, unless it is ending already (the exit code is then settled by EndOfOutput).
    if (!exiting) std::exit(EndOfOutput(0));
}

void FlushAtExit() {
    exiting = true;
    ConsoleFlush();
    if (output_error != 0) EndOfOutput(0);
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
            WriteStandardOutput(bytes, count);
        }
        return;
    }
    Reserve(count);
    std::memcpy(buffer + used, bytes, count);
    used += count;
}

// Whether every byte is printable ASCII (0x20 to 0x7E), which reads the same in UTF-8: sixteen at
// a time where there are as many, the last sixteen overlapping those before.
bool AllPrintableAscii(const std::uint8_t* bytes, std::size_t count) {
    if (count < 16) {
        unsigned outside = 0;  // no early exit: the loop stays branch-free
        for (std::size_t i = 0; i < count; ++i)
            outside |= static_cast<std::uint8_t>(bytes[i] - 0x20) >= 0x5F ? 1u : 0u;
        return outside == 0;
    }
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    Bytes16 outside{};
    const auto check = [&outside](const std::uint8_t* at) {
        Bytes16 x;
        std::memcpy(&x, at, sizeof x);
        outside |= static_cast<Bytes16>(static_cast<Bytes16>(x - 0x20) >= 0x5F);
    };
    for (std::size_t i = 0; i + 16 <= count; i += 16) check(bytes + i);
    check(bytes + count - 16);
    std::uint64_t halves[2];
    std::memcpy(halves, &outside, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t count, int& error) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

void ConsoleWriteScreen(const std::uint8_t* cp437, std::size_t count) {
    ConsoleWrite(cp437, count, ControlBytes::kGraphic);
}

void ConsoleWriteLineEnd() {
    Reserve(1);
    buffer[used++] = '\n';
}

void ConsoleWrite(const std::uint8_t* cp437, std::size_t count, ControlBytes controls) {
    // Printable ASCII is the same in either form, byte for byte.
    if (AllPrintableAscii(cp437, count)) {
        Put(reinterpret_cast<const char*>(cp437), count);
        return;
    }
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

char* ConsoleRoom(std::size_t count) {
    assert(count <= kBufferSize);
    Reserve(count);
    return buffer + used;
}

void ConsoleCommit(std::size_t count) {
    assert(count <= kBufferSize - used);
    used += count;
}

void ConsoleFlush() {
    if (used == 0) return;
    if (capture != nullptr) {
        capture->append(buffer, used);
    } else {
        WriteStandardOutput(buffer, used);
    }
    used = 0;
}

void CaptureOutput(std::string* sink) {
    ConsoleFlush();
    capture = sink;
}

void SetProgramName(std::string_view name) {
    Name() = name;
}

const std::string& ProgramName() {
    return Name();
}

void ErrorLine(std::string_view utf8) {
    ConsoleFlush();
    // A file name in the message may hold control characters or bytes of another character
    // set; they show as characters of code page 437 here too, so that no message can act on the
    // terminal.
    std::string line = Name() + ": " + ShownText(utf8);
    line += '\n';
    int ignored = 0;
    WriteAll(STDERR_FILENO, line.data(), line.size(), ignored);
}

int EndOfOutput(int code) {
    exiting = true;
    ConsoleFlush();
    if (output_error == 0) return code;
    static bool reported = false;  // one line, however often asked
    if (!reported) ErrorLine(std::string("standard output: ") + std::strerror(output_error));
    reported = true;
    return kExitOutputFailed;
}

}  // namespace platform::host

namespace platform {

// The system's own texts hold no control bytes, and its line ends come through WriteLineEnd; any
// control byte here is data (a name in the directory, a typed file name) and shows as the glyph
// that code page 437 gives it, so that it can never act on a terminal. Redirected output is the
// same text, so that a file shown later cannot act either.
void WriteOut(const std::uint8_t* bytes, std::uint16_t count) {
    host::ConsoleWrite(bytes, count, host::ControlBytes::kGraphic);
}

void WriteOut(const ShortString& text) {
    WriteOut(text.chars, text.length);
}

void WriteOut(const char* text) {
    WriteOut(reinterpret_cast<const std::uint8_t*>(text),
             static_cast<std::uint16_t>(std::strlen(text)));
}

void WriteLineEnd() {
    host::ConsoleWriteLineEnd();
}

}  // namespace platform
