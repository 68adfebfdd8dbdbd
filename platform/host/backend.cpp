// Which card a program run drives. The real card only when the launcher started the run (it
// leaves the ports it opened in ULTRASOUND_PORTS); otherwise, as always, the emulated card.
#include "backend.h"

#include <cstdlib>

#include "attach_card.h"
#include "person_wait.h"
#include "realcard_bus.h"

namespace platform::host {

void AttachBackend() {
    if (const char* ports = std::getenv(realcard::kPortsVariable)) {
        realcard::AttachRealCard(ports);
        SetCardRestHook(SleepMicroseconds);  // a real card's time is the world's
        return;
    }
    AttachCard();
}

}  // namespace platform::host
