// On the host, port accesses go to a bus object: the emulated card, a recording fake in tests, or
// a real card. Without a bus every read gives 0xFF, as an ISA port where no card sits.
#pragma once

#include <cstdint>

namespace platform::host {

class PortBus {
public:
    virtual ~PortBus() = default;
    virtual std::uint8_t InByte(std::uint16_t port) = 0;
    virtual void OutByte(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint16_t InWord(std::uint16_t port) = 0;
    virtual void OutWord(std::uint16_t port, std::uint16_t value) = 0;
};

// Installs `bus` (nullptr: none) and returns the one it replaces.
PortBus* SetPortBus(PortBus* bus);
PortBus* CurrentPortBus();

}  // namespace platform::host
