#include "sound_commands.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "audio_output.h"
#include "card_follow.h"
#include "command_support.h"
#include "renderer.h"
#include "renderer_start.h"
#include "voice_engine.h"

namespace ultracard {
namespace {

// Why the stream to standard output could not be written (0: it could).
int stream_error = 0;

// Whether a voice of the card sounds and never stops by itself (it loops): following the card
// until it falls silent then ends only when a program stops that voice.
bool NeverFallsSilent(const emulator::CardState& state) {
    const std::uint8_t voices = emulator::EffectiveVoices(state.active_field);
    for (std::uint8_t v = 0; v < voices; ++v)
        if (emulator::VoiceSounds(state.voices[v]) &&
            emulator::FramesUntilStop(state.voices[v]) == 0)
            return true;
    return false;
}
constexpr const char* kLoopingVoice =
    "a voice of the card loops, so the card never falls silent: %s until a player's STOP "
    "(-S) or INIT (-I) ends the loop, or Ctrl-C\n";

// The command a recording runs once it has begun: started in a process of its own, with the
// card's path in ULTRASOUND_CARD, so that what it plays is heard from its first frame.
class RecordedCommand {
  public:
    RecordedCommand(std::vector<std::string> words, std::string card, bool stdout_taken)
        : words_(std::move(words)), card_(std::move(card)), stdout_taken_(stdout_taken) {}

    // Starts it; `why` says what went wrong when it could not be.
    void Start() {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            why_ = std::strerror(errno);
            return;
        }
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            setenv("ULTRASOUND_CARD", card_.c_str(), 1);
            // The WAV stream has standard output: what the command prints goes with its errors.
            if (stdout_taken_) dup2(STDERR_FILENO, STDOUT_FILENO);
            std::vector<char*> argv;
            for (std::string& word : words_) argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            const int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(127);
        }
        close(report[1]);
        if (pid_ < 0) {
            why_ = std::strerror(errno);
        } else {
            int error = 0;
            if (read(report[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error)) {
                why_ = std::strerror(error);
                Wait();
            }
        }
        close(report[0]);
    }
    // Whether it still runs.
    bool Running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
        pid_ = 0;
        return false;
    }
    // Waits for its end; the line that tells how it failed, empty when it did not.
    std::string Outcome() {
        Wait();
        const std::string name = "'" + words_[0] + "'";
        if (!why_.empty()) return "record: cannot run " + name + ": " + why_;
        if (WIFEXITED(status_) && WEXITSTATUS(status_) != 0)
            return "record: " + name + " ended with status " + std::to_string(WEXITSTATUS(status_));
        if (WIFSIGNALED(status_))
            return "record: " + name + " was ended by signal " + std::to_string(WTERMSIG(status_));
        return {};
    }

  private:
    void Wait() {
        if (pid_ > 0) waitpid(pid_, &status_, 0);
        pid_ = 0;
    }
    std::vector<std::string> words_;
    std::string card_;
    bool stdout_taken_;
    pid_t pid_ = 0;
    int status_ = 0;
    std::string why_;
};

}  // namespace

