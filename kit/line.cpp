/*
 * Collects the pieces of an output line in a short string, turning numbers into digits by hand.
 * Each adding call returns the line itself, so calls chain, and nothing is written until Emit.
 */
#include "kit.h"
#include "services.h"

namespace kit {

Line& Line::Text(const char* text) {
    text_.Append(text);
    return *this;
}

Line& Line::Text(const platform::ShortString& text) {
    text_.Append(text);
    return *this;
}

Line& Line::Hex(std::uint32_t value, std::uint8_t digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text_.Append(static_cast<std::uint8_t>(kDigits[(value >> shift) & 0x0F]));
    return *this;
}

Line& Line::Address(std::uint32_t address) {
    Hex(address, address > 0xFFFFF ? 6 : 5);
    return Text("h");
}

Line& Line::Decimal(std::uint32_t value) {
    // Digits come out lowest first and are appended in reverse; ten are enough for 4294967295.
    char digits[10];
    std::uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) text_.Append(static_cast<std::uint8_t>(digits[--count]));
    return *this;
}

Line& Line::Signed(std::int32_t value) {
    if (value < 0) {
        text_.Append('-');
        // Negating as unsigned keeps -2147483648 right: it gives 2147483648, which std::int32_t
        // cannot hold.
        return Decimal(0u - static_cast<std::uint32_t>(value));
    }
    return Decimal(static_cast<std::uint32_t>(value));
}

void Line::Emit() {
    platform::WriteOut(text_);
    platform::WriteLineEnd();
    text_.Clear();
}

}  // namespace kit
