// The whole card in hex (kelpin -X -L65535: 65535 rows of 16 bytes, about 3.6 MB of text) against
// xxd of a 1 MB file, both written to /dev/null and timed in the same run. The figure to watch is
// "ratio", the dump's time over xxd's: it must stay below 1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs `argv` with standard output and standard error to /dev/null, `card` as the card file;
// returns the wall-clock time in seconds, or a negative value when the run failed.
double TimedRun(std::vector<std::string> argv, const std::string& card) {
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
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(end - begin).count();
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
    double kelpin_total = 0;
    double xxd_total = 0;
    for (auto _ : state) {
        // A fresh card for every dump, made outside the timing.
        fs::remove(fixture.card);
        if (TimedRun({ultracard, "--card", fixture.card, "new", "--memory", "1024"}, "") < 0) {
            state.SkipWithError("ultracard new failed");
            return;
        }
        const double dump = TimedRun({kelpin, "-X", "-L65535"}, fixture.card);
        const double reference = TimedRun({"xxd", fixture.data}, "");
        if (dump < 0 || reference < 0) {
            state.SkipWithError("kelpin or xxd failed");
            return;
        }
        kelpin_total += dump;
        xxd_total += reference;
        state.SetIterationTime(dump);
    }
    state.counters["kelpin_ms"] =
        benchmark::Counter(kelpin_total * 1e3 / static_cast<double>(state.iterations()));
    state.counters["xxd_ms"] =
        benchmark::Counter(xxd_total * 1e3 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(kelpin_total / xxd_total);
}
BENCHMARK(KelpinAgainstXxd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
