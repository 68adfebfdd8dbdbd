// The host's notes on sample files, in each format's own words: why its loader refused a file,
// why it stored one that will not sound right or is not kept, and the sox command that makes a
// file the player takes. Each format's words lie beside its loader (wav_notes.cpp beside
// ../wav_loader.cpp) and read the file through its layout header; the build makes the table of
// formats from programs/list, so a new format's words are found by its extension. Host only: the
// DOS edition takes no notice of what a loader found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sample_notes.h"

namespace loaders::notes {

// A format's words for `facts` found in the file at `path` (as the user named it): the line
// after "PATH: ". Each format defines one, as loaders::EXT::Notes.
using Words = std::string(const std::string& path, const platform::SampleFacts& facts);

struct FormatNotes {
    const char* extension;  // the format's files' extension, as its layout header has it
    Words* words;
};

// Every player's format, from programs/list (made by the build).
extern const FormatNotes kFormats[];
extern const std::size_t kFormatCount;

// Whether `extension` (".WAV") is that of programs/list (`wav`), regardless of case.
constexpr bool SameExtension(const char* extension, const char* listed) {
    if (*extension++ != '.') return false;
    for (; *extension != '\0' && *listed != '\0'; ++extension, ++listed) {
        const char a = *extension >= 'A' && *extension <= 'Z' ? *extension - 'A' + 'a' : *extension;
        if (a != *listed) return false;
    }
    return *extension == *listed;
}
static_assert(SameExtension(".WAV", "wav") && !SameExtension(".WAV", "wave"));
static_assert(!SameExtension("WAV", "wav") && !SameExtension(".WA", "wav"));

// ---- What the formats' words share.

// Words that begin so are the reason the sample was not stored: rather than a line of their own,
// they join the one line that says so ("PATH: not stored: REASON").
inline constexpr char kNotStored[] = "not stored: ";

// `path` as one word for a POSIX shell, as a line on standard error shows it.
std::string ShellWord(const std::string& path);
// A chunk's or block's four-letter name, quoted, as it can be shown ('fmt ', '?' for others).
std::string Tag(const std::uint8_t* tag);
// Four hexadecimal digits at least (a format tag: 0003).
std::string Hex(std::uint32_t value);
// Before a hint that suggests 16-bit samples: how they sound right.
std::string SixteenBitHint();

}  // namespace loaders::notes
