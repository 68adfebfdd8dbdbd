// The card's own port and register map, as the emulated chip decodes it. Written apart from the
// card library's map on purpose: a wrong number shared by both sides would go unnoticed.
#pragma once

#include <cstdint>

namespace emulator::gf1 {

// Port offsets from the base port. The card answers in two windows of 16 ports each.
enum class PortOffset : std::uint16_t {
    kMixControl = 0x000,   // write only
    kIrqStatus = 0x006,    // read only
    kVoiceSelect = 0x102,  // voice addressed by the voice registers
    kRegisterSelect = 0x103,
    kDataLow = 0x104,   // 16-bit data, or the low byte
    kDataHigh = 0x105,  // 8-bit data, or the high byte (a write here commits the register)
    kDramData = 0x107,  // card memory at the DRAM I/O address
};

// Register numbers. Voice registers are written under 0x00..0x0D and read under the same number
// with bit 7 set; the global registers that can be read use one number for both.
enum class Register : std::uint8_t {
    kVoiceControl = 0x00,      // 8
    kFrequency = 0x01,         // 16
    kStartHigh = 0x02,         // 16
    kStartLow = 0x03,          // 16
    kEndHigh = 0x04,           // 16
    kEndLow = 0x05,            // 16
    kRampRate = 0x06,          // 8
    kRampStart = 0x07,         // 8
    kRampEnd = 0x08,           // 8
    kVolume = 0x09,            // 16
    kCurrentHigh = 0x0A,       // 16
    kCurrentLow = 0x0B,        // 16
    kPan = 0x0C,               // 8
    kVolumeControl = 0x0D,     // 8
    kActiveVoices = 0x0E,      // 8, write form
    kDmaControl = 0x41,        // 8
    kDmaStart = 0x42,          // 16
    kDramAddressLow = 0x43,    // 16, write only
    kDramAddressHigh = 0x44,   // 8, write only
    kTimerControl = 0x45,      // 8
    kTimer1 = 0x46,            // 8
    kTimer2 = 0x47,            // 8
    kSampleRate = 0x48,        // 8
    kSampleControl = 0x49,     // 8
    kReset = 0x4C,             // 8
    kActiveVoicesRead = 0x8E,  // 8
    kIrqSource = 0x8F,         // 8, read only
};
inline constexpr std::uint8_t kReadForm = 0x80;
inline constexpr std::uint8_t kLastVoiceRegister = 0x0D;

constexpr std::uint8_t Number(Register r) {
    return static_cast<std::uint8_t>(r);
}
constexpr std::uint16_t Offset(PortOffset p) {
    return static_cast<std::uint16_t>(p);
}

// Voice control (0x00) and volume control (0x0D) share the layout of their low and high bits.
namespace control {
inline constexpr std::uint8_t kStopped = 0x01;      // set by the card at the end
inline constexpr std::uint8_t kStopRequest = 0x02;  // either bit stops
inline constexpr std::uint8_t kRunMask = kStopped | kStopRequest;
inline constexpr std::uint8_t kSixteenBit = 0x04;  // voice control only
inline constexpr std::uint8_t kRollover = 0x04;    // volume control only: acts on the voice
inline constexpr std::uint8_t kLoop = 0x08;
inline constexpr std::uint8_t kBidirectional = 0x10;
inline constexpr std::uint8_t kIrqEnable = 0x20;
inline constexpr std::uint8_t kBackward = 0x40;
inline constexpr std::uint8_t kIrqPending = 0x80;
// A voice, or its volume ramp, runs while neither of its stop bits is set.
constexpr bool Runs(std::uint8_t control) {
    return (control & kRunMask) == 0;
}
}  // namespace control

// Reset register (0x4C).
namespace reset {
inline constexpr std::uint8_t kRun = 0x01;
inline constexpr std::uint8_t kDacEnable = 0x02;
inline constexpr std::uint8_t kIrqEnable = 0x04;
inline constexpr std::uint8_t kMask = 0x07;
}  // namespace reset

inline constexpr std::uint8_t kActiveVoicesField = 0x1F;
inline constexpr std::uint8_t kActiveVoicesReadBits = 0xE0;
inline constexpr std::uint8_t kIrqSourceIdle = 0xE0;
inline constexpr std::uint8_t kIrqSourceNoWave = 0x80;
inline constexpr std::uint8_t kIrqSourceNoRamp = 0x40;
inline constexpr std::uint8_t kIrqSourceFixed = 0x20;
inline constexpr std::uint8_t kIrqStatusWave = 0x20;
inline constexpr std::uint8_t kIrqStatusRamp = 0x40;
inline constexpr std::uint8_t kDmaIrqPending = 0x40;  // read form of 0x41 and 0x49

// Address registers: the high word holds address bits 19..7 in its bits 12..0, the low word
// address bits 6..0 in its bits 15..9 and a 9-bit fraction below. Start and end keep only the
// top four fraction bits.
inline constexpr std::uint32_t kAddressHighMask = 0x1FFF;
inline constexpr std::uint16_t kBoundLowMask = 0xFFE0;

inline constexpr std::uint8_t kUndecoded = 0xFF;  // what a port reads where nothing drives the bus

}  // namespace emulator::gf1
