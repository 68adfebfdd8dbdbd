// Storing a voice file that nearly fills a 1 MB card, a whole tombix run with a fresh card file,
// against cp of the same file; and a run that lists an empty card against /bin/true. The ratios
// are printed as counters (goal for the store: within 5x of cp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kBin = ULTRA_BINARY_DIR;

std::string Scratch() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tombix-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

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

// Runs a program in the scratch folder, output thrown away; returns seconds taken.
double RunTimed(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    std::vector<std::string> copies = argv;
    for (auto& a : copies) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, Scratch().c_str());
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(end - begin).count();
}

void FreshCard() {
    std::filesystem::remove(Scratch() + "/card");
    RunTimed({kBin + "/tools/ultracard", "--card", Scratch() + "/card", "new"});
}

void Setup() {
    setenv("ULTRASOUND_CARD", (Scratch() + "/card").c_str(), 1);
    unsetenv("ULTRASND");
    // 1 MB less the directory and a little room: the card is nearly full afterwards.
    WriteVoc(Scratch() + "/BIG.VOC", 1048576 - 1024 - 4096);
}

void BM_StoreNearlyFullCard(benchmark::State& state) {
    Setup();
    double tombix = 0, cp = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshCard();
        std::filesystem::remove(Scratch() + "/COPY.VOC");
        state.ResumeTiming();
        const double t = RunTimed({kBin + "/programs/tombix", "-L", "BIG"});
        tombix += t;
        state.PauseTiming();
        cp += RunTimed({"/bin/cp", "BIG.VOC", "COPY.VOC"});
        state.ResumeTiming();
    }
    state.counters["tombix_s"] = tombix / static_cast<double>(state.iterations());
    state.counters["cp_s"] = cp / static_cast<double>(state.iterations());
    state.counters["ratio_to_cp"] = tombix / cp;
}
BENCHMARK(BM_StoreNearlyFullCard)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ListEmptyCard(benchmark::State& state) {
    Setup();
    FreshCard();
    RunTimed({kBin + "/programs/tombix", "-C"});
    double tombix = 0, truth = 0;
    for (auto _ : state) {
        tombix += RunTimed({kBin + "/programs/tombix"});
        state.PauseTiming();
        truth += RunTimed({"/bin/true"});
        state.ResumeTiming();
    }
    state.counters["tombix_s"] = tombix / static_cast<double>(state.iterations());
    state.counters["true_s"] = truth / static_cast<double>(state.iterations());
    state.counters["ratio_to_true"] = tombix / truth;
}
BENCHMARK(BM_ListEmptyCard)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
