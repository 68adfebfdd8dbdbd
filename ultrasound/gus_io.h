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

}  // namespace gus
