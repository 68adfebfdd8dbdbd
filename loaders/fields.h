// The fields of a sample file's header: where each lies and how wide it is, and the one reader of
// them. Every format's numbers are little-endian, lowest byte first. A format's layout header
// lists its fields; its loader and the host's notes both read them through Read.
#pragma once

#include <cstdint>

namespace loaders {

struct Field {
    std::uint16_t offset;  // from the start of the bytes it is read from
    std::uint8_t width;    // in bytes, 1 to 4
};

// The field's value in `bytes` (which hold at least offset + width bytes). Always inlined: with the
// field known where it is read, this is the few byte loads and shifts a hand-written read is.
[[gnu::always_inline]] constexpr std::uint32_t Read(const std::uint8_t* bytes, Field field) {
    std::uint32_t value = 0;
    for (std::uint8_t i = field.width; i-- > 0;) value = value << 8 | bytes[field.offset + i];
    return value;
}

// One past the field's last byte: how many bytes must be there to read it.
constexpr std::uint16_t End(Field field) {
    return static_cast<std::uint16_t>(field.offset + field.width);
}

// Whether the four bytes at `bytes` are the chunk or block name `tag` ("RIFF").
constexpr bool IsTag(const std::uint8_t* bytes, const char (&tag)[5]) {
    for (std::uint8_t i = 0; i < 4; ++i)
        if (bytes[i] != static_cast<std::uint8_t>(tag[i])) return false;
    return true;
}

namespace fields_check {
constexpr std::uint8_t kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
static_assert(Read(kBytes, {0, 2}) == 0x3412 && Read(kBytes, {1, 3}) == 0x785634);
static_assert(Read(kBytes, {1, 4}) == 0x9A785634u && Read(kBytes, {4, 1}) == 0x9A);
static_assert(End({22, 2}) == 24);
}  // namespace fields_check

}  // namespace loaders
