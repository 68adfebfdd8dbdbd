// Storing a voice file that nearly fills a 1 MB card, a whole tombix run with a fresh card file,
// against cp of the same file; and a run that lists an empty card against /bin/true. The ratios
// are printed as counters (goal for the store: within 5x of cp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bench_support.h"

namespace {

const bench::ProgramRuns runs("tombix");

// A voice file of one sound block of `count` bytes and a terminator.
void WriteVoc(const std::string& path, std::uint32_t count) {
    std::string bytes = "Creative Voice File\x1A";
    bytes += std::string("\x1A\x00\x0A\x01\x29\x11", 6);
    const std::uint32_t length = count + 2;
    bytes += '\x01';
    bytes += static_cast<char>(length & 0xFF);
    bytes += static_cast<char>((length >> 8) & 0xFF);
    bytes += static_cast<char>((length >> 16) & 0xFF);
    bytes += static_cast<char>(211);
    bytes += '\x00';
    std::string data(count, '\0');
    for (std::uint32_t i = 0; i < count; ++i) data[i] = static_cast<char>(128 + (i * 37) % 97);
    bytes += data;
    bytes += '\x00';
    std::ofstream(path, std::ios::binary) << bytes;
}

// 1 MB less the directory and a little room: the card is nearly full afterwards.
void Setup() {
    WriteVoc(runs.File("BIG.VOC"), 1048576 - 1024 - 4096);
}

void BM_StoreNearlyFullCard(benchmark::State& state) {
    Setup();
    runs.StoreAgainstCp(state, "tombix", "BIG", ".VOC");
}
BENCHMARK(BM_StoreNearlyFullCard)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ListEmptyCard(benchmark::State& state) {
    Setup();
    runs.FreshCard();
    runs.RunTimed({bench::Built("programs/tombix"), "-C"});
    double tombix = 0, truth = 0;
    state.SetLabel(bench::ProgramLinking(bench::Built("programs/tombix")));
    for (auto _ : state) {
        tombix += runs.RunTimed({bench::Built("programs/tombix")});
        state.PauseTiming();
        truth += runs.RunTimed({"/bin/true"});
        state.ResumeTiming();
    }
    state.counters["tombix_s"] = tombix / static_cast<double>(state.iterations());
    state.counters["true_s"] = truth / static_cast<double>(state.iterations());
    state.counters["ratio_to_true"] = tombix / truth;
}
BENCHMARK(BM_ListEmptyCard)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
