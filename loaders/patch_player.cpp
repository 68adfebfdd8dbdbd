// The patch player's own part of the front end: the note switch (-N), a stored patch played at a
// note with its loop and envelope as the card holds them without interrupts, and STOP releasing
// a looping note rather than cutting it; the listing finds a note's voice by where it starts.
#include "patch_player.h"

#include <cstdint>

#include "gus.h"
#include "pat_layout.h"
#include "patch_notes.h"
#include "patch_pitch.h"
#include "patch_record.h"
#include "samplemanager.h"
#include "services.h"

namespace {

constexpr std::uint8_t kNoNote = 0xFF;
constexpr std::uint8_t kHighestNote = 127;
std::uint8_t Note = kNoNote;  // the note of -N for the words after it; kNoNote: the root

// Voice control bits for the card's loops.
constexpr std::uint8_t kLoopBit = 0x08;
constexpr std::uint8_t kBidirectionalBit = 0x10;
constexpr std::uint8_t kBackwardBit = 0x40;
// Fraction bits of an address register's low word: bits 8..5 are sixteenths of a position.
constexpr std::uint8_t kFractionShift = 5;
// The envelope point whose rate releases a held note.
constexpr std::uint8_t kReleasePoint = 3;
// Without the envelope mode a waveform starts as the other players start theirs.
constexpr std::uint8_t kPlainRampIncrement = 34;
constexpr std::uint16_t kPlainVolume = 3840;
constexpr std::uint16_t kLoudest = 0xFF0;

void StartRun() {
    Note = kNoNote;
}

bool TakeNoteWord(const ShortString& word) {
    if (word.length < 2 || (word[0] != '-' && word[0] != '/') || word[1] != 'N') return false;
    std::int32_t value = 0;
    if (ParseNumber(word.Sub(2, 255), value) && value >= 0 && value <= kHighestNote) {
        Note = static_cast<std::uint8_t>(value);
    } else {
        platform::NoteBadNote(CurrentWord);
    }
    return true;
}

void WriteBound(gus::AddressPair pair, std::uint32_t position, std::uint8_t sixteenths) {
    GusWriteWord(pair.High(), gus::PackAddressHigh(position));
    GusWriteWord(pair.Low(), static_cast<std::uint16_t>(gus::PackAddressLow(position) |
                                                        sixteenths << kFractionShift));
}

// The first voice that does not run, or ActiveVoices.
std::uint8_t FreeVoice() {
    std::uint8_t v = 0;
    while (v < ActiveVoices && GusVoiceActive(v)) ++v;
    return v;
}

// Where the waveform's samples begin as its voice counts them: bytes for 8-bit data, sample
// positions in the bank for 16-bit data.
std::uint32_t FirstPosition(const SampleEntry& entry, const loaders::pat::Wave& w) {
    return w.Is16Bit() ? gus::SixteenBitPosition(gus::BankOf(entry.start), entry.start)
                       : entry.start;
}

bool LoopPlays(const loaders::pat::Wave& w) {
    if (!w.Loops()) return false;
    return w.loop_end * 16u + w.end_fraction > w.loop_start * 16u + w.start_fraction;
}

// The envelope as the card holds it: a ramp from silence to the first offset at the first rate,
// where the volume then stays. Without the envelope mode, the players' own ramp.
void StartVolume(std::uint8_t v, const loaders::pat::Wave& w) {
    GusSetVolume(v, 0);
    std::uint8_t rate = kPlainRampIncrement;
    std::uint16_t top = kPlainVolume;
    if ((w.modes & loaders::pat::kEnvelope) != 0) {
        rate = w.rates[0];
        top = static_cast<std::uint16_t>(w.offsets[0] << 4);
        if ((rate & 0x3F) == 0) {
            // A ramp of no increment never moves: the volume is set where it would go.
            GusSetVolume(v, top);
            return;
        }
    }
    GusSetRampRate(v, static_cast<std::uint8_t>(rate >> 6), static_cast<std::uint8_t>(rate & 0x3F));
    GusSetRampRange(v, 0, top);
    GusRampMode(v, 0);
}

void PlayWave(const SampleEntry& entry, const loaders::pat::Wave& w, std::uint8_t note) {
    if (!ActiveVoicesKnown) GusSetVoicesWhenSilent(kResetVoices);
    const std::uint8_t v = FreeVoice();
    if (v >= ActiveVoices) return;
    std::uint64_t ratio = std::uint64_t{1} << 32;
    if (note != kNoNote)
        ratio = loaders::pat::RatioQ32(
            loaders::pat::FrequencyMilliHzQ16(loaders::pat::ScaledCentsQ10(note, w)), w.root_mhz);
    const std::uint16_t fc = loaders::pat::FrequencyControl(w.rate_hz, ratio, ActiveVoices);

    const std::uint32_t first = FirstPosition(entry, w);
    const std::uint32_t end = first + w.samples;
    const bool loop = LoopPlays(w);
    const bool backward = (w.modes & loaders::pat::kReverse) != 0;
    std::uint8_t mode = w.Is16Bit() ? gus::VoiceSixteenBitData : 0;
    if (loop) mode |= kLoopBit;
    if (loop && (w.modes & loaders::pat::kPingPong) != 0) mode |= kBidirectionalBit;
    if (backward) mode |= kBackwardBit;

    GusSetBalance(v, w.pan);
    GusVoiceMode(v, mode);
    GusSelectVoice(v);
    GusWriteWord(gus::FrequencyControl, fc);
    // Backward, the voice starts at the last sample; a loop begins where it is met.
    GusWriteAddress(gus::CurrentAddress, backward && w.samples > 0 ? end - 1 : first);
    if (loop) {
        WriteBound(gus::StartAddress, first + w.loop_start, w.start_fraction);
        WriteBound(gus::EndAddress, first + w.loop_end, w.end_fraction);
    } else {
        WriteBound(gus::StartAddress, first, 0);
        WriteBound(gus::EndAddress, end, 0);
    }
    StartVolume(v, w);
    GusVoiceStart(v);
    GusRampStart(v);
}

// Where voice v's stretch begins, as a byte address, and whether the voice loops. A voice is
// known by its start address: a looping voice's is its loop's start, which stays where it was
// written while the voice moves, and every card reads it back (under DOSBox the end address
// reads as 0).
std::uint32_t StartByte(std::uint8_t v, bool& loops) {
    GusSelectVoice(v);
    const std::uint8_t control = GusReadByte(gus::VoiceControlRead);
    loops = (control & kLoopBit) != 0;
    const std::uint32_t start = GusReadVoiceAddress(v, gus::StartAddressRead);
    return (control & gus::VoiceSixteenBitData) != 0 ? gus::SixteenBitByteAddress(start) : start;
}

// Whether byte `address` lies within the data of `entry`.
bool Holds(const SampleEntry& entry, std::uint32_t address) {
    return entry.start <= address && address < entry.stop;
}

// Whether voice v plays within the data of `entry`: its stretch begins there (a looping note's
// loop, or a released note's whole data).
bool StartsIn(std::uint8_t v, const SampleEntry& entry) {
    bool loops = false;
    return Holds(entry, StartByte(v, loops));
}

// The stored waveform of the slot whose data holds byte `address`, if it is one.
std::uint8_t SlotHolding(std::uint32_t address, loaders::pat::Stored& stored) {
    for (std::uint8_t q = 1; q <= kSlotCount; ++q) {
        const SampleEntry& entry = SampleDirectory[q - 1];
        if (Holds(entry, address) && ReadStoredWave(entry, stored)) return q;
    }
    return 0;
}

// Lets a looping note go: the loop is left (the voice plays on to the end of its data and stops
// there) while the volume falls to silence at the release rate. A note without a release rate
// stops at once.
bool Release(std::uint8_t v) {
    bool loops = false;
    const std::uint32_t loop_start = StartByte(v, loops);
    if (!loops) return false;
    loaders::pat::Stored stored{};
    const std::uint8_t q = SlotHolding(loop_start, stored);
    if (q == 0) return false;
    const loaders::pat::Wave& w = stored.wave;
    const std::uint8_t rate = w.rates[kReleasePoint];
    if ((rate & 0x3F) == 0) return false;
    const SampleEntry& entry = SampleDirectory[q - 1];
    const std::uint32_t first = FirstPosition(entry, w);
    GusSelectVoice(v);
    WriteBound(gus::StartAddress, first, 0);
    WriteBound(gus::EndAddress, first + w.samples, 0);
    GusVoiceControl(static_cast<std::uint8_t>(~(kLoopBit | kBidirectionalBit)), 0);
    GusRampStop(v);
    GusSetRampRate(v, static_cast<std::uint8_t>(rate >> 6), static_cast<std::uint8_t>(rate & 0x3F));
    GusSetRampRange(v, 0, kLoudest);
    GusRampMode(v, kBackwardBit);
    GusRampStart(v);
    return true;
}

void StopAll() {
    for (std::uint8_t v = 0; v < ActiveVoices; ++v)
        if (!GusVoiceActive(v) || !Release(v)) GusVoiceReset(v);
}

bool PlayStored(std::uint8_t slot) {
    const SampleEntry& entry = SampleDirectory[slot - 1];
    if (entry.freq == 0) return true;
    loaders::pat::Stored stored{};
    if (!ReadStoredWave(entry, stored)) return false;  // a plain sample: played as the others do
    if (Note == kNoNote) {
        PlayWave(entry, stored.wave, kNoNote);
        return true;
    }
    // The waveform whose range holds the note, else the one whose root lies nearest.
    const std::uint8_t first = static_cast<std::uint8_t>(slot - stored.index);
    const std::uint64_t f = loaders::pat::FrequencyMilliHzQ16(Note * 100 * 1024) >> 16;
    std::uint8_t chosen = slot;
    loaders::pat::Stored best = stored;
    std::uint64_t best_distance = ~std::uint64_t{0};
    bool in_range = false;
    for (std::uint8_t k = 0; k < stored.count && !in_range; ++k) {
        const std::uint8_t q = static_cast<std::uint8_t>(first + k);
        loaders::pat::Stored s{};
        if (q < 1 || q > kSlotCount || !ReadStoredWave(SampleDirectory[q - 1], s) || s.index != k ||
            s.count != stored.count)
            continue;
        const loaders::pat::Wave& w = s.wave;
        std::uint64_t distance = 0;
        if (w.low_mhz <= f && f <= w.high_mhz) {
            in_range = true;
        } else {
            // How far the root lies from the note, in Hz (not in cents).
            distance = f > w.root_mhz ? f - w.root_mhz : w.root_mhz - f;
        }
        if (in_range || distance < best_distance) {
            best_distance = distance;
            chosen = q;
            best = s;
        }
    }
    PlayWave(SampleDirectory[chosen - 1], best.wave, Note);
    return true;
}

}  // namespace

bool ReadStoredWave(const SampleEntry& entry, loaders::pat::Stored& stored) {
    std::uint32_t address = 0;
    if (DramTop < 0 || !loaders::pat::RecordAddress(entry, address) || entry.channels != 1 ||
        entry.stop > static_cast<std::uint32_t>(DramTop) + 1)
        return false;
    std::uint8_t record[loaders::pat::kRecordBytes];
    GusPeek(address, record, loaders::pat::kRecordBytes);
    if (!loaders::pat::TagMatches(entry, record)) return false;
    stored = loaders::pat::ReadRecord(entry, record);
    return entry.bits == (stored.wave.Is16Bit() ? 16 : 8);
}

const PlayerExtension kPatchPlayer = {StartRun, TakeNoteWord, PlayStored, StopAll, StartsIn, true};
