// IDLE.EXE: waits about half a second on the BIOS tick counter (18.2 ticks a second), so that
// DOSBox's audio output catches up with the emulation before DOSBox exits.
#include <cstdint>

#include "dos.h"
#include "services.h"

namespace {

constexpr std::uint16_t kBiosDataSegment = 0x40;
constexpr std::uint16_t kTickCounterOffset = 0x6C;
constexpr std::uint16_t kTicks = 10;

std::uint16_t Ticks() {
    return platform::dos::PeekWord(kBiosDataSegment, kTickCounterOffset);
}

}  // namespace

int ProgramMain() {
    const std::uint16_t start = Ticks();
    while (static_cast<std::uint16_t>(Ticks() - start) < kTicks) {
        asm volatile("hlt");  // until the next interrupt; the timer ticks 18.2 times a second
    }
    return 0;
}
