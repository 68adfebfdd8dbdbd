/*
 * Sets up a fresh card state, judges whether raw bytes can be used as one, and puts the verdict
 * into words. The checks go from the header outwards, and the first that fails decides the answer.
 * Nothing here changes the bytes being checked.
 */
#include "card_state.h"

#include <cstring>

namespace emulator {

// A choice: nothing dependable is known of a card at power-on (docs/card-notes.md, 12.13).
void PowerOn(CardState& state, std::uint16_t base_port, std::uint16_t memory_kb) {
    // Zero already means held in reset, no memory fault and a clock at zero, so only fields that
    // differ are set below.
    std::memset(&state, 0, sizeof state);
    std::memcpy(state.header.magic, kCardMagic, sizeof kCardMagic);
    state.header.version = kCardVersion;
    state.header.size = sizeof(CardState);
    state.base_port = base_port;
    state.memory_kb = memory_kb;
    // The field holds the count less one: 14 voices are stored as 13.
    state.active_field = kFewestVoices - 1;
    for (VoiceState& voice : state.voices) {
        voice.control = 0x01;
        voice.volume_control = 0x01;
        voice.pan = 7;
    }
}

StateProblem CheckState(const void* bytes, std::size_t size) {
    CardHeader header;
    if (size < sizeof header) return StateProblem::kTooShort;
    std::memcpy(&header, bytes, sizeof header);
    if (std::memcmp(header.magic, kCardMagic, sizeof kCardMagic) != 0)
        return StateProblem::kWrongMagic;
    if (header.version != kCardVersion) return StateProblem::kWrongVersion;
    // Both sizes must match: a truncated file can still carry an intact header.
    if (header.size != sizeof(CardState) || size != sizeof(CardState))
        return StateProblem::kWrongSize;
    // Fields past the header are within bounds only from here on.
    const auto& state = *static_cast<const CardState*>(bytes);
    // The fault is compared as a number, since a stored byte may match no enumerator: 4 passes, 5
    // does not.
    if (!ValidBasePort(state.base_port) || !ValidMemoryKB(state.memory_kb) ||
        static_cast<std::uint8_t>(state.memory_fault) > kLastMemoryFault)
        return StateProblem::kBadSettings;
    // Times the card itself cannot have reached: the epoch is a time it has seen.
    if (state.clock_offset_ns < 0 || state.clock_offset_ns > kMaxClockOffsetNs ||
        state.epoch_time_ns < 0 || state.epoch_time_ns > state.last_time_ns ||
        state.last_time_ns > kMaxCardTimeNs)
        return StateProblem::kBadClock;
    return StateProblem::kNone;
}

const char* DescribeProblem(StateProblem problem) {
    switch (problem) {
        case StateProblem::kNone:
            return "a card state";
        case StateProblem::kTooShort:
            return "too short to be a card state";
        case StateProblem::kWrongMagic:
            return "not a card state";
        case StateProblem::kWrongVersion:
            return "a card state of another version";
        case StateProblem::kWrongSize:
            return "a card state of the wrong size (truncated or damaged)";
        case StateProblem::kBadSettings:
            return "a card state with an impossible base port or memory size";
        case StateProblem::kBadClock:
            return "a card state with an impossible clock";
    }
    // Reached only by a value outside the enumerators.
    return "not a card state";
}

}  // namespace emulator
