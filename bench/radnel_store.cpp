// Storing a 16-bit stereo wave file that nearly fills a 1 MB card, a whole radnel run with a fresh
// card file, against cp of the same file in the same run. The ratio is printed as a counter
// (goal: within 6x of cp). The loader reads the data once per channel and gathers each channel
// in place, so this is where that price shows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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
            (std::filesystem::temp_directory_path() / "radnel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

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

void BM_StoreStereoNearlyFullCard(benchmark::State& state) {
    setenv("ULTRASOUND_CARD", (Scratch() + "/card").c_str(), 1);
    unsetenv("ULTRASND");
    // 1 MB less the directory and a little room: the card is nearly full afterwards.
    WriteWav(Scratch() + "/BIG.WAV", 1048576 - 1024 - 4096);
    double radnel = 0, cp = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FreshCard();
        std::filesystem::remove(Scratch() + "/COPY.WAV");
        state.ResumeTiming();
        radnel += RunTimed({kBin + "/programs/radnel", "-L", "BIG"});
        state.PauseTiming();
        cp += RunTimed({"/bin/cp", "BIG.WAV", "COPY.WAV"});
        state.ResumeTiming();
    }
    state.counters["radnel_s"] = radnel / static_cast<double>(state.iterations());
    state.counters["cp_s"] = cp / static_cast<double>(state.iterations());
    state.counters["ratio_to_cp"] = radnel / cp;
    std::filesystem::remove_all(Scratch());
}
BENCHMARK(BM_StoreStereoNearlyFullCard)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
