// A port bus with an emulated card on it: every port access goes to the card, with the time
// from a clock that the card reads only when an access depends on it. The card's state is
// wherever the caller keeps it: in memory for tests, mapped from the card file for the programs.
#pragma once

#include <cstdint>
#include <memory>

#include "card_state.h"
#include "gf1_card.h"
#include "port_bus.h"

namespace platform::host {

class CardBus final : public PortBus {
  public:
    // The bus hands the card on to the port functions (PortBus::emulated_card), so that they
    // take its fast paths inline while it is installed.
    CardBus(emulator::CardState& state, emulator::CardClock& clock)
        : PortBus(&state), card_(state), clock_(&clock) {}
    ~CardBus() override;

    std::uint8_t InByte(std::uint16_t port) override { return card_.InByte(port, *clock_); }
    void OutByte(std::uint16_t port, std::uint8_t value) override {
        card_.OutByte(port, value, *clock_);
    }
    std::uint16_t InWord(std::uint16_t port) override { return card_.InWord(port, *clock_); }
    void OutWord(std::uint16_t port, std::uint16_t value) override {
        card_.OutWord(port, value, *clock_);
    }

    emulator::Gf1Card& card() { return card_; }
    emulator::CardState& state() { return card_.state(); }
    emulator::CardClock& clock() { return *clock_; }

  private:
    emulator::Gf1Card card_;
    emulator::CardClock* clock_;
};

// A card fresh from power-on, kept in memory, with a clock that moves only when told to. While
// installed it is what the port seam reaches; the destructor puts back the bus it replaced.
//
//     platform::host::MemoryCard card(0x240, 512);
//     card.Install();
//     GusInit();                       // finds it at 0x240 with 512 KB
//     card.clock.AdvanceNs(2'000'000'000);
class MemoryCard {
  public:
    explicit MemoryCard(std::uint16_t base_port = 0x220, std::uint16_t memory_kb = 1024);
    ~MemoryCard();
    MemoryCard(const MemoryCard&) = delete;
    MemoryCard& operator=(const MemoryCard&) = delete;

    void Install();
    void Uninstall();

    std::unique_ptr<emulator::CardState> state;
    emulator::ManualClock clock;
    CardBus bus;

  private:
    bool installed_ = false;
    PortBus* previous_ = nullptr;
};

}  // namespace platform::host
