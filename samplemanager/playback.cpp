// Playback: one free voice per channel, all programmed first, then started one after another.
#include "gus.h"
#include "samplemanager.h"

namespace {

constexpr std::uint8_t kMaxChannels = 8;
constexpr std::uint8_t kPanLeft = 0;
constexpr std::uint8_t kPanRight = 15;
constexpr std::uint8_t kModeForwardOnce = 0;  // 8-bit data, once forward, no loop, no interrupt
constexpr std::uint8_t kRampScale = 0;
constexpr std::uint8_t kRampIncrement = 34;
constexpr std::uint16_t kRampLow = 0;
constexpr std::uint16_t kRampHigh = 3840;
constexpr std::uint8_t kRampUpOnce = 0;

}  // namespace

void PlaySample(std::uint8_t slot) {
    if (!PlayAfterLoad || slot == 0 || slot > kSlotCount) return;
    if (ProgramExtension != nullptr && ProgramExtension->play != nullptr &&
        ProgramExtension->play(slot))
        return;
    const SampleEntry& entry = SampleDirectory[slot - 1];
    // A slot that is not in use plays nothing, also one that a load left with a rate of 0 (a wave
    // file whose rate has 0 in its low 16 bits) but with channels: its voices would never move and
    // stay taken until STOP.
    if (entry.freq == 0) return;
    // The rates below are for ActiveVoices. Where the card's read-back did not vouch for that
    // count, the card is set to it first, unless a voice sounds: a sounding voice keeps its pitch
    // only while the count stays, and it most likely is one the players started, at their count.
    if (!ActiveVoicesKnown) GusSetVoicesWhenSilent(kResetVoices);
    const std::uint8_t channels = entry.channels;
    const std::uint8_t used = channels < kMaxChannels ? channels : kMaxChannels;

    // Each search starts above the previous channel's voice: chosen voices are not running yet.
    std::uint8_t voices[kMaxChannels];
    std::uint16_t next = 0;
    for (std::uint8_t k = 0; k < used; ++k) {
        while (next < ActiveVoices && GusVoiceActive(static_cast<std::uint8_t>(next))) ++next;
        voices[k] = next < ActiveVoices ? static_cast<std::uint8_t>(next) : ActiveVoices;
        ++next;
    }

    const std::uint32_t slice = channels == 0 ? 0 : (entry.stop - entry.start) / channels;
    // 16-bit data is played byte by byte, at twice the rate; the rate may exceed 16 bits.
    const std::uint32_t rate = static_cast<std::uint32_t>(entry.freq) << (entry.bits >> 4);
    const bool native = NativeSixteenBit && entry.bits == kSixteenBitWidth;
    std::uint8_t not_native = 0;
    for (std::uint8_t k = 0; k < used; ++k) {
        const std::uint8_t v = voices[k];
        if (v >= ActiveVoices) continue;
        const std::uint8_t pan =
            channels == 1 ? gus::CentrePan : (k % 2 == 0 ? kPanLeft : kPanRight);
        const std::uint32_t from = entry.start + k * slice;
        const std::uint32_t to = from + slice;
        // A 16-bit voice stays in its bank: a stretch whose bytes reach into the next one plays
        // byte by byte, as without the setting.
        const std::uint32_t bank = gus::BankOf(from);
        const bool in_bank = slice == 0 || gus::BankOf(to - 1) == bank;
        if (native && !in_bank) not_native = static_cast<std::uint8_t>(not_native | 1u << k);
        GusSetBalance(v, pan);
        GusSetVolume(v, 0);
        if (native && in_bank) {
            GusVoiceMode(v, gus::VoiceSixteenBitData);
            GusSetFrequency(v, entry.freq);
            const std::uint32_t first = gus::SixteenBitPosition(bank, from);
            GusSetAddresses(v, first, first, gus::SixteenBitPosition(bank, to));
        } else {
            GusVoiceMode(v, kModeForwardOnce);
            GusSetFrequency(v, rate);
            GusSetAddresses(v, from, from, to);
        }
        GusSetRampRate(v, kRampScale, kRampIncrement);
        GusSetRampRange(v, kRampLow, kRampHigh);
        GusRampMode(v, kRampUpOnce);
    }
    for (std::uint8_t k = 0; k < used; ++k) {
        const std::uint8_t v = voices[k];
        if (v >= ActiveVoices) continue;
        GusVoiceStart(v);
        GusRampStart(v);
    }
    if (not_native != 0) platform::SixteenBitNotNative(entry.name, not_native);
    NoteByteByByte(entry);
}
