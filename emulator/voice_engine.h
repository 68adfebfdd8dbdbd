// How a voice evolves over time, apart from how the ports reach it. Two forms of the same rules:
// StepVoiceFrame moves a voice by one output frame (what an audio renderer does), AdvanceVoice
// moves it by any number of frames at once in closed form (what the card does between port
// accesses). Both work in the same integer units, so they agree exactly: positions in 1/512 of a
// memory position, volumes in 1/512 of a step of the 12-bit volume.
#pragma once

#include <cstdint>

#include "card_state.h"
#include "frame_rate.h"

namespace emulator {

// Frames per second at `voices` active voices (kFewestVoices to kVoiceCount): 617400 / voices
// (docs/card-notes.md, 8). A choice: a field below 13 counts as 14 voices (12.1).
using card::kMasterRateHz;
constexpr std::uint8_t EffectiveVoices(std::uint8_t active_field) {
    const auto n = static_cast<std::uint8_t>((active_field & 0x1F) + 1);
    return n < kFewestVoices ? kFewestVoices : n;
}
// How far a voice's address moves in a frame, in 1/512 of a memory position: its frequency
// control with bit 0 unused.
constexpr std::uint32_t AddressStep(std::uint16_t frequency) {
    return frequency >> 1;
}
static_assert(AddressStep(0x0400) == 512 && AddressStep(0x00FF) == AddressStep(0x00FE));
// Frames from one step of a voice's volume ramp to the next: 1, 8, 64 or 512 by the scale bits
// (7..6) of its rate register (docs/card-notes.md, 6.2). A choice: the ramp is a staircase, the
// whole increment once a period rather than a share of it every frame (12.10).
constexpr std::uint32_t RampPeriod(std::uint8_t ramp_rate) {
    return 1u << (3 * (ramp_rate >> 6));
}
// Whole frames that pass in `elapsed_ns` at `voices` voices, rounded down, exact for any span.
std::uint64_t FramesIn(std::int64_t elapsed_ns, std::uint8_t voices);
// The earliest time, measured from a frame boundary, at which `frames` frames have passed.
std::int64_t NanosecondsFor(std::uint64_t frames, std::uint8_t voices);

// The byte of card memory where the sample at address `a` of a 16-bit voice (voice control bit 2)
// begins: such a voice counts samples, so the bank (top two bits) stays, the rest is doubled and
// bit 17 falls off, and a sample never leaves its 256 KB bank (docs/card-notes.md, 10).
constexpr std::uint32_t SixteenBitSampleByte(std::uint32_t a) {
    return (a & 0xC0000) | ((a & 0x1FFFF) << 1);
}
static_assert(SixteenBitSampleByte(0x40010) == 0x40020 && SixteenBitSampleByte(0x1FFFF) == 0x3FFFE);
static_assert(SixteenBitSampleByte(0x20000) == 0x00000 && SixteenBitSampleByte(0xE0001) == 0xC0002);

// A point moving between two bounds: a voice's address or its volume. One update moves it by
// `step` in its direction; passing a bound stops it there, loops, turns (bidirectional) or,
// for a voice's address with rollover, lets it run on (positions wrap at `wrap`).
struct Track {
    std::int64_t position;
    bool backward;
};
struct TrackRules {
    std::int64_t low;
    std::int64_t high;
    std::int64_t step;  // >= 0
    bool loop;
    bool bidirectional;
    bool rollover;
    std::int64_t wrap;
};
struct TrackOutcome {
    bool crossed = false;  // a bound was reached at least once
    bool stopped = false;  // and it ended the movement
};
TrackOutcome StepTrack(Track& track, const TrackRules& rules);
TrackOutcome AdvanceTrack(Track& track, const TrackRules& rules, std::uint64_t updates);

// One frame of a voice: the address moves if the voice runs, the ramp counts the frame and moves
// the volume when its period is up. Only voices below the active-voice count are stepped.
void StepVoiceFrame(VoiceState& voice);
// `frames` frames at once; the same result as that many StepVoiceFrame calls.
void AdvanceVoice(VoiceState& voice, std::uint64_t frames);

// Frames from the voice's current state until it stops by itself, or 0 when it never will
// (it is stopped, loops, rolls over, or does not move).
std::uint64_t FramesUntilStop(const VoiceState& voice);

}  // namespace emulator
