// IDLE.EXE [TICKS]: waits TICKS ticks of the BIOS tick counter (18.2 a second; default 10, about
// half a second), so that a sample sounds out before the next run or before DOSBox exits.
#include <cstdint>

#include "dos.h"
#include "services.h"

namespace {

constexpr std::uint16_t kBiosDataSegment = 0x40;
constexpr std::uint16_t kTickCounterOffset = 0x6C;
constexpr std::uint16_t kDefaultTicks = 10;

std::uint16_t Ticks() {
    return platform::dos::PeekWord(kBiosDataSegment, kTickCounterOffset);
}

// The first word as a decimal number; the default when there is none or it is not one.
std::uint16_t WantedTicks() {
    if (platform::WordCount() == 0) return kDefaultTicks;
    platform::ShortString word;
    platform::GetWord(0, word);
    std::uint16_t ticks = 0;
    for (std::uint8_t i = 0; i < word.length; ++i) {
        if (word[i] < '0' || word[i] > '9' || ticks > 6000) return kDefaultTicks;
        ticks = static_cast<std::uint16_t>(ticks * 10 + (word[i] - '0'));
    }
    return word.length == 0 ? kDefaultTicks : ticks;
}

}  // namespace

int ProgramMain() {
    const std::uint16_t wanted = WantedTicks();
    const std::uint16_t start = Ticks();
    while (static_cast<std::uint16_t>(Ticks() - start) < wanted) {
        asm volatile("hlt");  // until the next interrupt; the timer ticks 18.2 times a second
    }
    return 0;
}
