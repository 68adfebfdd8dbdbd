// A card in memory with a manual clock, and register-level access to it the way a driver makes
// it (select, then data), written from the card's port map alone.
#pragma once

#include <cstdint>
#include <memory>

#include "card_state.h"
#include "gf1_card.h"
#include "voice_engine.h"

namespace cardtest {

// Wraps an emulated card and its clock so that a test can work it through port offsets, without
// adding the base or passing the clock. Register helpers select a number and then use the data
// ports; address, memory and voice helpers are built on those. The selected voice and register are
// state of the card, so a helper that changes them affects the accesses after it. Time stands
// still until a test moves the clock.
inline constexpr std::uint16_t kVoiceSelect = 0x102;
inline constexpr std::uint16_t kRegisterSelect = 0x103;
inline constexpr std::uint16_t kDataLow = 0x104;
inline constexpr std::uint16_t kDataHigh = 0x105;
inline constexpr std::uint16_t kDramData = 0x107;

struct Card {
    explicit Card(std::uint16_t base = 0x220, std::uint16_t memory_kb = 1024)
        : state(std::make_unique<emulator::CardState>()), card(*state), base(base) {
        emulator::PowerOn(*state, base, memory_kb);
    }

    // Declared before card, which is constructed from it; members are initialised in this order.
    std::unique_ptr<emulator::CardState> state;
    emulator::Gf1Card card;
    emulator::ManualClock clock;
    std::uint16_t base;

    std::uint16_t Port(std::uint16_t offset) const {
        return static_cast<std::uint16_t>(base + offset);
    }
    std::uint8_t In(std::uint16_t offset) { return card.InByte(Port(offset), clock); }
    void Out(std::uint16_t offset, std::uint8_t v) { card.OutByte(Port(offset), v, clock); }

    void Select(std::uint8_t reg) { Out(kRegisterSelect, reg); }
    void W8(std::uint8_t reg, std::uint8_t v) {
        Select(reg);
        Out(kDataHigh, v);
    }
    void W16(std::uint8_t reg, std::uint16_t v) {
        Select(reg);
        card.OutWord(Port(kDataLow), v, clock);
    }
    std::uint8_t R8(std::uint8_t reg) {
        Select(reg);
        return In(kDataHigh);
    }
    std::uint16_t R16(std::uint8_t reg) {
        Select(reg);
        return card.InWord(Port(kDataLow), clock);
    }
    void Voice(std::uint8_t v) { Out(kVoiceSelect, v); }
    // Splits a sample address over two registers: the upper 13 bits, then the low 7 at the top of
    // the next one. 0x12345 becomes 0x0246 and 0x8A00.
    void Address(std::uint8_t reg, std::uint32_t address) {
        W16(reg, static_cast<std::uint16_t>(address >> 7));
        W16(static_cast<std::uint8_t>(reg + 1), static_cast<std::uint16_t>((address & 0x7F) << 9));
    }
    // The reverse of Address; the shift by 9 drops the fraction bits.
    std::uint32_t ReadAddress(std::uint8_t reg) {
        std::uint32_t high = R16(reg);
        std::uint32_t low = R16(static_cast<std::uint8_t>(reg + 1));
        return ((high & 0x1FFF) << 7) | (low >> 9);
    }
    void Poke(std::uint32_t address, std::uint8_t v) {
        W16(0x43, static_cast<std::uint16_t>(address));
        W8(0x44, static_cast<std::uint8_t>(address >> 16));
        Out(kDramData, v);
    }
    std::uint8_t Peek(std::uint32_t address) {
        W16(0x43, static_cast<std::uint16_t>(address));
        W8(0x44, static_cast<std::uint8_t>(address >> 16));
        return In(kDramData);
    }
    // Releases reset with `voices` voices, as a driver's reset does.
    void Start(std::uint8_t voices = 14) {
        // Entering reset puts the voice count back to 14, so the count is written after it. 0x07
        // needs its own write at the end, because the write that leaves reset has its enable bits
        // cleared.
        W8(0x4C, 0x00);
        W8(0x4C, 0x01);
        W8(0x0E, static_cast<std::uint8_t>(0xC0 | (voices - 1)));
        W8(0x4C, 0x07);
    }
    // A one-shot 8-bit voice from `start` to `end` at `fc`, started now.
    void Play(std::uint8_t voice, std::uint32_t start, std::uint32_t end, std::uint16_t fc) {
        Voice(voice);
        W16(0x01, fc);
        Address(0x0A, start);
        Address(0x02, start);
        Address(0x04, end);
        // Control comes last, so the voice starts with its addresses and rate in place. The voice
        // stays selected for writes that follow.
        W8(0x00, 0x00);
    }
    bool Running(std::uint8_t voice) {
        Voice(voice);
        return (R8(0x80) & 0x03) == 0;
    }
    // Frame length depends on the voice count, so pass the number the card is running with.
    void AdvanceFrames(std::uint64_t frames, std::uint8_t voices) {
        clock.AdvanceNs(emulator::NanosecondsFor(frames, voices));
    }
};

}  // namespace cardtest
