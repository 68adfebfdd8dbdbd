// The measurement programme: what it plays, in order, and where in card memory its sounds lie.
// The same numbers tell the analysis of a recording what to look for, so they live here once.
#pragma once

#include <cstdint>

#include "frame_rate.h"

namespace kit::programme {

// ---- Timing. Every length is in milliseconds of card time; the programme counts it by polling
// a silent clock voice (voice 0: it loops over zeros, one byte a frame) and adding the frames it
// moved, each 1/R(N) = N / 617400 s.
using card::kMasterRateHz;
inline constexpr std::uint8_t kBaseVoices = 14;  // every segment but the voice-count one
inline constexpr std::uint16_t kMarkerMs = 200;
inline constexpr std::uint16_t kAfterMarkerMs = 100;
inline constexpr std::uint16_t kStepMs = 120;  // a step of the pan and volume segments
inline constexpr std::uint16_t kGapMs = 40;    // silence after each step
inline constexpr std::uint16_t kLongStepMs = 300;
inline constexpr std::uint16_t kFcStepMs = 500;
inline constexpr std::uint16_t kLoopStepMs = 1000;
// A ramp's tone sounds for kRampHoldTimes times the ramp's length at its rate, and kAfterRampMs
// more: a card that ramps at a third of the rate's speed still ends its ramps while they sound.
inline constexpr std::uint8_t kRampHoldTimes = 3;
inline constexpr std::uint16_t kAfterRampMs = 150;
inline constexpr std::uint16_t kSegmentEndMs = 100;

// ---- Sounds. The sine of every tone is 64 bytes (or 16-bit samples) a period, so at frequency
// control 0x0400 (one sample a frame) it sounds at R(N) / 64: 689.06 Hz with 14 voices.
inline constexpr std::uint8_t kSinePeriod = 64;
inline constexpr std::uint16_t kUnitFc = 0x0400;
inline constexpr std::uint16_t kMarkerFc = 0x0E00;  // 3.5 samples a frame: 2411.7 Hz
inline constexpr std::uint16_t kFullVolume = 0xFFF;
inline constexpr std::uint8_t kMiddlePan = 7;

// The segments, each after a marker tone, in this order.
enum class Segment : std::uint8_t {
    kPans,           // pan 0 to 15 at full volume, then again at kPanQuietVolume
    kVolumes,        // kLadder at pan 7
    kFrequencies,    // FC 0x0400 to 0x0403
    kInterpolation,  // kInterpolationFc
    kVoiceCounts,    // kVoiceCountSteps active voices, FC 0x0400
    kRamps,          // kRamps, each upward once
    kInPhase,        // kInPhaseCounts voices in phase at full volume
    kLoops,          // a forward loop, then a ping-pong loop, both with fractional ends
    kRollover,       // a loop with the rollover bit set
    kSixteenBit,     // a 16-bit sine; then, where a whole bank is free, a voice across its half
    kCount,
};
inline constexpr const char* kSegmentNames[] = {
    "pans",
    "volume ladder",
    "frequency control 0400h-0403h",
    "interpolation",
    "voice counts",
    "volume ramps",
    "voices in phase",
    "loops",
    "rollover with loop",
    "16-bit voices",
};
static_assert(sizeof kSegmentNames / sizeof kSegmentNames[0] ==
              static_cast<unsigned>(Segment::kCount));

inline constexpr std::uint16_t kPanQuietVolume = 0xE00;
inline constexpr std::uint16_t kLadder[] = {0xFFF, 0xF80, 0xF00, 0xE80, 0xE00, 0xD80,
                                            0xD00, 0xC00, 0xB00, 0xA00, 0x900, 0x800};
inline constexpr std::uint16_t kFrequencyFc[] = {0x0400, 0x0401, 0x0402, 0x0403};
inline constexpr std::uint16_t kInterpolationFc[] = {0x0200, 0x0300, 0x0580, 0x0ACD};
inline constexpr std::uint8_t kVoiceCountSteps[] = {14, 20, 28, 32};
// The ramps, each upward once from a start volume (12 bits) to an end bound (the top 8 bits of
// one), at a rate whose bits 5-0 are the increment and bits 7-6 the scale: one step of the
// increment every 1, 8, 64 or 512 frames.
struct RampStep {
    std::uint8_t rate;
    std::uint16_t from;
    std::uint8_t to;
    constexpr std::uint8_t increment() const { return rate & 0x3F; }
    constexpr std::uint8_t scale() const { return rate >> 6; }
    // Steps of the increment from `from` to the end bound, the last one cut short at it.
    constexpr std::uint16_t steps() const {
        return static_cast<std::uint16_t>((to * 16u - from + increment() - 1) / increment());
    }
    constexpr std::uint32_t frames() const { return std::uint32_t{steps()} << (3 * scale()); }
};
// One ramp of each scale over the same wide span, 400h to F00h (rates 01h, 44h, 90h and FFh).
// Then rate FFh once more over a short span, BCDh to F00h, 333h: thirteen whole increments of
// 3Fh, so that a card that takes the increment whole every 512 frames and one that spreads it
// over them both end after 13 x 512 frames, 0.151 s at 14 voices, and the time read from a
// recording does not depend on the shape (over a span that is not a whole number of
// increments a staircase ends later than a smooth ramp, by the part of a step left over).
inline constexpr RampStep kRamps[] = {
    {0x01, 0x400, 0xF0}, {0x44, 0x400, 0xF0}, {0x90, 0x400, 0xF0},
    {0xFF, 0x400, 0xF0}, {0xFF, 0xBCD, 0xF0},
};
inline constexpr std::uint8_t kRampCount = sizeof kRamps / sizeof kRamps[0];
inline constexpr std::uint8_t kLongFastRamp = 3;  // rate FFh over the wide span
static_assert(kRamps[4].steps() == 13 && kRamps[4].frames() == 13 * 512 &&
              kRamps[4].to * 16 - kRamps[4].from == 13 * kRamps[4].increment());
inline constexpr std::uint8_t kInPhaseCounts[] = {1, 2, 4, 8, 16};
inline constexpr std::uint8_t kInPhaseVoices = 17;  // the clock and 16
// The loops: 143 bytes and 12/16 between start and end, at one byte a frame.
inline constexpr std::uint16_t kLoopBytes = 143;
inline constexpr std::uint8_t kLoopEndSixteenths = 12;
// The 16-bit voice across a bank's half: 8192 samples of a sine of kBankRulePeriodB samples below
// bank-relative sample 20000h, then the voice goes on where the card fetches sample 20000h from.
inline constexpr std::uint8_t kBankRulePeriodA = 64;  // at the bank's start
inline constexpr std::uint8_t kBankRulePeriodB = 40;  // at the bank's end
inline constexpr std::uint16_t kBankRuleSamples = 8192;

// ---- Card memory, as offsets from the programme's base (a multiple of 256 above the samples).
inline constexpr std::uint32_t kRollOffset = 0;    // a sine period, then zeros
inline constexpr std::uint32_t kZerosOffset = 96;  // 16384 zeros: the clock's loop
inline constexpr std::uint32_t kClockLoop = 16384;
inline constexpr std::uint32_t kSineOffset = kZerosOffset + kClockLoop;  // two periods
inline constexpr std::uint32_t kLoopSineOffset = kSineOffset + 128;      // 143.75 bytes a period
inline constexpr std::uint32_t kSawOffset = kLoopSineOffset + 160;       // a rise over 143.75
inline constexpr std::uint32_t kSine16Offset = kSawOffset + 160;         // two periods, 16-bit
inline constexpr std::uint32_t kProgrammeBytes = kSine16Offset + 4 * kSinePeriod;

}  // namespace kit::programme
