// The Creative Voice File loader of the voice file player. It walks the file's blocks from the
// header's block offset to the terminator and stores 8-bit unsigned mono sound in card memory as
// signed bytes: sound and continuation blocks as they come, silence as runs of the middle level.
// Markers and text leave no trace; packed sound, repeat loops and unknown blocks are refused.
#include <cstdint>

#include "format.h"
#include "gus.h"
#include "load_support.h"
#include "sample_notes.h"
#include "samplemanager.h"
#include "services.h"
#include "short_string.h"
#include "voc_layout.h"

namespace {

using loaders::Read;
using namespace loaders::voc;

// The loader's texts.
constexpr char kFileErrorText[] = "Error in .voc file: ";
constexpr char kPackedText[] = "Compression Type other then 8bits not supported.";
constexpr char kRepeatText[] = "Repeat not (yet) supported";
constexpr char kBlockTypeText[] = "Invalid Block Type : ";

constexpr std::uint8_t kUnsignedSilence = 0x80;

// Time constants 241 to 255 give more than the directory's rate field holds; their low 16 bits
// would play at a wrong pitch (TC 255 as 16960 Hz), so such a file is refused like a damaged one
// (pinned by the RateFromTheTimeConstant loader test).
static_assert(RateOf(240) <= platform::kSampleRateLimitHz &&
              RateOf(241) > platform::kSampleRateLimitHz);

void Note(Finding finding, std::uint32_t value, std::uint32_t offset, std::uint32_t value2 = 0) {
    loaders::Note(kExtension, loaders::Facts(finding, value, value2, offset));
}

void WriteBlockTypeError(std::uint8_t type) {
    ShortString line(kBlockTypeText);
    format::AppendDecimal(line, type);
    loaders::WriteLine(line);
}

void SoundFlags() {
    ConvertSign = true;
    SixteenBit = false;
}

// `length` silent samples from WriteAddress on, as far as the card has room. Returns how many
// found no room.
std::uint16_t WriteSilence(std::uint16_t length) {
    for (std::uint16_t i = 0; i < kTransferBufferSize; ++i) TransferBuffer[i] = kUnsignedSilence;
    SoundFlags();
    std::int32_t remaining = length;
    while (remaining > 0 && static_cast<std::int32_t>(WriteAddress) < DramTop) {
        std::int32_t w = remaining < kTransferBufferSize ? remaining : kTransferBufferSize;
        const std::int32_t room = DramTop - static_cast<std::int32_t>(WriteAddress);
        if (room < w) w = room;
        GusPoke(WriteAddress, TransferBuffer, static_cast<std::uint16_t>(w));
        WriteAddress += static_cast<std::uint32_t>(w);
        remaining -= w;
    }
    return static_cast<std::uint16_t>(remaining);
}

// UploadData of `count` bytes; returns how many of the bytes read found no room on the card.
std::uint32_t Upload(platform::FileHandle file, std::int32_t count) {
    const std::uint32_t address = WriteAddress;
    const std::uint32_t position = platform::FilePosition(file);
    UploadData(count);
    return (platform::FilePosition(file) - position) - (WriteAddress - address);
}

// Reads and drops `length` bytes of the file, stopping early at its end.
void SkipBytes(platform::FileHandle file, std::uint32_t length) {
    while (length > 0) {
        const std::uint16_t asked =
            length < kTransferBufferSize ? static_cast<std::uint16_t>(length) : kTransferBufferSize;
        const std::uint16_t read = platform::FileRead(file, TransferBuffer, asked);
        length -= read;
        if (read < asked) return;
    }
}

// A block's fixed fields. Fields that the file ends before read as 0, so a cut block cannot act
// on what the buffer held before; the walk then meets the end of the file.
const std::uint8_t* ReadFields(platform::FileHandle file, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) TransferBuffer[i] = 0;
    platform::FileRead(file, TransferBuffer, count);
    return TransferBuffer;
}

bool AtEnd(platform::FileHandle file) {
    return platform::FilePosition(file) >= platform::FileSize(file);
}

// The header opens with the signature.
bool SignatureMatches(platform::FileHandle file) {
    const std::uint16_t n = platform::FileRead(file, TransferBuffer, kSignatureSize);
    bool valid = n == kSignatureSize;
    for (std::uint16_t i = 0; valid && i < kSignatureSize; ++i)
        valid = TransferBuffer[i] == static_cast<std::uint8_t>(kSignature[i]);
    return valid;
}

// The rest of the header: 0x1A, then the offset of the first block. A header cut before the end
// of the block offset is as bad as a wrong mark.
bool ReadBlockOffset(platform::FileHandle file, std::uint16_t& block_offset) {
    const std::uint16_t n = platform::FileRead(file, TransferBuffer, kHeaderRestSize);
    if (n < loaders::End(kBlockOffset) || TransferBuffer[0] != kEndOfText) return false;
    block_offset = static_cast<std::uint16_t>(Read(TransferBuffer, kBlockOffset));
    return true;
}

// The header; the file error line when it is not a voice file's.
bool ReadHeader(platform::FileHandle file, std::uint16_t& block_offset) {
    if (SignatureMatches(file) && ReadBlockOffset(file, block_offset)) return true;
    loaders::WriteFileError(kFileErrorText);
    Note(Finding::kNotVoiceFile, 0, 0);
    return false;
}

// The load in progress, from block to block.
struct Load {
    SampleEntry& entry;
    platform::FileHandle file;
    // Sound that found no room on the card: 64 bits, since a file of many long silences asks for
    // more than 32 bits count.
    std::uint64_t dropped = 0;
};

