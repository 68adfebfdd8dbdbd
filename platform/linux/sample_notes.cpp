// The host's notes on sample files, one line on standard error each: why a file was refused or
// will not sound right, found in the file itself, and the sox command that makes one the player
// stores; how much of a sample found room; why a sample was not stored; a word that names a file
// but was taken as a command.
#include "sample_notes.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "command_line.h"
#include "console.h"
#include "sample_files.h"

namespace platform {
namespace {

// The rates the commands convert to.
constexpr const char* kWaveRate = "48000";
constexpr const char* kVoiceRate = "44100";

// `path` as one word for the shell.
std::string ShellWord(const std::string& path) {
    bool plain = !path.empty();
    for (const char c : path) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') ||
                          std::string("._/+-,:@%=").find(c) != std::string::npos;
        plain = plain && safe;
    }
    if (plain) return path;
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// A chunk's four-letter name, as it can be shown.
std::string Tag(const std::uint8_t* tag) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i)
        text += tag[i] >= 0x20 && tag[i] < 0x7F ? static_cast<char>(tag[i]) : '?';
    return text + "'";
}

std::uint32_t Le(const std::uint8_t* bytes, int size) {
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

std::string FormatTagName(std::uint32_t tag) {
    switch (tag) {
        case 0x0001:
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
            return "format tag " + Hex(tag);
    }
}

// The sox command that makes a wave file radnel stores: plain PCM, 16 bits for up to 4 channels
// and 8 bits above (at most 8 channels), at a rate the rate field holds.
// Without a path (a file that is not of the player's kind), the command names any sound file.
std::string WaveCommand(const std::string& path, const SampleFacts& facts) {
    if (path.empty()) return "; make one from any sound file with: sox IN -t wavpcm -b 16 out.wav";
    std::string command =
        "sox " + ShellWord(path) + " -t wavpcm -b " + (facts.channels > 4 ? "8" : "16");
    if (facts.finding == SampleFinding::kWaveRate) command += std::string(" -r ") + kWaveRate;
    command += " out.wav";
    if (facts.channels > 8) command += " remix 1 2 3 4 5 6 7 8";
    return "; convert it: " + command;
}

// What stands where the wave loader looks for the format chunk and the data chunk right behind
// it, from the bytes it searched (file offsets 12 on).
std::string WaveLayout(const std::string& path, SampleFacts f) {
    constexpr std::uint32_t kSearchedFrom = 12;
    const std::uint8_t* bytes = f.bytes;
    const std::uint32_t count = f.bytes != nullptr ? f.count : 0;
    if (f.offset < kSearchedFrom) {
        // The first chunk of the file, which pushed the format chunk out of reach.
        if (count < 8) return "no format chunk in bytes 12 to 266" + WaveCommand(path, f);
        return "no format chunk in bytes 12 to 266, where it is looked for (the first chunk, " +
               Tag(bytes) + ", holds " + std::to_string(Le(bytes + 4, 4)) + " bytes)" +
               WaveCommand(path, f);
    }
    const std::uint32_t at = f.offset - kSearchedFrom;
    if (at + 24 <= count) {
        f.channels = static_cast<std::uint16_t>(Le(bytes + at + 10, 2));
        f.bits = static_cast<std::uint16_t>(Le(bytes + at + 22, 2));
    }
    const std::uint32_t size = at + 8 <= count ? Le(bytes + at + 4, 4) : 16;
    if (size != 16) {
        const std::uint32_t tag = at + 10 <= count ? Le(bytes + at + 8, 2) : 0;
        return "its format chunk holds " + std::to_string(size) + " bytes (" + FormatTagName(tag) +
               "); only the 16-byte plain form is read" + WaveCommand(path, f);
    }
    if (at + 28 <= count) {
        return "a " + Tag(bytes + at + 24) + " chunk at byte " +
               std::to_string(kSearchedFrom + at + 24) +
               " stands between the format chunk and the data chunk, which must follow it "
               "directly" +
               WaveCommand(path, f);
    }
    // Cut short: no converter makes a whole file of it.
    return "the file ends at byte " + std::to_string(kSearchedFrom + count) +
           " before the data chunk that must follow the format chunk";
}

std::string VoiceCommand(const std::string& path, bool rate) {
    if (path.empty()) return "; make one from any sound file with: sox IN -b 8 -c 1 out.voc";
    return "; convert it: sox " + ShellWord(path) + " -b 8 -c 1" +
           (rate ? std::string(" -r ") + kVoiceRate : std::string()) + " out.voc";
}

std::string BlockTypeText(std::uint32_t type) {
    if (type == 8) return "extended sound: stereo or a high rate";
    if (type == 9) return "sound in the newer form: 16 bits, stereo or another encoding";
    return "no block type of a voice file";
}

std::string Cause(const std::string& path, const SampleFacts& f) {
    const std::string at = std::to_string(f.offset);
    switch (f.finding) {
        case SampleFinding::kNotVoiceFile:
            // Not a voice file at all: sox would not read it as one either.
            return "no Creative Voice File header at its start" + VoiceCommand("", false);
        case SampleFinding::kPackedSound:
            return "the sound block at byte " + at + " is packed (pack type " +
                   std::to_string(f.value) + "); only unpacked 8-bit sound is stored" +
                   VoiceCommand(path, false);
        case SampleFinding::kRepeatBlock:
            return "a repeat block (type " + std::to_string(f.value) + ") at byte " + at +
                   "; loops are not stored" + VoiceCommand(path, false);
        case SampleFinding::kBlockType:
            return "block type " + std::to_string(f.value) + " at byte " + at + " (" +
                   BlockTypeText(f.value) + "); only 8-bit mono sound (block type 1) is stored" +
                   VoiceCommand(path, false);
        case SampleFinding::kNoTerminator:
            return "the file ends at byte " + at + " without a terminator block (type 0)" +
                   VoiceCommand(path, false);
        case SampleFinding::kVoiceRate:
            return "the sound block at byte " + at + " has time constant " +
                   std::to_string(f.value2) + ", " + std::to_string(f.value) + " Hz, above the " +
                   std::to_string(kSampleRateLimitHz) + " Hz a sample can hold" +
                   VoiceCommand(path, true);
        case SampleFinding::kNotWaveFile:
            return "no RIFF WAVE header at its start" + WaveCommand("", f);
        case SampleFinding::kWaveLayout:
            return WaveLayout(path, f);
        case SampleFinding::kChannelCount:
            return std::to_string(f.channels) + " channels of " + std::to_string(f.bits) +
                   " bits; at most 8 channels of 8 bits or 4 of 16 bits are stored" +
                   WaveCommand(path, f);
        case SampleFinding::kWaveRate:
            return "a rate of " + std::to_string(f.value) + " Hz, above the " +
                   std::to_string(kSampleRateLimitHz) + " Hz a sample can hold" +
                   WaveCommand(path, f);
        case SampleFinding::kRawFormatTag:
            return "stored as raw bytes, but its format tag " + Hex(f.value) + " (" +
                   FormatTagName(f.value) + ") is not plain PCM and will not sound right" +
                   WaveCommand(path, f);
        case SampleFinding::kRawBits:
            return "stored as raw bytes, but its " + std::to_string(f.bits) +
                   "-bit samples will not sound right (8 and 16 bits play)" + WaveCommand(path, f);
    }
    return "refused";
}

std::string Seconds(std::uint32_t bytes, std::uint32_t bytes_per_second) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / bytes_per_second);
    return text;
}

