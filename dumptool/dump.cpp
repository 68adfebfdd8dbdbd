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

void ScreenLine(const char* text) {
    platform::ScreenWrite(text);
    platform::ScreenLineEnd();
}

// Card bytes are read a batch at a time: 256 hex rows or 64 character rows. The card sees the same
// port accesses, byte by byte in the same order, as it would row by row, since nothing else goes
// to the card between rows; what a batch saves is a call and its checks for every row.
constexpr std::uint16_t kBatchBytes = 4096;
constexpr std::uint16_t kHexBatchRows = kBatchBytes / kHexRowWidth;
constexpr std::uint16_t kCharBatchRows = kBatchBytes / kCharRowWidth;
std::uint8_t batch_bytes[kBatchBytes];

// A batch of hex rows is laid out whole, line ends included, straight in the screen's output:
// every character of it is the dump's own (digits and blanks), so it needs no conversion on the
// way. The room asked for holds each row with the longest line end a screen may have, which also
// takes the spill of the last cell and line end stored whole.
constexpr std::uint16_t kHexRowColumns = kAddressColumns + 3 * kHexRowWidth;
constexpr std::uint16_t kLongestLineEnd = sizeof platform::LineEnd{}.bytes;
constexpr std::uint16_t kHexRowRoom = kHexRowColumns + kLongestLineEnd;
static_assert(kHexBatchRows * kHexRowRoom <= platform::kScreenLinesRoom);

// The five digits of address bits 19..0 (those of HexAddress, without its digit-by-digit loop) and
// the two blanks after them: the digit of bits 19..16, then the cells of bits 15..8 and 7..0,
// whose blanks land where the address's blanks go.
void PutAddress(std::uint8_t* out, std::uint32_t address) {
    out[0] = static_cast<std::uint8_t>(kHexDigits[(address >> 16) & 0x0F]);
    __builtin_memcpy(out + 1, kHexCells.cell[(address >> 8) & 0xFF], 2);
    __builtin_memcpy(out + 3, kHexCells.cell[address & 0xFF], 4);
}

// `rows` hex rows of `bytes`, the first at `address`, each ended by `line_end`, into `text`;
// returns the length. Each cell and the line end are stored whole: the bytes beyond them are
// overwritten by what follows, and the last row's spill stays inside its own line end's room.
std::uint16_t LayOutHexRows(std::uint8_t* text, std::uint32_t address, const std::uint8_t* bytes,
                            std::uint16_t rows, platform::LineEnd line_end) {
    std::uint8_t* out = text;
    for (std::uint16_t row = 0; row < rows; ++row) {
        PutAddress(out, address);
        out += kAddressColumns;
        for (std::uint16_t column = 0; column < kHexRowWidth; ++column) {
            __builtin_memcpy(out, kHexCells.cell[bytes[column]], 4);
            out += 3;
        }
        __builtin_memcpy(out, line_end.bytes, kLongestLineEnd);
        out += line_end.count;
        bytes += kHexRowWidth;
        address += kHexRowWidth;
    }
    return static_cast<std::uint16_t>(out - text);
}

// One character row of `bytes` at `address`, written as the screen shows card bytes: those from
// 32 up are code page 437 characters, the others blanks.
void ShowCharacterRow(std::uint32_t address, const std::uint8_t* bytes) {
    std::uint8_t row[kLongestRow];
    PutAddress(row, address);
    for (std::uint16_t column = 0; column < kCharRowWidth; ++column) {
        const std::uint8_t b = bytes[column];
        row[kAddressColumns + column] = b >= 32 ? b : ' ';
    }
    platform::ScreenWrite(row, kLongestRow);
    platform::ScreenLineEnd();
}

}  // namespace

void ShowRows(std::uint32_t start, std::uint32_t row_count, bool hex) {
    const std::uint16_t width = hex ? kHexRowWidth : kCharRowWidth;
    const std::uint16_t batch_rows = hex ? kHexBatchRows : kCharBatchRows;
    const platform::LineEnd line_end = platform::ScreenLineEndBytes();
    // Row addresses count on in 32 bits, past the top of the card and round past 0xFFFFFFFF; the
    // card, given each full address, uses its low 20 bits, and so does the address column.
    std::uint32_t address = start;
    while (row_count > 0) {
        // Never more rows than are still to be shown: nothing beyond the last row is read.
        const std::uint16_t rows =
            row_count < batch_rows ? static_cast<std::uint16_t>(row_count) : batch_rows;
        GusPeekBytes(address, batch_bytes, static_cast<std::uint16_t>(rows * width));
        if (hex) {
            std::uint8_t* text =
                platform::ScreenLinesRoom(static_cast<std::uint16_t>(rows * kHexRowRoom));
            platform::ScreenLinesWritten(LayOutHexRows(text, address, batch_bytes, rows, line_end));
        } else {
            for (std::uint16_t row = 0; row < rows; ++row)
                ShowCharacterRow(address + row * kCharRowWidth, batch_bytes + row * kCharRowWidth);
        }
        address += static_cast<std::uint32_t>(rows) * width;
        row_count -= rows;
    }
}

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
    ShowRows(static_cast<std::uint32_t>(StartAddress), std::uint32_t{LastRow} + 1, HexMode);
    return 0;
}
