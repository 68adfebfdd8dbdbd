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
// (see port_io.h for the exact port sequence). Laid out by hand: the formatter would hang each
// parameter list under its long requires clause.
// clang-format off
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

// Bytes read one by one, the whole address going out before each: the select port takes the
// DRAM address registers, the data ports their values, the data port gives the byte.
template <std::uint8_t kSelect, std::uint8_t kLow, std::uint8_t kHigh, std::uint8_t kData>
requires((kSelect & kByteOut) != 0 && (kLow & kWordOut) != 0 && (kHigh & kByteOut) != 0 &&
         (kData & kByteIn) != 0) inline void InAddressed(Port<kSelect> select, Reg16 low_register,
                                                         Port<kLow> data_low, Reg8 high_register,
                                                         Port<kHigh> data_high, Port<kData> data,
                                                         std::uint32_t address,
                                                         std::uint8_t* bytes,
                                                         std::uint16_t count) {
    const platform::AddressedPorts ports{select.address,       data_low.address,
                                         data_high.address,    data.address,
                                         low_register.number, high_register.number};
    platform::PortReadAddressed(ports, address, bytes, count);
}
// clang-format on

}  // namespace gus
