#include "clock.h"

#include <ctime>

namespace platform::host {

std::int64_t RealtimeClock::NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace platform::host
