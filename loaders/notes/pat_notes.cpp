// The host's words for what the patch loader found. Every finding is a refusal, so the words are
// the reason, given as such ("not stored: ..."): they join the one line that says the file was
// not stored.
#include <string>

#include "console.h"
#include "format_notes.h"
#include "pat_layout.h"

namespace loaders::pat {

// Turns one finding into one reason. The path goes unused, as no text here names the file or
// suggests a command on it. What `value` and `value2` mean depends on the finding, so a change in
// what the loader passes must be matched in its case here.
std::string Notes(const std::string&, const platform::SampleFacts& f) {
    const std::string waveform = "waveform " + std::to_string(f.count);
    const std::string value = std::to_string(f.value);
    const std::string value2 = std::to_string(f.value2);
    // Ends in an open phrase that each case completes with what is cleared: "the directory" or
    // "it", the card memory.
    const std::string clears = "; '" + platform::host::ProgramName() + " -C' clears ";
    std::string reason;
    switch (static_cast<Finding>(f.finding)) {
        case Finding::kNotPatch:
            reason = "not a patch file (no GF1PATCH110 or GF1PATCH100 header at its start)";
            break;
        case Finding::kInstruments:
            reason = "it holds " + value + " instruments; only patches of one are stored";
            break;
        case Finding::kLayers:
            reason = "its instrument holds " + value + " layers; only patches of one are stored";
            break;
        case Finding::kNoWaveforms:
            reason = "its layer holds no waveform";
            break;
        // `value` is the end the waveform needs, `value2` the file's: 5000 and 4096 read "it ends
        // at byte 5000, the file at byte 4096".
        case Finding::kCutShort:
            reason = waveform + " is cut short: it ends at byte " + value + ", the file at byte " +
                     value2;
            break;
        case Finding::kLoopPastData:
            reason =
                waveform + "'s loop ends past its data (at sample " + value + " of " + value2 + ")";
            break;
        case Finding::kLargerThanBank:
            reason = waveform + " is 16-bit and " + value +
                     " bytes long, larger than a 256 KB bank, which a 16-bit voice never leaves";
            break;
        case Finding::kNoRate:
            reason = waveform + " has a rate of 0 Hz";
            break;
        // `value` is the slots needed, `value2` those free.
        case Finding::kDirectoryFull:
            reason = "its " + value + " waveforms need a slot each, and " + value2 + " are free" +
                     clears + "the directory";
            break;
        case Finding::kNameTaken:
            reason = waveform + "'s name is slot " + value + "'s already";
            break;
        case Finding::kCardFull:
            reason = "card memory is full: it needs " + value + " bytes from address " + value2 +
                     clears + "it";
            break;
        // Keeps the reason from being empty for a finding without a case.
        default:
            reason = "refused";
            break;
    }
    // The prefix must come first: NoteSampleFile compares the start of the words with it, cuts it
    // off and keeps the rest as the refusal's reason. Without it the words would become an error
    // line of their own.
    return notes::kNotStored + reason;
}

}  // namespace loaders::pat
