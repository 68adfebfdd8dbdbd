// Where the players' samples end, and the raw dump of card memory into a file.
#include "card_bases.h"
#include "gus.h"
#include "kit.h"
#include "samplemanager.h"
#include "services.h"

namespace kit {

// Takes the highest end over the used slots, so they need not lie in address order. The signature
// is checked in unused slots too, and one mismatch discards whatever was found before it.
std::uint32_t FreeMemoryStart() {
    SampleEntry entries[kSlotCount];
    GusPeek(kDirectoryAddress, reinterpret_cast<std::uint8_t*>(entries), sizeof entries);
    std::uint32_t free = kFirstSampleStart;
    for (const SampleEntry& entry : entries) {
        for (std::uint8_t i = 0; i < sizeof entry.signature; ++i)
            if (entry.signature[i] != static_cast<std::uint8_t>(kSlotSignature[i]))
                return kFirstSampleStart;  // no directory: the players would clear the card
        if (entry.freq == 0) continue;
        // A stop beyond the card is the card's end: nothing above it is free.
        const std::uint32_t next =
            entry.stop >= kCardBytes ? kCardBytes : NextSampleStart(entry.stop);
        if (next > free) free = next;
    }
    return free;
}

bool FindCardDespiteMemory() {
    for (std::uint16_t base = card::kLowestBase; base <= card::kHighestBase;
         base += card::kBaseStep) {
        GusSetPorts(base);
        const std::uint8_t first[2] = {GusPeekByte(0), GusPeekByte(1)};
        GusPokeByte(0, 0x55);
        GusPokeByte(1, 0xAA);
        const std::uint8_t got[2] = {GusPeekByte(0), GusPeekByte(1)};
        GusPokeByte(1, first[1]);
        GusPokeByte(0, first[0]);
        int differ = 0;
        for (auto bits = static_cast<std::uint8_t>(got[0] ^ got[1]); bits != 0; bits &= bits - 1)
            ++differ;
        // A working pair gives 55h ^ AAh = FFh, eight differing bits; two stuck data bits still
        // leave six. A bus that returns one value for both reads gives 0.
        if (differ >= 6) {
            BasePort = base;
            return true;
        }
    }
    // Without this the last base tried would stay set although the search failed.
    GusSetPorts(0);
    return false;
}

bool DumpToFile(std::uint16_t word_index, std::uint32_t start, std::uint32_t count) {
    const platform::FileHandle file = platform::OutputFileCreate(word_index);
    if (file == platform::kNoFile) return false;
    constexpr std::uint16_t kChunk = 4096;
    static std::uint8_t chunk[kChunk];
    bool written = true;
    for (std::uint32_t done = 0; done < count && written; done += kChunk) {
        // For a count of 10000 the chunks are 4096, 4096 and 1808 bytes.
        const auto n = static_cast<std::uint16_t>(count - done < kChunk ? count - done : kChunk);
        GusPeek(start + done, chunk, n);
        written = platform::OutputFileWrite(file, chunk, n);
    }
    // The close stands first in the condition so that it runs even after a failed write; a failed
    // close also makes the dump fail.
    return platform::OutputFileClose(file) && written;
}

}  // namespace kit
