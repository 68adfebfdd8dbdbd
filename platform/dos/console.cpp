// Standard output, the dump tool's screen and the keyboard. Text goes out as code page 437
// bytes, lines end with CR LF. The screen is cleared through the video BIOS; its characters go
// through DOS, which scrolls the screen at the bottom and lets the dump be redirected to a file.
#include <cstdint>

#include "dos.h"
#include "services.h"

namespace platform {
namespace {

constexpr std::uint16_t kStandardOutput = 1;
constexpr std::uint8_t kLineEnd[] = {'\r', '\n'};
std::uint8_t lines_room[kScreenLinesRoom];  // whole lines on their way out, in one DOS call

// The BIOS data area: the last row of the text screen (EGA and later; 0 on older adapters).
constexpr std::uint16_t kBiosDataSegment = 0x40;
constexpr std::uint16_t kLastRowOffset = 0x84;
constexpr std::uint8_t kDefaultLastRow = 24;
constexpr std::uint8_t kNormalAttribute = 0x07;

std::uint16_t Length(const char* text) {
    std::uint16_t count = 0;
    while (text[count] != '\0') ++count;
    return count;
}

void WriteHandle(std::uint16_t handle, const std::uint8_t* bytes, std::uint16_t count) {
    if (count == 0) return;
    dos::Registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.dx = dos::Offset(bytes);
    dos::Int21(r);
}

// Video BIOS calls; some BIOSes do not keep BP, SI and DI.
void Int10(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "si", "di", "memory", "cc");
}

std::uint16_t VideoState() {  // AH: columns, BH: active page
    std::uint16_t ax = 0x0F00, bx = 0;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(bx)
                 :
                 : "cx", "dx", "si", "di", "memory", "cc");
    return static_cast<std::uint16_t>((ax & 0xFF00) | (bx >> 8));
}

}  // namespace

void WriteOut(const std::uint8_t* bytes, std::uint16_t count) {
    WriteHandle(kStandardOutput, bytes, count);
}

void WriteOut(const ShortString& text) {
    WriteOut(text.chars, text.length);
}

void WriteOut(const char* text) {
    WriteOut(reinterpret_cast<const std::uint8_t*>(text), Length(text));
}

void WriteLineEnd() {
    WriteOut(kLineEnd, sizeof kLineEnd);
}

// INT 16h AH=00h takes the key from the BIOS keyboard buffer: redirected standard input
// cannot answer it, and nothing is echoed.
void WaitKey() {
    std::uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
}

void ScreenClear() {
    const std::uint16_t state = VideoState();
    const std::uint8_t last_column = static_cast<std::uint8_t>((state >> 8) - 1);
    const std::uint8_t page = static_cast<std::uint8_t>(state);
    std::uint8_t last_row = dos::PeekByte(kBiosDataSegment, kLastRowOffset);
    if (last_row == 0) last_row = kDefaultLastRow;
    // Scrolling the whole screen with a line count of 0 blanks it; then the cursor goes home.
    Int10(0x0600, kNormalAttribute << 8, 0x0000,
          static_cast<std::uint16_t>((last_row << 8) | last_column));
    Int10(0x0200, static_cast<std::uint16_t>(page << 8), 0, 0x0000);
}

void ScreenWrite(const std::uint8_t* bytes, std::uint16_t count) {
    WriteHandle(kStandardOutput, bytes, count);
}

void ScreenWrite(const char* text) {
    ScreenWrite(reinterpret_cast<const std::uint8_t*>(text), Length(text));
}

void ScreenLineEnd() {
    WriteLineEnd();
}

LineEnd ScreenLineEndBytes() {
    return {{kLineEnd[0], kLineEnd[1]}, sizeof kLineEnd};
}

std::uint8_t* ScreenLinesRoom(std::uint16_t) {  // always the whole room: nothing waits in it
    return lines_room;
}

void ScreenLinesWritten(std::uint16_t count) {
    WriteHandle(kStandardOutput, lines_room, count);
}

// The 16-bit edition has no vector paths to choose.
bool HasByteShuffle() {
    return false;
}

}  // namespace platform