// What a block leaves the walk to do.
enum class Next : std::uint8_t { kBlock, kStored, kRefused };

// The terminator ends the sample at the last byte written.
Next EndSample(Load& load) {
    load.entry.stop = WriteAddress - 1;
    if (load.entry.freq == 0) {
        // Stored, but its slot reads as free: the sample is not kept (see LoadSample).
        Note(Finding::kNoSoundBlock, 0, 0);
    } else if (WriteAddress == load.entry.start && load.dropped == 0) {
        Note(Finding::kNoSound, 0, 0);
    } else if (load.dropped > 0) {
        const std::uint32_t stored = WriteAddress - load.entry.start;
        platform::NoteSampleCut(CurrentWord, stored, stored + load.dropped, load.entry.freq);
    }
    return Next::kStored;
}

// A sound block sets the format, even when it is then refused (pinned by the
// PackedSoundSetsTheFormatBeforeTheRefusal loader test), and its sound goes to the card.
Next StoreSound(Load& load, std::uint32_t block_at) {
    const std::uint8_t* fields = ReadFields(load.file, kSoundHeaderSize);
    const std::uint8_t time_constant = static_cast<std::uint8_t>(Read(fields, kTimeConstant));
    const std::uint8_t pack_type = static_cast<std::uint8_t>(Read(fields, kPackType));
    const std::uint32_t rate_hz = RateOf(time_constant);
    load.entry.freq = static_cast<std::uint16_t>(rate_hz);
    load.entry.bits = 8;
    load.entry.channels = 1;
    SoundFlags();
    if (pack_type != 0) {
        loaders::WriteLine(kPackedText);
        Note(Finding::kPackedSound, pack_type, block_at);
        return Next::kRefused;
    }
    if (rate_hz > platform::kSampleRateLimitHz) {
        loaders::WriteFileError(kFileErrorText);
        Note(Finding::kRate, rate_hz, block_at, time_constant);
        return Next::kRefused;
    }
    const std::int32_t length = static_cast<std::int32_t>(Read(fields, kLength));
    load.dropped += Upload(load.file, length - kSoundHeaderInLength);
    return Next::kBlock;
}

// A continuation block carries more sound at the rate set before.
Next StoreContinuation(Load& load) {
    SoundFlags();
    load.dropped += Upload(
        load.file, static_cast<std::int32_t>(Read(ReadFields(load.file, kLengthSize), kLength)));
    return Next::kBlock;
}

Next StoreSilence(Load& load) {
    load.dropped += WriteSilence(static_cast<std::uint16_t>(
        Read(ReadFields(load.file, kSilenceHeaderSize), kSilenceLength)));
    return Next::kBlock;
}

Next SkipMarker(Load& load) {
    ReadFields(load.file, kMarkerSize);
    return Next::kBlock;
}

Next SkipText(Load& load) {
    SkipBytes(load.file, Read(ReadFields(load.file, kLengthSize), kLength));
    return Next::kBlock;
}

Next RefuseRepeat(std::uint8_t type, std::uint32_t block_at) {
    loaders::WriteLine(kRepeatText);
    Note(Finding::kRepeatBlock, type, block_at);
    return Next::kRefused;
}

Next RefuseBlockType(std::uint8_t type, std::uint32_t block_at) {
    WriteBlockTypeError(type);
    Note(Finding::kBlockType, type, block_at);
    return Next::kRefused;
}

// The block of type `type` that begins at `block_at`, its type byte read.
Next ReadBlock(Load& load, std::uint8_t type, std::uint32_t block_at) {
    switch (type) {
        case kTerminator:
            return EndSample(load);
        case kSoundData:
            return StoreSound(load, block_at);
        case kContinuation:
            return StoreContinuation(load);
        case kSilence:
            return StoreSilence(load);
        case kMarker:
            return SkipMarker(load);
        case kText:
            return SkipText(load);
        case kRepeatStart:
        case kRepeatEnd:
            return RefuseRepeat(type, block_at);
        default:
            return RefuseBlockType(type, block_at);
    }
}

}  // namespace

bool LoadVocFile(std::uint8_t slot) {
    SampleEntry& entry = SampleDirectory[slot - 1];
    loaders::LoadScope scope;
    if (!scope.Open(entry.start, kExtension)) return false;
    std::uint16_t block_offset = 0;
    if (!ReadHeader(scope.file, block_offset)) return false;

    WriteAddress = entry.start;
    platform::FileSeek(scope.file, block_offset);
    Load load{entry, scope.file};
    // The end of the file is tested after each block, not before the first type byte as one
    // might expect, so a block offset at or past the end still costs one (empty) read of a type
    // byte. Without a terminator block the load fails; the RefusedFilesAndTheirMessages loader
    // test pins both ("block offset past the end", "ends after a sound block").
    do {
        const std::uint32_t block_at = platform::FilePosition(load.file);
        std::uint8_t type = 0;
        if (platform::FileRead(load.file, &type, 1) == 0) break;
        const Next next = ReadBlock(load, type, block_at);
        if (next != Next::kBlock) return next == Next::kStored;
    } while (!AtEnd(load.file));
    const std::uint32_t size = platform::FileSize(load.file);
    if (block_offset > size)
        Note(Finding::kBlockPastEnd, block_offset, size);
    else
        Note(Finding::kNoTerminator, 0, platform::FilePosition(load.file));
    return false;
}
