// The host's time for the emulated card: CLOCK_REALTIME, the one clock that separate program
// runs agree on, so that a voice started by one run is found stopped by a later one
// (docs/card-notes.md, 12.14).
//
// With ULTRASOUND_CLOCK=manual the card's clock stands still instead, at a fixed time, and moves
// only when `ultracard advance` moves it: what a card does then never depends on how long a run
// takes (for tests and demonstrations). A card is for one setting: made in real time and used
// with the manual clock it stands still for good; made with the manual clock and used in real
// time it leaps ahead to the present, and every voice has ended.
#pragma once

#include <cstdint>

#include "gf1_card.h"

namespace platform::host {

// Whether ULTRASOUND_CLOCK asks for the manual clock (read once).
bool ManualClockChosen();

// A run asks the time at nearly every voice access, a few hundred nanoseconds apart; a reading
// is kept for as long as the processor's time-stamp counter shows at most kFreshTicks passed
// (a microsecond at most, at 1 GHz and up; a frame lasts 22 µs or more), and read again after it or
// after any wait. Where there is no such counter every access reads the clock.
class RealtimeClock final : public emulator::CardClock {
  public:
    std::int64_t NowNs() override;

    static constexpr std::uint64_t kFreshTicks = 1024;

  private:
    const bool manual_ = ManualClockChosen();
    std::int64_t read_ns_ = 0;
    std::uint64_t read_at_ticks_ = 0;
    bool read_ = false;
};

// Where the manual clock stands: 2000-01-01 00:00 UTC.
inline constexpr std::int64_t kManualClockNs = 946'684'800'000'000'000;
// The card's present time: its clock, never before its last change.
std::int64_t CardNow(const emulator::CardState& state);

}  // namespace platform::host
