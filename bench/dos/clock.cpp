// CLOCK.EXE [INIT]: writes the time since midnight as the PC's timer counts it: the BIOS tick
// count and the counts of the 1193182 Hz timer since that tick, as "TICKS COUNTS". INIT first
// sets the timer to count down once per tick (mode 2), so that its count tells the time within
// the tick; the ticks keep their rate of 18.2 a second. In DOSBox both run on the emulated
// machine's time, which the cycles setting fixes, so the times it gives do not depend on how busy
// the host is.
#include <cstdint>

#include "dos.h"
#include "services.h"
#include "short_string.h"

namespace {

constexpr std::uint16_t kBiosDataSegment = 0x40;
constexpr std::uint16_t kTickCounterOffset = 0x6C;
constexpr std::uint16_t kTimerControl = 0x43;
constexpr std::uint16_t kTimerCounter = 0x40;
constexpr std::uint8_t kCounterLatch = 0x00;
constexpr std::uint8_t kRateGenerator = 0x34;  // counter 0, low then high byte, mode 2

void Out(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

std::uint8_t In(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

std::uint32_t Ticks() {
    return platform::dos::PeekWord(kBiosDataSegment, kTickCounterOffset) |
           static_cast<std::uint32_t>(
               platform::dos::PeekWord(kBiosDataSegment, kTickCounterOffset + 2))
               << 16;
}

void AppendDecimal(platform::ShortString& out, std::uint32_t value) {
    char digits[10];
    std::uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        const char digit[2] = {digits[--count], '\0'};
        out.Append(digit);
    }
}

}  // namespace

int ProgramMain() {
    if (platform::WordCount() > 0) {
        Out(kTimerControl, kRateGenerator);
        Out(kTimerCounter, 0);  // 0 counts as 65536: one tick
        Out(kTimerCounter, 0);
    }
    std::uint32_t ticks = 0;
    std::uint16_t count = 0;
    // A tick that comes between the two readings of the count makes them disagree: read again.
    for (std::uint32_t again = Ticks(); ticks != again; again = Ticks()) {
        ticks = again;
        Out(kTimerControl, kCounterLatch);
        count = In(kTimerCounter);
        count = static_cast<std::uint16_t>(count | In(kTimerCounter) << 8);
    }
    platform::ShortString line;
    AppendDecimal(line, ticks);
    line.Append(" ");
    AppendDecimal(line, static_cast<std::uint16_t>(0 - count));
    platform::WriteOut(line);
    platform::WriteLineEnd();
    return 0;
}
