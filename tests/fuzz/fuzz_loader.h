// One loader call per input: the input is the sample file, stored into slot 2 of a 256 KB card
// whose last 64 KB are the free place. Afterwards the loader must have closed its file and turned
// the transfer flags off, left the directory entry's name and start and every other entry alone,
// written nothing below the start, and, when it stored the sample, nothing beyond its stop, which
// lies inside card memory. (A failed load may leave bytes in its place: the place stays free.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"
#include "loaders.h"

namespace fuzzsupport {

inline void LoadOne(const std::uint8_t* data, std::size_t size, const char* extension,
                    bool (*loader)(std::uint8_t slot)) {
    constexpr std::uint8_t kSlot = 2;
    static FuzzCard card(256);
    const std::uint32_t start = card.Bytes() - 64 * 1024;
    card.Reset();
    GusInit();
    Check(DramSizeKB == 256, "the card was not found");
    DramTop = static_cast<std::int32_t>(card.Bytes()) - 1;

    const std::string stem = ScratchFolder() + "/drum";
    WriteFile(ScratchFolder() + "/DRUM" + extension, data, size);
    std::string program = "player";
    std::string word = stem;
    std::vector<char*> argv = {program.data(), word.data()};
    platform::host::SetCommandLine(2, argv.data());
    CurrentWord = 0;
    ArgDir = ShortString();
    ArgName = ShortString("DRUM");
    for (SampleEntry& entry : SampleDirectory) entry = EmptyEntry;
    SampleEntry& entry = SampleDirectory[kSlot - 1];
    std::memcpy(entry.name, "DRUM    ", 8);
    entry.start = start;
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
    Check(entry.start == start, "the loader moved the entry's start");
    for (std::uint8_t q = 1; q <= kSlotCount; ++q)
        if (q != kSlot)
            Check(std::memcmp(&SampleDirectory[q - 1], &EmptyEntry, sizeof EmptyEntry) == 0,
                  "the loader changed another directory entry");
    Check(card.Untouched(0, start), "the loader wrote below its place");
    if (stored) {
        if (entry.freq != 0) CheckStoredEntry(entry, card.Bytes());
        Check(entry.stop + 1 >= start, "the loader stopped before its start");
        Check(card.Untouched(entry.stop + 1, card.Bytes()), "the loader wrote beyond its stop");
    }
}

}  // namespace fuzzsupport
