// The value of one hexadecimal digit, the one reading of it for every number the system takes
// from text: ULTRASND's base, the players' "$1F" slot numbers, the dump's addresses and row
// counts, the launcher's setting and /proc files. Freestanding, header-only, at the bottom floor
// so that the core, the card model and the host all take it from here.
#pragma once

namespace card {

// 0..15 for '0'..'9', 'A'..'F' and 'a'..'f'; -1 for any other character.
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
static_assert(HexDigit('0') == 0 && HexDigit('9') == 9 && HexDigit('A') == 10);
static_assert(HexDigit('f') == 15 && HexDigit('G') == -1 && HexDigit('/') == -1);
static_assert(HexDigit(static_cast<char>(0xC1)) == -1);

}  // namespace card
