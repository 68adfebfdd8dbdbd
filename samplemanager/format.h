// Tiny number formatting for console lines: no library, no 64-bit division.
#pragma once

#include <cstdint>

#include "short_string.h"

namespace format {

// Appends `value` in decimal, right-aligned in `width` characters (never cut when wider).
inline void AppendDecimal(platform::ShortString& out, std::uint32_t value, std::uint8_t width = 0) {
    char digits[10];
    std::uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::uint8_t pad = count; pad < width; ++pad) out.Append(' ');
    while (count > 0) out.Append(static_cast<std::uint8_t>(digits[--count]));
}

// Seconds of `frames` at `rate_hz`, in tenths, rounded half up (the second decimal decides).
// Exact integer arithmetic: the whole seconds first, then the tenths of the remainder, so no
// product leaves 32 bits.
struct Tenths {
    std::uint32_t whole;
    std::uint8_t tenth;
};
constexpr Tenths SecondsInTenths(std::uint32_t frames, std::uint16_t rate_hz) {
    std::uint32_t whole = frames / rate_hz;
    const std::uint32_t rest = frames % rate_hz;
    // rest < 65535, so 20 * rest + rate_hz < 2^21.
    std::uint32_t tenth = (20 * rest + rate_hz) / (2u * rate_hz);
    if (tenth == 10) {
        ++whole;
        tenth = 0;
    }
    return Tenths{whole, static_cast<std::uint8_t>(tenth)};
}
static_assert(SecondsInTenths(40959, 22050).whole == 1 && SecondsInTenths(40959, 22050).tenth == 9);
static_assert(SecondsInTenths(225, 100).whole == 2 && SecondsInTenths(225, 100).tenth == 3);
static_assert(SecondsInTenths(224, 100).whole == 2 && SecondsInTenths(224, 100).tenth == 2);
static_assert(SecondsInTenths(199, 100).whole == 2 && SecondsInTenths(199, 100).tenth == 0);
static_assert(SecondsInTenths(123456, 100).whole == 1234 &&
              SecondsInTenths(123456, 100).tenth == 6);

// Appends seconds as "whole.tenth", right-aligned in `width` characters.
inline void AppendTenths(platform::ShortString& out, Tenths t, std::uint8_t width) {
    platform::ShortString number;
    AppendDecimal(number, t.whole);
    number.Append('.');
    number.Append(static_cast<std::uint8_t>('0' + t.tenth));
    for (std::uint8_t pad = number.length; pad < width; ++pad) out.Append(' ');
    out.Append(number);
}

}  // namespace format
