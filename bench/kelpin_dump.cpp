// The whole card in hex (kelpin -X -L65535: 65535 rows of 16 bytes, about 3.6 MB of text) against
// xxd of a 1 MB file, both written to /dev/null and timed in the same run. The figure to watch is
// "ratio", the dump's wall-clock time over xxd's: it must stay below 1. "ratio_cpu" compares
// their processor time, which a busy machine disturbs less.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_linking.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Times {
    double wall = -1;  // seconds; negative when the run failed
    double cpu = -1;   // user and system time of the process, seconds
};

// Runs `argv` with standard output and standard error to /dev/null, `card` as the card file.
Times TimedRun(std::vector<std::string> argv, const std::string& card) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    if (!card.empty()) env_strings.push_back("ULTRASOUND_CARD=" + card);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return {std::chrono::duration<double>(end - begin).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

struct Fixture {
    fs::path folder;
    std::string card;
    std::string data;

    Fixture() {
        char pattern[] = "/tmp/kelpin_bench_XXXXXX";
        folder = mkdtemp(pattern);
        card = (folder / "card").string();
        data = (folder / "data.bin").string();
        std::ofstream out(data, std::ios::binary);
        for (std::uint32_t i = 0; i < (1u << 20); ++i)
            out.put(static_cast<char>((i * 2654435761u) >> 24));  // varied bytes
    }
    ~Fixture() { fs::remove_all(folder); }
};

void KelpinAgainstXxd(benchmark::State& state) {
    Fixture fixture;
    const std::string kelpin = std::string(ULTRA_BINARY_DIR) + "/programs/kelpin";
    const std::string ultracard = std::string(ULTRA_BINARY_DIR) + "/tools/ultracard";
    state.SetLabel(bench::ProgramLinking(kelpin));
    Times kelpin_total{0, 0};
    Times xxd_total{0, 0};
    for (auto _ : state) {
        // A fresh card for every dump, made outside the timing.
        fs::remove(fixture.card);
        if (TimedRun({ultracard, "--card", fixture.card, "new", "--memory", "1024"}, "").wall < 0) {
            state.SkipWithError("ultracard new failed");
            return;
        }
        // Taken in turns, so that a change in the machine's load falls on both.
        const Times dump = TimedRun({kelpin, "-X", "-L65535"}, fixture.card);
        const Times reference = TimedRun({"xxd", fixture.data}, "");
        if (dump.wall < 0 || reference.wall < 0) {
            state.SkipWithError("kelpin or xxd failed");
            return;
        }
        kelpin_total.wall += dump.wall;
        kelpin_total.cpu += dump.cpu;
        xxd_total.wall += reference.wall;
        xxd_total.cpu += reference.cpu;
        state.SetIterationTime(dump.wall);
    }
    const auto per_run_ms = [&](double total) {
        return benchmark::Counter(total * 1e3 / static_cast<double>(state.iterations()));
    };
    state.counters["kelpin_ms"] = per_run_ms(kelpin_total.wall);
    state.counters["xxd_ms"] = per_run_ms(xxd_total.wall);
    // Wall-clock time over wall-clock time: the figure a user sees on an idle machine.
    state.counters["ratio"] = benchmark::Counter(kelpin_total.wall / xxd_total.wall);
    // Processor time (user and system) over processor time: the same comparison without the time
    // spent waiting for a busy machine's processors.
    state.counters["ratio_cpu"] = benchmark::Counter(kelpin_total.cpu / xxd_total.cpu);
}
BENCHMARK(KelpinAgainstXxd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
