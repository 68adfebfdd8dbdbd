// Rendering the card's output: 60 seconds of a card with all 32 voices sounding (8-bit and
// 16-bit, forward, backward and looping, at various pitches, pans and volumes, some with a
// volume ramp running), on a card held in memory. The reference is real time: the printed
// real-time factor is rendered seconds per wall-clock second, and the goal is 1000. On a busy
// machine the wall clock also counts other programs' turns, so the factor per second of this
// process's CPU time is printed beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "card_state.h"
#include "renderer.h"
#include "sounding_card.h"

namespace {

constexpr double kRenderedSeconds = 60;
constexpr double kGoalFactor = 1000;
constexpr std::uint8_t kVoices = bench::kSoundingVoices;

void BM_RenderSixtySecondsOf32Voices(benchmark::State& bench) {
    auto state = bench::SoundingCard();
    const auto frames =
        static_cast<std::size_t>(kRenderedSeconds * emulator::kMasterRateHz / kVoices);
    std::vector<std::int16_t> out(2 * frames);
    for (auto _ : bench) {
        emulator::RenderCard(*state, frames, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    bench.counters["realtime_factor"] = benchmark::Counter(
        kRenderedSeconds * static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RenderSixtySecondsOf32Voices)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the factor as reported (rates are divided by the time when the run is reported).
class FactorReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto found = run.counters.find("realtime_factor");
            if (found == run.counters.end() || run.run_type != Run::RT_Iteration) continue;
            factor_ = found->second.value;
            cpu_factor_ =
                kRenderedSeconds * static_cast<double>(run.iterations) / run.cpu_accumulated_time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double factor() const { return factor_; }
    double cpu_factor() const { return cpu_factor_; }

  private:
    double factor_ = 0;
    double cpu_factor_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FactorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double factor = reporter.factor();
    std::printf(
        "render: 60 s of 32 voices, real-time factor %.0f (reference: real time = 1), "
        "goal %.0f %s; per second of this process's CPU time %.0f\n",
        factor, kGoalFactor, factor >= kGoalFactor ? "reached" : "NOT reached",
        reporter.cpu_factor());
    benchmark::Shutdown();
    return 0;
}
