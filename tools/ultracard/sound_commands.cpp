/*
 * Records the card's output to a WAV file or standard output, or plays it on the sound device.
 * Both commands open the card once to make or check it, let it go, and then pass its path to
 * FollowCard with a function that opens the sink for the sound. They differ in that function, in
 * the options and in how they report the result. Play also takes the renderer lock first, so that
 * the card is not played twice at once.
 */
#include "sound_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "audio_output.h"
#include "card_follow.h"
#include "command_support.h"
#include "renderer_start.h"

namespace ultracard {
namespace {

// Why the stream to standard output could not be written (0: it could).
int stream_error = 0;

}  // namespace

int Record(const std::string& path, const std::vector<std::string>& args) {
    std::optional<std::string> seconds_text;
    std::vector<std::string> operands;
    const int bad = ReadOptions("record", args, {{"seconds", &seconds_text}}, operands);
    if (bad >= 0) return bad;
    if (operands.empty()) return UsageError("record: name the WAV file to record into");
    if (operands.size() > 1) return UsageError("record: unexpected '" + operands[1] + "'");
    const std::string file = operands[0];
    const bool to_output = file == "-";
    // Checked before the card is opened, so that no binary data reaches a terminal.
    if (to_output && isatty(STDOUT_FILENO) != 0)
        return UsageError("record: standard output is a terminal; send it into a pipe or a file");
    platform::host::FollowOptions options;
    options.wait_for_sound_ns = 10'000'000'000;
    if (seconds_text) {
        const std::string& value = *seconds_text;
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // Written as a negated range so that "nan", which strtod accepts, is refused: comparisons
        // with it are false. An empty value needs its own test, as its `end` is also at the
        // closing zero.
        if (value.empty() || *end != '\0' || !(seconds >= 0.001 && seconds <= 86400))
            return UsageError("record: seconds '" + value +
                              "' is not a number from 0.001 to 86400");
        // 2.5 becomes 2500; the lower bound of 0.001 keeps the limit at 1 ms or more.
        options.max_ms = static_cast<std::uint64_t>(std::llround(seconds * 1000));
    }
    {
        // The block ends the card's lifetime here, before FollowCard is given the same path.
        auto card = OpenCard(path);  // made when missing, and checked, like every command
        if (!card) return kExitFailure;
    }
    auto make = [](const std::string& target, std::uint32_t rate_hz,
                   std::string& error) -> std::unique_ptr<platform::host::AudioSink> {
        if (target == "-")
            return platform::host::OpenWavStreamSink(STDOUT_FILENO, rate_hz, stream_error);
        return platform::host::OpenWavSink(target, rate_hz, error);
    };
    platform::host::FollowResult result = platform::host::FollowCard(path, make, file, options);
    // Looked at before `result.ok`, so that a failed write is told with the system's own reason.
    if (to_output && stream_error != 0)
        return Failure(std::string("standard output: ") + std::strerror(stream_error));
    if (!result.ok) return Failure(result.error);
    // A card that never sounded gives silence (or, held in reset, no frames at all): the line
    // says so. A timed recording has what it asked for; an untimed one, which waited for sound,
    // failed.
    std::string silent;
    if (!result.heard)
        silent = result.held_in_reset
                     ? ": nothing but silence, the card is held in reset (a player run starts it)"
                     : ": nothing but silence, the card never sounded";
    // The report goes where it does not mix with the recording.
    std::fprintf(to_output || (!result.heard && !seconds_text) ? stderr : stdout,
                 "%srecorded %.3f s of the card (%llu frames at %u Hz) into %s%s\n",
                 !result.heard && !seconds_text ? "ultracard: " : "",
                 static_cast<double>(result.frames) / result.rate_hz,
                 static_cast<unsigned long long>(result.frames), result.rate_hz,
                 to_output ? "standard output" : Shown(file).c_str(), silent.c_str());
    // With --seconds 5 a silent card still gives exit code 0; without it, the same silence gives
    // 1, and the report above went to standard error.
    return !result.heard && !seconds_text ? kExitFailure : 0;
}

int Play(const std::string& path) {
    {
        auto card = OpenCard(path);
        if (!card) return kExitFailure;
    }
    std::string lock_error;
    const int lock = platform::host::TakeRendererLock(path, &lock_error);
    // A negative lock has two meanings: with an error text the lock could not be taken; without
    // one, another renderer holds it, which is no failure.
    if (lock < 0 && !lock_error.empty()) return Failure(lock_error);
    if (lock < 0) {
        std::printf("the card is already playing on the sound device\n");
        return 0;
    }
    // The target name is ignored, as the device has none; FollowCard gets an empty one below.
    auto make = [](const std::string&, std::uint32_t rate_hz, std::string& error) {
        return platform::host::OpenDeviceSink(rate_hz, error);
    };
    platform::host::FollowOptions options;
    options.device = true;
    // FollowCard gets the descriptor of the lock taken above, so the lock is already held when
    // playing starts.
    options.renderer_lock_fd = lock;
    platform::host::FollowResult result = platform::host::FollowCard(path, make, "", options);
    if (!result.ok)
        return Failure("cannot play the card: " + result.error +
                       "; record it with 'ultracard record FILE.wav' instead");
    std::printf("played %.3f s of the card\n", static_cast<double>(result.frames) / result.rate_hz);
    return 0;
}

}  // namespace ultracard
