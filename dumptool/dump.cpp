// The dump's main flow and its two row formats.
#include "dumptool.h"
#include "gus.h"
#include "services.h"

std::int32_t StartAddress = 0;
bool HexMode = false;
std::uint16_t LastRow = 16;
bool ExtraArgument = false;
std::uint16_t RowWidth = 64;

namespace {

constexpr const char* kHexHeader = "        0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F";
constexpr const char* kCharHeaderTens = "       0               1               2               3";
constexpr const char* kCharHeaderUnits =
    "       0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

constexpr std::uint16_t kHexRowWidth = 16;
constexpr std::uint16_t kCharRowWidth = 64;
constexpr std::uint16_t kAddressColumns = 7;  // five digits and two blanks
constexpr std::uint16_t kLongestRow = kAddressColumns + kCharRowWidth;
static_assert(kAddressColumns + 3 * kHexRowWidth == 55);
static_assert(kLongestRow == 71);

// Every byte's cell in a hex row, two digits and a blank, by table: a whole-card dump formats a
// million of them. Each entry has a fourth byte so that a cell is stored as one 4-byte word; the
// next cell (or the row's end) overwrites it.
struct HexCells {
    std::uint8_t cell[256][4];
};
constexpr HexCells MakeHexCells() {
    HexCells cells{};
    for (unsigned value = 0; value < 256; ++value) {
        const HexByteText text = HexByte(static_cast<std::uint8_t>(value));
        cells.cell[value][0] = static_cast<std::uint8_t>(text.digits[0]);
        cells.cell[value][1] = static_cast<std::uint8_t>(text.digits[1]);
        cells.cell[value][2] = ' ';
        cells.cell[value][3] = ' ';
    }
    return cells;
}
constexpr HexCells kHexCells = MakeHexCells();
static_assert(kHexCells.cell[0xE1][0] == 'E' && kHexCells.cell[0xE1][1] == '1');
// The last cell's fourth byte still lands inside the row buffer.
static_assert(kAddressColumns + 3 * kHexRowWidth + 1 <= kLongestRow);

void ScreenLine(const char* text) {
    platform::ScreenWrite(text);
    platform::ScreenLineEnd();
}

// One row from `address` on, built whole and written at once. The settings come in as values:
// the compiler must assume that a card read may change a global. `width` is at most
// kCharRowWidth, and kHexRowWidth for a hex row (a count the compiler can unroll).
void ShowRow(std::uint32_t address, bool hex, std::uint16_t width) {
    std::uint8_t row[kLongestRow];
    const HexAddressText head = HexAddress(address);
    for (std::uint8_t i = 0; i < 5; ++i) row[i] = static_cast<std::uint8_t>(head.digits[i]);
    row[5] = ' ';
    row[6] = ' ';
    std::uint8_t* out = row + kAddressColumns;
    // The full 32-bit address goes to the card, which uses its low 20 bits; each byte is read by
    // itself, its address first.
    std::uint8_t bytes[kCharRowWidth];
    GusPeekBytes(address, bytes, width);
    if (hex) {
        for (std::uint16_t column = 0; column < kHexRowWidth; ++column) {
            __builtin_memcpy(out, kHexCells.cell[bytes[column]], 4);
            out += 3;
        }
    } else {
        for (std::uint16_t column = 0; column < width; ++column) {
            const std::uint8_t b = bytes[column];
            *out++ = b >= 32 ? b : ' ';
        }
    }
    platform::ScreenWrite(row, static_cast<std::uint16_t>(out - row));
    platform::ScreenLineEnd();
}

}  // namespace

int RunDump(const DumpTexts& texts) {
    GusInit();

    platform::ScreenClear();
    ScreenLine(texts.title);
    ScreenLine(texts.notice);
    platform::ScreenLineEnd();

    HexMode = false;
    ExtraArgument = false;
    LastRow = 16;
    StartAddress = 0;
    ParseArguments();
    RowWidth = HexMode ? kHexRowWidth : kCharRowWidth;

    // Mega-Em is asked first, so its line wins over bad arguments.
    if (MegaEmPresent()) {
        ScreenLine(texts.mega_em);
        return 0;
    }
    if (ExtraArgument) {
        ScreenLine(texts.usage);
        return 0;
    }

    if (HexMode) {
        ScreenLine(kHexHeader);
    } else {
        ScreenLine(kCharHeaderTens);
        ScreenLine(kCharHeaderUnits);
    }
    // Row addresses count on in 32 bits past the top of the card; the column shows 20 bits.
    const auto start = static_cast<std::uint32_t>(StartAddress);
    const std::uint32_t last_row = LastRow;
    for (std::uint32_t row = 0; row <= last_row; ++row)
        ShowRow(start + row * RowWidth, HexMode, RowWidth);
    return 0;
}
