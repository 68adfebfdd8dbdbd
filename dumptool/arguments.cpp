// The dump's command line: [hex start address] [-X] [-L#], in any order, letters in either case.
#include "dumptool.h"
#include "hex_digit.h"
#include "services.h"

namespace {

using card::HexDigit;
using platform::ShortString;

constexpr std::uint32_t kLastFullStart = 0xFFB40;  // 19 character rows below 0x100000
constexpr std::uint32_t kCardTop = 0xFFFFF;

// The number after -L, from `from` on: an optional sign, then decimal digits or "$" and
// hexadecimal digits. Anything malformed, and a number that does not fit 32 bits, gives 0.
std::uint32_t RowCountNumber(const ShortString& word, std::uint8_t from) {
    std::uint16_t i = from;
    bool negative = false;
    if (i < word.length && (word[i] == '+' || word[i] == '-')) {
        negative = word[i] == '-';
        ++i;
    }
    bool hex = i < word.length && word[i] == '$';
    if (hex) ++i;
    if (i >= word.length) return 0;
    // Decimal numbers stay within the signed 32-bit range; hexadecimal ones within 32 bits.
    const std::uint32_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    const std::uint32_t base = hex ? 16 : 10;
    std::uint32_t value = 0;
    for (; i < word.length; ++i) {
        const int digit = HexDigit(static_cast<char>(word[i]));
        if (digit < 0 || static_cast<std::uint32_t>(digit) >= base) return 0;
        if (value > (limit - static_cast<std::uint32_t>(digit)) / base) return 0;
        value = value * base + static_cast<std::uint32_t>(digit);
    }
    return negative ? 0u - value : value;
}

// The start address: hexadecimal digits without a prefix; empty or any other character gives 0.
// Only the last eight digits count.
std::uint32_t StartNumber(const ShortString& word) {
    std::uint32_t value = 0;
    for (std::uint8_t i = 0; i < word.length; ++i) {
        const int digit = HexDigit(static_cast<char>(word[i]));
        if (digit < 0) return 0;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

void TakeStartAddress(const ShortString& word) {
    std::uint32_t value = StartNumber(word);
    if (value > kCardTop) {
        // The usage line gives 0 - FFFFF: a start beyond the card is refused with it rather than
        // dumped from somewhere the user did not ask for (tested by the argument table).
        StartAddress = static_cast<std::int32_t>(value);
        ExtraArgument = true;
        return;
    }
    // A start near the top still shows a full default screen of characters: 0xFFB41 to 0xFFFFF
    // start at 0xFFB40 (users type FFFFF meaning "the end of the card").
    StartAddress = static_cast<std::int32_t>(value > kLastFullStart ? kLastFullStart : value);
}

}  // namespace

void ParseArguments() {
    bool start_taken = false;
    const std::uint16_t count = platform::WordCount();
    for (std::uint16_t index = 0; index < count; ++index) {
        ShortString word;
        platform::GetWord(index, word);
        for (std::uint8_t i = 0; i < word.length; ++i)
            if (word.chars[i] >= 'a' && word.chars[i] <= 'z') word.chars[i] -= 'a' - 'A';

        if (word.length >= 2 && word[0] == '-' && word[1] == 'L') {
            // Only the low 16 bits count: -L65536 is -L0, -L-1 is 65535 rows.
            const auto rows = static_cast<std::uint16_t>(RowCountNumber(word, 2));
            LastRow = rows == 0 ? 16 : static_cast<std::uint16_t>(rows - 1);
        } else if (word.length == 2 && word[0] == '-' && word[1] == 'X') {
            HexMode = true;
        } else if (!start_taken) {
            // Whatever else comes first is the start address, an unknown option included (-Q
            // gives 0).
            start_taken = true;
            TakeStartAddress(word);
        } else {
            ExtraArgument = true;
        }
    }
}
