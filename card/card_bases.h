// Where the card can sit: its base ports, the two windows of ports it decodes at a base, and how
// ULTRASND names a base. The card model, the card library and the real card's launcher all take
// these from here, so a base outside today's range is a change to this file alone. Freestanding,
// header-only: the DOS edition uses it too.
#pragma once

#include <cstdint>

#include "hex_digit.h"

namespace card {

// The bases the card's jumpers offer, as the card search walks them.
inline constexpr std::uint16_t kLowestBase = 0x200;
inline constexpr std::uint16_t kHighestBase = 0x2A0;
inline constexpr std::uint16_t kBaseStep = 0x10;

constexpr bool IsCardBase(std::uint32_t base) {
    return base >= kLowestBase && base <= kHighestBase && (base - kLowestBase) % kBaseStep == 0;
}

// The two windows the card decodes at a base: base+0x000..0x00F and base+0x100..0x10F.
inline constexpr std::uint16_t kWindowPorts = 0x10;
inline constexpr std::uint16_t kUpperWindowOffset = 0x100;

// Every port of every base lies below this one.
inline constexpr std::uint32_t kPortsEnd =
    std::uint32_t{kHighestBase} + kUpperWindowOffset + kWindowPorts;

// The base that ULTRASND names in its first three characters (hexadecimal digits, either case),
// when the card can sit there; 0 for a shorter text or one that names no base. The fields after
// them (DMA channels, interrupts) are not the ports' business. `text[i]` is the i-th character.
template <typename Text>
constexpr std::uint16_t UltrasndBase(const Text& text, std::uint32_t length) {
    if (length < 3) return 0;
    std::uint32_t base = 0;
    for (std::uint8_t i = 0; i < 3; ++i) {
        const int digit = HexDigit(static_cast<char>(text[i]));
        if (digit < 0) return 0;
        base = base * 16 + static_cast<std::uint32_t>(digit);
    }
    return IsCardBase(base) ? static_cast<std::uint16_t>(base) : 0;
}

}  // namespace card
