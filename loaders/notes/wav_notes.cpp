// The host's words for what the wave loader found, with the sox command that makes a file radnel
// stores: plain PCM of the file's width where that plays, at most 8 channels, at a rate the
// directory holds.
#include <cstdio>
#include <string>

#include "format_notes.h"
#include "wav_layout.h"

namespace loaders::wav {
namespace {

using notes::ShellWord;
using notes::Tag;

// The rate the commands convert to.
constexpr const char* kConvertRate = "48000";

std::string FormatTagName(std::uint32_t tag) {
    switch (tag) {
        case kPlainPcm:
            return "plain PCM";
        case 0x0002:
            return "ADPCM";
        case 0x0003:
            return "floating point";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "IMA ADPCM";
        case 0x0055:
            return "MP3";
        case 0xFFFE:
            return "extensible format";
        default:
            return "format tag " + notes::Hex(tag);
    }
}

// Whether the command keeps 8 bits: for files of 8 bits or fewer, and for more channels than 16
// bits allow. A width not known (0) gets 16 bits.
bool EightBits(const platform::SampleFacts& facts) {
    return facts.channels > ChannelLimit(kSixteenBits) ||
           (facts.bits != 0 && facts.bits <= kEightBits);
}

// The sox command, after what was found. 16 bits sound right only with native 16-bit voices, as
// the line then says. Without a path (a file that is not of the player's kind, or one sox cannot
// read either), the command names any sound file.
std::string Command(const std::string& path, const platform::SampleFacts& facts) {
    const bool eight = EightBits(facts);
    const std::string lead = eight ? "; " : "; " + notes::SixteenBitHint() + "; ";
    const std::string bits = eight ? " -b 8" : " -b 16";
    if (path.empty())
        return lead + "make one from any sound file with: sox IN -t wavpcm" + bits + " out.wav";
    const auto finding = static_cast<Finding>(facts.finding);
    std::string command = "sox " + ShellWord(path) + " -t wavpcm" + bits;
    // 8 bits of A-law or mu-law stay so unless told otherwise.
    if (eight && finding == Finding::kRawFormatTag) command += " -e unsigned-integer";
    if (finding == Finding::kRate) command += std::string(" -r ") + kConvertRate;
    command += " out.wav";
    if (facts.channels > ChannelLimit(kEightBits)) command += " remix 1 2 3 4 5 6 7 8";
    return lead + "convert it: " + command;
}

// The channels and width of a format chunk beyond the window, found by walking the file's chunks
// from the end of the RIFF header (a few hundred of them at most); left as they are without one.
void FindFormatFurther(const std::string& path, platform::SampleFacts& facts) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::uint64_t at = kRiffHeaderSize;
    for (int chunk = 0; chunk < 256 && at <= 0x7FFFFFFF; ++chunk) {
        std::uint8_t block[kFormatBlockSize];
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(block, 1, kChunkHeaderSize, file) != kChunkHeaderSize)
            break;
        const std::uint32_t size = Read(block, kChunkSize);
        if (IsTag(block, kFormatTag)) {
            const std::size_t rest = End(kBitsPerSample) - kChunkHeaderSize;
            if (size >= kPlainFormatSize &&
                std::fread(block + kChunkHeaderSize, 1, rest, file) == rest) {
                facts.channels = static_cast<std::uint16_t>(Read(block, kChannelCount));
                facts.bits = static_cast<std::uint16_t>(Read(block, kBitsPerSample));
            }
            break;
        }
        at += kChunkHeaderSize + std::uint64_t{size} + (size & 1u);
    }
    std::fclose(file);
}

// What stands where the loader looks for the format chunk and the data chunk right behind it,
// from the window it searched. Only the fields that the format chunk holds are read from it: a
// short one is followed by other bytes.
std::string Layout(const std::string& path, platform::SampleFacts f) {
    const std::uint8_t* window = f.bytes;
    const std::uint32_t count = f.bytes != nullptr ? f.count : 0;
    const std::string searched = "no format chunk in bytes " + std::to_string(kRiffHeaderSize) +
                                 " to " + std::to_string(kSearchEnd);
    if (f.offset < kRiffHeaderSize) {
        // The first chunk of the file, which pushed the format chunk out of reach; the command
        // keeps the width of the format chunk found further on.
        FindFormatFurther(path, f);
        if (count < kChunkHeaderSize) return searched + Command(path, f);
        return searched + ", where it is looked for (the first chunk, " + Tag(window) + ", holds " +
               std::to_string(Read(window, kChunkSize)) + " bytes)" + Command(path, f);
    }
    const std::uint8_t* chunk = window + (f.offset - kRiffHeaderSize);
    const std::uint32_t in_window = count - (f.offset - kRiffHeaderSize);
    const std::uint32_t size =
        End(kChunkSize) <= in_window ? Read(chunk, kChunkSize) : kPlainFormatSize;
    // A field is read when both the chunk and the window hold it.
    const auto holds = [&](Field field) {
        return End(field) <= kChunkHeaderSize + std::uint64_t{size} && End(field) <= in_window;
    };
    if (size < kPlainFormatSize) {
        // Too short to hold the format; sox refuses such a file too.
        return "its format chunk holds " + std::to_string(size) + " bytes; only the " +
               std::to_string(kPlainFormatSize) + "-byte plain form is read" + Command("", f);
    }
    if (holds(kChannelCount)) f.channels = static_cast<std::uint16_t>(Read(chunk, kChannelCount));
    if (holds(kBitsPerSample)) f.bits = static_cast<std::uint16_t>(Read(chunk, kBitsPerSample));
    if (size != kPlainFormatSize) {
        const std::string tag =
            holds(kFormatTagField) ? " (" + FormatTagName(Read(chunk, kFormatTagField)) + ")" : "";
        return "its format chunk holds " + std::to_string(size) + " bytes" + tag + "; only the " +
               std::to_string(kPlainFormatSize) + "-byte plain form is read" + Command(path, f);
    }
    if (kDataTagOffset + 4u <= in_window) {
        return "a " + Tag(chunk + kDataTagOffset) + " chunk at byte " +
               std::to_string(f.offset + kDataTagOffset) +
               " stands between the format chunk and the data chunk, which must follow it "
               "directly" +
               Command(path, f);
    }
    // Cut short: no converter makes a whole file of it.
    return "the file ends at byte " + std::to_string(kRiffHeaderSize + count) +
           " before the data chunk that must follow the format chunk";
}

