// The installed bus, and the port functions of the host edition that are not inline
// (ports/host/port_access.h): the out-of-line accesses, and the runs of a memory transfer and a
// dump, which go the emulated card's own paths (memory_ports.h) when it is the bus and the ports
// are its memory's, else access by access.
#include "port_bus.h"

#include <sys/mman.h>

#include <cstdint>

#include "memory_ports.h"
#include "port_io.h"
#include "port_sequence.h"

namespace platform::detail {
emulator::CardState* emulated_card = nullptr;
}  // namespace platform::detail

namespace platform::host {
namespace {
PortBus* installed = nullptr;
}  // namespace

PortBus* SetPortBus(PortBus* bus) {
    PortBus* previous = installed;
    installed = bus;
    detail::emulated_card = bus != nullptr ? bus->emulated_card() : nullptr;
    return previous;
}

PortBus* CurrentPortBus() {
    return installed;
}

}  // namespace platform::host

namespace platform::detail {

using host::installed;

std::uint8_t BusInByte(std::uint16_t port) {
    return installed != nullptr ? installed->InByte(port) : 0xFF;
}

void BusOutByte(std::uint16_t port, std::uint8_t value) {
    if (installed != nullptr) installed->OutByte(port, value);
}

std::uint16_t BusInWord(std::uint16_t port) {
    return installed != nullptr ? installed->InWord(port) : 0xFFFF;
}

void BusOutWord(std::uint16_t port, std::uint16_t value) {
    if (installed != nullptr) installed->OutWord(port, value);
}

}  // namespace platform::detail

namespace platform {
namespace {

// A reader that takes card memory a few kilobytes at a time (the dump) reads on to the end: the
// rest of the card's memory is mapped in at its first such read, in one call, rather than a page
// fault every few pages. Where the system cannot, the faults come as before.
constexpr std::uint16_t kBulkRead = 4096;
void MapInRestOfMemory(const emulator::CardState& card, std::uint32_t first) {
    static bool done = false;
    const std::uint32_t size = emulator::MemoryBytesOf(card);
    if (done || first >= size) return;
    done = true;
    constexpr std::uintptr_t kPage = 4096;
    const auto from = reinterpret_cast<std::uintptr_t>(card.memory + first) & ~(kPage - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(card.memory + size);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);
}

}  // namespace

void PortWriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                  const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                  std::uint8_t toggle) {
    emulator::CardState* card = detail::emulated_card;
    if (card != nullptr &&
        emulator::WriteRun(*card, address_port, data_port, low, bytes, count, flip, toggle))
        return;
    bytewise::WriteRun(address_port, data_port, low, bytes, count, flip, toggle);
}

void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                 std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip, std::uint8_t toggle) {
    emulator::CardState* card = detail::emulated_card;
    if (card != nullptr &&
        emulator::ReadRun(*card, address_port, data_port, low, bytes, count, flip, toggle))
        return;
    bytewise::ReadRun(address_port, data_port, low, bytes, count, flip, toggle);
}

void PortReadAddressed(const AddressedPorts& ports, std::uint32_t address, std::uint8_t* bytes,
                       std::uint16_t count) {
    emulator::CardState* card = detail::emulated_card;
    if (card != nullptr && count != 0 && emulator::CoversAddressedRead(*card, ports)) {
        if (count >= kBulkRead) MapInRestOfMemory(*card, address & 0xFFFFF);
        emulator::ReadAddressed(*card, address, bytes, count);
        return;
    }
    bytewise::ReadAddressed(ports, address, bytes, count);
}

}  // namespace platform
