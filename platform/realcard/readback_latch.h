// For testing under QEMU only, never built into what is installed: QEMU's card does not read back
// the DRAM address registers (0x43, 0x44); they read 0xFF, where a real card gives what was
// written, so the card search finds nothing. This bus in front of the real one answers those two
// reads as a data latch would, and passes everything else through.
#pragma once

#ifdef ULTRA_QEMU_READBACK_LATCH

#include <cstdint>

#include "port_bus.h"

namespace platform::realcard {

class ReadBackLatchBus final : public host::PortBus {
  public:
    explicit ReadBackLatchBus(host::PortBus& inner) : inner_(inner) {}

    std::uint8_t InByte(std::uint16_t port) override {
        if (std::uint16_t* latch = Latched(port, kDataLow))
            return static_cast<std::uint8_t>(*latch);
        if (std::uint16_t* latch = Latched(port, kDataHigh))
            return static_cast<std::uint8_t>(*latch >> 8);
        return inner_.InByte(port);
    }
    void OutByte(std::uint16_t port, std::uint8_t value) override {
        if (IsUpper(port) && (port & 0xF) == kSelect) selected_ = value;
        if (std::uint16_t* latch = Latched(port, kDataLow))
            *latch = static_cast<std::uint16_t>((*latch & 0xFF00) | value);
        if (std::uint16_t* latch = Latched(port, kDataHigh))
            *latch = static_cast<std::uint16_t>((*latch & 0x00FF) | value << 8);
        inner_.OutByte(port, value);
    }
    std::uint16_t InWord(std::uint16_t port) override {
        if (std::uint16_t* latch = Latched(port, kDataLow)) return *latch;
        return inner_.InWord(port);
    }
    void OutWord(std::uint16_t port, std::uint16_t value) override {
        if (std::uint16_t* latch = Latched(port, kDataLow)) *latch = value;
        inner_.OutWord(port, value);
    }

  private:
    // Offsets in the upper window (base + 0x100 + offset) of the register select and data ports.
    static constexpr std::uint16_t kSelect = 0x3;
    static constexpr std::uint16_t kDataLow = 0x4;
    static constexpr std::uint16_t kDataHigh = 0x5;
    static constexpr std::uint8_t kAddressLowReg = 0x43;
    static constexpr std::uint8_t kAddressHighReg = 0x44;

    static bool IsUpper(std::uint16_t port) { return port >= 0x300 && port <= 0x3AF; }
    std::uint16_t* Latched(std::uint16_t port, std::uint16_t offset) {
        if (!IsUpper(port) || (port & 0xF) != offset) return nullptr;
        if (selected_ == kAddressLowReg) return &address_low_;
        if (selected_ == kAddressHighReg) return &address_high_;
        return nullptr;
    }

    host::PortBus& inner_;
    std::uint8_t selected_ = 0;
    std::uint16_t address_low_ = 0;
    std::uint16_t address_high_ = 0;
};

}  // namespace platform::realcard

#endif
