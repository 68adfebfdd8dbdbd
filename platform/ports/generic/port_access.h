// The port functions of a program that brings its own ports: the card library as installed for
// other programs. The program defines the four port functions; the runs of a memory transfer and
// the addressed reads of a dump are loops over them here, making exactly the port accesses that
// port_io.h lays down for them.
#pragma once

#include <cstdint>

// AddressedPorts, for a program that includes this first (port_io.h includes this file in turn).
#include "port_io.h"

namespace platform {

std::uint8_t PortInByte(std::uint16_t port);
void PortOutByte(std::uint16_t port, std::uint8_t value);
std::uint16_t PortInWord(std::uint16_t port);
void PortOutWord(std::uint16_t port, std::uint16_t value);

}  // namespace platform

#include "port_sequence.h"

namespace platform {

// Internal linkage: each object of the library keeps its own loop, so that a program whose
// seam also defines functions of these names (the emulated card's does) never meets them.
namespace {

inline void PortWriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                         const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                         std::uint8_t toggle) {
    bytewise::WriteRun(address_port, data_port, low, bytes, count, flip, toggle);
}

inline void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                        std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                        std::uint8_t toggle) {
    bytewise::ReadRun(address_port, data_port, low, bytes, count, flip, toggle);
}

inline void PortReadAddressed(const AddressedPorts& ports, std::uint32_t address,
                              std::uint8_t* bytes, std::uint16_t count) {
    bytewise::ReadAddressed(ports, address, bytes, count);
}

}  // namespace

}  // namespace platform
