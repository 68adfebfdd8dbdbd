#include "port_bus.h"

#include "card_bus.h"
#include "gf1_registers.h"
#include "port_io.h"

namespace platform::detail {

CardTransferState card_transfer;

static_assert(kDataLowOffset == emulator::gf1::Offset(emulator::gf1::PortOffset::kDataLow));
static_assert(kDramDataOffset == emulator::gf1::Offset(emulator::gf1::PortOffset::kDramData));
static_assert(kDramAddressLowRegister ==
              emulator::gf1::Number(emulator::gf1::Register::kDramAddressLow));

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
    detail::CardTransferState transfer;
    if (installed_card != nullptr) {
        emulator::CardState& state = installed_card->state();
        transfer.memory = state.memory;
        transfer.base_port = &state.base_port;
        transfer.memory_kb = &state.memory_kb;
        transfer.register_select = &state.register_select;
        transfer.data_latch = &state.data_latch;
        transfer.dram_address_low = &state.dram_address_low;
        transfer.dram_address_high = &state.dram_address_high;
    }
    detail::card_transfer = transfer;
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

// The emulated card's state when a run of a memory transfer through these two ports is what
// the card's fast paths take for every byte: register 0x43 selected, the address on the data
// low port and the bytes on the DRAM data port. Else nullptr: the run goes access by access.
emulator::CardState* TransferCard(std::uint16_t address_port, std::uint16_t data_port) {
    const detail::CardTransferState& card = detail::card_transfer;
    if (card.memory == nullptr || *card.register_select != detail::kDramAddressLowRegister ||
        !detail::IsCardPort(card, address_port, detail::kDataLowOffset) ||
        !detail::IsCardPort(card, data_port, detail::kDramDataOffset))
        return nullptr;
    return &host::installed_card->state();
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
            [&](std::uint8_t* to) {
                for (std::uint16_t k = 0; k < count; ++k)
                    to[k] = static_cast<std::uint8_t>(bytes[k] ^ flips[k & 1]);
            });
        return;
    }
    for (std::uint16_t k = 0; k < count; ++k) {
        PortOutWord(address_port, static_cast<std::uint16_t>(low + k));
        PortOutByte(data_port, static_cast<std::uint8_t>(bytes[k] ^ flip));
        flip ^= toggle;
    }
}

void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                 std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                 std::uint8_t toggle) {
    if (emulator::CardState* card = TransferCard(address_port, data_port)) {
        const std::uint8_t flips[2] = {flip, static_cast<std::uint8_t>(flip ^ toggle)};
        CardRun(
            *card, low, count,
            [&](std::uint32_t at, bool in_card, std::uint16_t k) {
                bytes[k] = static_cast<std::uint8_t>((in_card ? card->memory[at] : 0x00) ^
                                                     flips[k & 1]);
            },
            [&](const std::uint8_t* from) {
                for (std::uint16_t k = 0; k < count; ++k)
                    bytes[k] = static_cast<std::uint8_t>(from[k] ^ flips[k & 1]);
            });
        return;
    }
    for (std::uint16_t k = 0; k < count; ++k) {
        PortOutWord(address_port, static_cast<std::uint16_t>(low + k));
        bytes[k] = static_cast<std::uint8_t>(PortInByte(data_port) ^ flip);
        flip ^= toggle;
    }
}

}  // namespace platform
