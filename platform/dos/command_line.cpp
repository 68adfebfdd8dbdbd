// The command tail and the environment, both read from the program segment prefix, and the
// installation-check call into DOS.
#include <cstdint>

#include "dos.h"
#include "services.h"

namespace platform {
namespace {

using dos::PeekByte;

constexpr std::uint16_t kTailLengthOffset = 0x80;
constexpr std::uint16_t kTailOffset = 0x81;
constexpr std::uint8_t kTailMaxLength = 127;
constexpr std::uint16_t kEnvironmentSegmentOffset = 0x2C;
// DOS keeps the environment below 32 KB; the walk stops there on a damaged block.
constexpr std::uint16_t kEnvironmentMaxBytes = 0x8000;

// Every byte up to the blank separates words: blanks, tabs, the closing CR.
constexpr bool IsSeparator(std::uint8_t c) {
    return c <= 0x20;
}

std::uint8_t TailLength() {
    const std::uint8_t length = PeekByte(DosPspSegment, kTailLengthOffset);
    return length > kTailMaxLength ? kTailMaxLength : length;
}

std::uint8_t TailByte(std::uint8_t i) {
    return PeekByte(DosPspSegment, kTailOffset + i);
}

// Visits the words of the command tail in order: visit(index, first, length). Stops early when
// visit returns false.
template <typename Visit>
void ForEachWord(Visit visit) {
    const std::uint8_t length = TailLength();
    std::uint16_t index = 0;
    std::uint8_t i = 0;
    while (i < length) {
        if (IsSeparator(TailByte(i))) {
            ++i;
            continue;
        }
        const std::uint8_t first = i;
        while (i < length && !IsSeparator(TailByte(i))) ++i;
        if (!visit(index, first, static_cast<std::uint8_t>(i - first))) return;
        ++index;
    }
}

}  // namespace

std::uint16_t WordCount() {
    std::uint16_t count = 0;
    ForEachWord([&](std::uint16_t, std::uint8_t, std::uint8_t) {
        ++count;
        return true;
    });
    return count;
}

void GetWord(std::uint16_t index, ShortString& word) {
    word.Clear();
    ForEachWord([&](std::uint16_t at, std::uint8_t first, std::uint8_t length) {
        if (at != index) return true;
        for (std::uint8_t i = 0; i < length; ++i) word.Append(TailByte(first + i));
        return false;
    });
}

// The environment block: "NAME=value" strings, each ended by a zero byte, and one more zero
// byte after the last. Names are compared as they stand (DOS stores them in upper case).
bool GetEnvironment(const char* name, ShortString& value) {
    value.Clear();
    const std::uint16_t segment = dos::PeekWord(DosPspSegment, kEnvironmentSegmentOffset);
    if (segment == 0) return false;
    std::uint16_t at = 0;
    while (at < kEnvironmentMaxBytes && PeekByte(segment, at) != 0) {
        std::uint16_t i = 0;
        while (name[i] != '\0' && PeekByte(segment, at + i) == static_cast<std::uint8_t>(name[i]))
            ++i;
        const bool found = name[i] == '\0' && PeekByte(segment, at + i) == '=';
        at += i;
        if (found) {
            for (++at; at < kEnvironmentMaxBytes && PeekByte(segment, at) != 0; ++at)
                value.Append(PeekByte(segment, at));
            return true;
        }
        while (at < kEnvironmentMaxBytes && PeekByte(segment, at) != 0) ++at;
        ++at;
    }
    return false;
}

void CallDos(DosRegisters& registers) {
    dos::Registers r;
    r.ax = registers.ax;
    r.bx = registers.bx;
    dos::Int21(r);
    registers.ax = r.ax;
    registers.bx = r.bx;
}

}  // namespace platform
