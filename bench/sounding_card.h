// A card with 32 voices sounding, for the renderer's benchmarks: 8 and 16 bits, forward,
// backward and looping, some with a volume ramp, over card memory full of noise.
#pragma once

#include <cstdint>
#include <memory>

#include "card_state.h"

namespace bench {

inline constexpr std::uint8_t kSoundingVoices = 32;

inline std::unique_ptr<emulator::CardState> SoundingCard() {
    auto state = std::make_unique<emulator::CardState>();
    emulator::PowerOn(*state, 0x220, 1024);
    state->reset = 0x07;
    state->active_field = kSoundingVoices - 1;
    std::uint32_t noise = 1;
    for (std::uint8_t& byte : state->memory) {
        noise = noise * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(noise >> 16);
    }
    for (std::uint8_t i = 0; i < kSoundingVoices; ++i) {
        emulator::VoiceState& v = state->voices[i];
        const std::uint32_t from = 0x400 + i * 0x7000u;
        v.start = from << 9;
        v.end = (from + 0x6000) << 9;
        v.current = v.start + i * 977;
        v.frequency = static_cast<std::uint16_t>(0x200 + i * 0x61);
        // Loops keep every voice sounding however long the benchmark renders.
        v.control =
            static_cast<std::uint8_t>(0x08 | (i % 4 == 1 ? 0x04 : 0) | (i % 4 == 2 ? 0x10 : 0));
        v.volume = (0xC00u + i * 40) * 512;
        v.pan = static_cast<std::uint8_t>(i % 16);
        // A slow looping ramp on every eighth voice.
        v.volume_control = i % 8 == 3 ? 0x18 : 0x01;
        v.ramp_rate = 0xC1;
        v.ramp_start = 0x80;
        v.ramp_end = 0xF0;
    }
    return state;
}

}  // namespace bench
