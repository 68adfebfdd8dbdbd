/*
 * Builds a powered-on card in memory and swaps its bus in and out.
 */
#include "card_bus.h"

namespace platform::host {

CardBus::~CardBus() = default;

MemoryCard::MemoryCard(std::uint16_t base_port, std::uint16_t memory_kb)
    : state(std::make_unique<emulator::CardState>()), bus(*state, clock) {
    emulator::PowerOn(*state, base_port, memory_kb);
}

MemoryCard::~MemoryCard() {
    Uninstall();
}

void MemoryCard::Install() {
    // A second pass would save this bus as its own predecessor.
    if (installed_) return;
    previous_ = SetPortBus(&bus);
    installed_ = true;
}

void MemoryCard::Uninstall() {
    if (!installed_) return;
    // A bus installed over this one since stays current.
    if (CurrentPortBus() == &bus) SetPortBus(previous_);
    installed_ = false;
}

}  // namespace platform::host
