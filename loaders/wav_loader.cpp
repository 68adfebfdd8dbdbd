// The RIFF WAVE loader of the wave player. It stores 8-bit and 16-bit files of one or more
// channels so that every channel lies in card memory as one stretch of its own, closed by a
// silent sample, and can play on a voice of its own. The data is read once: each transfer chunk
// is parted among the channels as it comes, and every channel's share of it is stored at once in
// the channel's own stretch, whose place is known from the file's size before the first byte.
#include <cstdint>

#include "format.h"
#include "gus.h"
#include "load_support.h"
#include "sample_notes.h"
#include "samplemanager.h"
#include "services.h"
#include "short_string.h"
#include "wav_layout.h"

namespace {

using loaders::Read;
using namespace loaders::wav;

// The loader's texts.
constexpr char kFileErrorText[] = "Error in .wav file: ";
constexpr char kChannelLimitText[] = " bits multi-channel .wav files with ";
constexpr char kChannelLimitCountText[] = " or more channels";
constexpr char kChannelLimitEndText[] = " are not supported...";

// Everything that is not exactly 16 bits is stored as bytes with the sign bit flipped.
constexpr bool IsSixteenBit(std::uint8_t bits) {
    return bits == kSixteenBits;
}
constexpr std::uint8_t SampleUnit(std::uint8_t bits) {
    return IsSixteenBit(bits) ? 2 : 1;
}
// Only true 8-bit data gets a one-byte closing sample; every other width gets two bytes.
constexpr std::uint8_t ZeroSampleSize(std::uint8_t bits) {
    return bits == kEightBits ? 1 : 2;
}
static_assert(ZeroSampleSize(8) == 1 && ZeroSampleSize(16) == 2 && ZeroSampleSize(7) == 2);
static_assert(kTransferBufferSize % (2 * 4) == 0 && kTransferBufferSize % 8 == 0);

// The bytes that a 16-bit sample of `data` bytes takes in card memory when nothing cuts it: each
// channel's whole share, rounded down to whole samples, and its closing zero sample. More data than
// the largest card holds counts as that much (it is larger than a bank either way), so that the
// sum cannot overflow.
constexpr std::uint32_t StoredBytes(std::uint32_t data, std::uint8_t channels) {
    constexpr std::uint32_t kLargestCard = 0x100000;
    if (data > kLargestCard) data = kLargestCard;
    return channels * ((data / channels & ~std::uint32_t{1}) + ZeroSampleSize(kSixteenBits));
}
static_assert(StoredBytes(40000, 1) == 40002 && StoredBytes(4001, 1) == 4002);
static_assert(StoredBytes(4000, 2) == 4004 && StoredBytes(4002, 2) == 4004);
static_assert(StoredBytes(0xFFFFFFFF, 4) == 0x100008 && StoredBytes(0xFFFFFFFF, 1) == 0x100002);

// Index of the first occurrence of the chunk name `tag` in bytes[from, count), or -1.
std::int16_t FindTag(const std::uint8_t* bytes, std::uint16_t from, std::uint16_t count,
                     const char (&tag)[5]) {
    for (std::uint16_t i = from; i + 4 <= count; ++i)
        if (loaders::IsTag(bytes + i, tag)) return static_cast<std::int16_t>(i);
    return -1;
}

void Note(const platform::SampleFacts& facts) {
    loaders::Note(kExtension, facts);
}

void WriteChannelLimitError(std::uint8_t bits, std::uint8_t limit) {
    ShortString line;
    format::AppendDecimal(line, bits);
    line.Append(kChannelLimitText);
    format::AppendDecimal(line, static_cast<std::uint16_t>(limit + 1));
    line.Append(kChannelLimitCountText);
    line.Append(kChannelLimitEndText);
    loaders::WriteLine(line);
}

// The RIFF header: "RIFF", the size, "WAVE".
bool ReadRiffHeader(platform::FileHandle file) {
    const std::uint16_t n = platform::FileRead(file, TransferBuffer, kRiffHeaderSize);
    if (n < kRiffHeaderSize || !loaders::IsTag(TransferBuffer, kRiffTag) ||
        !loaders::IsTag(TransferBuffer + kWaveTagAt, kWaveTag)) {
        loaders::WriteFileError(kFileErrorText);
        Note(loaders::Facts(Finding::kNotWaveFile));
        return false;
    }
    return true;
}

// Where the format chunk begins behind the RIFF header; -1 when the file is refused. The chunk
// list is not walked: the format chunk must lie in the next 255 bytes, and the data chunk must
// follow it directly.
std::int16_t FindFormatChunk(platform::FileHandle file) {
    const std::uint16_t n = platform::FileRead(file, TransferBuffer, kSearchSize);
    const std::int16_t format_at = FindTag(TransferBuffer, 0, n, kFormatTag);
    if (format_at < 0 || FindTag(TransferBuffer, static_cast<std::uint16_t>(format_at), n,
                                 kDataTag) != format_at + kDataTagOffset) {
        loaders::WriteFileError(kFileErrorText);
        // The host reads from the bytes searched what stands where instead.
        platform::SampleFacts facts = loaders::Facts(Finding::kLayout);
        facts.offset = format_at < 0 ? 0 : kRiffHeaderSize + static_cast<std::uint32_t>(format_at);
        facts.bytes = TransferBuffer;
        facts.count = n;
        Note(facts);
        return -1;
    }
    return format_at;
}

// Reads the format chunk's block into TransferBuffer and returns where the sample data begins.
// Everything from there to the end of the file is sample data: the data chunk's own size is not
// used (one might expect it to end the data), so chunks behind it are stored as samples too.
// Pinned by the ChunkAfterData case of the wave loader tests.
std::uint32_t ReadFormatBlock(platform::FileHandle file, std::int16_t format_at) {
    platform::FileSeek(file, kRiffHeaderSize + static_cast<std::uint32_t>(format_at));
    platform::FileRead(file, TransferBuffer, kFormatBlockSize);
    return platform::FilePosition(file);
}

// The sample data: from the end of the format block to the end of the file.
struct Data {
    platform::FileHandle file;
    std::uint32_t at;
    std::uint32_t end;  // the file's size

