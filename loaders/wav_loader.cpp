// The RIFF WAVE loader of the wave player. It stores 8-bit and 16-bit files of one or more
// channels, channel after channel: each pass reads the sample data again and gathers one
// channel's bytes out of the interleaved frames, so that every channel lies in card memory as one
// stretch of its own, closed by a silent sample, and can play on a voice of its own.
#include <cstdint>

#include "format.h"
#include "gus.h"
#include "load_support.h"
#include "loaders.h"
#include "sample_notes.h"
#include "samplemanager.h"
#include "services.h"
#include "short_string.h"

namespace {

// The loader's texts.
constexpr char kExtension[] = ".WAV";
constexpr char kFileErrorText[] = "Error in .wav file: ";
constexpr char kChannelLimitText[] = " bits multi-channel .wav files with ";
constexpr char kChannelLimitCountText[] = " or more channels";
constexpr char kChannelLimitEndText[] = " are not supported...";

// The header is read as: "RIFF", size, "WAVE" (12 bytes), then up to 255 bytes that must hold
// the format chunk followed at once by the data chunk header.
constexpr std::uint16_t kRiffHeaderSize = 12;
constexpr std::uint16_t kSearchSize = 255;
// "fmt ", size, 16 bytes of format, "data", size: the data chunk header sits exactly this far
// behind the format chunk's name, so only a 16-byte format is accepted.
constexpr std::uint16_t kDataTagOffset = 24;
constexpr std::uint16_t kFormatBlockSize = 32;
constexpr std::uint16_t kChannelCountOffset = 10;
constexpr std::uint16_t kSampleRateOffset = 12;
constexpr std::uint16_t kBitsOffset = 22;
constexpr std::uint16_t kFormatTagOffset = 8;
constexpr std::uint16_t kPlainPcm = 1;
constexpr std::uint32_t kRateLimitHz = 0xFFFF;  // the most the directory's rate field holds

constexpr std::uint8_t kSixteenBits = 16;
constexpr std::uint8_t kEightBits = 8;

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
// At most 8 bytes of frame for 8 and 16 bits, so that a full transfer buffer (8!) always ends on
// a frame boundary.
constexpr std::uint8_t ChannelLimit(std::uint8_t bits) {
    return 8 >> (bits / 16);
}

static_assert(ChannelLimit(8) == 8 && ChannelLimit(16) == 4 && ChannelLimit(0) == 8);
static_assert(ChannelLimit(15) == 8 && ChannelLimit(17) == 4 && ChannelLimit(31) == 4);
static_assert(ChannelLimit(32) == 2 && ChannelLimit(48) == 1 && ChannelLimit(63) == 1);
static_assert(ChannelLimit(64) == 0 && ChannelLimit(255) == 0);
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

bool Matches(const std::uint8_t* bytes, const char* tag) {
    for (std::uint8_t i = 0; i < 4; ++i)
        if (bytes[i] != static_cast<std::uint8_t>(tag[i])) return false;
    return true;
}

// Index of the first occurrence of the 4-byte `tag` in bytes[from, count), or -1.
std::int16_t FindTag(const std::uint8_t* bytes, std::uint16_t from, std::uint16_t count,
                     const char* tag) {
    for (std::uint16_t i = from; i + 4 <= count; ++i)
        if (Matches(bytes + i, tag)) return static_cast<std::int16_t>(i);
    return -1;
}

std::uint32_t Number32(const std::uint8_t* bytes) {
    return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
std::uint16_t Number16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void Note(const platform::SampleFacts& facts) {
    platform::NoteSampleFile(CurrentWord, facts);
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

// Moves channel `channel` (0-based) of the interleaved frames in TransferBuffer to its front:
// `count` bytes, whole samples of `unit` bytes (1 or 2) in frames of `channels` samples. Every
// byte moves toward the front or stays, so the gathering works in place. The source steps a
// frame at a time: no division per byte.
void GatherChannel(std::uint16_t count, std::uint8_t channel, std::uint8_t channels,
                   std::uint8_t unit) {
    std::uint8_t* const bytes = TransferBuffer;
    const std::uint16_t frame = static_cast<std::uint16_t>(unit * channels);
    std::uint16_t from = static_cast<std::uint16_t>(channel * unit);
    std::uint16_t to = 0;
    if (unit == 1) {
        for (; to != count; from = static_cast<std::uint16_t>(from + frame))
            bytes[to++] = bytes[from];
        return;
    }
    for (; count - to >= 2; from = static_cast<std::uint16_t>(from + frame)) {
        bytes[to++] = bytes[from];
        bytes[to++] = bytes[from + 1];
    }
    if (to != count) bytes[to] = bytes[from];  // a sample cut in half by the room left on the card
}

}  // namespace

bool LoadWavFile(std::uint8_t slot) {
    SampleEntry& entry = SampleDirectory[slot - 1];
    loaders::LoadScope scope;
    if (!scope.Open(entry.start, kExtension)) return false;
    const platform::FileHandle file = scope.file;
    const std::uint32_t file_size = platform::FileSize(file);

    std::uint16_t n = platform::FileRead(file, TransferBuffer, kRiffHeaderSize);
    if (n < kRiffHeaderSize || !Matches(TransferBuffer, "RIFF") ||
        !Matches(TransferBuffer + 8, "WAVE")) {
        loaders::WriteFileError(kFileErrorText);
        Note({platform::SampleFinding::kNotWaveFile});
        return false;
    }

    // The chunk list is not walked: the format chunk must lie in the next 255 bytes, and the data
    // chunk must follow it directly.
    n = platform::FileRead(file, TransferBuffer, kSearchSize);
    const std::int16_t format_at = FindTag(TransferBuffer, 0, n, "fmt ");
    if (format_at < 0 || FindTag(TransferBuffer, static_cast<std::uint16_t>(format_at), n,
                                 "data") != format_at + kDataTagOffset) {
        loaders::WriteFileError(kFileErrorText);
        // The host reads from the bytes searched what stands where instead.
        platform::SampleFacts facts{platform::SampleFinding::kWaveLayout};
        facts.offset = format_at < 0 ? 0 : kRiffHeaderSize + static_cast<std::uint32_t>(format_at);
        facts.bytes = TransferBuffer;
        facts.count = n;
        Note(facts);
        return false;
    }

    platform::FileSeek(file, kRiffHeaderSize + static_cast<std::uint32_t>(format_at));
    platform::FileRead(file, TransferBuffer, kFormatBlockSize);
    // Everything from here to the end of the file is sample data: the data chunk's own size is
    // not used (one might expect it to end the data), so chunks behind it are stored as samples
    // too. Pinned by the ChunkAfterData case of the wave loader tests.
    const std::uint32_t data_at = platform::FilePosition(file);

    WriteAddress = entry.start;
    const std::uint8_t bits = TransferBuffer[kBitsOffset];
    const std::uint8_t channels = TransferBuffer[kChannelCountOffset];
    entry.bits = bits;
    entry.channels = channels;
    entry.freq = static_cast<std::uint16_t>(TransferBuffer[kSampleRateOffset] |
                                            TransferBuffer[kSampleRateOffset + 1] << 8);

    const std::uint16_t tag = Number16(TransferBuffer + kFormatTagOffset);
    const std::uint16_t full_bits = Number16(TransferBuffer + kBitsOffset);
    const std::uint16_t full_channels = Number16(TransferBuffer + kChannelCountOffset);

    ConvertSign = !IsSixteenBit(bits);
    SixteenBit = IsSixteenBit(bits);

    // A rate above what the rate field holds would be stored as its low 16 bits and play at a
    // wrong pitch (96000 Hz as 30464), so the file is refused like a damaged one.
    const std::uint32_t rate_hz = Number32(TransferBuffer + kSampleRateOffset);
    if (rate_hz > kRateLimitHz) {
        loaders::WriteFileError(kFileErrorText);
        platform::SampleFacts facts{platform::SampleFinding::kWaveRate, rate_hz};
        facts.channels = full_channels;
        facts.bits = full_bits;
        Note(facts);
        return false;
    }

    const std::uint8_t limit = ChannelLimit(bits);
    if (channels > limit) {
        WriteChannelLimitError(bits, limit);
        platform::SampleFacts facts{platform::SampleFinding::kChannelCount, channels, bits};
        facts.channels = full_channels;
        facts.bits = full_bits;
        Note(facts);
        return false;
    }

    // Stored as it comes, whatever it holds; the host warns of data that will not sound right.
    if (tag != kPlainPcm || (bits != kEightBits && bits != kSixteenBits)) {
        platform::SampleFacts facts{tag != kPlainPcm ? platform::SampleFinding::kRawFormatTag
                                                     : platform::SampleFinding::kRawBits,
                                    tag, full_bits};
        facts.channels = full_channels;
        facts.bits = full_bits;
        Note(facts);
    }

    // With native 16-bit voices a 16-bit sample that fits in a bank is kept inside one.
    if (IsSixteenBit(bits) && channels != 0) {
        const std::uint32_t data = file_size > data_at ? file_size - data_at : 0;
        entry.start = SixteenBitStart(entry.start, StoredBytes(data, channels));
        WriteAddress = entry.start;
    }

    const std::uint8_t unit = SampleUnit(bits);
    const std::int32_t room = DramTop - static_cast<std::int32_t>(WriteAddress) -
                              static_cast<std::int32_t>(channels) * ZeroSampleSize(bits);

    std::int32_t share = 0;  // the bytes each channel got
    for (std::uint8_t channel = 0; channel < channels; ++channel) {
        platform::FileSeek(file, data_at);
        // Every channel may take the same share of the room, so a cut falls at the same frame in
        // every channel.
        std::int32_t remaining = room / channels;
        while (platform::FilePosition(file) < file_size) {
            n = platform::FileRead(file, TransferBuffer, kTransferBufferSize);
            bool last = n < kTransferBufferSize;
            // A chunk too short to hold one byte of every channel adds nothing.
            std::int32_t k = n / channels;
            if (k >= remaining) {
                k = remaining;
                last = true;
            }
            if (k > 0) {
                if (channels > 1)
                    GatherChannel(static_cast<std::uint16_t>(k), channel, channels, unit);
                GusPoke(WriteAddress, TransferBuffer, static_cast<std::uint16_t>(k));
            }
            remaining -= k;
            WriteAddress += static_cast<std::uint32_t>(k);
            if (last) break;
        }
        share = room / channels - remaining;

        // The silent sample closes the channel on an even address, so that every 16-bit channel
        // starts on a whole sample. A channel whose last byte lies on an even address loses that
        // byte to the zero instead of being followed by it. Pinned by the Mono8BitOddLength and
        // Stereo8Bit cases of the wave loader tests.
        WriteAddress &= ~std::uint32_t{1};
        GusPokeByte(WriteAddress, 0);
        ++WriteAddress;
        if (bits != kEightBits) {
            GusPokeByte(WriteAddress, 0);
            ++WriteAddress;
        }
    }

    entry.stop = WriteAddress;

    // Each channel's share of the file; what did not fit was dropped.
    if (channels > 0 && file_size > data_at) {
        const std::uint32_t total = (file_size - data_at) / channels;
        const std::uint32_t stored = share > 0 ? static_cast<std::uint32_t>(share) : 0;
        if (stored < total) {
            const std::uint32_t sample_bytes = bits == 0 ? 1u : (bits + 7u) / 8u;
            platform::NoteSampleCut(CurrentWord, stored, total, rate_hz * sample_bytes);
        }
    }
    return true;
}
