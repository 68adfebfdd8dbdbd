// A port bus on the real card: each access is an in or out instruction on the port, when the
// launcher opened that port for this process. Any other port reads 0xFF and ignores writes, as an
// empty bus does, without touching it.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "port_bus.h"
#include "port_plan.h"

namespace platform::realcard {

// The machine's own port bus: the in and out instructions themselves. A port the kernel has not
// opened for this process faults (SIGSEGV); a handler installed by the constructor turns such a
// fault at one of these instructions, and only there, into a read of all ones or an ignored write.
// Elsewhere the signal keeps its usual effect.
class HardwarePorts final : public host::PortBus {
  public:
    HardwarePorts();
    std::uint8_t InByte(std::uint16_t port) override;
    void OutByte(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t InWord(std::uint16_t port) override;
    void OutWord(std::uint16_t port, std::uint16_t value) override;
};

class RealCardBus : public host::PortBus {
  public:
    // Only `granted` (the ranges the launcher opened) of `machine` (HardwarePorts, or a fake in
    // tests) is ever reached.
    RealCardBus(host::PortBus& machine, const std::vector<PortRange>& granted);

    std::uint8_t InByte(std::uint16_t port) override;
    void OutByte(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t InWord(std::uint16_t port) override;
    void OutWord(std::uint16_t port, std::uint16_t value) override;

    bool Granted(std::uint16_t port) const { return port < kPorts && granted_[port]; }

  private:
    // The card's ports all lie below this one, whatever its base; nothing above is ever opened.
    static constexpr std::uint32_t kPorts = card::kPortsEnd;
    bool WordGranted(std::uint16_t port) const { return Granted(port) && Granted(port + 1); }

    host::PortBus& machine_;
    std::bitset<kPorts> granted_;
};

// Connects the port seam to the real card, through the ranges the launcher handed on
// ("240-24F,340-34F"). An empty or malformed text gives a card-less bus: every port reads 0xFF.
void AttachRealCard(const char* granted_ranges);

}  // namespace platform::realcard
