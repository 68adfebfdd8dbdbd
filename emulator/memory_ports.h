// The card's memory as byte-by-byte transfers reach it: the port accesses that a memory
// transfer or a dump makes for every byte, done on the card's state alone (they never need the
// time), and whole runs of such accesses done at once. The card's port decoding (Gf1Card) takes
// these paths first; the host's port seam takes them inline, without the rest of the card.
//
// Each access and run returns false, having done nothing, when it is not one these cover (a
// dump's reads ask CoversAddressedRead first); the caller then makes the accesses the ordinary
// way. What each leaves behind (memory, address registers, the data latch) is what the same
// accesses one at a time leave: the data latch works as docs/card-notes.md, 2 says (selecting a
// register clears it; a byte on the data-high port completes it; a word on the data-low port
// fills it), and tests/ultrasound/transfer_paths_test.cpp compares the two.
#pragma once

#include <cstdint>

#include "card_state.h"
#include "gf1_registers.h"

namespace emulator {

inline std::uint16_t PortOffsetOf(const CardState& state, std::uint16_t port) {
    return static_cast<std::uint16_t>(port - state.base_port);
}
// A choice: 20 bits, the upper nibble of 0x44 ignored (docs/card-notes.md, 12.7).
inline std::uint32_t DramAddressOf(const CardState& state) {
    return (std::uint32_t{state.dram_address_high & 0x0Fu} << 16) | state.dram_address_low;
}
inline std::uint32_t MemoryBytesOf(const CardState& state) {
    return std::uint32_t{state.memory_kb} * 1024;
}

// Card memory at a 20-bit address as the port reaches it. A choice: above the card's memory size
// reads give 0x00 and writes are dropped (docs/card-notes.md, 12.7); so do a missing bank's
// addresses, a fault made by tests only. A mirrored bank's addresses reach the cells of
// another bank, and a stuck data bit holds its level on the way in and out, so that what the
// renderer plays is what reads give.
inline constexpr std::uint32_t kNoCell = 0xFFFFFFFF;
inline std::uint32_t MemoryCellOf(const CardState& state, std::uint32_t address) {
    const std::uint32_t bank = address >> 18;
    const std::uint8_t at = state.memory_fault_at;
    if (state.memory_fault == MemoryFault::kMissingBank && bank == (at & 3u)) return kNoCell;
    if (state.memory_fault == MemoryFault::kMirroredBank && bank == (at & 3u))
        address = (address & 0x3FFFF) | (std::uint32_t{(at >> 2) & 3u} << 18);
    return address < MemoryBytesOf(state) ? address : kNoCell;
}
inline std::uint8_t ThroughDataBits(const CardState& state, std::uint8_t value) {
    const auto bit = static_cast<std::uint8_t>(1u << (state.memory_fault_at & 7u));
    if (state.memory_fault == MemoryFault::kBitStuckAtZero) return value & ~bit;
    if (state.memory_fault == MemoryFault::kBitStuckAtOne) return value | bit;
    return value;
}
inline std::uint8_t ReadMemory(const CardState& state, std::uint32_t address) {
    const std::uint32_t cell = MemoryCellOf(state, address);
    return cell == kNoCell ? 0x00 : ThroughDataBits(state, state.memory[cell]);
}
inline void WriteMemory(CardState& state, std::uint32_t address, std::uint8_t value) {
    const std::uint32_t cell = MemoryCellOf(state, address);
    if (cell != kNoCell) state.memory[cell] = ThroughDataBits(state, value);
}

// Reading the DRAM data port.
inline bool FastInByte(const CardState& state, std::uint16_t port, std::uint8_t& value) {
    if (PortOffsetOf(state, port) != gf1::Offset(gf1::PortOffset::kDramData)) return false;
    value = ReadMemory(state, DramAddressOf(state));
    return true;
}

// The DRAM data port, the voice and register selects, and the DRAM address high byte (0x44 on
// the high data port). The high data port under any other register goes the slow way.
inline bool FastOutByte(CardState& state, std::uint16_t port, std::uint8_t value) {
    switch (PortOffsetOf(state, port)) {
        case gf1::Offset(gf1::PortOffset::kDramData):
            WriteMemory(state, DramAddressOf(state), value);
            return true;
        case gf1::Offset(gf1::PortOffset::kVoiceSelect):
            state.voice_select = value;
            return true;
        case gf1::Offset(gf1::PortOffset::kRegisterSelect):
            state.register_select = value;
            state.data_latch = 0;  // selecting a register clears the latch
            return true;
        case gf1::Offset(gf1::PortOffset::kDataHigh):
            if (state.register_select != gf1::Number(gf1::Register::kDramAddressHigh)) return false;
            // The byte completes the latch as on any register; 0x44 keeps that byte.
            state.data_latch = static_cast<std::uint16_t>((state.data_latch & 0x00FF) | value << 8);
            state.dram_address_high = value;
            return true;
        default:
            return false;
    }
}

// The DRAM address written as one word under register 0x43.
inline bool FastOutWord(CardState& state, std::uint16_t port, std::uint16_t value) {
    if (PortOffsetOf(state, port) != gf1::Offset(gf1::PortOffset::kDataLow) ||
        state.register_select != gf1::Number(gf1::Register::kDramAddressLow))
        return false;
    state.data_latch = value;
    state.dram_address_low = value;
    return true;
}

// A run of a memory transfer: byte k is the word `low + k` (wrapping at 16 bits) on
// `address_port`, then a byte on `data_port`, written as bytes[k] ^ flip_k or read into bytes[k]
// ^ flip_k, where flip_0 = flip and flip_k+1 = flip_k ^ toggle. Covered when register 0x43 is
// selected, the address goes to the data low port and the bytes to the DRAM data port.
bool WriteRun(CardState& state, std::uint16_t address_port, std::uint16_t data_port,
              std::uint16_t low, const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
              std::uint8_t toggle);
bool ReadRun(CardState& state, std::uint16_t address_port, std::uint16_t data_port,
             std::uint16_t low, std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
             std::uint8_t toggle);

// A dump's reads, each byte with its whole address sent before it: register
// `ports.low_register` selected on `ports.select` and the address's low word on
// `ports.data_low`, then `ports.high_register` selected and the high byte on `ports.data_high`,
// then the byte read on `ports.data` (the seam's AddressedPorts). Covered when those are this
// card's DRAM address registers and ports.
template <typename Ports>
bool CoversAddressedRead(const CardState& state, const Ports& ports) {
    using gf1::Offset;
    using gf1::PortOffset;
    return PortOffsetOf(state, ports.select) == Offset(PortOffset::kRegisterSelect) &&
           PortOffsetOf(state, ports.data_low) == Offset(PortOffset::kDataLow) &&
           PortOffsetOf(state, ports.data_high) == Offset(PortOffset::kDataHigh) &&
           PortOffsetOf(state, ports.data) == Offset(PortOffset::kDramData) &&
           ports.low_register == gf1::Number(gf1::Register::kDramAddressLow) &&
           ports.high_register == gf1::Number(gf1::Register::kDramAddressHigh);
}
// `count` (at least 1) such reads from `address` on, on ports CoversAddressedRead accepts.
void ReadAddressed(CardState& state, std::uint32_t address, std::uint8_t* bytes,
                   std::uint16_t count);

}  // namespace emulator
