// The port functions of a program that brings its own ports: the card library as installed for
// other programs. The program defines the four port functions; the runs of a memory transfer and
// the addressed reads of a dump are loops over them here, making exactly the port accesses that
// port_io.h lays down for them.
#pragma once

#include <cstdint>

namespace platform {

std::uint8_t PortInByte(std::uint16_t port);
void PortOutByte(std::uint16_t port, std::uint8_t value);
std::uint16_t PortInWord(std::uint16_t port);
void PortOutWord(std::uint16_t port, std::uint16_t value);

// Internal linkage: each object of the library keeps its own loop, so that a program whose
// seam also defines functions of these names (the emulated card's does) never meets them.
namespace {

inline void PortWriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                         const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                         std::uint8_t toggle) {
    for (std::uint16_t k = 0; k < count; ++k) {
        PortOutWord(address_port, static_cast<std::uint16_t>(low + k));
        PortOutByte(data_port, static_cast<std::uint8_t>(bytes[k] ^ flip));
        flip ^= toggle;
    }
}

inline void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                        std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                        std::uint8_t toggle) {
    for (std::uint16_t k = 0; k < count; ++k) {
        PortOutWord(address_port, static_cast<std::uint16_t>(low + k));
        bytes[k] = static_cast<std::uint8_t>(PortInByte(data_port) ^ flip);
        flip ^= toggle;
    }
}

inline void PortReadAddressed(const AddressedPorts& ports, std::uint32_t address,
                              std::uint8_t* bytes, std::uint16_t count) {
    for (std::uint16_t k = 0; k < count; ++k, ++address) {
        PortOutByte(ports.select, ports.low_register);
        PortOutWord(ports.data_low, static_cast<std::uint16_t>(address));
        PortOutByte(ports.select, ports.high_register);
        PortOutByte(ports.data_high, static_cast<std::uint8_t>(address >> 16));
        bytes[k] = PortInByte(ports.data);
    }
}

}  // namespace

}  // namespace platform