// Bytes after the data chunk, which the loader stores as sound too, and what they are.
std::string BytesAfterData(const std::string& path, const platform::SampleFacts& f) {
    std::string what;
    if (f.bytes != nullptr && f.count == kChunkHeaderSize) {
        bool named = true;
        for (int i = 0; i < 4; ++i) named = named && f.bytes[i] >= 0x20 && f.bytes[i] < 0x7F;
        const std::uint64_t size = Read(f.bytes, kChunkSize);
        const std::uint64_t whole = (f.value2 & 1u) + kChunkHeaderSize + size + (size & 1u);
        // Sound bytes can look like a chunk's name; a chunk lies within the file.
        if (named && whole - (size & 1u) <= f.value) {
            what = " (a chunk " + Tag(f.bytes) + " of " + std::to_string(size) + " bytes" +
                   (whole < f.value ? ", then more" : "") + ")";
        }
    }
    // A size of 0, as a program writing to a pipe leaves it: the bytes after the header are the
    // sound, and sox reads them only when told to ignore the size.
    if (f.value2 == 0 && what.empty()) {
        return "its data chunk gives its size as 0 bytes (as a program writing to a pipe leaves "
               "it); all " +
               std::to_string(f.value) +
               " bytes after it are stored as its sound; convert it: sox --ignore-length " +
               ShellWord(path) + " -t wavpcm out.wav";
    }
    return "the " + std::to_string(f.value) + " bytes after its data chunk" + what +
           " are stored as sound too; strip them: sox " + ShellWord(path) + " -t wavpcm out.wav";
}

// A channel count the directory cannot hold: it keeps the low byte. sox refuses a file of no
// channels.
std::string ChannelByte(const std::string& path, const platform::SampleFacts& f) {
    std::string said = "its format chunk gives " + std::to_string(f.channels) + " channels";
    if (f.channels != f.value)
        said += ", of which the directory keeps the low byte, " + std::to_string(f.value);
    if (f.value == 0)
        return said + ", so an empty sample is stored, which plays nothing" + Command("", f);
    return said + ", so it is stored as " + std::to_string(f.value) +
           (f.value == 1 ? " channel" : " channels") +
           " of interleaved bytes, which will not sound right" + Command(path, f);
}

}  // namespace

std::string Notes(const std::string& path, const platform::SampleFacts& f) {
    switch (static_cast<Finding>(f.finding)) {
        case Finding::kNotWaveFile:
            return "no RIFF WAVE header at its start" + Command("", f);
        case Finding::kLayout:
            return Layout(path, f);
        case Finding::kChannelCount:
            return std::to_string(f.channels) + " channels of " + std::to_string(f.bits) +
                   " bits; at most " + std::to_string(ChannelLimit(kEightBits)) +
                   " channels of 8 bits or " + std::to_string(ChannelLimit(kSixteenBits)) +
                   " of 16 bits are stored" + Command(path, f);
        case Finding::kRate:
            return "a rate of " + std::to_string(f.value) + " Hz, above the " +
                   std::to_string(platform::kSampleRateLimitHz) + " Hz a sample can hold" +
                   Command(path, f);
        case Finding::kNoRate:
            // sox refuses a rate of 0 too, unless given one.
            return "a rate of 0 Hz, which marks a free slot; sox takes the rate from its command "
                   "line: sox -r RATE " +
                   ShellWord(path) + " -t wavpcm" + (EightBits(f) ? " -b 8" : " -b 16") +
                   " out.wav, RATE being the sound's rate in Hz";
        case Finding::kRawFormatTag:
            return "stored as raw bytes, but its format tag " + notes::Hex(f.value) + " (" +
                   FormatTagName(f.value) + ") is not plain PCM and will not sound right" +
                   Command(path, f);
        case Finding::kRawBits:
            // sox reads no plain PCM of other widths than 8, 16, 24 and 32 bits.
            return "stored as raw bytes, but its " + std::to_string(f.bits) +
                   "-bit samples will not sound right (8 and 16 bits play)" +
                   Command(f.bits == 24 || f.bits == 32 ? path : "", f);
        case Finding::kChannelByte:
            return ChannelByte(path, f);
        case Finding::kNoSound:
            return "its data chunk holds no sound, so an empty sample is stored, which plays "
                   "nothing" +
                   Command("", f);
        case Finding::kBytesAfterData:
            return BytesAfterData(path, f);
    }
    return "refused";
}

}  // namespace loaders::wav
