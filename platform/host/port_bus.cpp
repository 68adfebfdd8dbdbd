#include "port_bus.h"

#include "card_bus.h"
#include "port_io.h"

namespace platform::host {
namespace detail {
PortBus* installed = nullptr;
// The installed bus again when it is the emulated card, else nullptr. CardBus is final, so calls
// through this pointer are direct and the card's fast paths inline into the port functions
// below: the memory dump and the transfer loops cross no virtual call.
CardBus* installed_card = nullptr;
}  // namespace detail
using detail::installed;
using detail::installed_card;

PortBus* SetPortBus(PortBus* bus) {
    PortBus* previous = installed;
    installed = bus;
    installed_card = dynamic_cast<CardBus*>(bus);
    return previous;
}

PortBus* CurrentPortBus() {
    return installed;
}

}  // namespace platform::host

namespace platform {
namespace {

using host::detail::installed;
using host::detail::installed_card;

// Any other bus (a recording bus in tests) or none. Kept out of line, so that the port functions
// stay small enough for the optimiser to inline them into the card library.
[[gnu::noinline]] std::uint8_t InByteOtherBus(std::uint16_t port) {
    return installed != nullptr ? installed->InByte(port) : 0xFF;
}
[[gnu::noinline]] void OutByteOtherBus(std::uint16_t port, std::uint8_t value) {
    if (installed != nullptr) installed->OutByte(port, value);
}
[[gnu::noinline]] std::uint16_t InWordOtherBus(std::uint16_t port) {
    return installed != nullptr ? installed->InWord(port) : 0xFFFF;
}
[[gnu::noinline]] void OutWordOtherBus(std::uint16_t port, std::uint16_t value) {
    if (installed != nullptr) installed->OutWord(port, value);
}

}  // namespace

std::uint8_t PortInByte(std::uint16_t port) {
    if (installed_card != nullptr) return installed_card->InByte(port);
    return InByteOtherBus(port);
}

void PortOutByte(std::uint16_t port, std::uint8_t value) {
    if (installed_card != nullptr) return installed_card->OutByte(port, value);
    OutByteOtherBus(port, value);
}

std::uint16_t PortInWord(std::uint16_t port) {
    if (installed_card != nullptr) return installed_card->InWord(port);
    return InWordOtherBus(port);
}

void PortOutWord(std::uint16_t port, std::uint16_t value) {
    if (installed_card != nullptr) return installed_card->OutWord(port, value);
    OutWordOtherBus(port, value);
}

}  // namespace platform
