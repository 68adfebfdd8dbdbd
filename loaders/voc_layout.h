// The Creative Voice File format as the voice file player reads it: the file's layout (the header,
// the block types and their fields), what its loader finds in a file for the host's notes, and the
// loader. The loader (voc_loader.cpp) and the host's notes (notes/voc_notes.cpp) both read files
// through this.
#pragma once

#include <cstdint>

#include "fields.h"
#include "loaders.h"

namespace loaders::voc {

// The file read always has this extension, whatever was typed.
inline constexpr char kExtension[] = ".VOC";

// ---- The header: the signature, 0x1A, the offset of the first block, then the version and the
// check word, which are not examined. Read as the signature, then the rest.
inline constexpr char kSignature[] = "Creative Voice File";
inline constexpr std::uint16_t kSignatureSize = 19;
inline constexpr std::uint8_t kEndOfText = 0x1A;
// The rest, after the signature: 0x1A, the block offset, the version and the check word's first
// byte. A header that ends before the block offset's end is no voice file's.
inline constexpr std::uint16_t kHeaderRestSize = 6;
inline constexpr Field kBlockOffset{1, 2};

// ---- The blocks, from the block offset to the terminator: a type byte, then the type's fields.
enum BlockType : std::uint8_t {
    kTerminator = 0,
    kSoundData = 1,  // 8-bit unsigned mono sound, unless packed
    kContinuation = 2,
    kSilence = 3,
    kMarker = 4,
    kText = 5,
    kRepeatStart = 6,
    kRepeatEnd = 7,
    kExtended = 8,  // not read: stereo or a high rate
    kNewSound = 9,  // not read: 16 bits, stereo or another encoding
};

// The fields after the type byte. Every block but the terminator begins with its length.
inline constexpr Field kLength{0, 3};
inline constexpr std::uint16_t kLengthSize = 3;  // continuation and text: the length alone
// Sound: length, time constant, pack type (0: unpacked), then the sound.
inline constexpr std::uint16_t kSoundHeaderSize = 5;
inline constexpr Field kTimeConstant{3, 1};
inline constexpr Field kPackType{4, 1};
// The time constant and the pack byte count in a sound block's length but are not sound.
inline constexpr std::int32_t kSoundHeaderInLength = 2;
// Silence: length, the silence's length in samples, time constant.
inline constexpr std::uint16_t kSilenceHeaderSize = 6;
inline constexpr Field kSilenceLength{3, 2};
// Marker: length, marker number.
inline constexpr std::uint16_t kMarkerSize = 5;

// The sample rate of a time constant, truncated, never rounded up.
constexpr std::uint32_t RateOf(std::uint8_t time_constant) {
    return 1000000u / (256u - time_constant);
}
static_assert(RateOf(166) == 11111 && RateOf(211) == 22222 && RateOf(156) == 10000);
static_assert(RateOf(0) == 3906 && RateOf(233) == 43478 && RateOf(255) == 1000000);

// ---- What the loader finds, for the host's notes: the `finding` of platform::SampleFacts and
// what its other fields then hold.
enum class Finding : std::uint8_t {
    // Refused.
    kNotVoiceFile,  // no "Creative Voice File" header
    kPackedSound,   // a sound block at `offset` packed with pack type `value`
    kRepeatBlock,   // a repeat block of type `value` at `offset`
    kBlockType,     // a block of type `value` at `offset` that the loader does not read
    kNoTerminator,  // the file ends at `offset` without a terminator block
    kRate,          // a sound block at `offset` whose time constant `value2` gives `value` Hz
    kBlockPastEnd,  // the header puts the first block at `value`, past the file's end at `offset`
    // Stored but not kept: no sound block gives the sound a rate.
    kNoSoundBlock,
    // Stored empty: its blocks hold no sound.
    kNoSound,
};

}  // namespace loaders::voc

// The voice file player's loader (see loaders.h).
loaders::Loader LoadVocFile;
