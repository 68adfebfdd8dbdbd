// The sample directory: 32 entries of 32 bytes in card memory 0..1023, mirrored in the program's
// copy, which is written back whole after every change.
#include "gus.h"
#include "sample_notes.h"
#include "samplemanager.h"

SampleEntry SampleDirectory[kSlotCount];
// The entry's fields in their order.
// clang-format off
const SampleEntry EmptyEntry = {
    {kSlotSignature[0], kSlotSignature[1], kSlotSignature[2], kSlotSignature[3]},
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, 0, 0, 0, 0, {}};
// clang-format on

std::int32_t DramTop;
std::uint32_t WriteAddress;
SampleLoader ProgramLoader;

namespace {

constexpr std::uint16_t kDirectoryBytes = sizeof(SampleDirectory);
static_assert(kDirectoryBytes == 1024);

std::uint8_t* DirectoryBytes() {
    return reinterpret_cast<std::uint8_t*>(SampleDirectory);
}

bool SignatureValid(const SampleEntry& entry) {
    for (std::uint8_t i = 0; i < sizeof(entry.signature); ++i)
        if (entry.signature[i] != EmptyEntry.signature[i]) return false;
    return true;
}

bool SameName(const SampleEntry& entry, const std::uint8_t (&name)[8]) {
    for (std::uint8_t i = 0; i < 8; ++i)
        if (entry.name[i] != name[i]) return false;
    return true;
}

}  // namespace

void SaveDirectory() {
    GusPoke(kDirectoryAddress, DirectoryBytes(), kDirectoryBytes);
}

void ClearDirectory() {
    for (SampleEntry& entry : SampleDirectory) entry = EmptyEntry;
    SaveDirectory();
}

void LoadDirectory() {
    DramTop = static_cast<std::int32_t>(static_cast<std::uint32_t>(DramSizeKB) * 1024u - 1u);
    GusPeek(kDirectoryAddress, DirectoryBytes(), kDirectoryBytes);
    bool valid = true;
    for (const SampleEntry& entry : SampleDirectory) {
        if (!SignatureValid(entry)) {
            valid = false;
            break;
        }
    }
    if (!valid) {
        GusReset(kResetVoices);
        ClearDirectory();
        GusSetMixer(kMixerSetting);
    }
    PlayAfterLoad = true;
}

std::uint8_t LoadSample(const ShortString& name) {
    std::uint8_t padded[8];
    for (std::uint8_t i = 0; i < 8; ++i) padded[i] = i < name.length ? name[i] : ' ';

    // The name test comes first, so an empty name (eight blanks) finds the first free slot,
    // whose name is blank, and returns it without a load.
    std::uint8_t slot = 0;
    for (std::uint8_t q = 1; q <= kSlotCount; ++q) {
        const SampleEntry& entry = SampleDirectory[q - 1];
        if (SameName(entry, padded)) {
            // A free slot found by its name (the empty name finds a blank one) holds nothing.
            if (entry.freq == 0) platform::SampleNotStored(CurrentWord);
            return q;
        }
        if (entry.freq == 0) {
            slot = q;
            break;
        }
    }
    if (slot == 0) {
        platform::NoteNoRoom(CurrentWord, platform::NoRoom::kDirectoryFull);
        platform::SampleNotStored(CurrentWord);
        return 0;
    }

    SampleEntry& entry = SampleDirectory[slot - 1];
    for (std::uint8_t i = 0; i < 8; ++i) entry.name[i] = padded[i];
    entry.start = slot == 1 ? kFirstSampleStart : NextSampleStart(SampleDirectory[slot - 2].stop);
    if (ProgramLoader != nullptr && ProgramLoader(slot)) {
        // A load that leaves the rate at 0 (a wave file of rate 0, a voice file without a sound
        // block) succeeds, but its slot still reads as free and the next store would take it: it
        // is not kept, as if it had failed, and the directory stays as it was.
        if (entry.freq != 0) {
            SaveDirectory();
            NoteByteByByte(entry);
            return slot;
        }
    }
    // A sample that would start at or beyond the end of card memory was never begun: the card
    // is full, or there is none.
    if (DramTop < 0)
        platform::NoteNoRoom(CurrentWord, platform::NoRoom::kNoCard);
    else if (static_cast<std::int32_t>(entry.start) >= DramTop ||
             static_cast<std::int32_t>(entry.start) < 0)
        platform::NoteNoRoom(CurrentWord, platform::NoRoom::kMemoryFull);
    entry = EmptyEntry;
    platform::SampleNotStored(CurrentWord);
    return 0;
}
