// The index listing: one line per stored sample, with the voices that play it right now.
#include "format.h"
#include "gus.h"
#include "samplemanager.h"
#include "texts.h"

namespace {

constexpr std::uint8_t kEntriesPerPage = 16;
constexpr std::uint8_t kShownVoicesMax = 9;  // counter limit before the dots
constexpr std::uint8_t kVoicesWidth = 13;    // column width plus one, in counter units

void AppendHex(ShortString& line, std::uint32_t address) {
    line.Append(HexAddress(address).digits);
    line.Append(texts::kAddressEnd);
}

void AppendChannels(ShortString& line, std::uint8_t channels) {
    if (channels == 1) {
        line.Append(texts::kMono);
    } else if (channels == 2) {
        line.Append(texts::kStereo);
    } else {
        line.Append(texts::kMulti);
        format::AppendDecimal(line, channels);
        line.Append(texts::kColumnGap);
    }
}

// A logical shift of 32 bits: a shift by 32 or more leaves nothing (an entry from an earlier run
// is printed as it stands, whatever its channel count).
std::uint32_t ShiftRight(std::uint32_t value, std::uint8_t count) {
    return count < 32 ? value >> count : 0;
}

void AppendTime(ShortString& line, const SampleEntry& entry) {
    // A shift by channels / 2, not a division by the channel count: 3 channels count as 2.
    const std::uint32_t bytes = entry.stop - entry.start;
    const std::uint32_t frames = ShiftRight(ShiftRight(bytes, entry.bits >> 4),
                                            static_cast<std::uint8_t>(entry.channels >> 1));
    format::AppendTenths(line, format::SecondsInTenths(frames, entry.freq), 5);
    line.Append(texts::kTimeEnd);
}

void AppendVoices(ShortString& line, const SampleEntry& entry) {
    std::uint8_t counter = 0;
    for (std::uint8_t v = 0; v < ActiveVoices; ++v) {
        if (!GusVoiceActive(v)) continue;
        std::uint32_t end = GusReadVoiceAddress(v, gus::EndAddressRead);
        // A 16-bit voice holds its end as a sample position; only a run with the setting on
        // looks (so that a run without it reaches the card exactly as before).
        if (NativeSixteenBit &&
            (GusReadByte(gus::VoiceControlRead) & gus::VoiceSixteenBitData) != 0)
            end = gus::SixteenBitByteAddress(end);
        if (!(entry.start < end && end <= entry.stop) &&
            (ProgramExtension == nullptr || ProgramExtension->voice_plays == nullptr ||
             !ProgramExtension->voice_plays(v, entry)))
            continue;
        const std::uint8_t shown = static_cast<std::uint8_t>(v + 1);
        if (counter < kShownVoicesMax) {
            if (counter != 0) line.Append(',');
            format::AppendDecimal(line, shown);
        } else {
            if (counter < kVoicesWidth)
                line.Append(ShortString(texts::kVoiceDots).Sub(0, kVoicesWidth - counter));
            counter = kVoicesWidth;
        }
        counter = static_cast<std::uint8_t>(counter + (shown <= 9 ? 2 : 3));
    }
}

void WriteEntry(std::uint8_t number, const SampleEntry& entry) {
    ShortString line;
    format::AppendDecimal(line, number, 2);
    line.Append(texts::kColumnGap);
    line.Append(entry.name, sizeof(entry.name));
    line.Append(texts::kColumnGap);
    AppendHex(line, entry.start);
    AppendHex(line, entry.stop);
    format::AppendDecimal(line, entry.freq, 5);
    line.Append(texts::kColumnGap);
    format::AppendDecimal(line, entry.bits, 2);
    line.Append(' ');
    AppendChannels(line, entry.channels);
    AppendTime(line, entry);
    AppendVoices(line, entry);
    platform::WriteOut(line);
    platform::WriteLineEnd();
}

}  // namespace

void ShowIndex() {
    ShowBanner();
    if (BasePort == 0) {
        platform::WriteOut(texts::kError);
        platform::WriteOut(MegaEmPresent() ? texts::kMegaEmActive : texts::kNoCard);
        platform::WriteLineEnd();
        platform::Exit(1);
    }
    platform::WriteOut(texts::kIndexHeader);
    platform::WriteLineEnd();
    platform::WriteOut(texts::kIndexRule);
    platform::WriteLineEnd();
    for (std::uint8_t i = 1; i <= kSlotCount; ++i) {
        const SampleEntry& entry = SampleDirectory[i - 1];
        if (entry.freq == 0) continue;
        if (i != 1 && (i - 1) % kEntriesPerPage == 0) {
            platform::WriteOut(texts::kMore);
            platform::WaitKey();
            platform::WriteLineEnd();
            platform::WriteLineEnd();
        }
        WriteEntry(i, entry);
    }
}
