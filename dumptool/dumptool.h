// The card memory dump: a stretch of card memory on the screen, as hexadecimal bytes or as
// characters, with the card address at the head of each row. It reads card memory byte by byte
// and changes nothing on the card.
#pragma once

#include <cstdint>

#include "services.h"

// ---- Settings, set by the command line and read by the dump.
extern std::int32_t StartAddress;  // card address of the first byte shown
extern bool HexMode;               // on: rows of 16 hex bytes; off: rows of 64 characters
extern std::uint16_t LastRow;      // rows 0 to LastRow are shown
extern bool ExtraArgument;         // the usage line instead of a dump
extern std::uint16_t RowWidth;     // 16 in hex mode, 64 in character mode

// The program's own texts, in code page 437.
struct DumpTexts {
    const char* title;    // first banner line
    const char* notice;   // second banner line
    const char* mega_em;  // shown instead of a dump when Mega-Em is resident
    const char* usage;    // shown instead of a dump for a surplus or unusable argument
};

// Reads the command-line words into the settings. The caller sets the defaults first.
void ParseArguments();

// Two upper-case hexadecimal digits, high nibble first.
struct HexByteText {
    char digits[3];  // NUL-terminated
};
inline constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr HexByteText HexByte(std::uint8_t value) {
    return {{kHexDigits[value >> 4], kHexDigits[value & 0x0F], '\0'}};
}
static_assert(HexByte(0x0A).digits[0] == '0' && HexByte(0x0A).digits[1] == 'A');
static_assert(HexByte(0xE1).digits[0] == 'E' && HexByte(0xE1).digits[1] == '1');

// `rows` hex rows of `bytes` (16 each), the first at card address `address`, each ended by
// `line_end`, into `text`, which has room for each row with the longest line end; returns the
// length. kShuffled lays them out with byte shuffles where the processor has them, kTable by
// table everywhere: the same text either way.
enum class HexCellWay { kTable, kShuffled };
std::uint16_t LayOutHexRows(std::uint8_t* text, std::uint32_t address, const std::uint8_t* bytes,
                            std::uint16_t rows, platform::LineEnd line_end, HexCellWay way);

// The dump's rows: `row_count` rows (hex rows of 16 bytes or character rows of 64) from card
// address `start` on, each headed by its address.
void ShowRows(std::uint32_t start, std::uint32_t row_count, bool hex);

// The whole run after the host's start-up: card start-up, banner, arguments, then the Mega-Em
// line, the usage line or the dump. Returns the exit code.
int RunDump(const DumpTexts& texts);
