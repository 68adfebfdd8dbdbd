// loop_patch: writes the DOS test's looping patch, LOOP.PAT: one 16-bit waveform of a 441 Hz sine
// at 22050 Hz (50 samples a period), 4000 samples long, looped over its second half (whole
// periods), root 441 Hz, without an envelope.
//
//   loop_patch FILE
#include <cmath>
#include <cstdio>
#include <string>

#include "pat_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: loop_patch FILE\n");
        return 2;
    }
    std::string data;
    for (int i = 0; i < 4000; ++i) {
        const auto s = static_cast<std::int16_t>(16000 * std::sin(i * 2 * M_PI / 50));
        data += static_cast<char>(s & 0xFF);
        data += static_cast<char>(s >> 8 & 0xFF);
    }
    testsupport::PatWave w{.data = data, .loop_start = 4000, .loop_end = 8000, .root_mhz = 441000};
    w.modes = testsupport::kPat16Bit | testsupport::kPatLooped;
    const std::string bytes = testsupport::PatBuilder{}.Wave(w).Bytes();
    FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "loop_patch: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
