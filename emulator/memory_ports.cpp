#include "memory_ports.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace emulator {
namespace {

bool IsTransferRun(const CardState& state, std::uint16_t address_port, std::uint16_t data_port) {
    return state.register_select == gf1::Number(gf1::Register::kDramAddressLow) &&
           PortOffsetOf(state, address_port) == gf1::Offset(gf1::PortOffset::kDataLow) &&
           PortOffsetOf(state, data_port) == gf1::Offset(gf1::PortOffset::kDramData);
}

// Runs `move(at, k)` for byte k of a run at card address `at`. Then leaves the address registers
// and the latch as the run's last address word left them. A run that lies in card memory whole,
// without wrapping, on a card without faults, is moved by `move_whole(memory)` from its first
// byte on.
template <typename Move, typename MoveWhole>
void CardRun(CardState& card, std::uint16_t low, std::uint16_t count, Move move,
             MoveWhole move_whole) {
    if (count == 0) return;
    const std::uint32_t high = std::uint32_t{card.dram_address_high & 0x0Fu} << 16;
    const std::uint32_t size = MemoryBytesOf(card);
    const std::uint32_t last = std::uint32_t{low} + count - 1;
    if (last <= 0xFFFF && (high | last) < size && card.memory_fault == MemoryFault::kNone) {
        move_whole(card.memory + (high | low));
    } else {
        std::uint16_t address = low;
        for (std::uint16_t k = 0; k < count; ++k, ++address) move(high | address, k);
    }
    card.data_latch = static_cast<std::uint16_t>(last);
    card.dram_address_low = card.data_latch;
}

// to[k] = from[k] ^ flips[k % 2], in loops the compiler turns into vector code.
void XorCopy(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
             const std::uint8_t (&flips)[2]) {
    if (flips[0] == flips[1]) {
        for (std::size_t k = 0; k < count; ++k)
            to[k] = static_cast<std::uint8_t>(from[k] ^ flips[0]);
        return;
    }
    static_assert(std::endian::native == std::endian::little);
    const std::uint16_t pair = static_cast<std::uint16_t>(flips[0] | flips[1] << 8);
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2) {
        std::uint16_t two;
        std::memcpy(&two, from + k, 2);
        two ^= pair;  // the first byte is the low one
        std::memcpy(to + k, &two, 2);
    }
    if (k < count) to[k] = static_cast<std::uint8_t>(from[k] ^ flips[0]);
}

}  // namespace

bool WriteRun(CardState& state, std::uint16_t address_port, std::uint16_t data_port,
              std::uint16_t low, const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
              std::uint8_t toggle) {
    if (!IsTransferRun(state, address_port, data_port)) return false;
    const std::uint8_t flips[2] = {flip, static_cast<std::uint8_t>(flip ^ toggle)};
    CardRun(
        state, low, count,
        [&](std::uint32_t at, std::uint16_t k) {
            WriteMemory(state, at, static_cast<std::uint8_t>(bytes[k] ^ flips[k & 1]));
        },
        [&](std::uint8_t* to) { XorCopy(to, bytes, count, flips); });
    return true;
}

bool ReadRun(CardState& state, std::uint16_t address_port, std::uint16_t data_port,
             std::uint16_t low, std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
             std::uint8_t toggle) {
    if (!IsTransferRun(state, address_port, data_port)) return false;
    const std::uint8_t flips[2] = {flip, static_cast<std::uint8_t>(flip ^ toggle)};
    CardRun(
        state, low, count,
        [&](std::uint32_t at, std::uint16_t k) {
            bytes[k] = static_cast<std::uint8_t>(ReadMemory(state, at) ^ flips[k & 1]);
        },
        [&](const std::uint8_t* from) { XorCopy(bytes, from, count, flips); });
    return true;
}

void ReadAddressed(CardState& state, std::uint32_t address, std::uint8_t* bytes,
                   std::uint16_t count) {
    // Each byte's accesses leave nothing behind but the registers of the last.
    const std::uint32_t first = address & 0xFFFFF;
    if (first + count <= MemoryBytesOf(state) && state.memory_fault == MemoryFault::kNone) {
        std::memcpy(bytes, state.memory + first, count);
    } else {
        for (std::uint16_t k = 0; k < count; ++k)
            bytes[k] = ReadMemory(state, (address + k) & 0xFFFFF);
    }
    const std::uint32_t last = address + count - 1;
    state.register_select = gf1::Number(gf1::Register::kDramAddressHigh);
    state.dram_address_low = static_cast<std::uint16_t>(last);
    state.dram_address_high = static_cast<std::uint8_t>(last >> 16);
    // The select cleared the latch; the high byte completed it.
    state.data_latch = static_cast<std::uint16_t>(state.dram_address_high << 8);
}

}  // namespace emulator
