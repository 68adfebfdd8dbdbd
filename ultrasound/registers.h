// The card's port map and register map. Every port and register is a named constant whose type
// carries its width and the accesses it allows: a byte register cannot be written as a word, a
// write-only port cannot be read. Also the pure arithmetic of register values (address packing,
// the frequency divisors, the mix control byte), with the worked examples pinned beside it.
#pragma once

#include <cstdint>

namespace gus {

// ---- Ports: an offset from the base port, and the accesses that the card decodes there.
enum PortAccess : std::uint8_t {
    kByteIn = 1,
    kByteOut = 2,
    kWordIn = 4,
    kWordOut = 8,
};

template <std::uint8_t kAccess>
struct Port {
    static constexpr std::uint8_t access = kAccess;
    std::uint16_t address;
};

template <std::uint8_t kAccess>
struct PortOffset {
    static constexpr std::uint8_t access = kAccess;
    std::uint16_t offset;

    constexpr Port<kAccess> At(std::uint16_t base) const {
        return Port<kAccess>{static_cast<std::uint16_t>(base + offset)};
    }
};

using WriteOnlyByteOffset = PortOffset<kByteOut>;
using ByteOffset = PortOffset<kByteIn | kByteOut>;
using WordDataOffset = PortOffset<kWordIn | kWordOut | kByteIn>;

inline constexpr WriteOnlyByteOffset MixControlOffset{0x000};
inline constexpr WriteOnlyByteOffset VoiceSelectOffset{0x102};
inline constexpr WriteOnlyByteOffset RegisterSelectOffset{0x103};
inline constexpr WordDataOffset DataLowOffset{0x104};
inline constexpr ByteOffset DataHighOffset{0x105};
inline constexpr ByteOffset DramDataOffset{0x107};

// ---- Registers. Voice registers are read under their number plus 0x80 (the *Read constants).
struct Reg8 {
    std::uint8_t number;
};
struct Reg16 {
    std::uint8_t number;
};
// A packed card memory address in two 16-bit registers: the high part, then the low part.
struct AddressPair {
    std::uint8_t high;
    constexpr Reg16 High() const { return Reg16{high}; }
    constexpr Reg16 Low() const { return Reg16{static_cast<std::uint8_t>(high + 1)}; }
};

inline constexpr Reg8 VoiceControl{0x00};
inline constexpr Reg8 VoiceControlRead{0x80};
inline constexpr Reg16 FrequencyControl{0x01};
inline constexpr AddressPair StartAddress{0x02};
inline constexpr AddressPair StartAddressRead{0x82};
inline constexpr AddressPair EndAddress{0x04};
inline constexpr AddressPair EndAddressRead{0x84};
inline constexpr Reg8 RampRate{0x06};
inline constexpr Reg8 RampStart{0x07};
inline constexpr Reg8 RampEnd{0x08};
inline constexpr Reg16 CurrentVolume{0x09};
inline constexpr AddressPair CurrentAddress{0x0A};
inline constexpr AddressPair CurrentAddressRead{0x8A};
inline constexpr Reg8 PanPosition{0x0C};
inline constexpr Reg8 VolumeControl{0x0D};
inline constexpr Reg8 VolumeControlRead{0x8D};
inline constexpr Reg8 ActiveVoicesReg{0x0E};
inline constexpr Reg8 ActiveVoicesRead{0x8E};
inline constexpr Reg8 DramDmaControl{0x41};
inline constexpr Reg16 DramAddressLow{0x43};
inline constexpr Reg8 DramAddressHigh{0x44};
inline constexpr Reg8 TimerControl{0x45};
inline constexpr Reg8 SamplingControl{0x49};
inline constexpr Reg8 ResetReg{0x4C};

// ---- Bits and values.
// Voice control and volume control share their low two bits: stopped, and stop requested.
inline constexpr std::uint8_t RunBits = 0x03;
inline constexpr std::uint8_t KeepAllButRun = 0xFC;
inline constexpr std::uint8_t VoiceModeKeep = 0x83;  // run state and pending interrupt
inline constexpr std::uint8_t RampModeKeep = 0xA7;   // all but loop, bidirectional, direction
inline constexpr std::uint8_t VoiceStopped = 0x03;
inline constexpr std::uint8_t RampStopped = 0x03;

inline constexpr std::uint8_t ResetHeld = 0x00;
inline constexpr std::uint8_t ResetRun = 0x01;
inline constexpr std::uint8_t ResetRunWithOutput = 0x07;  // DAC and card interrupts enabled

inline constexpr std::uint8_t ActiveVoicesFixedBits = 0xC0;
inline constexpr std::uint8_t ActiveVoicesMask = 0x1F;
inline constexpr std::uint8_t CardVoices = 32;
inline constexpr std::uint8_t CentrePan = 8;

// What an ISA port without a card reads.
inline constexpr std::uint8_t FloatingBus = 0xFF;

// ---- Address packing: bits 19..7 in the high register, bits 6..0 in bits 15..9 of the low one;
// the low register's bits 8..0 are a fractional position, written as zero (docs/card-notes.md,
// 4.1).
constexpr std::uint16_t PackAddressHigh(std::uint32_t address) {
    return static_cast<std::uint16_t>(address >> 7);
}
constexpr std::uint16_t PackAddressLow(std::uint32_t address) {
    return static_cast<std::uint16_t>((address & 0x7F) << 9);
}
constexpr std::uint32_t UnpackAddress(std::uint16_t high, std::uint16_t low) {
    const std::uint32_t upper = (high >> 9) & 0x0F;
    const std::uint16_t lower = static_cast<std::uint16_t>((high << 7) | (low >> 9));
    return (upper << 16) | lower;
}
static_assert(PackAddressHigh(0x12345) == 0x0246);
static_assert(PackAddressLow(0x12345) == 0x8A00);
static_assert(UnpackAddress(0x0246, 0x8A00) == 0x12345);
static_assert(UnpackAddress(PackAddressHigh(0xFFFFF), PackAddressLow(0xFFFFF)) == 0xFFFFF);

// ---- 16-bit voices. With this voice control bit the card counts 16-bit samples instead of bytes:
// the voice's addresses and its frequency are in samples, and the card fetches sample position p
// from byte (p & 0xC0000) | ((p & 0x1FFFF) << 1). The top two bits (the 256 KB bank) pass through
// and bit 17 is lost, so a 16-bit voice never leaves its bank: past the bank's last sample it
// plays the bank's first one (docs/card-notes.md, 10).
inline constexpr std::uint8_t VoiceSixteenBitData = 0x04;
inline constexpr std::uint32_t BankBytes = 0x40000;
constexpr std::uint32_t BankOf(std::uint32_t address) {
    return address & ~(BankBytes - 1);
}
// The position of byte `address` for a 16-bit voice whose stretch lies in the bank at `bank`.
// One past the bank's last byte is the position just past its last sample (bank | 0x20000): a
// stretch that fills its bank to the end stops there.
constexpr std::uint32_t SixteenBitPosition(std::uint32_t bank, std::uint32_t address) {
    return bank | ((address - bank) >> 1);
}
// The byte address that a 16-bit voice's position stands for (the inverse of the above).
constexpr std::uint32_t SixteenBitByteAddress(std::uint32_t position) {
    return BankOf(position) + ((position & (BankBytes - 1)) << 1);
}
static_assert(SixteenBitPosition(0x40000, 0x40020) == 0x40010);
static_assert(SixteenBitPosition(0x00000, 0x3FFFE) == 0x1FFFF);
static_assert(SixteenBitPosition(0x00000, 0x40000) == 0x20000);
static_assert(SixteenBitPosition(0xC0000, 0xC0400) == 0xC0200);
static_assert(SixteenBitByteAddress(0xC0200) == 0xC0400 &&
              SixteenBitByteAddress(0x20000) == 0x40000);

// ---- Frequency: the card steps by (register value / 1024) bytes per output frame, and its frame
// rate falls with the number of active voices, so the rate in Hz is divided by a per-count divisor
// (docs/card-notes.md, 4.2).
inline constexpr std::uint16_t FreqDivisorTable[32] = {
    592, 296, 197, 148, 118, 99, 85, 74, 66, 60, 54, 50, 46, 43, 40, 37,
    35,  33,  31,  30,  28,  27, 26, 25, 24, 23, 22, 21, 20, 20, 19, 18,
};
constexpr std::uint16_t FrequencyValue(std::uint32_t rate_hz, std::uint16_t divisor) {
    return static_cast<std::uint16_t>(rate_hz / divisor);
}
static_assert(FreqDivisorTable[14 - 1] == 43);
static_assert(FreqDivisorTable[32 - 1] == 18);
static_assert(FrequencyValue(44100, 43) == 1025);
static_assert(FrequencyValue(22050, 43) == 512);
static_assert(FrequencyValue(11025, 43) == 256);
static_assert(FrequencyValue(88200, 43) == 2051);
static_assert(FrequencyValue(44100, 18) == 2450);
static_assert(FrequencyValue(131070, 18) == 7281);

constexpr std::uint8_t ActiveVoicesValue(std::uint8_t voices) {
    return static_cast<std::uint8_t>((voices - 1) | ActiveVoicesFixedBits);
}
static_assert(ActiveVoicesValue(14) == 0xCD);
static_assert(ActiveVoicesValue(32) == 0xDF);

// ---- What the active-voice register tells when read back (under 0x8E; docs/card-notes.md, 8).
// A real card answers 0xE0 | (voices - 1). Card emulators differ: some answer 0 (the data latch:
// the register is not implemented), some 0xFF, some 0xC0 | voices (one more than the write form),
// and some echo the byte last written (0xCD after a reset to 14 voices, 0x00 before any reset). A
// count taken from such an answer would make every rate wrong while the card runs another count, so
// only the answers that no other card gives are believed:
// - the real card's form for 14 to 31 voices (32 voices reads 0xFF, as do some emulators at
//   any count and a port where no card sits);
// - 0xCD, the byte a reset to 14 voices writes, echoed back (the echoing emulator runs exactly
//   the written count; the emulators that add one answer 0xCE for 14 voices).
// Any other answer leaves the count unknown; it is then taken as the count of a card after
// power-on or reset, the one the players set, and the players set it again before they play
// (when no voice sounds).
inline constexpr std::uint8_t StandardVoices = 14;
inline constexpr std::uint8_t ActiveVoicesReadBits = 0xE0;

struct VoiceCount {
    std::uint8_t voices;
    bool known;
    constexpr bool operator==(const VoiceCount&) const = default;
};
constexpr VoiceCount VoiceCountFromReadBack(std::uint8_t value) {
    const std::uint8_t voices = static_cast<std::uint8_t>((value & ActiveVoicesMask) + 1);
    const bool real_form = (value & ~ActiveVoicesMask) == ActiveVoicesReadBits;
    if (real_form && voices >= StandardVoices && voices < CardVoices) return {voices, true};
    if (value == ActiveVoicesValue(StandardVoices)) return {StandardVoices, true};
    return {StandardVoices, false};
}
static_assert(VoiceCountFromReadBack(0xED) == VoiceCount{14, true});   // real card, 14 voices
static_assert(VoiceCountFromReadBack(0xF3) == VoiceCount{20, true});   // real card, 20 voices
static_assert(VoiceCountFromReadBack(0xFE) == VoiceCount{31, true});   // real card, 31 voices
static_assert(VoiceCountFromReadBack(0xCD) == VoiceCount{14, true});   // the reset's byte echoed
static_assert(VoiceCountFromReadBack(0xFF) == VoiceCount{14, false});  // 32 voices or 0xFF always
static_assert(VoiceCountFromReadBack(0x00) == VoiceCount{14, false});  // the data latch
static_assert(VoiceCountFromReadBack(0xCE) == VoiceCount{14, false});  // 0xC0 | 14
static_assert(VoiceCountFromReadBack(0xE0) == VoiceCount{14, false});  // 0xC0 | 32, or 1 voice
static_assert(VoiceCountFromReadBack(0xEC) == VoiceCount{14, false});  // below the card's 14

// ---- Mix control byte: for adjustments from -11 to 4 this is 0x0B + value.
constexpr std::uint8_t MixControlValue(std::int8_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(0x5B + value) ^ 0x50);
}
static_assert(MixControlValue(-3) == 0x08);
static_assert(MixControlValue(0) == 0x0B);
static_assert(MixControlValue(5) == 0x30);
static_assert(MixControlValue(-11) == 0x00 && MixControlValue(4) == 0x0F);

// ---- Volume ramp values.
constexpr std::uint8_t RampRateValue(std::uint8_t scale, std::uint8_t increment) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(scale << 6) | increment);
}
constexpr std::uint8_t RampLimitValue(std::uint16_t volume) {
    return static_cast<std::uint8_t>(volume >> 4);
}
constexpr std::uint16_t VolumeValue(std::uint16_t volume) {
    return static_cast<std::uint16_t>(volume << 4);
}
static_assert(RampRateValue(0, 34) == 0x22);
static_assert(RampRateValue(3, 1) == 0xC1);
static_assert(RampLimitValue(0xF00) == 0xF0);
static_assert(VolumeValue(0xFFF) == 0xFFF0);

// ---- Memory probe: the value of register 0x44 that points at the last byte of a memory size.
constexpr std::uint8_t ProbeHighByte(std::uint16_t size_kb) {
    return static_cast<std::uint8_t>(size_kb / 64 - 1);
}
static_assert(ProbeHighByte(1024) == 0x0F && ProbeHighByte(768) == 0x0B);
static_assert(ProbeHighByte(512) == 0x07 && ProbeHighByte(256) == 0x03);

}  // namespace gus
