#include "port_bus.h"

#include "port_io.h"

namespace platform::host {
namespace detail {
PortBus* installed = nullptr;
}
using detail::installed;

PortBus* SetPortBus(PortBus* bus) {
    PortBus* previous = installed;
    installed = bus;
    return previous;
}

PortBus* CurrentPortBus() { return installed; }

}  // namespace platform::host

namespace platform {


std::uint8_t PortInByte(std::uint16_t port) {
    return host::detail::installed != nullptr ? host::detail::installed->InByte(port) : 0xFF;
}

void PortOutByte(std::uint16_t port, std::uint8_t value) {
    if (host::detail::installed != nullptr) host::detail::installed->OutByte(port, value);
}

std::uint16_t PortInWord(std::uint16_t port) {
    return host::detail::installed != nullptr ? host::detail::installed->InWord(port) : 0xFFFF;
}

void PortOutWord(std::uint16_t port, std::uint16_t value) {
    if (host::detail::installed != nullptr) host::detail::installed->OutWord(port, value);
}

}  // namespace platform
