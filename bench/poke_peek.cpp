// Card memory transfers through the library: 1 MB written with GusPoke and read back with GusPeek,
// in 32 KB blocks, on an emulated card held in memory and attached as the port bus. The reference
// is memcpy of the same 1 MB in the same run. Printed at the end: bytes per second of each, the
// transfer's share of memcpy's speed, and whether each way reaches 100 MB/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "card_bus.h"
#include "gus.h"

namespace {

constexpr std::uint16_t kBase = 0x240;
constexpr std::uint32_t kTotalBytes = 1u << 20;
constexpr std::uint16_t kBlockBytes = 0x8000;
constexpr double kGoalBytesPerSecond = 100e6;

// The emulated card installed as the port bus; its clock stands still, as memory transfers
// never ask for the time.
struct Setup {
    platform::host::MemoryCard card{kBase, 1024};
    std::vector<std::uint8_t> source = std::vector<std::uint8_t>(kTotalBytes);
    std::vector<std::uint8_t> target = std::vector<std::uint8_t>(kTotalBytes);

    Setup() {
        for (std::uint32_t i = 0; i < kTotalBytes; ++i)
            source[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
        card.Install();
        GusSetPorts(kBase);
        ConvertSign = false;
        SixteenBit = false;
    }
};

void Finish(benchmark::State& state) {
    const auto bytes = static_cast<double>(state.iterations()) * kTotalBytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        std::memcpy(setup.target.data(), setup.source.data(), kTotalBytes);
        benchmark::DoNotOptimize(setup.target.data());
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_GusPoke(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < kTotalBytes; at += kBlockBytes)
            GusPoke(at, setup.source.data() + at, kBlockBytes);
        benchmark::ClobberMemory();
    }
    if (std::memcmp(setup.card.state->memory, setup.source.data(), kTotalBytes) != 0)
        state.SkipWithError("card memory does not hold what was written");
    Finish(state);
}

void BM_GusPeek(benchmark::State& state) {
    Setup setup;
    for (std::uint32_t at = 0; at < kTotalBytes; at += kBlockBytes)
        GusPoke(at, setup.source.data() + at, kBlockBytes);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < kTotalBytes; at += kBlockBytes)
            GusPeek(at, setup.target.data() + at, kBlockBytes);
        benchmark::DoNotOptimize(setup.target.data());
        benchmark::ClobberMemory();
    }
    if (setup.target != setup.source) state.SkipWithError("read back differs from card memory");
    Finish(state);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GusPoke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GusPeek)->Unit(benchmark::kMillisecond);

// Keeps the speed of every run, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end() && run.run_type == Run::RT_Iteration)
                speeds_[run.benchmark_name()] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        const auto reference = speeds_.find("BM_Memcpy");
        if (reference == speeds_.end()) return;
        for (const char* name : {"BM_GusPoke", "BM_GusPeek"}) {
            const auto found = speeds_.find(name);
            if (found == speeds_.end()) continue;
            std::printf("%s: %.1f MB/s, memcpy %.1f MB/s, ratio %.5f, goal 100 MB/s %s\n", name,
                        found->second / 1e6, reference->second / 1e6,
                        found->second / reference->second,
                        found->second >= kGoalBytesPerSecond ? "reached" : "NOT reached");
        }
    }

  private:
    std::map<std::string, double> speeds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
