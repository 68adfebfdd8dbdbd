// What the players learn about a sample file beyond their own console lines: why a loader refused
// it, why it stored it although it will not sound right, how much of it found room, why nothing
// was stored, and a word taken as a command although it names a file. The host edition says so
// on standard error, with the command that makes an acceptable file; the DOS edition takes no
// notice, so its output stays the programs' own.
#pragma once

#include <cstdint>

namespace platform {

// The highest rate a sample can hold, since the directory keeps it in 16 bits: the loaders refuse
// a file that asks for more, and the host's notes say why.
inline constexpr std::uint32_t kSampleRateLimitHz = 0xFFFF;

// What a loader found in a sample file, in its format's own terms: `finding` is one of the
// findings its format's layout header lists (loaders::wav::Finding), and the other fields hold
// what that finding says.
struct SampleFacts {
    std::uint8_t finding = 0;
    std::uint32_t value = 0;
    std::uint32_t value2 = 0;
    std::uint32_t offset = 0;             // where in the file
    const std::uint8_t* bytes = nullptr;  // bytes of the file, where a finding says so
    std::uint16_t count = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
};

// The file of command-line word `word_index`, of the format whose files have `extension` (".WAV"),
// was refused, or stored although it will not sound right or is not kept, for `facts`. The host
// says why in the format's own words, kept beside its loader (loaders/notes/).
void NoteSampleFile(std::uint16_t word_index, const char* extension, const SampleFacts& facts);

// The sample of word `word_index` was stored, but card memory was full before its end: `stored`
// of its `total` bytes (a channel's share, for several channels), `bytes_per_second` of them a
// second.
void NoteSampleCut(std::uint16_t word_index, std::uint32_t stored, std::uint64_t total,
                   std::uint32_t bytes_per_second);

// Why a sample named on the command line was not stored, when its file was not even opened.
enum class NoRoom : std::uint8_t {
    kDirectoryFull,  // all 32 slots in use
    kMemoryFull,     // the next sample would start at or beyond the end of card memory
    kNoCard,         // no card was found
};
void NoteNoRoom(std::uint16_t word_index, NoRoom why);

// Word `word_index` was taken as the command `long_form` ("CLEAR", short form `short_form`).
void NoteCommandWord(std::uint16_t word_index, const char* long_form, const char* short_form);

}  // namespace platform
