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
#include <cstdint>
#include <type_traits>
#include <vector>

#include "card_state.h"
#include "card_time.h"
#include "renderer.h"
#include "voice_engine.h"

namespace emulator {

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
    std::uint8_t voice_count_ = kFewestVoices;
    bool output_enabled_ = false;
    bool running_ = false;
};
// A renderer started by another process takes over its follower as bytes.
static_assert(std::is_trivially_copyable_v<CardFollower>);

}  // namespace emulator
