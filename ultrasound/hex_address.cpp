// Card memory addresses as the system shows them: five upper-case hexadecimal digits.
#include "gus.h"

namespace gus {

HexAddressText HexAddress(std::uint32_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    HexAddressText text{};
    for (int i = 4; i >= 0; --i) {
        text.digits[i] = kDigits[value & 0x0F];
        value >>= 4;
    }
    text.digits[5] = '\0';
    return text;
}

}  // namespace gus
