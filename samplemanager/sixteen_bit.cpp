// The setting for native 16-bit voices, and where it places a 16-bit sample in card memory.
#include "gus.h"
#include "samplemanager.h"

bool NativeSixteenBit;

namespace {

// The values the setting knows, in words.
constexpr char kKnownValues[] = "native (in any case)";

// Whether the first 16-bit sample of the run that plays byte by byte was told of.
bool byte_by_byte_told;

// DOS keeps a value as typed, so any mix of cases is taken.
bool IsNative(const ShortString& value) {
    std::uint8_t i = 0;
    for (; kSixteenBitNative[i] != '\0'; ++i) {
        if (i >= value.length) return false;
        std::uint8_t c = value[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
        if (c != static_cast<std::uint8_t>(kSixteenBitNative[i])) return false;
    }
    return i == value.length;
}

}  // namespace

void ReadSixteenBitSetting() {
    ShortString value;
    const bool set = platform::GetEnvironment(kSixteenBitSetting, value);
    NativeSixteenBit = set && IsNative(value);
    // An empty value is as unset (DOS removes a variable set to nothing).
    if (set && value.length > 0 && !NativeSixteenBit)
        platform::SettingNotKnown(kSixteenBitSetting, value, kKnownValues);
    byte_by_byte_told = false;
}

void NoteByteByByte(const SampleEntry& entry) {
    if (byte_by_byte_told || NativeSixteenBit || entry.bits != kSixteenBitWidth) return;
    byte_by_byte_told = true;
    platform::SixteenBitByteByByte(entry.name, kSixteenBitSetting, kSixteenBitNative);
}

std::uint32_t SixteenBitStart(std::uint32_t start, std::uint32_t bytes) {
    if (!NativeSixteenBit || bytes == 0 || bytes > gus::BankBytes) return start;
    if (gus::BankOf(start) == gus::BankOf(start + bytes - 1)) return start;
    // The bytes skipped stay free: the directory only asks that a start lie above the previous
    // sample's end, on a multiple of 32, which a bank's first byte is.
    const std::uint32_t next = gus::BankOf(start) + gus::BankBytes;
    // The loader writes below DramTop.
    if (DramTop < 0 || next + bytes > static_cast<std::uint32_t>(DramTop)) return start;
    return next;
}
