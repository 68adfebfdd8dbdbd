// Which card a program run drives. The real card only when the launcher started the run (it
// leaves the ports it opened in ULTRASOUND_PORTS); otherwise, as always, the emulated card.
#include "backend.h"

#include <cstdlib>

#include "attach_card.h"
#include "realcard_bus.h"

namespace platform::host {

void AttachBackend() {
    if (const char* ports = std::getenv(realcard::kPortsVariable)) {
        realcard::AttachRealCard(ports);
        return;
    }
    AttachCard();
}

}  // namespace platform::host
