// What the players learn about a sample file beyond their own console lines: why a loader refused
// it, why it stored it although it will not sound right, how much of it found room, why nothing
// was stored, and a word taken as a command although it names a file. The host edition says so
// on standard error, with the command that makes an acceptable file; the DOS edition takes no
// notice, so its output stays the programs' own.
#pragma once

#include <cstdint>

namespace platform {

// The highest rate a sample can hold, since the directory keeps it in 16 bits: the loaders refuse
// a file that asks for more (kVoiceRate, kWaveRate), and the host's notes say why.
inline constexpr std::uint32_t kSampleRateLimitHz = 0xFFFF;

enum class SampleFinding : std::uint8_t {
    // Voice files, refused.
    kNotVoiceFile,  // no "Creative Voice File" header
    kPackedSound,   // a sound block at `offset` packed with pack type `value`
    kRepeatBlock,   // a repeat block of type `value` at `offset`
    kBlockType,     // a block of type `value` at `offset` that the loader does not read
    kNoTerminator,  // the file ends at `offset` without a terminator block
    kVoiceRate,     // a sound block at `offset` whose time constant `value2` gives `value` Hz
    kBlockPastEnd,  // the header puts the first block at `value`, past the file's end at `offset`
    // Voice files, stored but not kept: no sound block gives the sound a rate.
    kNoSoundBlock,
    // Wave files, refused.
    kNotWaveFile,  // no "RIFF" and "WAVE" at the start
    // The format chunk, or the data chunk right behind it, is not where it is looked for:
    // `bytes` holds the `count` bytes read from file offset 12 on, and `offset` is the file
    // offset of the first "fmt " in them (0: none).
    kWaveLayout,
    kChannelCount,  // `value` channels of `value2` bits: more than the width allows
    kWaveRate,      // a rate of `value` Hz
    kNoWaveRate,    // a rate of 0 Hz: stored but not kept, since a rate of 0 marks a free slot
    // Wave files, stored as raw bytes although they will not sound right.
    kRawFormatTag,  // format tag `value` (not plain PCM) with `value2` bits
    kRawBits,       // `value2` bits a sample, neither 8 nor 16
    // Wave files, stored with more than their sound: `value` bytes after the data chunk of
    // `value2` bytes, the first `count` of them (up to 8) in `bytes`.
    kBytesAfterData,
};

struct SampleFacts {
    SampleFinding finding;
    std::uint32_t value = 0;
    std::uint32_t value2 = 0;
    std::uint32_t offset = 0;             // where in the file
    const std::uint8_t* bytes = nullptr;  // bytes of the file, where a finding says so
    std::uint16_t count = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
};

// The file of command-line word `word_index` was refused or stored as raw bytes for `facts`.
void NoteSampleFile(std::uint16_t word_index, const SampleFacts& facts);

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
