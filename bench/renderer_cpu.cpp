// The background renderer's share of a processor while 14 voices sound: a card file with 14
// looping voices, followed for 3 seconds of real time by a renderer process paced like the one
// that feeds the sound device (20 ms periods, 60 ms ahead), its output dropped, and the same
// with the WAV file output (10 ms periods) into /dev/null, and, where a sound server runs, into
// it. The reference is one processor core
// (100 %); the goal is under 2 %. Measured with getrusage of the renderer process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_output.h"
#include "card_file.h"
#include "card_follow.h"
#include "clock.h"

namespace {

constexpr double kSeconds = 3;
constexpr double kGoalPercent = 2;

class NullSink final : public platform::host::AudioSink {
  public:
    bool Write(const std::int16_t*, std::size_t) override { return true; }
};

std::unique_ptr<platform::host::AudioSink> MakeNull(const std::string&, std::uint32_t,
                                                    std::string&) {
    return std::make_unique<NullSink>();
}
std::unique_ptr<platform::host::AudioSink> MakeDevice(const std::string&, std::uint32_t rate_hz,
                                                      std::string& error) {
    return platform::host::OpenDeviceSink(rate_hz, error);
}
std::unique_ptr<platform::host::AudioSink> MakeWav(const std::string& path, std::uint32_t rate_hz,
                                                   std::string& error) {
    return platform::host::OpenWavSink(path, rate_hz, error);
}

bool MakeSoundingCard(const std::string& path) {
    std::string error;
    if (!platform::host::CardFile::Create(path, 0x220, 1024, 1000, error)) return false;
    auto card = platform::host::CardFile::Open(path, {}, error);
    if (!card) return false;
    emulator::CardState& s = card->state();
    s.reset = 0x07;
    s.active_field = 13;
    s.epoch_time_ns = s.last_time_ns = platform::host::RealtimeClock().NowNs();
    for (std::uint32_t i = 0; i < 0x80000; ++i) s.memory[i] = static_cast<std::uint8_t>(i * 37);
    for (std::uint8_t i = 0; i < 14; ++i) {
        emulator::VoiceState& v = s.voices[i];
        v.start = v.current = (0x1000u + i * 0x8000u) << 9;
        v.end = (0x1000u + i * 0x8000u + 0x7000u) << 9;
        v.frequency = static_cast<std::uint16_t>(0x200 + 0x40 * i);
        v.control = 0x08;  // looping: sounds for as long as it is measured
        v.volume = 0xE00 * 512;
        v.pan = static_cast<std::uint8_t>(i);
        v.frame = 0;
    }
    return true;
}

enum class Output { kDropped, kWav, kServer };

// Runs one renderer for kSeconds in a child process; returns its processor time in seconds.
double RendererCpuSeconds(const std::string& card, Output output) {
    const pid_t pid = fork();
    if (pid == 0) {
        platform::host::FollowOptions options;
        options.device = output != Output::kWav;
        options.max_ms = static_cast<std::uint64_t>(kSeconds * 1000);
        const auto make = output == Output::kDropped ? MakeNull
                          : output == Output::kWav   ? MakeWav
                                                     : MakeDevice;
        const auto result = platform::host::FollowCard(card, make, "/dev/null", options);
        _exit(result.ok ? 0 : 1);
    }
    rusage usage{};
    int status = 0;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    char folder[] = "/tmp/renderer-cpu-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string card = std::string(folder) + "/card";
    if (!MakeSoundingCard(card)) {
        std::fprintf(stderr, "renderer_cpu: cannot make a card in %s\n", folder);
        return 1;
    }
    int failures = 0;
    std::vector<Output> outputs = {Output::kDropped, Output::kWav};
    // The sound server itself, where one runs (its own share is not counted).
    if (platform::host::SoundServerPresent()) outputs.push_back(Output::kServer);
    for (Output output : outputs) {
        const double cpu = RendererCpuSeconds(card, output);
        if (cpu < 0) {
            std::fprintf(stderr, "renderer_cpu: the renderer failed\n");
            ++failures;
            continue;
        }
        const double percent = 100 * cpu / kSeconds;
        std::printf(
            "renderer (%s): 14 voices for %.0f s, %.3f s of processor time = %.2f %% of "
            "one core (reference: one core = 100 %%), goal under %.0f %% %s\n",
            output == Output::kDropped ? "device pacing, output dropped"
            : output == Output::kWav   ? "WAV file into /dev/null"
                                       : "sound server",
            kSeconds, cpu, percent, kGoalPercent,
            percent < kGoalPercent ? "reached" : "NOT reached");
    }
    unlink(card.c_str());
    unlink((card + ".renderer").c_str());
    rmdir(folder);
    return failures == 0 ? 0 : 1;
}
