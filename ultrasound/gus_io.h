// The library's own access to the port seam, by port type: a port takes only the accesses that
// its type allows. Internal to the library.
#pragma once

#include <cstdint>

#include "port_io.h"
#include "registers.h"

namespace gus {

template <std::uint8_t kAccess>
requires((kAccess & kByteOut) != 0) inline void OutByte(Port<kAccess> port, std::uint8_t value) {
    platform::PortOutByte(port.address, value);
}

template <std::uint8_t kAccess>
requires((kAccess & kByteIn) != 0) inline std::uint8_t InByte(Port<kAccess> port) {
    return platform::PortInByte(port.address);
}

template <std::uint8_t kAccess>
requires((kAccess & kWordOut) != 0) inline void OutWord(Port<kAccess> port, std::uint16_t value) {
    platform::PortOutWord(port.address, value);
}

template <std::uint8_t kAccess>
requires((kAccess & kWordIn) != 0) inline std::uint16_t InWord(Port<kAccess> port) {
    return platform::PortInWord(port.address);
}

// Runs of a memory transfer: the address port takes each byte's address, the data port the byte
// (see port_io.h for the exact port sequence).
template <std::uint8_t kAddress, std::uint8_t kData>
requires((kAddress & kWordOut) != 0 && (kData & kByteOut) != 0) inline void OutRun(
    Port<kAddress> address_port, Port<kData> data_port, std::uint16_t low,
    const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip, std::uint8_t toggle) {
    platform::PortWriteRun(address_port.address, data_port.address, low, bytes, count, flip,
                           toggle);
}

template <std::uint8_t kAddress, std::uint8_t kData>
requires((kAddress & kWordOut) != 0 && (kData & kByteIn) != 0) inline void InRun(
    Port<kAddress> address_port, Port<kData> data_port, std::uint16_t low, std::uint8_t* bytes,
    std::uint16_t count, std::uint8_t flip, std::uint8_t toggle) {
    platform::PortReadRun(address_port.address, data_port.address, low, bytes, count, flip,
                          toggle);
}

}  // namespace gus
