// Short byte strings of at most 255 characters, the only string type of the core. The bytes are
// code page 437; nothing here allocates.
#pragma once

#include <cstdint>

namespace platform {

struct ShortString {
    static constexpr std::uint8_t kCapacity = 255;

    std::uint8_t length = 0;
    std::uint8_t chars[kCapacity] = {};

    constexpr ShortString() = default;
    constexpr ShortString(const char* text) { Append(text); }  // NOLINT: literals read naturally

    constexpr void Clear() { length = 0; }
    constexpr std::uint8_t operator[](std::uint8_t i) const { return chars[i]; }

    // Appending past 255 characters drops the excess, as a short string does.
    constexpr void Append(std::uint8_t c) {
        if (length < kCapacity) chars[length++] = c;
    }
    constexpr void Append(const char* text) {
        for (; *text != '\0'; ++text) Append(static_cast<std::uint8_t>(*text));
    }
    constexpr void Append(const std::uint8_t* bytes, std::uint16_t count) {
        for (std::uint16_t i = 0; i < count; ++i) Append(bytes[i]);
    }
    constexpr void Append(const ShortString& other) { Append(other.chars, other.length); }

    // The first `count` characters from `from` on (fewer when the string is shorter).
    constexpr ShortString Sub(std::uint8_t from, std::uint8_t count) const {
        ShortString out;
        for (std::uint16_t i = from; i < length && out.length < count; ++i) out.Append(chars[i]);
        return out;
    }

    constexpr bool operator==(const ShortString& other) const {
        if (length != other.length) return false;
        for (std::uint8_t i = 0; i < length; ++i)
            if (chars[i] != other.chars[i]) return false;
        return true;
    }
};

}  // namespace platform
