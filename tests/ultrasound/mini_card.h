// A small scripted card for the library's tests: card memory of a chosen size (reads past it give
// 0x00, writes past it are lost), the DRAM address registers, the data latch through which
// registers with no read form read back, the active-voice register and the voice registers as
// plain storage. Ports of other bases read 0xFF. It models only what the library's register
// sequences need to see answered; the emulated card is the model of the real thing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "port_bus.h"

namespace testsupport {

class MiniCard : public platform::host::PortBus {
  public:
    MiniCard(std::uint16_t base, std::uint16_t dram_kb)
        : base_(base), memory_(static_cast<std::size_t>(dram_kb) * 1024, 0) {}

    // Faults of a port that is not this card: a data port that always reads 0xFF.
    bool data_low_floats = false;
    bool data_high_floats = false;
    std::uint8_t active_voices_reg = 0xCD;  // read under 0x8E
    std::array<std::array<std::uint16_t, 16>, 32> voice_regs{};

    std::vector<std::uint8_t>& Memory() { return memory_; }

    std::uint8_t InByte(std::uint16_t port) override {
        switch (Offset(port)) {
            case 0x104:
                return data_low_floats ? 0xFF : static_cast<std::uint8_t>(ReadRegister());
            case 0x105:
                return data_high_floats ? 0xFF : static_cast<std::uint8_t>(ReadRegister() >> 8);
            case 0x107:
                return Address() < memory_.size() ? memory_[Address()] : 0x00;
            default:
                return 0xFF;
        }
    }
    void OutByte(std::uint16_t port, std::uint8_t value) override {
        switch (Offset(port)) {
            case 0x102:
                voice_ = value & 0x1F;
                break;
            case 0x103:
                selected_ = value;
                latch_ = 0;
                break;
            case 0x105:
                latch_ = static_cast<std::uint16_t>(value << 8);
                WriteRegister(value);
                break;
            case 0x107:
                if (Address() < memory_.size()) memory_[Address()] = value;
                break;
            default:
                break;
        }
    }
    std::uint16_t InWord(std::uint16_t port) override {
        return Offset(port) == 0x104 ? ReadRegister() : 0xFFFF;
    }
    void OutWord(std::uint16_t port, std::uint16_t value) override {
        if (Offset(port) != 0x104) return;
        latch_ = value;
        WriteRegister(value);
    }

  private:
    int Offset(std::uint16_t port) const { return port - base_; }
    std::size_t Address() const {
        return (static_cast<std::size_t>(dram_high_ & 0x0F) << 16) | dram_low_;
    }
    // Voice registers read back under their number plus 0x80, byte registers in the high byte.
    std::uint16_t ReadRegister() const {
        if (selected_ == 0x8E) return static_cast<std::uint16_t>(active_voices_reg << 8);
        if (selected_ >= 0x80 && selected_ <= 0x8D) {
            const std::uint16_t value = voice_regs[voice_][selected_ - 0x80];
            return ByteRegister(selected_ - 0x80) ? static_cast<std::uint16_t>(value << 8) : value;
        }
        return latch_;
    }
    void WriteRegister(std::uint16_t value) {
        if (selected_ == 0x43) dram_low_ = value;
        if (selected_ == 0x44) dram_high_ = static_cast<std::uint8_t>(value);
        if (selected_ <= 0x0D) voice_regs[voice_][selected_] = value;
    }
    static bool ByteRegister(int number) {
        return number == 0x00 || number == 0x06 || number == 0x07 || number == 0x08 ||
               number == 0x0C || number == 0x0D;
    }

    std::uint16_t base_;
    std::vector<std::uint8_t> memory_;
    std::uint8_t selected_ = 0;
    std::uint8_t voice_ = 0;
    std::uint16_t latch_ = 0;
    std::uint16_t dram_low_ = 0;
    std::uint8_t dram_high_ = 0;
};

}  // namespace testsupport
