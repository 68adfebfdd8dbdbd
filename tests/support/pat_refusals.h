// Patch files that the patch player refuses, each with the reason it gives (after
// "NAME: not stored: " on standard error), and the slots in use before the load; shared by the
// loader's tests and the end-to-end tests. The program's name in a reason is PROGRAM.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pat_builder.h"

namespace testsupport {

// Builds a table of malformed or unstorable patch images in memory, each paired with the message
// expected for it. RefusalCases() makes the images with PatBuilder, cutting some short with
// substr, and returns them as RefusalCase values. PrintTo gives a test framework a short name for
// a case.
struct RefusalCase {
    std::string label;
    // The bytes of the patch file itself, not a path.
    std::string file;
    std::string reason;
    std::uint8_t used_slots = 0;  // slots in use before the load
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in RefusalCase's namespace.
// It prints the label alone because `file` is binary and can exceed a megabyte.
inline void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.label;
}

// Every call builds all the images afresh, the largest over 1.2 million bytes.
inline std::vector<RefusalCase> RefusalCases() {
    // The length of 100 is baked into the reasons below: 239 + 96 + 100 puts the first waveform's
    // end at byte 435, and a second header would end at 435 + 96 = 531. As 16-bit data it is 50
    // samples, so a loop end at byte 102 is sample 51.
    const std::string d = std::string(100, '\x11');
    const PatWave plain{.data = d};
    // Cases that leave out the last field start with 0 slots in use; DirectoryFull sets 31, which
    // leaves 1 free for its 2 waveforms.
    std::vector<RefusalCase> cases = {
        {"NotAPatch", "RIFF....WAVEfmt " + std::string(300, '\0'),
         "not a patch file (no GF1PATCH110 or GF1PATCH100 header at its start)"},
        {"HeaderCutShort", PatBuilder{}.Wave(plain).Bytes().substr(0, 238),
         "not a patch file (no GF1PATCH110 or GF1PATCH100 header at its start)"},
        {"TwoInstruments", PatBuilder{}.Instruments(2).Wave(plain).Bytes(),
         "it holds 2 instruments; only patches of one are stored"},
        {"TwoLayers", PatBuilder{}.Layers(2).Wave(plain).Bytes(),
         "its instrument holds 2 layers; only patches of one are stored"},
        {"NoWaveforms", PatBuilder{}.Bytes(), "its layer holds no waveform"},
        {"DataCutShort", PatBuilder{}.Wave(plain).Bytes().substr(0, 239 + 96 + 99),
         "waveform 1 is cut short: it ends at byte 435, the file at byte 434"},
        {"SecondHeaderCutShort", PatBuilder{}.Wave(plain).Wave(plain).Bytes().substr(0, 500),
         "waveform 2 is cut short: it ends at byte 531, the file at byte 500"},
        {"LoopEndPastData",
         PatBuilder{}
             .Wave({.data = d, .loop_start = 0, .loop_end = 102, .modes = kPatLooped | kPat16Bit})
             .Bytes(),
         "waveform 1's loop ends past its data (at sample 51 of 50)"},
        {"LoopEndFractionPastData",
         PatBuilder{}
             .Wave({.data = d, .loop_end = 100, .fractions = 0x10, .modes = kPatLooped})
             .Bytes(),
         "waveform 1's loop ends past its data (at sample 100 of 100)"},
        {"LargerThanBank",
         PatBuilder{}
             .Wave(plain)
             .Wave({.data = std::string(0x40002, '\0'), .modes = kPat16Bit})
             .Bytes(),
         "waveform 2 is 16-bit and 262146 bytes long, larger than a 256 KB bank, which a 16-bit "
         "voice never leaves"},
        {"RateZero", PatBuilder{}.Wave({.data = d, .rate_hz = 0}).Bytes(),
         "waveform 1 has a rate of 0 Hz"},
        {"DirectoryFull", PatBuilder{}.Wave(plain).Wave(plain).Bytes(),
         "its 2 waveforms need a slot each, and 1 are free; 'PROGRAM -C' clears the directory", 31},
        {"CardFull",
         PatBuilder{}
             .Wave({.data = std::string(600000, '\0')})
             .Wave({.data = std::string(600000, '\0')})
             .Bytes(),
         "card memory is full: it needs 1200160 bytes from address 1024; 'PROGRAM -C' clears "
         "it"},
    };
    return cases;
}

}  // namespace testsupport
