// The host's words for what the voice file loader found, with the sox command that makes a file
// tombix stores: unpacked 8-bit mono sound at a rate the directory holds.
#include <string>

#include "format_notes.h"
#include "voc_layout.h"

namespace loaders::voc {
namespace {

// The rate the commands convert to.
constexpr const char* kConvertRate = "44100";

// The sox command; without a path (a file that is not a voice file, or one sox cannot read
// either), the command names any sound file.
std::string Command(const std::string& path, bool rate) {
    if (path.empty()) return "; make one from any sound file with: sox IN -b 8 -c 1 out.voc";
    return "; convert it: sox " + notes::ShellWord(path) + " -b 8 -c 1" +
           (rate ? std::string(" -r ") + kConvertRate : std::string()) + " out.voc";
}

std::string BlockTypeText(std::uint32_t type) {
    if (type == kExtended) return "extended sound: stereo or a high rate";
    if (type == kNewSound) return "sound in the newer form: 16 bits, stereo or another encoding";
    return "no block type of a voice file";
}

}  // namespace

std::string Notes(const std::string& path, const platform::SampleFacts& f) {
    const std::string at = std::to_string(f.offset);
    const std::string sound = std::to_string(kSoundData);
    switch (static_cast<Finding>(f.finding)) {
        case Finding::kNotVoiceFile:
            // Not a voice file at all: sox would not read it as one either.
            return std::string("no ") + kSignature + " header at its start" + Command("", false);
        case Finding::kPackedSound:
            return "the sound block at byte " + at + " is packed (pack type " +
                   std::to_string(f.value) + "); only unpacked 8-bit sound is stored" +
                   Command(path, false);
        case Finding::kRepeatBlock:
            return "a repeat block (type " + std::to_string(f.value) + ") at byte " + at +
                   "; loops are not stored" + Command(path, false);
        case Finding::kBlockType:
            return "block type " + std::to_string(f.value) + " at byte " + at + " (" +
                   BlockTypeText(f.value) + "); only 8-bit mono sound (block type " + sound +
                   ") is stored" + Command(path, false);
        case Finding::kNoTerminator:
            return "the file ends at byte " + at + " without a terminator block (type " +
                   std::to_string(kTerminator) + ")" + Command(path, false);
        case Finding::kRate:
            return "the sound block at byte " + at + " has time constant " +
                   std::to_string(f.value2) + ", " + std::to_string(f.value) + " Hz, above the " +
                   std::to_string(platform::kSampleRateLimitHz) + " Hz a sample can hold" +
                   Command(path, true);
        case Finding::kBlockPastEnd:
            // sox cannot read it either.
            return "its header puts the first block at byte " + std::to_string(f.value) +
                   ", past the file's end at byte " + at + Command("", false);
        case Finding::kNoSoundBlock:
            // sox finds no rate either.
            return "no sound block (type " + sound +
                   ") gives its sound a rate, and a sample without one reads as a free slot";
        case Finding::kNoSound:
            return "its blocks hold no sound, so an empty sample is stored, which plays nothing" +
                   Command("", false);
    }
    return "refused";
}

}  // namespace loaders::voc
