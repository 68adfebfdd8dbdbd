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

// The 16 cells of a hex row of `bytes` into `out`, by table: 48 bytes, and one more that the
// next cell or the line end overwrites.
inline void PutHexCells(std::uint8_t* out, const std::uint8_t* bytes) {
    for (std::uint16_t column = 0; column < kHexRowWidth; ++column) {
        __builtin_memcpy(out, kHexCells.cell[bytes[column]], 4);
        out += 3;
    }
}

// `rows` hex rows of `bytes`, the first at `address`, each ended by `line_end`, into `text`, with
// `put_cells` laying out each row's cells; returns the length. Each cell and the line end are
// stored whole: the bytes beyond them are overwritten by what follows, and the last row's spill
// stays inside its own line end's room.
template <void (*put_cells)(std::uint8_t*, const std::uint8_t*)>
inline std::uint16_t LayOutHexRowsWith(std::uint8_t* text, std::uint32_t address,
                                       const std::uint8_t* bytes, std::uint16_t rows,
                                       platform::LineEnd line_end) {
    std::uint8_t* out = text;
    for (std::uint16_t row = 0; row < rows; ++row) {
        PutAddress(out, address);
        out += kAddressColumns;
        put_cells(out, bytes);
        out += 3 * kHexRowWidth;
        __builtin_memcpy(out, line_end.bytes, kLongestLineEnd);
        out += line_end.count;
        bytes += kHexRowWidth;
        address += kHexRowWidth;
    }
    return static_cast<std::uint16_t>(out - text);
}

#if defined(__x86_64__)
// On x86-64 processors with byte shuffles (SSSE3, which nearly every one since 2006 has; asked
// at run time), a row's cells come from two table look-ups of 16 digits and three shuffles,
// about half the work of the table above, byte for byte the same text.
namespace shuffled {

using Bytes16 = char __attribute__((vector_size(16)));
using Words8 = unsigned short __attribute__((vector_size(16)));
constexpr char kUnused = static_cast<char>(0x80);  // a shuffle index that gives 0

// Which high digit (part 0) or low digit (part 1) lands at each of the 48 places, or none, and
// where the blanks go: place p holds cell p / 3, high digit, low digit, blank.
struct CellOrders {
    char digit[3][2][16];
    char blanks[3][16];
};
constexpr CellOrders MakeCellOrders() {
    CellOrders orders{};
    for (int place = 0; place < 48; ++place) {
        const int chunk = place / 16;
        const int at = place % 16;
        const int part = place % 3;
        for (int digit = 0; digit < 2; ++digit)
            orders.digit[chunk][digit][at] = part == digit ? static_cast<char>(place / 3) : kUnused;
        orders.blanks[chunk][at] = part == 2 ? ' ' : '\0';
    }
    return orders;
}
constexpr CellOrders kCellOrders = MakeCellOrders();
constexpr Bytes16 kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                             '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

inline Bytes16 Load(const char (&bytes)[16]) {
    Bytes16 vector;
    __builtin_memcpy(&vector, bytes, sizeof vector);
    return vector;
}

__attribute__((target("ssse3"))) inline void PutHexCells(std::uint8_t* out,
                                                         const std::uint8_t* bytes) {
    Bytes16 value;
    __builtin_memcpy(&value, bytes, sizeof value);
    const Bytes16 high = __builtin_ia32_pshufb128(kDigits, (Bytes16)((Words8)value >> 4) & 0x0F);
    const Bytes16 low = __builtin_ia32_pshufb128(kDigits, value & 0x0F);
    for (int chunk = 0; chunk < 3; ++chunk) {
        const Bytes16 text = __builtin_ia32_pshufb128(high, Load(kCellOrders.digit[chunk][0])) |
                             __builtin_ia32_pshufb128(low, Load(kCellOrders.digit[chunk][1])) |
                             Load(kCellOrders.blanks[chunk]);
        __builtin_memcpy(out + 16 * chunk, &text, sizeof text);
    }
}

// Flattened: the row loop is the table's, with these cells inlined in it.
__attribute__((target("ssse3"), flatten)) std::uint16_t LayOutHexRows(std::uint8_t* text,
                                                                      std::uint32_t address,
                                                                      const std::uint8_t* bytes,
                                                                      std::uint16_t rows,
                                                                      platform::LineEnd line_end) {
    return LayOutHexRowsWith<PutHexCells>(text, address, bytes, rows, line_end);
}

}  // namespace shuffled
#endif

}  // namespace

std::uint16_t LayOutHexRows(std::uint8_t* text, std::uint32_t address, const std::uint8_t* bytes,
                            std::uint16_t rows, platform::LineEnd line_end, HexCellWay way) {
#if defined(__x86_64__)
    if (way == HexCellWay::kShuffled && platform::HasByteShuffle())
        return shuffled::LayOutHexRows(text, address, bytes, rows, line_end);
#endif
    (void)way;
    return LayOutHexRowsWith<PutHexCells>(text, address, bytes, rows, line_end);
}

namespace {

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
            platform::ScreenLinesWritten(
                LayOutHexRows(text, address, batch_bytes, rows, line_end, HexCellWay::kShuffled));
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