int Record(const std::string& path, const std::vector<std::string>& args) {
    std::optional<std::string> seconds_text;
    std::vector<std::string> operands;
    // The words after "--" are the command to record.
    const auto dashes = std::find(args.begin(), args.end(), "--");
    const std::vector<std::string> own(args.begin(), dashes);
    const std::vector<std::string> command(dashes == args.end() ? dashes : dashes + 1, args.end());
    if (dashes != args.end() && command.empty())
        return UsageError("record: name the command to run after '--'");
    const int bad = ReadOptions("record", own, {{"seconds", &seconds_text}}, operands);
    if (bad >= 0) return bad;
    if (operands.empty()) return UsageError("record: name the WAV file to record into");
    if (operands.size() > 1) return UsageError("record: unexpected '" + operands[1] + "'");
    const std::string file = operands[0];
    const bool to_output = file == "-";
    if (to_output && isatty(STDOUT_FILENO) != 0)
        return UsageError("record: standard output is a terminal; send it into a pipe or a file");
    platform::host::FollowOptions options;
    options.wait_for_sound_ns = 10'000'000'000;
    if (seconds_text) {
        const std::string& value = *seconds_text;
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(seconds >= 0.001 && seconds <= 86400))
            return UsageError("record: seconds '" + value +
                              "' is not a number from 0.001 to 86400");
        options.max_ms = static_cast<std::uint64_t>(std::llround(seconds * 1000));
    }
    {
        auto card = OpenCard(path, false);  // made when missing, and checked, like every command
        if (!card) return kExitFailure;
        if (!seconds_text && command.empty() && NeverFallsSilent(card->state())) {
            std::fprintf(stderr, "ultracard: record: ");
            std::fprintf(stderr, kLoopingVoice, "recording");
        }
    }
    auto make = [](const std::string& target, std::uint32_t rate_hz,
                   std::string& error) -> std::unique_ptr<platform::host::AudioSink> {
        if (target == "-")
            return platform::host::OpenWavStreamSink(STDOUT_FILENO, rate_hz, stream_error);
        return platform::host::OpenWavSink(target, rate_hz, error);
    };
    std::optional<RecordedCommand> run;
    if (!command.empty()) {
        run.emplace(command, path, to_output);
        options.on_start = [&] { run->Start(); };
        options.held_open = [&] { return run->Running(); };
    }
    platform::host::FollowResult result = platform::host::FollowCard(path, make, file, options);
    const std::string ran = run ? run->Outcome() : std::string();
    if (to_output && stream_error != 0)
        return Failure(std::string("standard output: ") + std::strerror(stream_error));
    if (!result.ok) return Failure(result.error);
    // With a command, the card's silence is what the command made of it: no failure.
    const bool waited_in_vain = !result.heard && !seconds_text && !run;
    // A card that never sounded gives silence (or, held in reset, no frames at all): the line
    // says so. A timed recording has what it asked for; an untimed one, which waited for sound,
    // failed.
    std::string silent;
    if (!result.heard)
        silent = result.held_in_reset
                     ? ": nothing but silence, the card is held in reset (a player run starts it)"
                     : ": nothing but silence, the card never sounded";
    // The report goes where it does not mix with the recording.
    std::fprintf(to_output || waited_in_vain ? stderr : stdout,
                 "%srecorded %.3f s of the card (%llu frames at %u Hz) into %s%s\n",
                 waited_in_vain ? "ultracard: " : "",
                 static_cast<double>(result.frames) / result.rate_hz,
                 static_cast<unsigned long long>(result.frames), result.rate_hz,
                 to_output ? "standard output" : Shown(file).c_str(), silent.c_str());
    if (!ran.empty()) return Failure(ran);
    return waited_in_vain ? kExitFailure : 0;
}

int Play(const std::string& path) {
    bool endless = false;
    {
        auto card = OpenCard(path, false);
        if (!card) return kExitFailure;
        endless = NeverFallsSilent(card->state());
    }
    std::string lock_error;
    const int lock = platform::host::TakeRendererLock(path, &lock_error);
    if (lock < 0 && !lock_error.empty()) return Failure(lock_error);
    if (lock < 0) {
        std::printf("the card is already playing on the sound device\n");
        return 0;
    }
    auto make = [](const std::string&, std::uint32_t rate_hz, std::string& error) {
        return platform::host::OpenDeviceSink(rate_hz, error);
    };
    platform::host::FollowOptions options;
    options.device = true;
    options.renderer_lock_fd = lock;
    // Told once the sound device is open and the card heard on it, where record tells it.
    if (endless)
        options.on_start = [] {
            std::fprintf(stderr, "ultracard: play: ");
            std::fprintf(stderr, kLoopingVoice, "playing");
        };
    platform::host::FollowResult result = platform::host::FollowCard(path, make, "", options);
    if (!result.ok)
        return Failure("cannot play the card: " + result.error +
                       "; record it with 'ultracard record FILE.wav' instead");
    std::printf("played %.3f s of the card\n", static_cast<double>(result.frames) / result.rate_hz);
    return 0;
}

}  // namespace ultracard
