// What every loader shares: the guard that closes the file and turns the transfer flags off on
// every way out, the console lines it writes, and how it tells the host what it found.
#pragma once

#include "sample_notes.h"
#include "samplemanager.h"
#include "services.h"
#include "short_string.h"

namespace loaders {

static_assert(platform::kSampleRateLimitHz == decltype(SampleEntry::freq)(~0u),
              "the rate limit is what the directory's rate field holds");

// Facts of the format's `finding` (its layout header's Finding) for the host's notes.
template <typename Finding>
constexpr platform::SampleFacts Facts(Finding finding, std::uint32_t value = 0,
                                      std::uint32_t value2 = 0, std::uint32_t offset = 0) {
    return {static_cast<std::uint8_t>(finding), value, value2, offset};
}

// Tells the host what the loader of the format with files of `extension` found in the file of
// the current word.
inline void Note(const char* extension, const platform::SampleFacts& facts) {
    platform::NoteSampleFile(CurrentWord, extension, facts);
}

// Whether a load may begin at the slot's start: below DramTop, as the signed comparison with
// DramTop (-1 without a card) says. A start that only a damaged directory entry can give (inside
// the directory itself, or so high that the signed value is negative) is refused too: the card
// sees only the low 20 bits of an address, so writing there would overwrite the directory or
// other samples.
inline bool StartFits(std::uint32_t start) {
    return start >= kFirstSampleStart && static_cast<std::int32_t>(start) >= 0 &&
           static_cast<std::int32_t>(start) < DramTop;
}

// Closes the file and turns the transfer flags off on every way out of the loader, so that the
// directory is always moved as plain bytes afterwards.
struct LoadScope {
    platform::FileHandle file = platform::kNoFile;

    LoadScope() = default;
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;
    ~LoadScope() {
        if (file != platform::kNoFile) platform::FileClose(file);
        ConvertSign = false;
        SixteenBit = false;
    }

    // Appends the loader's extension to the name (the file always has it, whatever was typed),
    // checks that the load may begin at `start` and opens the file. False when it cannot begin.
    bool Open(std::uint32_t start, const char* extension) {
        ArgName.Append(extension);
        if (!StartFits(start)) return false;
        file = OpenArgFile();
        return file != platform::kNoFile;
    }
};

inline void WriteLine(const platform::ShortString& line) {
    platform::WriteOut(line);
    platform::WriteLineEnd();
}

// The loader's file error text followed by the file's name.
inline void WriteFileError(const char* text) {
    platform::ShortString line(text);
    line.Append(ArgName);
    WriteLine(line);
}

}  // namespace loaders
