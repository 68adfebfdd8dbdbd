// The port functions of the host edition. An access goes to the installed bus (bus/port_bus.h),
// out of line, except while that bus is the emulated card: then the accesses that a byte-by-byte
// transfer or memory read makes for every byte (the DRAM data port, the register select, the
// DRAM address words and bytes) take the card's own fast paths (memory_ports.h) right here, and
// only the rest goes out of line. The runs of a memory transfer, and the addressed reads of a dump,
// are one call each: on the emulated card they are a loop over its memory.
#pragma once

#include <cstdint>

#include "memory_ports.h"

namespace platform {
namespace detail {

// The installed emulated card's state (the card its bus handed over), or null while the
// installed bus is anything else, or none.
extern emulator::CardState* emulated_card;

// The installed bus, out of line (0xFF and 0xFFFF read, and writes dropped, without one).
std::uint8_t BusInByte(std::uint16_t port);
void BusOutByte(std::uint16_t port, std::uint8_t value);
std::uint16_t BusInWord(std::uint16_t port);
void BusOutWord(std::uint16_t port, std::uint16_t value);

}  // namespace detail

inline std::uint8_t PortInByte(std::uint16_t port) {
    std::uint8_t value;
    emulator::CardState* card = detail::emulated_card;
    if (card != nullptr && emulator::FastInByte(*card, port, value)) return value;
    return detail::BusInByte(port);
}

inline void PortOutByte(std::uint16_t port, std::uint8_t value) {
    emulator::CardState* card = detail::emulated_card;
    if (card != nullptr && emulator::FastOutByte(*card, port, value)) return;
    detail::BusOutByte(port, value);
}

inline std::uint16_t PortInWord(std::uint16_t port) {
    return detail::BusInWord(port);
}

inline void PortOutWord(std::uint16_t port, std::uint16_t value) {
    emulator::CardState* card = detail::emulated_card;
    if (card != nullptr && emulator::FastOutWord(*card, port, value)) return;
    detail::BusOutWord(port, value);
}

void PortWriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                  const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                  std::uint8_t toggle);
void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                 std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip, std::uint8_t toggle);
void PortReadAddressed(const AddressedPorts& ports, std::uint32_t address, std::uint8_t* bytes,
                       std::uint16_t count);

}  // namespace platform