    std::uint32_t Bytes() const { return end > at ? end - at : 0; }
};

// The format block's fields. The loader goes by the low bytes of the width and the channel count;
// their full values are for the host's notes.
struct Format {
    std::uint8_t bits;
    std::uint8_t channels;
    std::uint16_t tag;
    std::uint16_t full_bits;
    std::uint16_t full_channels;
    std::uint32_t rate_hz;
    std::uint32_t data_size;  // what the data chunk says it holds
};

Format FormatOf(const std::uint8_t* block) {
    return {block[kBitsPerSample.offset],
            block[kChannelCount.offset],
            static_cast<std::uint16_t>(Read(block, kFormatTagField)),
            static_cast<std::uint16_t>(Read(block, kBitsPerSample)),
            static_cast<std::uint16_t>(Read(block, kChannelCount)),
            Read(block, kSampleRate),
            Read(block, kDataSize)};
}

// The entry and the transfer flags take the format before it may be refused; the rate field
// keeps the rate's low 16 bits.
void TakeFormat(SampleEntry& entry, const Format& format) {
    entry.bits = format.bits;
    entry.channels = format.channels;
    entry.freq = static_cast<std::uint16_t>(format.rate_hz);
    ConvertSign = !IsSixteenBit(format.bits);
    SixteenBit = IsSixteenBit(format.bits);
}

// Tells the host about the format, with the full width and channel count.
void NoteFormat(Finding finding, std::uint32_t value, std::uint32_t value2, const Format& format) {
    platform::SampleFacts facts = loaders::Facts(finding, value, value2);
    facts.channels = format.full_channels;
    facts.bits = format.full_bits;
    Note(facts);
}

// A rate above what the rate field holds would be stored as its low 16 bits and play at a wrong
// pitch (96000 Hz as 30464), so the file is refused like a damaged one.
bool RateFits(const Format& format) {
    if (format.rate_hz > platform::kSampleRateLimitHz) {
        loaders::WriteFileError(kFileErrorText);
        NoteFormat(Finding::kRate, format.rate_hz, 0, format);
        return false;
    }
    return true;
}

bool ChannelsFit(const Format& format) {
    const std::uint8_t limit = ChannelLimit(format.bits);
    if (format.channels > limit) {
        WriteChannelLimitError(format.bits, limit);
        NoteFormat(Finding::kChannelCount, format.channels, format.bits, format);
        return false;
    }
    return true;
}

// Stored as it comes, whatever it holds; the host warns of data that will not sound right.
void NoteRawFormat(const Format& format) {
    if (format.tag != kPlainPcm || (format.bits != kEightBits && format.bits != kSixteenBits)) {
        NoteFormat(format.tag != kPlainPcm ? Finding::kRawFormatTag : Finding::kRawBits, format.tag,
                   format.full_bits, format);
    }
}

// Bytes after the data chunk are stored as sound too (see ReadFormatBlock); the host warns of them,
// with the header of the chunk that follows. A lone pad byte behind data of odd size is no chunk.
void NoteBytesAfterData(const Data& data, const Format& format) {
    const std::uint32_t padded = format.data_size + (format.data_size & 1u);
    if (padded < format.data_size || padded >= data.Bytes()) return;
    std::uint8_t header[kChunkHeaderSize];
    platform::FileSeek(data.file, data.at + padded);
    platform::SampleFacts facts =
        loaders::Facts(Finding::kBytesAfterData, data.Bytes() - format.data_size, format.data_size);
    facts.count = platform::FileRead(data.file, header, kChunkHeaderSize);
    facts.bytes = header;
    Note(facts);
}

// With native 16-bit voices a 16-bit sample that fits in a bank is kept inside one.
void PlaceInBank(SampleEntry& entry, const Format& format, std::uint32_t data_bytes) {
    if (IsSixteenBit(format.bits) && format.channels != 0) {
        entry.start = SixteenBitStart(entry.start, StoredBytes(data_bytes, format.channels));
        WriteAddress = entry.start;
    }
}

// The silent sample closes the channel on an even address, so that every 16-bit channel starts
// on a whole sample. A channel whose last byte lies on an even address loses that byte to the
// zero instead of being followed by it. Pinned by the Mono8BitOddLength and Stereo8Bit cases of
// the wave loader tests. Returns where the next channel starts.
constexpr std::uint32_t ClosedEnd(std::uint32_t end, std::uint8_t bits) {
    return (end & ~std::uint32_t{1}) + ZeroSampleSize(bits);
}
static_assert(ClosedEnd(1001, 8) == 1001 && ClosedEnd(1000, 8) == 1001);
static_assert(ClosedEnd(1001, 16) == 1002 && ClosedEnd(1000, 16) == 1002);

void CloseChannel(std::uint32_t end, std::uint8_t bits) {
    const std::uint32_t next = ClosedEnd(end, bits);
    for (std::uint32_t at = end & ~std::uint32_t{1}; at != next; ++at) GusPokeByte(at, 0);
}

// For more than one channel the data comes in pieces through this buffer and is parted among
// the channels' regions of TransferBuffer. A piece is a whole number of frames of every size (1 to
// 8 bytes) and small, since the DOS edition's data segment holds TransferBuffer beside it.
constexpr std::uint16_t kPieceSize = kTransferBufferSize / 8;
static_assert(kPieceSize % 840 == 0, "840 is the least multiple of 1 to 8");
std::uint8_t Piece[kPieceSize];

// How the channels share a transfer chunk: channel c's bytes go to TransferBuffer from
// c * region on.
struct Parting {
    std::uint8_t channels;
    std::uint8_t unit;  // bytes per sample: 1 or 2
    std::uint16_t region;
};

// Copies channel `channel` (0-based) of the interleaved frames at `from` to `to`: `frames` whole
// samples. Kept out of line: inlined into the loop over the channels, the 16-bit build ran short
// of registers and kept the loop's pointers in memory.
[[gnu::noinline]] void PartChannel(const std::uint8_t* from, std::uint8_t* to, std::uint16_t frames,
                                   std::uint8_t channel, const Parting& parting) {
    const std::uint16_t frame = static_cast<std::uint16_t>(parting.unit * parting.channels);
    from += channel * parting.unit;
    if (parting.unit == 1) {
        for (std::uint16_t f = 0; f != frames; ++f, from += frame) *to++ = *from;
        return;
    }
    for (std::uint16_t f = 0; f != frames; ++f, from += frame, to += 2) {
        std::uint16_t sample;
        __builtin_memcpy(&sample, from, 2);
        __builtin_memcpy(to, &sample, 2);
    }
}

// Both channels of stereo frames at once, each frame read as one word: the commonest files, and
// a loop that the host's compiler turns into vector code.
template <typename Frame, typename Sample>
void PartStereo(const std::uint8_t* __restrict from, std::uint8_t* __restrict left,
                std::uint8_t* __restrict right, std::uint16_t frames) {
    constexpr unsigned kBits = 8 * sizeof(Sample);
    for (std::uint32_t f = 0; f < frames; ++f) {
        Frame both;
        __builtin_memcpy(&both, from + f * sizeof both, sizeof both);
        const auto first = static_cast<Sample>(both);
        const auto second = static_cast<Sample>(both >> kBits);
        __builtin_memcpy(left + f * sizeof first, &first, sizeof first);
        __builtin_memcpy(right + f * sizeof second, &second, sizeof second);
    }
}

// Parts the `count` bytes of frames at `from` among the channels' regions, from byte `at` of each.
// A channel's share of the data is counted in bytes, so a 16-bit frame that the end of the file
// cuts short still gives every channel a byte when it holds one byte per channel: the low byte of
// the channel's sample, or 0 where the frame ends before that sample. That byte is always
// overwritten by the channel's closing zero (the channel starts on an even address and ends on an
// odd one), except for the first channel, whose byte the frame always holds. What it writes lies
// wholly below `from`, or wholly apart from the `count` bytes there.
void PartPiece(const std::uint8_t* from, std::uint16_t count, std::uint16_t at,
               const Parting& parting) {
    const std::uint16_t frame = static_cast<std::uint16_t>(parting.unit * parting.channels);
    const std::uint16_t frames = count / frame;
    const std::uint16_t rest = count % frame;
    const bool half_sample = parting.unit == 2 && rest >= parting.channels;
    std::uint8_t* to = TransferBuffer + at;
    if (parting.channels == 2 && parting.unit == 2)
        PartStereo<std::uint32_t, std::uint16_t>(from, to, to + parting.region, frames);
    else if (parting.channels == 2)
        PartStereo<std::uint16_t, std::uint8_t>(from, to, to + parting.region, frames);
    for (std::uint8_t c = 0; c < parting.channels; ++c, to += parting.region) {
        if (parting.channels != 2) PartChannel(from, to, frames, c, parting);
        if (half_sample) {
            const std::uint16_t low = static_cast<std::uint16_t>(frames * frame + 2 * c);
            to[frames * 2] = low < count ? from[low] : 0;
        }
    }
}

// Parts `count` bytes of the chunk, from its byte `read` on, that were read to the end of
// TransferBuffer, into the room the last channel's region has left there: that channel's bytes of
// each frame land behind the frame, so the frames are parted in stretches whose channel bytes all
// land below the stretch. The first piece goes through Piece, so the next stretch starts a piece
// in (its bytes land at most a channel's share of a piece behind its start); each stretch then
// reaches as many times further as there are channels.
void PartInPlace(const std::uint8_t* from, std::uint16_t count, std::uint16_t read,
                 const Parting& parting) {
    std::uint16_t done = count < kPieceSize ? count : kPieceSize;
    __builtin_memcpy(Piece, from, done);
    PartPiece(Piece, done, read / parting.channels, parting);
    while (done < count) {
        const std::uint32_t reach = std::uint32_t{done} * parting.channels;
        const std::uint16_t end = reach < count ? static_cast<std::uint16_t>(reach) : count;
        PartPiece(from + done, static_cast<std::uint16_t>(end - done),
                  static_cast<std::uint16_t>((read + done) / parting.channels), parting);
        done = end;
    }
}

// Reads the next transfer chunk of the data, at most kTransferBufferSize bytes, and leaves each
// channel's bytes of it in the channel's region. Returns the bytes read. While the last channel's
// region has more than a piece of room left, the whole frames that fit there are read in one go
// into the buffer itself (half the chunk, then a quarter, for stereo); the rest comes a piece at a
// time through Piece.
std::uint16_t ReadChunk(platform::FileHandle file, const Parting& parting) {
    if (parting.channels == 1) return platform::FileRead(file, TransferBuffer, kTransferBufferSize);
    const std::uint16_t frame = static_cast<std::uint16_t>(parting.unit * parting.channels);
    std::uint16_t read = 0;
    for (;;) {
        const std::uint16_t room =
            static_cast<std::uint16_t>(parting.region - read / parting.channels);
        const std::uint16_t part = static_cast<std::uint16_t>(room / frame * frame);
        if (part <= kPieceSize) break;
        std::uint8_t* const in_place = TransferBuffer + kTransferBufferSize - part;
        const std::uint16_t got = platform::FileRead(file, in_place, part);
        PartInPlace(in_place, got, read, parting);
        read = static_cast<std::uint16_t>(read + got);
        if (got < part) return read;
    }
    while (read < kTransferBufferSize) {
        const std::uint16_t left = static_cast<std::uint16_t>(kTransferBufferSize - read);
        const std::uint16_t asked = left < kPieceSize ? left : kPieceSize;
        const std::uint16_t got = platform::FileRead(file, Piece, asked);
        PartPiece(Piece, got, read / parting.channels, parting);
        read = static_cast<std::uint16_t>(read + got);
        if (got < asked) break;
    }
    return read;
}

// The bytes every channel gets: its share of the data counted in bytes, at most its share of the
// room. When the closing samples leave no room the room's share is 0 or below, and with data to
// store each channel's stretch then ends that far before its start, its closing sample with it.
std::int32_t ChannelBytes(const Data& data, std::uint8_t channels, std::int32_t room_share) {
    if (data.Bytes() == 0) return 0;
    if (room_share <= 0) return room_share;
    const std::uint32_t whole = data.Bytes() / channels;
    return whole < static_cast<std::uint32_t>(room_share) ? static_cast<std::int32_t>(whole)
                                                          : room_share;
}

// Channel c's bytes of every transfer chunk, `bytes` in all per channel, stored from starts[c] on.
// Each channel's part of a chunk goes to the card in one transfer: the transfers that a read of the
// data per channel would make, made in chunk order instead of channel order.
void StoreFrames(const Data& data, const Format& format, const std::uint32_t* starts,
                 std::uint32_t bytes) {
    const Parting parting{format.channels, SampleUnit(format.bits),
                          static_cast<std::uint16_t>(kTransferBufferSize / format.channels)};
    platform::FileSeek(data.file, data.at);
    std::uint32_t position = data.at;
    std::uint32_t stored = 0;
    while (position < data.end) {
        const std::uint16_t n = ReadChunk(data.file, parting);
        position += n;
        bool last = n < kTransferBufferSize;
        // A chunk too short to hold one byte of every channel adds nothing.
        std::uint32_t k = n / format.channels;
        if (k >= bytes - stored) {
            k = bytes - stored;
            last = true;
        }
        if (k > 0) {
            for (std::uint8_t c = 0; c < format.channels; ++c)
                GusPoke(starts[c] + stored, TransferBuffer + c * parting.region,
                        static_cast<std::uint16_t>(k));
        }
        stored += k;
        if (last) break;
    }
}

// Every channel in a stretch of its own, one after the other. Returns the bytes each channel got.
std::int32_t StoreChannels(const Data& data, const Format& format) {
    if (format.channels == 0) return 0;
    const std::int32_t room =
        DramTop - static_cast<std::int32_t>(WriteAddress) -
        static_cast<std::int32_t>(format.channels) * ZeroSampleSize(format.bits);
    // Every channel may take the same share of the room, so a cut falls at the same frame in
    // every channel.
    const std::int32_t share = ChannelBytes(data, format.channels, room / format.channels);
    // Where each channel starts: behind the one before and its closing sample.
    static_assert(ChannelLimit(0) == 8, "at most 8 channels get this far");
    std::uint32_t starts[8];
    for (std::uint8_t c = 0; c < format.channels; ++c) {
        starts[c] = WriteAddress;
        WriteAddress = ClosedEnd(WriteAddress + static_cast<std::uint32_t>(share), format.bits);
    }
    if (share > 0) StoreFrames(data, format, starts, static_cast<std::uint32_t>(share));
    for (std::uint8_t c = 0; c < format.channels; ++c)
        CloseChannel(starts[c] + static_cast<std::uint32_t>(share), format.bits);
    return share;
}

// Each channel's share of the file; what did not fit was dropped.
void NoteCut(const Data& data, const Format& format, std::int32_t share) {
    if (format.channels > 0 && data.Bytes() > 0) {
        const std::uint32_t total = data.Bytes() / format.channels;
        const std::uint32_t stored = share > 0 ? static_cast<std::uint32_t>(share) : 0;
        if (stored < total) {
            const std::uint32_t sample_bytes = format.bits == 0 ? 1u : (format.bits + 7u) / 8u;
            platform::NoteSampleCut(CurrentWord, stored, total, format.rate_hz * sample_bytes);
        }
    }
}

}  // namespace

