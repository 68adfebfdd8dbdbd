// The card's own time and its count of frames: how both follow from a clock reading. The card's
// port decoding, the renderer and the host's sound all take them from here.
#pragma once

#include <cstdint>

#include "card_state.h"
#include "gf1_registers.h"
#include "voice_engine.h"

namespace emulator {

// Card time at clock reading `clock_ns`: the clock plus the card's own offset (which
// `ultracard advance` moves), never earlier than the card has been already, so that it never
// runs backwards from one run to the next.
inline std::int64_t CardTimeAt(const CardState& state, std::int64_t clock_ns) {
    const std::int64_t now = clock_ns + state.clock_offset_ns;
    return now < state.last_time_ns ? state.last_time_ns : now;
}

// The global frame at card time `card_now_ns` (the card's own count). Frames pass at
// kMasterRateHz / voices from the epoch the last change to the voice count or the run bit began.
// A choice: frozen while the card is held in reset, whatever the output bit says
// (docs/card-notes.md, 12.14).
inline std::uint64_t CardFrameAt(const CardState& state, std::int64_t card_now_ns) {
    if ((state.reset & gf1::reset::kRun) == 0) return state.epoch_frame;
    return state.epoch_frame +
           FramesIn(card_now_ns - state.epoch_time_ns, EffectiveVoices(state.active_field));
}

}  // namespace emulator
