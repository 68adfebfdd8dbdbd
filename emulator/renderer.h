// The card's stereo output. Each running voice reads card memory at its position (linear
// interpolation between the two neighbouring samples), is scaled by its volume on the card's
// exponential curve and by a square-root pan law, and the voices are summed, halved and saturated
// to signed 16 bits, one frame at R(N) = 617400 / N frames per second (docs/card-notes.md, 8;
// the choices among these, 12.17 to 12.21).
//
// Rendering moves the voices exactly as the card does (one StepVoiceFrame per frame; long quiet
// stretches are taken in closed form, which agrees with it), so what is heard ends exactly when
// the card reports the voice stopped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "card_state.h"
#include "voice_engine.h"

namespace emulator {

// Gain of the 12-bit volume V = e·256 + m: (1 + m/256)·2^(e-16) of full scale, here in 1/2^24
// units, which makes every entry exact: (256 + m) << e (docs/card-notes.md, 6.1). A choice: this
// form, not a smooth exponential curve (12.18).
constexpr std::uint32_t VolumeGainQ24(std::uint32_t volume12) {
    return (256 + (volume12 & 0xFF)) << ((volume12 >> 8) & 0x0F);
}
static_assert(VolumeGainQ24(0xF00) == 1u << 23);  // 0xF00 is half of full scale, -6 dB
static_assert(VolumeGainQ24(0x000) == 256);       // 2^-16

// Pan gains in 1/32768 units: left √((15 - p)/15), right √(p/15) (docs/card-notes.md, 12.19).
struct PanGains {
    std::int32_t left;
    std::int32_t right;
};
PanGains PanGainsQ15(std::uint8_t pan);

// The one-frame output of a whole card: silence while the card is held in reset or its output
// (the DAC bit of the reset register) is off.
bool OutputEnabled(const CardState& state);
// A voice sounds while it runs and moves; a stopped voice is not heard, whatever its volume, and
// neither is a running voice whose step is 0 (frequency control 0 or 1): it never leaves its
// sample and never ends, so rendering it would hold a constant level, and the renderer, forever.
bool VoiceSounds(const VoiceState& voice);

// Card memory as the renderer reads it: bytes at and above `size` read 0.
struct CardMemory {
    const std::uint8_t* bytes;
    std::uint32_t size;
};

// Adds `frames` frames of one voice into `mix` (interleaved left/right, in output units before
// halving) and moves the voice on by as many frames. A voice that does not sound adds nothing but
// still moves (its ramp may run).
void AddVoice(VoiceState& voice, CardMemory memory, std::uint32_t frames, std::int32_t* mix);
// Halves and saturates `frames` mixed frames into 16-bit output.
void FinishMix(const std::int32_t* mix, std::size_t frames, std::int16_t* out);

// Renders `frames` frames of the card in `state` (voices below the active count; silence when
// the output is off) into `out` (2 × frames samples) and moves its voices on by as many frames,
// as the card's own clock would. Used by tests and benchmarks on a card held in memory.
void RenderCard(CardState& state, std::size_t frames, std::int16_t* out);

}  // namespace emulator
