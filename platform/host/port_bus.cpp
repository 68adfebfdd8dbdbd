#include "port_bus.h"

#include <sys/mman.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "card_bus.h"
#include "gf1_registers.h"
#include "port_io.h"
#include "port_sequence.h"

namespace platform::detail {
emulator::CardState* emulated_card = nullptr;
}  // namespace platform::detail

namespace platform::host {
namespace {
PortBus* installed = nullptr;
// The installed bus again when it is the emulated card, else nullptr. CardBus is final, so calls
// through this pointer are direct and the card's own fast paths inline into the port functions
// below.
CardBus* installed_card = nullptr;
}  // namespace

PortBus* SetPortBus(PortBus* bus) {
    PortBus* previous = installed;
    installed = bus;
    installed_card = dynamic_cast<CardBus*>(bus);
    detail::emulated_card = installed_card != nullptr ? &installed_card->state() : nullptr;
    return previous;
}

PortBus* CurrentPortBus() {
    return installed;
}

}  // namespace platform::host

namespace platform::detail {

using host::installed;
using host::installed_card;

std::uint8_t BusInByte(std::uint16_t port) {
    if (installed_card != nullptr) return installed_card->InByte(port);
    return installed != nullptr ? installed->InByte(port) : 0xFF;
}

void BusOutByte(std::uint16_t port, std::uint8_t value) {
    if (installed_card != nullptr) return installed_card->OutByte(port, value);
    if (installed != nullptr) installed->OutByte(port, value);
}

std::uint16_t BusInWord(std::uint16_t port) {
    if (installed_card != nullptr) return installed_card->InWord(port);
    return installed != nullptr ? installed->InWord(port) : 0xFFFF;
}

void BusOutWord(std::uint16_t port, std::uint16_t value) {
    if (installed_card != nullptr) return installed_card->OutWord(port, value);
    if (installed != nullptr) installed->OutWord(port, value);
}

}  // namespace platform::detail

namespace platform {
namespace {

namespace gf1 = emulator::gf1;

bool IsCardPort(const emulator::CardState& card, std::uint16_t port, gf1::PortOffset offset) {
    return static_cast<std::uint16_t>(port - card.base_port) == gf1::Offset(offset);
}

// The emulated card's state when a run of a memory transfer through these two ports is what
// the card's fast paths take for every byte: register 0x43 selected, the address on the data
// low port and the bytes on the DRAM data port. Else nullptr: the run goes access by access.
emulator::CardState* TransferCard(std::uint16_t address_port, std::uint16_t data_port) {
    emulator::CardState* card = detail::emulated_card;
    if (card == nullptr || card->register_select != gf1::Number(gf1::Register::kDramAddressLow) ||
        !IsCardPort(*card, address_port, gf1::PortOffset::kDataLow) ||
        !IsCardPort(*card, data_port, gf1::PortOffset::kDramData))
        return nullptr;
    return card;
}

// Runs `move(at, in_card, k)` for byte k of a run at card address `at`; bytes past the card's
// memory (not `in_card`) the card ignores (writes) or reads as 0 (reads). Then leaves the address
// registers and the latch as the run's last address word left them. A run that lies in card
// memory whole, without wrapping, is moved by `move_whole(memory)` from its first byte on.
template <typename Move, typename MoveWhole>
void CardRun(emulator::CardState& card, std::uint16_t low, std::uint16_t count, Move move,
             MoveWhole move_whole) {
    if (count == 0) return;
    const std::uint32_t high = std::uint32_t{card.dram_address_high & 0x0Fu} << 16;
    const std::uint32_t size = std::uint32_t{card.memory_kb} * 1024;
    const std::uint32_t last = std::uint32_t{low} + count - 1;
    if (last <= 0xFFFF && (high | last) < size) {
        move_whole(card.memory + (high | low));
    } else {
        std::uint16_t address = low;
        for (std::uint16_t k = 0; k < count; ++k, ++address) {
            const std::uint32_t at = high | address;
            move(at, at < size, k);
        }
    }
    card.data_latch = static_cast<std::uint16_t>(last);
    card.dram_address_low = card.data_latch;
}

// to[k] = from[k] ^ flips[k % 2], in loops the compiler turns into vector code.
void XorCopy(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
             const std::uint8_t (&flips)[2]) {
    if (flips[0] == flips[1]) {
        for (std::size_t k = 0; k < count; ++k)
            to[k] = static_cast<std::uint8_t>(from[k] ^ flips[0]);
        return;
    }
    static_assert(std::endian::native == std::endian::little);
    const std::uint16_t pair = static_cast<std::uint16_t>(flips[0] | flips[1] << 8);
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2) {
        std::uint16_t two;
        std::memcpy(&two, from + k, 2);
        two ^= pair;  // the first byte is the low one
        std::memcpy(to + k, &two, 2);
    }
    if (k < count) to[k] = static_cast<std::uint8_t>(from[k] ^ flips[0]);
}

}  // namespace

void PortWriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                  const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                  std::uint8_t toggle) {
    if (emulator::CardState* card = TransferCard(address_port, data_port)) {
        const std::uint8_t flips[2] = {flip, static_cast<std::uint8_t>(flip ^ toggle)};
        CardRun(
            *card, low, count,
            [&](std::uint32_t at, bool in_card, std::uint16_t k) {
                if (in_card) card->memory[at] = static_cast<std::uint8_t>(bytes[k] ^ flips[k & 1]);
            },
            [&](std::uint8_t* to) { XorCopy(to, bytes, count, flips); });
        return;
    }
    bytewise::WriteRun(address_port, data_port, low, bytes, count, flip, toggle);
}

void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                 std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip, std::uint8_t toggle) {
    if (emulator::CardState* card = TransferCard(address_port, data_port)) {
        const std::uint8_t flips[2] = {flip, static_cast<std::uint8_t>(flip ^ toggle)};
        CardRun(
            *card, low, count,
            [&](std::uint32_t at, bool in_card, std::uint16_t k) {
                bytes[k] =
                    static_cast<std::uint8_t>((in_card ? card->memory[at] : 0x00) ^ flips[k & 1]);
            },
            [&](const std::uint8_t* from) { XorCopy(bytes, from, count, flips); });
        return;
    }
    bytewise::ReadRun(address_port, data_port, low, bytes, count, flip, toggle);
}

namespace {

// A reader that takes card memory a few kilobytes at a time (the dump) reads on to the end: the
// rest of the card's memory is mapped in at its first such read, in one call, rather than a page
// fault every few pages. Where the system cannot, the faults come as before.
constexpr std::uint16_t kBulkRead = 4096;
void MapInRestOfMemory(const emulator::CardState& card, std::uint32_t first, std::uint32_t size) {
    static bool done = false;
    if (done || first >= size) return;
    done = true;
    constexpr std::uintptr_t kPage = 4096;
    const auto from = reinterpret_cast<std::uintptr_t>(card.memory + first) & ~(kPage - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(card.memory + size);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);
}

}  // namespace

void PortReadAddressed(const AddressedPorts& ports, std::uint32_t address, std::uint8_t* bytes,
                       std::uint16_t count) {
    emulator::CardState* card = detail::emulated_card;
    if (card != nullptr && count != 0 &&
        IsCardPort(*card, ports.select, gf1::PortOffset::kRegisterSelect) &&
        IsCardPort(*card, ports.data_low, gf1::PortOffset::kDataLow) &&
        IsCardPort(*card, ports.data_high, gf1::PortOffset::kDataHigh) &&
        IsCardPort(*card, ports.data, gf1::PortOffset::kDramData) &&
        ports.low_register == gf1::Number(gf1::Register::kDramAddressLow) &&
        ports.high_register == gf1::Number(gf1::Register::kDramAddressHigh)) {
        // Each byte's accesses leave nothing behind but the registers of the last.
        const std::uint32_t size = std::uint32_t{card->memory_kb} * 1024;
        const std::uint32_t first = address & 0xFFFFF;
        if (count >= kBulkRead) MapInRestOfMemory(*card, first, size);
        if (first + count <= size) {
            std::memcpy(bytes, card->memory + first, count);
        } else {
            for (std::uint16_t k = 0; k < count; ++k) {
                const std::uint32_t card_address = (address + k) & 0xFFFFF;
                bytes[k] = card_address < size ? card->memory[card_address] : 0x00;
            }
        }
        const std::uint32_t last = address + count - 1;
        card->register_select = ports.high_register;
        card->dram_address_low = static_cast<std::uint16_t>(last);
        card->dram_address_high = static_cast<std::uint8_t>(last >> 16);
        // The select cleared the latch; the high byte completed it.
        card->data_latch = static_cast<std::uint16_t>(card->dram_address_high << 8);
        return;
    }
    bytewise::ReadAddressed(ports, address, bytes, count);
}

}  // namespace platform