std::unordered_map<std::uint16_t, NoRoom>& NoRoomNotes() {
    static std::unordered_map<std::uint16_t, NoRoom> notes;
    return notes;
}

}  // namespace

void NoteSampleFile(std::uint16_t word_index, const SampleFacts& facts) {
    const std::string path = host::SampleFilePath(word_index);
    host::ErrorLine(path + ": " + Cause(path, facts));
}

void NoteSampleCut(std::uint16_t word_index, std::uint32_t stored, std::uint32_t total,
                   std::uint32_t bytes_per_second) {
    // Without a rate (a voice file of continuation blocks only), in bytes.
    const std::string amount =
        bytes_per_second == 0 ? std::to_string(stored) + " of " + std::to_string(total) + " bytes"
                              : Seconds(stored, bytes_per_second) + " s of " +
                                    Seconds(total, bytes_per_second) + " s";
    host::ErrorLine(host::SampleFilePath(word_index) + ": stored " + amount +
                    ": card memory is full");
}

void NoteNoRoom(std::uint16_t word_index, NoRoom why) {
    NoRoomNotes()[word_index] = why;
}

void NoteCommandWord(std::uint16_t word_index, const char* long_form, const char* short_form) {
    const std::string* word = host::OriginalWord(word_index);
    if (word == nullptr || !host::NamesRegularFile(*word)) return;
    host::ErrorLine(*word + ": taken as the command " + long_form + " (-" + short_form +
                    "), as its name part is that command's word; a file so named cannot be "
                    "stored under that name: copy it to another name and give that");
}

bool host::NoRoomReason(std::uint16_t word_index, NoRoom& why) {
    const auto found = NoRoomNotes().find(word_index);
    if (found == NoRoomNotes().end()) return false;
    why = found->second;
    return true;
}

}  // namespace platform
