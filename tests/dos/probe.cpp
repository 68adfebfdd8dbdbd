// PROBE.EXE: exercises the DOS run time under DOSBox. Prints what it finds, one fact a line,
// and ends with exit code 3; run.sh compares the whole output.
#include <cstdint>
#include <cstring>

#include "dos.h"
#include "services.h"

namespace {

using platform::ShortString;

// Set by a static constructor: proves that the start-up runs the constructors.
struct Constructed {
    std::uint16_t value;
    Constructed() : value(0x1234) {}
};
Constructed constructed;

// Lives in .bss; the start-up clears it, whatever DOS left in memory.
std::uint8_t zeroed[512];

void Line(const char* label, const ShortString& value) {
    platform::WriteOut(label);
    platform::WriteOut(value);
    platform::WriteLineEnd();
}

void AppendNumber(ShortString& text, std::uint32_t value) {
    char digits[10];
    std::uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) text.Append(static_cast<std::uint8_t>(digits[--count]));
}

void NumberLine(const char* label, std::uint32_t value) {
    ShortString text;
    AppendNumber(text, value);
    Line(label, text);
}

}  // namespace

int ProgramMain() {
    NumberLine("constructor ", constructed.value);
    bool all_zero = true;
    for (std::uint8_t b : zeroed) all_zero = all_zero && b == 0;
    Line("bss ", all_zero ? "zero" : "dirty");

    NumberLine("words ", platform::WordCount());
    for (std::uint16_t i = 0; i < platform::WordCount(); ++i) {
        ShortString word;
        platform::GetWord(i, word);
        ShortString bracketed("[");
        bracketed.Append(word);
        bracketed.Append("]");
        Line("word ", bracketed);
    }

    ShortString value;
    Line("ULTRASND ", platform::GetEnvironment("ULTRASND", value) ? value : ShortString("unset"));
    Line("ULTRA ", platform::GetEnvironment("ULTRA", value) ? value : ShortString("unset"));

    // DATA.BIN holds the bytes 0, 1, 2, ... 255, 0, 1, ... (1000 bytes).
    ShortString missing("NOFILE.BIN");
    Line("missing ", platform::FileOpen(missing, 0) == platform::kNoFile ? "refused" : "opened");
    const platform::FileHandle file = platform::FileOpen(ShortString("DATA.BIN"), 0);
    NumberLine("size ", platform::FileSize(file));
    NumberLine("position after size ", platform::FilePosition(file));
    platform::FileSeek(file, 300);
    std::uint8_t bytes[8] = {};
    NumberLine("read ", platform::FileRead(file, bytes, 4));
    NumberLine("byte at 300 ", bytes[0]);
    NumberLine("byte at 303 ", bytes[3]);
    NumberLine("position ", platform::FilePosition(file));
    platform::FileSeek(file, 998);
    NumberLine("read at end ", platform::FileRead(file, bytes, 8));
    NumberLine("read past end ", platform::FileRead(file, bytes, 8));
    platform::FileClose(file);

    // Overlapping moves in both directions, then the comparison's sign.
    std::uint8_t area[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memmove(area + 2, area, 5);
    std::memmove(area, area + 1, 3);
    ShortString moved;
    for (std::uint8_t b : area) moved.Append(static_cast<std::uint8_t>('0' + b));
    Line("memmove ", moved);
    std::memset(area, 9, 3);
    std::uint8_t copy[8];
    std::memcpy(copy, area, sizeof copy);
    NumberLine("memcmp equal ", std::memcmp(copy, area, sizeof copy) == 0 ? 1 : 0);
    copy[5] = 0;
    NumberLine("memcmp less ", std::memcmp(copy, area, sizeof copy) < 0 ? 1 : 0);

    platform::DosRegisters version;
    version.ax = 0x3000;  // DOS version: AL major, AH minor
    platform::CallDos(version);
    NumberLine("dos major ", version.ax & 0xFF);

    ShortString high;
    high.Append(0xE1);
    high.Append(0x7F);
    Line("bytes ", high);
    return 3;
}
