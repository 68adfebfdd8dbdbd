// The port seam of the installed emulated card (libultrasound_emulated.a): the four port functions
// that the installed card library calls out of line, each an access to the installed bus, the
// emulated card once AttachCard has connected it. Compiled into that archive alone: the programs
// define these functions inline (ports/host/port_access.h) and must never meet a second
// definition.
#include <cstdint>

#include "port_io.h"  // the installed library's seam: ports/generic/port_access.h

namespace platform {
namespace detail {

// The installed bus (platform/ports/bus/port_bus.cpp), as ports/host/port_access.h declares it.
std::uint8_t BusInByte(std::uint16_t port);
void BusOutByte(std::uint16_t port, std::uint8_t value);
std::uint16_t BusInWord(std::uint16_t port);
void BusOutWord(std::uint16_t port, std::uint16_t value);

}  // namespace detail

std::uint8_t PortInByte(std::uint16_t port) {
    return detail::BusInByte(port);
}

void PortOutByte(std::uint16_t port, std::uint8_t value) {
    detail::BusOutByte(port, value);
}

std::uint16_t PortInWord(std::uint16_t port) {
    return detail::BusInWord(port);
}

void PortOutWord(std::uint16_t port, std::uint16_t value) {
    detail::BusOutWord(port, value);
}

}  // namespace platform
