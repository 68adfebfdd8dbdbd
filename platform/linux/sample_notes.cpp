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
// The setting under which 16-bit samples play on 16-bit voices.
constexpr const char* kNativeSetting = "ULTRASOUND_16BIT=native";

// Whether the byte at `at` of `text` begins a character that a line on standard error shows as
// itself: printable ASCII, or a well-formed UTF-8 sequence of a character that is not a control.
// Returns its length in bytes, 0 when it does not.
std::size_t ShownAsItself(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0};
    };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    const auto continues = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < at + count; ++i)
            if ((byte(i) & 0xC0) != 0x80) return false;
        return true;
    };
    const std::uint8_t second = byte(at + 1);
    if (lead == 0xC2) return second >= 0xA0 && second <= 0xBF ? 2 : 0;  // C1 controls: C2 80..9F
    if (lead > 0xC2 && lead <= 0xDF) return continues(at + 1, 2) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const bool overlong = lead == 0xE0 && second < 0xA0;
        const bool surrogate = lead == 0xED && second >= 0xA0;
        return !overlong && !surrogate && continues(at + 1, 3) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool out_of_range =
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F);
        return !out_of_range && continues(at + 1, 4) ? 4 : 0;
    }
    return 0;
}

// `path` as one word for the shell, as a line on standard error shows it: as it is when that is
// safe, else in single quotes; a name with bytes that the line cannot show as themselves (control
// bytes, bytes that are not UTF-8) is written by printf from octal escapes, which every POSIX
// shell runs. A path always ends in its extension, so no line end at its end is lost to the
// command substitution.
std::string ShellWord(const std::string& typed) {
    // A name that begins with "-" would be read as an option.
    const std::string path = typed.rfind('-', 0) == 0 ? "./" + typed : typed;
    bool plain = !path.empty();
    bool shown = true;
    for (std::size_t i = 0; i < path.size();) {
        const char c = path[i];
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') ||
                          std::string("._/+-,:@%=").find(c) != std::string::npos;
        plain = plain && safe;
        const std::size_t length = ShownAsItself(path, i);
        shown = shown && length > 0;
        i += length > 0 ? length : 1;
    }
    if (plain) return path;
    if (shown) {
        std::string quoted = "'";
        for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::string format;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = ShownAsItself(path, i);
        if (length == 0) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<std::uint8_t>(path[i]));
            format += octal;
            ++i;
            continue;
        }
        const std::string character = path.substr(i, length);
        if (character == "\\")
            format += "\\\\";
        else if (character == "%")
            format += "%%";
        else if (character == "'")
            format += "'\\''";
        else
            format += character;
        i += length;
    }
    return "\"$(printf '" + format + "')\"";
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

// The sox command that makes a wave file radnel stores: plain PCM of the file's width where that
// plays (8 bits for files of 8 bits or fewer, or of more than 4 channels; else 16 bits, which sound
// right only with native 16-bit voices, as the line says), at most 8 channels, at a rate the rate
// field holds. Without a path (a file that is not of the player's kind), the command names any
// sound file.
std::string WaveCommand(const std::string& path, const SampleFacts& facts) {
    const bool eight = facts.channels > 4 || (facts.bits != 0 && facts.bits <= 8);
    const std::string lead =
        eight ? "; " : "; 16-bit samples sound right with " + std::string(kNativeSetting) + "; ";
    const std::string bits = eight ? " -b 8" : " -b 16";
    if (path.empty())
        return lead + "make one from any sound file with: sox IN -t wavpcm" + bits + " out.wav";
    std::string command = "sox " + ShellWord(path) + " -t wavpcm" + bits;
    // 8 bits of A-law or mu-law stay so unless told otherwise.
    if (eight && facts.finding == SampleFinding::kRawFormatTag) command += " -e unsigned-integer";
    if (facts.finding == SampleFinding::kWaveRate) command += std::string(" -r ") + kWaveRate;
    command += " out.wav";
    if (facts.channels > 8) command += " remix 1 2 3 4 5 6 7 8";
    return lead + "convert it: " + command;
}

// The channels and width of the format chunk that lies beyond the bytes the loader searched, found
// by walking the file's chunks from byte 12 (a few hundred of them at most); 0 when there is none.
void FindFormatFurther(const std::string& path, SampleFacts& f) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::uint64_t at = 12;
    for (int chunk = 0; chunk < 256; ++chunk) {
        std::uint8_t header[8 + 16];
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
            std::fread(header, 1, 8, file) != 8)
            break;
        const std::uint32_t size = Le(header + 4, 4);
        if (std::string(reinterpret_cast<const char*>(header), 4) == "fmt ") {
            if (size >= 16 && std::fread(header + 8, 1, 16, file) == 16) {
                f.channels = static_cast<std::uint16_t>(Le(header + 10, 2));
                f.bits = static_cast<std::uint16_t>(Le(header + 22, 2));
            }
            break;
        }
        at += 8 + std::uint64_t{size} + (size & 1u);
        if (at > 0x7FFFFFFF) break;
    }
    std::fclose(file);
}

