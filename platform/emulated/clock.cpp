/*
 * Reads the host's time in nanoseconds, or a constant under the manual clock, and has the card
 * model turn it into card time.
 */
#include "clock.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "card_time.h"

namespace platform::host {

bool ManualClockChosen() {
    static const bool manual = [] {
        const char* setting = std::getenv("ULTRASOUND_CLOCK");
        return setting != nullptr && std::strcmp(setting, "manual") == 0;
    }();
    return manual;
}

std::int64_t RealtimeClock::NowNs() {
    if (ManualClockChosen()) return kManualClockNs;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds become 64-bit before multiplying, so the product cannot overflow a narrower type: 2
    // s and 5 ns give 2,000,000,005.
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::int64_t CardNow(const emulator::CardState& state) {
    return emulator::CardTimeAt(state, RealtimeClock().NowNs());
}

}  // namespace platform::host
