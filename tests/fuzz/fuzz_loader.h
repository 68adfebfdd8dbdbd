// Two loader calls per input, the sample file: without and with native 16-bit voices, each into
// slot 2 of a 512 KB card whose free place is 64 KB from 16 KB below the end of its first 256 KB
// bank, so that with the setting a 16-bit sample fits in that bank, moves to the next one or
// crosses into it. After each call the loader must have closed its file and turned the transfer
// flags off, left the directory entry's name and every other entry alone, kept the entry's start
// (or, with the setting, moved it to the next bank), written nothing below the start, and, when
// it stored the sample, nothing beyond its stop, which lies inside card memory. (A failed load
// may leave bytes in its place: the place stays free.) The setting moves a sample and nothing
// else: both calls store or fail alike, and store the same bytes and entry but for where they
// begin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"
#include "loaders.h"

namespace fuzzsupport {

constexpr std::uint8_t kSlot = 2;
constexpr std::uint32_t kPlace = gus::BankBytes - 16 * 1024;
constexpr std::uint32_t kPlaceEnd = kPlace + 64 * 1024;  // one past the last byte a load may use

// What one load left: whether it stored the sample, its entry, and its bytes in card memory.
struct Load {
    bool stored;
    SampleEntry entry;
    std::string bytes;
};

inline Load LoadWith(bool native, bool (*loader)(std::uint8_t slot)) {
    static FuzzCard card(512);
    card.Reset();
    GusInit();
    Check(DramSizeKB == 512, "the card was not found");
    DramTop = static_cast<std::int32_t>(kPlaceEnd) - 1;
    NativeSixteenBit = native;

    std::string program = "player";
    std::string word = ScratchFolder() + "/drum";
    std::vector<char*> argv = {program.data(), word.data()};
    platform::host::SetCommandLine(2, argv.data());
    CurrentWord = 0;
    ArgDir = ShortString();
    ArgName = ShortString("DRUM");
    for (SampleEntry& entry : SampleDirectory) entry = EmptyEntry;
    SampleEntry& entry = SampleDirectory[kSlot - 1];
    std::memcpy(entry.name, "DRUM    ", 8);
    entry.start = kPlace;
    ConvertSign = true;
    SixteenBit = true;

    const std::size_t descriptors = OpenDescriptorCount();
    std::string output;
    platform::host::CaptureOutput(&output);
    const bool stored = loader(kSlot);
    platform::host::ConsoleFlush();
    platform::host::CaptureOutput(nullptr);

    Check(OpenDescriptorCount() == descriptors, "the loader left a file open");
    Check(!ConvertSign && !SixteenBit, "the loader left a transfer flag on");
    Check(std::memcmp(entry.name, "DRUM    ", 8) == 0, "the loader changed the entry's name");
    Check(entry.start == kPlace || (native && entry.start == gus::BankBytes),
          "the loader moved the entry's start");
    for (std::uint8_t q = 1; q <= kSlotCount; ++q)
        if (q != kSlot)
            Check(std::memcmp(&SampleDirectory[q - 1], &EmptyEntry, sizeof EmptyEntry) == 0,
                  "the loader changed another directory entry");
    Check(card.Untouched(0, entry.start), "the loader wrote below its place");
    Load load{stored, entry, {}};
    if (stored) {
        if (entry.freq != 0) CheckStoredEntry(entry, card.Bytes());
        Check(entry.stop + 1 >= entry.start, "the loader stopped before its start");
        Check(card.Untouched(entry.stop + 1, card.Bytes()), "the loader wrote beyond its stop");
        load.bytes.assign(reinterpret_cast<const char*>(card.Memory()) + entry.start,
                          entry.stop + 1 - entry.start);
    }
    return load;
}

inline void LoadOne(const std::uint8_t* data, std::size_t size, const char* extension,
                    bool (*loader)(std::uint8_t slot)) {
    WriteFile(ScratchFolder() + "/DRUM" + extension, data, size);
    const Load plain = LoadWith(false, loader);
    Load native = LoadWith(true, loader);
    Check(native.stored == plain.stored, "the setting changed whether the sample was stored");
    if (!plain.stored) return;
    const std::uint32_t moved = native.entry.start - plain.entry.start;
    native.entry.start -= moved;
    native.entry.stop -= moved;
    Check(std::memcmp(&native.entry, &plain.entry, sizeof plain.entry) == 0,
          "the setting changed the entry but for where the sample begins");
    Check(native.bytes == plain.bytes, "the setting changed the bytes stored");
}

}  // namespace fuzzsupport
