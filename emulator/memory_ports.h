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

// Reading the DRAM data port. A choice: above the card's memory size reads give 0x00 and writes
// are dropped (docs/card-notes.md, 12.7).
inline bool FastInByte(const CardState& state, std::uint16_t port, std::uint8_t& value) {
    if (PortOffsetOf(state, port) != gf1::Offset(gf1::PortOffset::kDramData)) return false;
    const std::uint32_t address = DramAddressOf(state);
    value = address < MemoryBytesOf(state) ? state.memory[address] : 0x00;
    return true;
}

// The DRAM data port, the register select, and the DRAM address high byte (0x44 on the high
// data port). The high data port under any other register goes the slow way.
inline bool FastOutByte(CardState& state, std::uint16_t port, std::uint8_t value) {
    switch (PortOffsetOf(state, port)) {
        case gf1::Offset(gf1::PortOffset::kDramData): {
            const std::uint32_t address = DramAddressOf(state);
            if (address < MemoryBytesOf(state)) state.memory[address] = value;
            return true;
        }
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
