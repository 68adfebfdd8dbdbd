// Which card a program run drives. The real card only when the launcher started the run (it
// leaves the ports it opened in ULTRASOUND_PORTS); otherwise, as always, the emulated card.
#include "backend.h"

#include <time.h>

#include <cstdlib>

#include "attach_card.h"
#include "person_wait.h"
#include "realcard_bus.h"

namespace platform::host {
namespace {

// A real card's time is the world's: a polling run sleeps between its polls.
void Sleep(std::uint32_t microseconds) {
    const timespec pause{static_cast<time_t>(microseconds / 1'000'000),
                         static_cast<long>(microseconds % 1'000'000) * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace

void AttachBackend() {
    if (const char* ports = std::getenv(realcard::kPortsVariable)) {
        realcard::AttachRealCard(ports);
        SetCardRestHook(Sleep);
        return;
    }
    AttachCard();
}

}  // namespace platform::host
