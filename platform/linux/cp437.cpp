#include "cp437.h"

#include <array>

namespace platform::host {
namespace {

// The characters of bytes 0x00..0x1F as the PC shows them (0x00 is a blank cell).
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00..07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08..0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10..17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18..1F
};
constexpr char32_t kHouse = 0x2302;  // 0x7F

// Indexed by the byte less 0x80. Decoding and the search in UnicodeToCp437 both go by position, so
// moving an entry changes both directions.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80..87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88..8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90..97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98..9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0..A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8..AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0..B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8..BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0..C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8..CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0..D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8..DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0..E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8..EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0..F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8..FF
};

// Characters that have no byte of their own but stand for one: 0xE1 serves as the Greek beta
// and 0xE6 as the Greek mu, 0xEA as the ohm sign.
struct Alias {
    char32_t character;
    std::uint8_t byte;
};
constexpr Alias kAliases[] = {{0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}};

// Writes 1 to 4 bytes without a NUL and returns their count; `out` must have room for them.
// Surrogates and values above 0x10FFFF are not checked for. Example: 0x2302 takes the 3-byte
// branch and gives 0xE2 0x8C 0x82.
constexpr std::size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

constexpr char32_t Shown(std::uint8_t byte) {
    if (byte < 0x20) return kLow[byte];
    if (byte == 0x7F) return kHouse;
    if (byte < 0x80) return byte;
    return kHigh[byte - 0x80];
}

using Utf8Cell = std::array<char, 4>;  // at most 3 bytes and a NUL for code page 437

struct Utf8Tables {
    Utf8Cell keep[256];
    Utf8Cell graphic[256];
};

constexpr Utf8Tables MakeTables() {
    // The zero fill matters: EncodeUtf8 writes no NUL, so the untouched bytes of a cell are what
    // end its string.
    Utf8Tables tables{};
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const char32_t shown = Shown(byte);
        EncodeUtf8(shown, tables.graphic[b].data());
        const bool control = b < 0x20 || b == 0x7F;
        // The two tables differ for control bytes only: byte 0x01 is the single byte 0x01 in
        // `keep`, but 0xE2 0x98 0xBA (0x263A) in `graphic`.
        EncodeUtf8(control ? static_cast<char32_t>(b) : shown, tables.keep[b].data());
    }
    return tables;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
    return Shown(byte);
}

std::uint8_t UnicodeToCp437(char32_t character) {
    if (character < 0x80) return static_cast<std::uint8_t>(character);
    // A match at index i is byte 0x80 + i: 0x00E9 stands at index 2 and gives 0x82. The aliases
    // are tried only after this search fails.
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == character) return static_cast<std::uint8_t>(0x80 + i);
    for (const Alias& alias : kAliases)
        if (alias.character == character) return alias.byte;
    return '?';
}

namespace {
constexpr Utf8Tables kTables = MakeTables();
}

const char* Cp437Utf8(std::uint8_t byte, ControlBytes controls) {
    // The pointer leads into a constant table, so it stays valid for the whole run and the caller
    // must not free it.
    return (controls == ControlBytes::kKeep ? kTables.keep : kTables.graphic)[byte].data();
}

void AppendUtf8(std::string& out, char32_t character) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(character, bytes));
}

std::string Cp437ToUtf8(std::string_view cp437, ControlBytes controls) {
    std::string out;
    // A first guess only, since a byte can grow to 3 bytes of UTF-8.
    out.reserve(cp437.size());
    for (const char c : cp437) {
        // The NUL byte kept as text has no room in a C string of its own.
        if (c == '\0' && controls == ControlBytes::kKeep) {
            out += '\0';
            continue;
        }
        out += Cp437Utf8(static_cast<std::uint8_t>(c), controls);
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at `at` (its character in `c`), or 0 when the
// byte there does not begin one: a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate or a value beyond U+10FFFF.
std::size_t DecodeUtf8(std::string_view utf8, std::size_t at, char32_t& c) {
    const auto lead = static_cast<std::uint8_t>(utf8[at]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > utf8.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(utf8[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string Utf8ToCp437(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(utf8, i, c);
        if (length == 0) {
            // A malformed sequence costs one '?' for its lead byte; the walk resumes after it.
            out += '?';
            ++i;
            continue;
        }
        out += static_cast<char>(UnicodeToCp437(c));
        i += length;
    }
    return out;
}

std::string ShownText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(utf8, i, c);
        if (length == 0) {
            // A byte of another character set: the character code page 437 has for it, one byte
            // at a time, so that no run of such bytes can form a sequence for the terminal.
            out += Cp437Utf8(static_cast<std::uint8_t>(utf8[i]), ControlBytes::kGraphic);
            ++i;
            continue;
        }
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (control) {
            out += Cp437Utf8(static_cast<std::uint8_t>(c), ControlBytes::kGraphic);
        } else {
            out.append(utf8.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace platform::host
