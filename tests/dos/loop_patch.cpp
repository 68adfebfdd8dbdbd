// loop_patch: writes the DOS test's looping patches.
//
//   loop_patch sine FILE   one 16-bit waveform of a 441 Hz sine at 22050 Hz (50 samples a
//                          period), 16000 samples long, looped over samples 1000 to 2000 (whole
//                          periods), root 441 Hz, without an envelope; released at rate 0x42 (2
//                          volume steps every 8 frames), so that the sine after its loop carries
//                          the release
//   loop_patch laps FILE   one 16-bit waveform of three sines that share no period, 12000
//                          samples, looped from 1000.75 to 4500.1875 (3499.4375 samples), root
//                          261.626 Hz: only the loop makes it repeat
#include <cmath>
#include <cstdio>
#include <string>

#include "pat_builder.h"

int main(int argc, char** argv) {
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind != "sine" && kind != "laps") {
        std::fprintf(stderr, "usage: loop_patch sine|laps FILE\n");
        return 2;
    }
    testsupport::PatWave w;
    w.modes = testsupport::kPat16Bit | testsupport::kPatLooped;
    if (kind == "sine") {
        for (int i = 0; i < 16000; ++i) {
            const auto s = static_cast<std::int16_t>(16000 * std::sin(i * 2 * M_PI / 50));
            w.data += static_cast<char>(s & 0xFF);
            w.data += static_cast<char>(s >> 8 & 0xFF);
        }
        w.loop_start = 2000, w.loop_end = 4000, w.root_mhz = 441000;
        w.rates[3] = 0x42;
    } else {
        w.data = testsupport::PatSines(12000, true, false);
        w.loop_start = 2000, w.loop_end = 9000, w.fractions = 0x3C;
        w.modes |= testsupport::kPatSustain;
    }
    const std::string bytes = testsupport::PatBuilder{}.Wave(w).Bytes();
    FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "loop_patch: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
