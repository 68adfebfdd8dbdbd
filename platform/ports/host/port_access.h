// The port functions of the host edition. An access goes to the installed bus (port_bus.h), out
// of line, with one exception: while the bus is the emulated card, the two accesses that a
// memory transfer makes for every byte (the DRAM address low word under register 0x43, and the
// DRAM data port) are done right here on the card's state. They are the card's own fast paths,
// the same as Gf1Card's, and the only ones inline: the rest stays out of line, so that the
// loops around them keep their state in registers. The runs of a memory transfer are one call
// each, out of line: on the emulated card a run is a loop over its memory.
#pragma once

#include <cstdint>

namespace platform {
namespace detail {

// What those two accesses touch in the installed emulated card's state; `memory` is null while
// the installed bus is anything else, or none.
struct CardTransferState {
    std::uint8_t* memory = nullptr;
    const std::uint16_t* base_port = nullptr;
    const std::uint16_t* memory_kb = nullptr;
    const std::uint8_t* register_select = nullptr;
    std::uint16_t* data_latch = nullptr;
    std::uint16_t* dram_address_low = nullptr;
    const std::uint8_t* dram_address_high = nullptr;
};
extern CardTransferState card_transfer;

// Ports as offsets from the card's base port, and the register, as the card decodes them.
inline constexpr std::uint16_t kDataLowOffset = 0x104;
inline constexpr std::uint16_t kDramDataOffset = 0x107;
inline constexpr std::uint8_t kDramAddressLowRegister = 0x43;

inline bool IsCardPort(const CardTransferState& card, std::uint16_t port, std::uint16_t offset) {
    return static_cast<std::uint16_t>(port - *card.base_port) == offset;
}

// The card memory byte at the DRAM address, or null past the card's memory.
inline std::uint8_t* CardDramByte(const CardTransferState& card) {
    const std::uint32_t address =
        (std::uint32_t{*card.dram_address_high & 0x0Fu} << 16) | *card.dram_address_low;
    return address < std::uint32_t{*card.memory_kb} * 1024 ? card.memory + address : nullptr;
}

// Every access the lines below do not take: to the installed bus, or 0xFF / nothing without one.
std::uint8_t BusInByte(std::uint16_t port);
void BusOutByte(std::uint16_t port, std::uint8_t value);
std::uint16_t BusInWord(std::uint16_t port);
void BusOutWord(std::uint16_t port, std::uint16_t value);

}  // namespace detail

inline std::uint8_t PortInByte(std::uint16_t port) {
    const detail::CardTransferState& card = detail::card_transfer;
    if (card.memory != nullptr && detail::IsCardPort(card, port, detail::kDramDataOffset)) {
        const std::uint8_t* byte = detail::CardDramByte(card);
        return byte != nullptr ? *byte : 0x00;
    }
    return detail::BusInByte(port);
}

inline void PortOutByte(std::uint16_t port, std::uint8_t value) {
    const detail::CardTransferState& card = detail::card_transfer;
    if (card.memory != nullptr && detail::IsCardPort(card, port, detail::kDramDataOffset)) {
        if (std::uint8_t* byte = detail::CardDramByte(card)) *byte = value;
        return;
    }
    detail::BusOutByte(port, value);
}

inline std::uint16_t PortInWord(std::uint16_t port) {
    return detail::BusInWord(port);
}

inline void PortOutWord(std::uint16_t port, std::uint16_t value) {
    const detail::CardTransferState& card = detail::card_transfer;
    if (card.memory != nullptr && *card.register_select == detail::kDramAddressLowRegister &&
        detail::IsCardPort(card, port, detail::kDataLowOffset)) {
        *card.data_latch = value;
        *card.dram_address_low = value;
        return;
    }
    detail::BusOutWord(port, value);
}

void PortWriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                  const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                  std::uint8_t toggle);
void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                 std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip, std::uint8_t toggle);

}  // namespace platform