// What stands where the wave loader looks for the format chunk and the data chunk right behind
// it, from the bytes it searched (file offsets 12 on). Only the fields that the format chunk holds
// are read from it: a short one is followed by other bytes.
std::string WaveLayout(const std::string& path, SampleFacts f) {
    constexpr std::uint32_t kSearchedFrom = 12;
    const std::uint8_t* bytes = f.bytes;
    const std::uint32_t count = f.bytes != nullptr ? f.count : 0;
    if (f.offset < kSearchedFrom) {
        // The first chunk of the file, which pushed the format chunk out of reach; the command
        // keeps the width of the format chunk found further on.
        FindFormatFurther(path, f);
        if (count < 8) return "no format chunk in bytes 12 to 266" + WaveCommand(path, f);
        return "no format chunk in bytes 12 to 266, where it is looked for (the first chunk, " +
               Tag(bytes) + ", holds " + std::to_string(Le(bytes + 4, 4)) + " bytes)" +
               WaveCommand(path, f);
    }
    const std::uint32_t at = f.offset - kSearchedFrom;
    const std::uint32_t size = at + 8 <= count ? Le(bytes + at + 4, 4) : 16;
    if (size < 16) {
        // Too short to hold the format; sox refuses such a file too.
        return "its format chunk holds " + std::to_string(size) +
               " bytes; only the 16-byte plain form is read" + WaveCommand("", f);
    }
    // A field is read when both the chunk and the bytes searched hold it.
    const auto holds = [&](std::uint32_t field, std::uint32_t width) {
        return field + width <= size + 8 && at + field + width <= count;
    };
    if (holds(10, 2)) f.channels = static_cast<std::uint16_t>(Le(bytes + at + 10, 2));
    if (holds(22, 2)) f.bits = static_cast<std::uint16_t>(Le(bytes + at + 22, 2));
    if (size != 16) {
        const std::string tag =
            holds(8, 2) ? " (" + FormatTagName(Le(bytes + at + 8, 2)) + ")" : "";
        return "its format chunk holds " + std::to_string(size) + " bytes" + tag +
               "; only the 16-byte plain form is read" + WaveCommand(path, f);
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

// Bytes after the data chunk, which the loader stores as sound too, and what they are.
std::string BytesAfterData(const std::string& path, const SampleFacts& f) {
    std::string what;
    if (f.bytes != nullptr && f.count == 8) {
        bool named = true;
        for (int i = 0; i < 4; ++i) named = named && f.bytes[i] >= 0x20 && f.bytes[i] < 0x7F;
        const std::uint64_t size = Le(f.bytes + 4, 4);
        const std::uint64_t whole = (f.value2 & 1u) + 8 + size + (size & 1u);
        if (named) {
            what = " (a chunk " + Tag(f.bytes) + " of " + std::to_string(size) + " bytes" +
                   (whole < f.value ? ", then more" : "") + ")";
        }
    }
    return "the " + std::to_string(f.value) + " bytes after its data chunk" + what +
           " are stored as sound too; strip them: sox " + ShellWord(path) + " -t wavpcm out.wav";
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
        case SampleFinding::kBlockPastEnd:
            // sox cannot read it either.
            return "its header puts the first block at byte " + std::to_string(f.value) +
                   ", past the file's end at byte " + at + VoiceCommand("", false);
        case SampleFinding::kNoSoundBlock:
            // sox finds no rate either.
            return "no sound block (type 1) gives its sound a rate, and a sample without one "
                   "reads as a free slot";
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
        case SampleFinding::kNoWaveRate:
            return "a rate of 0 Hz, which marks a free slot; sox takes the rate from its command "
                   "line: sox -r RATE " +
                   ShellWord(path) + " -t wavpcm" +
                   (f.channels > 4 || (f.bits != 0 && f.bits <= 8) ? " -b 8" : " -b 16") +
                   " out.wav, RATE being the sound's rate in Hz";
        case SampleFinding::kBytesAfterData:
            return BytesAfterData(path, f);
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

// `bytes_per_second` is never 0: a sample without a rate is not kept, and no cut is told of it.
std::string Seconds(std::uint64_t bytes, std::uint32_t bytes_per_second) {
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

void NoteSampleCut(std::uint16_t word_index, std::uint32_t stored, std::uint64_t total,
                   std::uint32_t bytes_per_second) {
    host::ErrorLine(host::SampleFilePath(word_index) + ": stored " +
                    Seconds(stored, bytes_per_second) + " s of " +
                    Seconds(total, bytes_per_second) + " s: card memory is full");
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
