// Where the patch loader puts a waveform and what it names it; the player finds a patch's
// waveforms by the same rules.
#pragma once

#include <cstdint>

#include "pat_layout.h"
#include "patch_record.h"

namespace loaders::pat {

// Where the data of a waveform of `bytes` bytes begins when its record may begin at `cursor` (a
// multiple of 32): right behind the record, or, for 16-bit data that would cross into the next
// 256 KB bank there, at that bank's start (its record then stands at the end of the bank before).
constexpr std::uint32_t DataStart(std::uint32_t cursor, bool sixteen_bit, std::uint32_t bytes) {
    const std::uint32_t start = cursor + kRecordBytes;
    if (!sixteen_bit || bytes == 0) return start;
    const std::uint32_t bank = start & ~(kBankBytes - 1);
    if (((start + bytes - 1) & ~(kBankBytes - 1)) == bank) return start;
    return bank + kBankBytes;
}
static_assert(DataStart(1024, true, 100) == 1088);
static_assert(DataStart(0x3FF00, true, 0x100) == 0x40000);
static_assert(DataStart(0x3FF00, false, 0x100) == 0x3FF40);
static_assert(DataStart(0x3FF00, true, 0x80) == 0x3FF40);
static_assert(DataStart(0x3FFC0, true, 2) == 0x40000);
constexpr std::uint32_t DataStart(std::uint32_t cursor, const Wave& w) {
    return DataStart(cursor, w.Is16Bit(), w.bytes);
}

// The name of waveform `index` (0 is the first) of the patch stored as `first`: the first keeps
// the patch's name; a later one takes "~" and its number from 2 on, after as much of the name as
// leaves room for them ("PIANO~2", "BASSDR~2", "ACOUS~10").
inline void WaveName(const std::uint8_t (&first)[8], std::uint8_t index, std::uint8_t (&out)[8]) {
    for (std::uint8_t i = 0; i < 8; ++i) out[i] = first[i];
    if (index == 0) return;
    // The suffix: "~" and the number, at most "~256".
    std::uint8_t suffix[4] = {'~'};
    std::uint8_t size = 1;
    const std::uint16_t number = static_cast<std::uint16_t>(index + 1);
    for (std::uint16_t scale = number >= 100 ? 100 : number >= 10 ? 10 : 1; scale != 0; scale /= 10)
        suffix[size++] = static_cast<std::uint8_t>('0' + number / scale % 10);
    std::uint8_t length = 8;
    while (length > 0 && first[length - 1] == ' ') --length;
    if (length > 8 - size) length = static_cast<std::uint8_t>(8 - size);
    for (std::uint8_t i = 0; i < 8; ++i) {
        if (i < length) continue;
        const std::uint8_t k = static_cast<std::uint8_t>(i - length);
        out[i] = k < size ? suffix[k] : ' ';
    }
}

}  // namespace loaders::pat
