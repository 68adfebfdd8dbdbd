// On the host, port accesses go to a bus object: the emulated card, a recording fake in tests, or
// a real card. Without a bus every read gives 0xFF, as an ISA port where no card sits.
#pragma once

#include <cstdint>

namespace emulator {
struct CardState;
}

namespace platform::host {

class PortBus {
  public:
    virtual ~PortBus() = default;
    virtual std::uint8_t InByte(std::uint16_t port) = 0;
    virtual void OutByte(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint16_t InWord(std::uint16_t port) = 0;
    virtual void OutWord(std::uint16_t port, std::uint16_t value) = 0;

    // The emulated card on this bus, or null for any other bus. While the bus is installed the
    // port functions take the card's fast paths (memory_ports.h) on this state themselves.
    emulator::CardState* emulated_card() const { return emulated_card_; }

  protected:
    PortBus() = default;
    // For the emulated card's bus: hands its card to the port functions.
    explicit PortBus(emulator::CardState* card) : emulated_card_(card) {}

  private:
    emulator::CardState* emulated_card_ = nullptr;
};

// Installs `bus` (nullptr: none) and returns the one it replaces.
PortBus* SetPortBus(PortBus* bus);
PortBus* CurrentPortBus();

}  // namespace platform::host
