// The RIFF WAVE format as the wave player reads it: the file's layout (tags, offsets, sizes and
// limits), what its loader finds in a file for the host's notes, and the loader. The loader
// (wav_loader.cpp) and the host's notes (notes/wav_notes.cpp) both read files through this.
#pragma once

#include <cstdint>

#include "fields.h"
#include "loaders.h"

namespace loaders::wav {

// The file read always has this extension, whatever was typed.
inline constexpr char kExtension[] = ".WAV";

// ---- The layout. The loader does not walk the chunk list: it looks for the format chunk in a
// window behind the RIFF header and wants the data chunk's header right behind a plain format.

// The RIFF header: "RIFF", the size (not examined), "WAVE".
inline constexpr char kRiffTag[] = "RIFF";
inline constexpr char kWaveTag[] = "WAVE";
inline constexpr std::uint16_t kWaveTagAt = 8;
inline constexpr std::uint16_t kRiffHeaderSize = 12;
// The window: this many bytes from the end of the RIFF header on (file offsets 12 to 266) must
// hold the format chunk's name.
inline constexpr std::uint16_t kSearchSize = 255;
inline constexpr std::uint32_t kSearchEnd = kRiffHeaderSize + kSearchSize - 1;  // its last byte
static_assert(kSearchEnd == 266);

// Every chunk begins with its name and its size, which counts the bytes after this header.
inline constexpr char kFormatTag[] = "fmt ";
inline constexpr char kDataTag[] = "data";
inline constexpr std::uint16_t kChunkHeaderSize = 8;
inline constexpr Field kChunkSize{4, 4};

// The format block, read whole from the format chunk's name on: the format chunk (its plain
// 16-byte form, the only one that puts the data chunk's header where it is looked for), then the
// data chunk's header. The sample data begins right behind the block.
inline constexpr std::uint16_t kPlainFormatSize = 16;
inline constexpr Field kFormatTagField{8, 2};
inline constexpr Field kChannelCount{10, 2};
inline constexpr Field kSampleRate{12, 4};  // frames per second
inline constexpr Field kBitsPerSample{22, 2};
inline constexpr std::uint16_t kDataTagOffset = kChunkHeaderSize + kPlainFormatSize;
// The data chunk's size does not end the data, which runs to the file's end; the host is told of
// the bytes behind it.
inline constexpr Field kDataSize{28, 4};
inline constexpr std::uint16_t kFormatBlockSize = 32;
static_assert(kDataTagOffset == 24 && End(kDataSize) == kFormatBlockSize);

// The format tag of plain PCM; data of any other is stored as raw bytes all the same.
inline constexpr std::uint16_t kPlainPcm = 1;

// ---- Widths and limits.
inline constexpr std::uint8_t kEightBits = 8;
inline constexpr std::uint8_t kSixteenBits = 16;

// The most channels a width allows: at most 8 bytes of frame for 8 and 16 bits, so that a full
// transfer buffer (8!) always ends on a frame boundary.
constexpr std::uint8_t ChannelLimit(std::uint8_t bits) {
    return 8 >> (bits / 16);
}
static_assert(ChannelLimit(8) == 8 && ChannelLimit(16) == 4 && ChannelLimit(0) == 8);
static_assert(ChannelLimit(15) == 8 && ChannelLimit(17) == 4 && ChannelLimit(31) == 4);
static_assert(ChannelLimit(32) == 2 && ChannelLimit(48) == 1 && ChannelLimit(63) == 1);
static_assert(ChannelLimit(64) == 0 && ChannelLimit(255) == 0);

// ---- What the loader finds, for the host's notes: the `finding` of platform::SampleFacts and
// what its other fields then hold. `channels` and `bits` hold the format's full fields wherever
// the format block was read.
enum class Finding : std::uint8_t {
    // Refused.
    kNotWaveFile,  // no "RIFF" and "WAVE" at the start
    // The format chunk, or the data chunk right behind it, is not where it is looked for:
    // `bytes` holds the `count` bytes of the window, and `offset` is the file offset of the
    // first "fmt " in them (0: none).
    kLayout,
    kChannelCount,  // `channels` channels of `bits` bits: more than the width allows
    kRate,          // a rate of `value` Hz, above what a sample can hold
    // Stored but not kept: a rate of 0, which marks a free slot.
    kNoRate,
    // Stored as raw bytes although they will not sound right.
    kRawFormatTag,  // format tag `value` (not plain PCM)
    kRawBits,       // `bits` bits a sample, neither 8 nor 16
    // Stored with the low byte `value` of the channel count, which the directory keeps: 0 (an
    // empty sample), or not the whole count.
    kChannelByte,
    // Stored empty: nothing follows the data chunk's header.
    kNoSound,
    // Stored with more than its sound: `value` bytes after the data chunk of `value2` bytes, the
    // first `count` of them (up to a chunk header's 8) in `bytes`.
    kBytesAfterData,
};

}  // namespace loaders::wav

// The wave player's loader (see loaders.h).
loaders::Loader LoadWavFile;
