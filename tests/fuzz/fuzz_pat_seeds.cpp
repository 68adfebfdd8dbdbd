// Writes the patch loader's seed files into the folder named on the command line: small patches
// of every kind the loader reads (8 and 16 bits, signed and unsigned, looped, ping-pong, reverse,
// several waveforms, a loop start above its end, fractions, scaling), for scripts/ci-fuzz.sh.
#include <cstdio>
#include <string>

#include "pat_builder.h"

using testsupport::PatBuilder;
using testsupport::PatWave;

namespace {

// Byte i is i * step modulo 256, a rising ramp that wraps: with step 3, byte 85 is 255 and byte 86
// is 2. The 16-bit seeds use the same bytes, two to a sample.
std::string Tone(std::size_t bytes, int step) {
    std::string out(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((i * step) & 0xFF);
    return out;
}

// An existing file of that name is overwritten; the folder must already exist, since fopen does
// not create it.
bool Put(const std::string& folder, const std::string& name, const std::string& bytes) {
    FILE* file = std::fopen((folder + "/" + name + ".pat").c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the condition so that it happens even after a short write; buffered
    // bytes may also fail to reach the disk only here.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_pat_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    using namespace testsupport;
    // &= does not short-circuit, so the remaining seeds are still written after one fails.
    bool ok = true;
    ok &= Put(folder, "plain8", PatBuilder{}.Wave({.data = Tone(300, 3)}).Bytes());
    ok &= Put(folder, "unsigned16",
              PatBuilder{}.Wave({.data = Tone(600, 5), .modes = kPat16Bit | kPatUnsigned}).Bytes());
    ok &= Put(folder, "looped16",
              PatBuilder{}
                  .Wave({.data = Tone(800, 7),
                         .loop_start = 100,
                         .loop_end = 700,
                         .fractions = 0x84,
                         .modes = kPat16Bit | kPatLooped | kPatSustain | kPatEnvelope})
                  .Bytes());
    // The loop start, 390, lies above the loop end, 10, though both are within the 400 bytes.
    ok &= Put(folder, "pingpong",
              PatBuilder{}
                  .Wave({.data = Tone(400, 9),
                         .loop_start = 390,
                         .loop_end = 10,
                         .modes = kPatLooped | kPatPingPong | kPatReverse})
                  .Bytes());
    // The first two ranges meet without gap or overlap, at 200000 and 200001; the third waveform
    // sets no range of its own.
    ok &= Put(
        folder, "three",
        PatBuilder{}
            .Magic("GF1PATCH100")
            .Wave({.data = Tone(200, 2), .low_mhz = 0, .high_mhz = 200000})
            .Wave({.data = Tone(200, 4), .low_mhz = 200001, .high_mhz = 400000, .root_mhz = 300000})
            .Wave({.data = Tone(200, 6), .modes = kPat16Bit, .scale_factor = 0})
            .Bytes());
    if (!ok) {
        std::fprintf(stderr, "fuzz_pat_seeds: cannot write the seeds into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
