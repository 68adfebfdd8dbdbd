// The card's stereo output. Each running voice reads card memory at its position (linear
// interpolation between the two neighbouring samples), is scaled by its volume on the card's
// exponential curve and by a square-root pan law, and the voices are summed, halved and saturated
// to signed 16 bits, one frame at R(N) = 617400 / N frames per second.
//
// Rendering moves the voices exactly as the card does (one StepVoiceFrame per frame; long quiet
// stretches are taken in closed form, which agrees with it), so what is heard ends exactly when
// the card reports the voice stopped.
//
// CardFollower keeps a private copy of a card's voices and renders the card's output from it,
// taking in the card's real voices only now and then (Sync), so that the card itself is held for
// no longer than it takes to copy 32 voices. A program run holds the card for its whole length,
// so the follower sees what the run did only afterwards; it takes each change from the voice's
// history at the frame it was made, and a voice is heard from the frame it started however late
// the follower looks. Only a change at a frame already rendered (sent to a sound device, which
// cannot take it back) is heard late: from the first frame not yet rendered, with the voice as it
// is by then.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "card_state.h"
#include "card_time.h"
#include "voice_engine.h"

namespace emulator {

// Gain of the 12-bit volume V = e·256 + m: (1 + m/256)·2^(e-16) of full scale, here in 1/2^24
// units, which makes every entry exact: (256 + m) << e.
constexpr std::uint32_t VolumeGainQ24(std::uint32_t volume12) {
    return (256 + (volume12 & 0xFF)) << ((volume12 >> 8) & 0x0F);
}
static_assert(VolumeGainQ24(0xF00) == 1u << 23);  // 0xF00 is half of full scale, -6 dB
static_assert(VolumeGainQ24(0x000) == 256);       // 2^-16

// Pan gains in 1/32768 units: left √((15 - p)/15), right √(p/15).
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

class CardFollower {
  public:
    // Takes the card's voices as they are at card time `card_now_ns` and renders from there. Call
    // with the card held (nobody else changing it). With `since_frame` before that (the frame at
    // which the program run that now ends took the card), rendering begins at the first change
    // kept in a voice's history at or after it, so that what the run started is heard whole.
    void Start(const CardState& state, std::int64_t card_now_ns,
               std::uint64_t since_frame = UINT64_MAX);
    // Takes in what changed on the card since the last look and returns the card's present
    // frame. Each change kept in a voice's history is taken at the frame it was made; a voice
    // changed otherwise is taken from the frame it was last brought up to. What was already
    // rendered stays as it was. Call with the card held.
    std::uint64_t Sync(const CardState& state, std::int64_t card_now_ns);

    // Renders from the last rendered frame up to `frame` and appends the stereo frames to `out`.
    // Reads card memory without holding the card: a byte changed meanwhile is heard as changed.
    void RenderTo(std::uint64_t frame, CardMemory memory, std::vector<std::int16_t>& out);
    // Moves on to `frame` without output (for a clock that jumped far ahead).
    void SkipTo(std::uint64_t frame);

    std::uint64_t rendered_frame() const { return frame_; }
    std::uint32_t rate_hz() const { return kMasterRateHz / voice_count_; }
    // Nothing sounds any more: no voice below the active count runs, in the copy rendered so far
    // and in what the card showed at the last Sync.
    bool Silent() const;
    // The card showed changes at the last Sync that are not rendered yet.
    bool Changed() const;
    // Whether a follower taken over as bytes holds values this one could have: a voice count the
    // card can have and no more keys than fit.
    bool Plausible() const;

  private:
    static constexpr std::uint32_t kMaxKeys = 2 * kVoiceHistory + 2;
    // States of one voice that the card reached after the rendered copy, oldest first; each
    // takes over at its `frame`.
    struct Keys {
        std::array<VoiceState, kMaxKeys> at{};
        std::uint32_t count = 0;
        void Add(const VoiceState& voice);
        void Drop(std::uint32_t used);
    };
    // Adds the keys that the card's voice `index` shows beyond what was taken in before.
    void TakeIn(std::uint8_t index, const CardState& state);
    // Takes over the keys that apply at or before `frame`, with the voice as it is at `frame`.
    void AdoptUpTo(std::uint64_t frame);

    std::array<VoiceState, kVoiceCount> voices_{};  // rendered up to frame_
    std::array<VoiceState, kVoiceCount> seen_{};    // the card's voices at the last look
    std::array<Keys, kVoiceCount> keys_{};
    std::array<std::uint32_t, kVoiceCount> changes_{};  // history taken in, per voice
    std::uint64_t frame_ = 0;
    std::uint8_t voice_count_ = 14;
    bool output_enabled_ = false;
    bool running_ = false;
};
// A renderer started by another process takes over its follower as bytes.
static_assert(std::is_trivially_copyable_v<CardFollower>);

}  // namespace emulator
