// The host's time for the emulated card: CLOCK_REALTIME, the one clock that separate program
// runs agree on, so that a voice started by one run is found stopped by a later one.
#pragma once

#include <cstdint>

#include "gf1_card.h"

namespace platform::host {

class RealtimeClock final : public emulator::CardClock {
  public:
    std::int64_t NowNs() override;
};

}  // namespace platform::host
