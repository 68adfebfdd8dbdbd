#include "clock.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "card_time.h"

namespace platform::host {

bool ManualClockChosen() {
    static const bool manual = [] {
        const char* setting = std::getenv("ULTRASOUND_CLOCK");
        return setting != nullptr && std::strcmp(setting, "manual") == 0;
    }();
    return manual;
}

namespace {

// The processor's time-stamp counter, where it has one that a program may read cheaply.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHasTicks = true;
std::uint64_t Ticks() {
    return __rdtsc();
}
#else
constexpr bool kHasTicks = false;
std::uint64_t Ticks() {
    return 0;
}
#endif

}  // namespace

std::int64_t RealtimeClock::NowNs() {
    if (manual_) return kManualClockNs;
    const std::uint64_t ticks = Ticks();
    // Unsigned: a counter that went back (another processor's) reads the clock again.
    if (kHasTicks && read_ && ticks - read_at_ticks_ <= kFreshTicks) return read_ns_;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    read_ns_ = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    read_at_ticks_ = ticks;
    read_ = true;
    return read_ns_;
}

std::int64_t CardNow(const emulator::CardState& state) {
    return emulator::CardTimeAt(state, RealtimeClock().NowNs());
}

}  // namespace platform::host
