// The card's frame rate: one frame is a visit of every active voice, so with N active voices the
// card makes kMasterRateHz / N frames a second (docs/card-notes.md, 8): 44100 at 14 voices. The
// card model, the card kit and the patch player's pitch all take it from here. Freestanding,
// header-only.
#pragma once

#include <cstdint>

namespace card {

inline constexpr std::uint32_t kMasterRateHz = 617400;
static_assert(kMasterRateHz / 14 == 44100 && kMasterRateHz % 28 == 0);

}  // namespace card