bool LoadWavFile(std::uint8_t slot) {
    SampleEntry& entry = SampleDirectory[slot - 1];
    loaders::LoadScope scope;
    if (!scope.Open(entry.start, kExtension)) return false;
    Data data{scope.file, 0, platform::FileSize(scope.file)};

    if (!ReadRiffHeader(data.file)) return false;
    const std::int16_t format_at = FindFormatChunk(data.file);
    if (format_at < 0) return false;
    data.at = ReadFormatBlock(data.file, format_at);
    const Format format = FormatOf(TransferBuffer);

    WriteAddress = entry.start;
    TakeFormat(entry, format);
    if (!RateFits(format) || !ChannelsFit(format)) return false;
    // A rate of 0 is stored, but its slot reads as free, so it is not kept (see LoadSample): the
    // host says why, and nothing about a sample that is not kept.
    const bool kept = format.rate_hz != 0;
    if (kept && (format.channels == 0 || format.channels != format.full_channels)) {
        NoteFormat(Finding::kChannelByte, format.channels, 0, format);
    } else if (kept && data.Bytes() == 0) {
        NoteFormat(Finding::kNoSound, 0, 0, format);
    } else if (kept) {
        NoteRawFormat(format);
        NoteBytesAfterData(data, format);
    } else {
        NoteFormat(Finding::kNoRate, 0, 0, format);
    }
    PlaceInBank(entry, format, data.Bytes());

    const std::int32_t share = StoreChannels(data, format);
    entry.stop = WriteAddress;
    if (kept) NoteCut(data, format, share);
    return true;
}
