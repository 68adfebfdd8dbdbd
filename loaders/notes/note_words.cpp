// What the formats' notes share, and the one way a loader's finding reaches standard error.
#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "format_notes.h"
#include "sample_files.h"
#include "samplemanager.h"

namespace loaders::notes {
namespace {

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

}  // namespace

// As it is when that is safe, else in single quotes; a name with bytes that the line cannot show
// as themselves (control bytes, bytes that are not UTF-8) is written by printf from octal escapes,
// which every POSIX shell runs. A path always ends in its extension, so no line end at its end is
// lost to the command substitution.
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

std::string Tag(const std::uint8_t* tag) {
    std::string text = "'";
    for (int i = 0; i < 4; ++i)
        text += tag[i] >= 0x20 && tag[i] < 0x7F ? static_cast<char>(tag[i]) : '?';
    return text + "'";
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string SixteenBitHint() {
    return std::string("16-bit samples sound right with ") + kSixteenBitSetting + "=" +
           kSixteenBitNative;
}

}  // namespace loaders::notes

void platform::NoteSampleFile(std::uint16_t word_index, const char* extension,
                              const SampleFacts& facts) {
    using loaders::notes::kFormats;
    for (std::size_t i = 0; i < loaders::notes::kFormatCount; ++i) {
        if (std::strcmp(kFormats[i].extension, extension) != 0) continue;
        const std::string path = host::SampleFilePath(word_index);
        const std::string words = kFormats[i].words(path, facts);
        const std::string not_stored = loaders::notes::kNotStored;
        if (words.compare(0, not_stored.size(), not_stored) == 0)
            host::KeepRefusalReason(word_index, words.substr(not_stored.size()));
        else
            host::ErrorLine(path + ": " + words);
        return;
    }
}
