// The runs of a memory transfer and the addressed reads of a dump as the port accesses that
// port_io.h lays down for them, one access at a time through the four port functions. An edition
// includes this after declaring those functions, and uses the loops where it has nothing faster.
// Internal linkage: each object keeps its own copy, so editions whose port functions differ
// (inline on the host, out of line in the installed library) never share one by name.
#pragma once

#include <cstdint>

namespace platform {
namespace {
namespace bytewise {

inline void WriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                     const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                     std::uint8_t toggle) {
    for (std::uint16_t k = 0; k < count; ++k) {
        PortOutWord(address_port, static_cast<std::uint16_t>(low + k));
        PortOutByte(data_port, static_cast<std::uint8_t>(bytes[k] ^ flip));
        flip ^= toggle;
    }
}

inline void ReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                    std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                    std::uint8_t toggle) {
    for (std::uint16_t k = 0; k < count; ++k) {
        PortOutWord(address_port, static_cast<std::uint16_t>(low + k));
        bytes[k] = static_cast<std::uint8_t>(PortInByte(data_port) ^ flip);
        flip ^= toggle;
    }
}

inline void ReadAddressed(const AddressedPorts& ports, std::uint32_t address, std::uint8_t* bytes,
                          std::uint16_t count) {
    for (std::uint16_t k = 0; k < count; ++k, ++address) {
        PortOutByte(ports.select, ports.low_register);
        PortOutWord(ports.data_low, static_cast<std::uint16_t>(address));
        PortOutByte(ports.select, ports.high_register);
        PortOutByte(ports.data_high, static_cast<std::uint8_t>(address >> 16));
        bytes[k] = PortInByte(ports.data);
    }
}

}  // namespace bytewise
}  // namespace
}  // namespace platform
