// Storing a 16-bit stereo wave file that nearly fills a 1 MB card, a whole radnel run with a fresh
// card file, against cp of the same file in the same run. The ratio is printed as a counter
// (goal: within 6x of cp). The loader reads the data once per channel and gathers each channel
// in place, so this is where that price shows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bench_support.h"

namespace {

const bench::ProgramRuns runs("radnel");

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// A 16-bit stereo 44100 Hz wave file with `count` data bytes.
void WriteWav(const std::string& path, std::uint32_t count) {
    std::string bytes = "RIFF";
    Put32(bytes, 36 + count);
    bytes += "WAVEfmt ";
    Put32(bytes, 16);
    Put16(bytes, 1);
    Put16(bytes, 2);
    Put32(bytes, 44100);
    Put32(bytes, 44100 * 4);
    Put16(bytes, 4);
    Put16(bytes, 16);
    bytes += "data";
    Put32(bytes, count);
    std::string data(count, '\0');
    for (std::uint32_t i = 0; i < count; ++i) data[i] = static_cast<char>((i * 37) % 251);
    bytes += data;
    std::ofstream(path, std::ios::binary) << bytes;
}

void BM_StoreStereoNearlyFullCard(benchmark::State& state) {
    // 1 MB less the directory and a little room: the card is nearly full afterwards.
    WriteWav(runs.File("BIG.WAV"), 1048576 - 1024 - 4096);
    runs.StoreAgainstCp(state, "radnel", "BIG", ".WAV");
}
BENCHMARK(BM_StoreStereoNearlyFullCard)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
