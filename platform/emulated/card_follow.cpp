// Following the card file: now and then the card is held just long enough to take in what
// changed, and the output is rendered from the follower's copy into a sink.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "card_file.h"
#include "card_sound.h"
#include "console.h"
#include "gf1_registers.h"
#include "renderer.h"

namespace platform::host {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr int kCardLockWaitMs = 10'000;
// What is rendered and written at a time: however far behind the renderer is, the frames in
// memory stay this few.
constexpr std::uint64_t kPieceFrames = 16384;
// Of a longer gap between two looks at the card (the renderer was stopped, the machine slept,
// the card's clock was moved on), a recording without a set length keeps this much card time and
// goes on from the card's present; a sound device keeps none of it.
constexpr std::uint64_t kLongestGapMs = 60'000;

void SleepNs(std::int64_t ns) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

class WatchedCard {
  public:
    ~WatchedCard() {
        if (state_ != nullptr) munmap(const_cast<emulator::CardState*>(state_), sizeof *state_);
        if (fd_ >= 0) close(fd_);
    }

    bool Open(const std::string& path, bool background, std::string& error) {
        path_ = path;
        fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size != static_cast<off_t>(sizeof(emulator::CardState))) {
            error = "card file " + path + " cannot be followed; make a card with 'ultracard new'";
            return false;
        }
        device_ = info.st_dev;
        inode_ = info.st_ino;
        RememberCardFile(fd_);
        void* map = mmap(nullptr, sizeof(emulator::CardState), PROT_READ, MAP_SHARED, fd_, 0);
        if (map == MAP_FAILED) {
            error = "cannot map card file " + path + ": " + std::strerror(errno);
            return false;
        }
        state_ = static_cast<const emulator::CardState*>(map);
        const std::string cut = "card file " + path + " was cut short by another program";
        if (background) {
            EndWhenCardIsCutShort(map, sizeof *state_, "the card was not heard to its end: " + cut,
                                  path + kSoundProblemSuffix, 0);
        } else {
            EndWhenCardIsCutShort(map, sizeof *state_,
                                  ProgramName() + ": " + cut + "; what was written so far is kept",
                                  "", 1);
        }
        if (emulator::CheckState(state_, sizeof *state_) != emulator::StateProblem::kNone) {
            error = "card file " + path + " is not a card state; make a card with 'ultracard new'";
            return false;
        }
        return true;
    }

    // Runs `look` with the card held. False, without running it, when the card is gone: removed,
    // replaced by a new one, or held by another program for too long.
    template <typename Fn>
    bool Look(Fn&& look) {
        if (!LockWithin(fd_, kCardLockWaitMs, 2)) return false;
        struct stat info {};
        const bool same =
            stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
        if (same) look(*state_, CardNow(*state_));
        flock(fd_, LOCK_UN);
        return same;
    }

    emulator::CardMemory Memory() const {
        return {state_->memory, std::uint32_t{state_->memory_kb} * 1024};
    }

  private:
    std::string path_;
    int fd_ = -1;
    const emulator::CardState* state_ = nullptr;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

std::unique_ptr<AudioSink> MakeDevice(const std::string&, std::uint32_t rate_hz,
                                      std::string& error) {
    return OpenDeviceSink(rate_hz, error);
}
std::unique_ptr<AudioSink> MakeFile(const std::string& path, std::uint32_t rate_hz,
                                    std::string& error) {
    return OpenWavSink(path, rate_hz, error);
}

}  // namespace

FollowResult FollowCard(const std::string& card_path, SinkMaker make_sink,
                        const std::string& target, const FollowOptions& options) {
    FollowResult result;
    WatchedCard card;
    if (!card.Open(card_path, options.background, result.error)) return result;
    emulator::CardFollower follower;
    std::int64_t started_ns = 0;
    if (!card.Look([&](const emulator::CardState& state, std::int64_t now) {
            started_ns = now;
            if (options.start_from != nullptr) {
                follower = *options.start_from;
            } else {
                follower.Start(state, now);
            }
        })) {
        result.error = "card file " + card_path + " is busy or gone";
        return result;
    }
    result.rate_hz = follower.rate_hz();
    std::unique_ptr<AudioSink> sink = make_sink(target, result.rate_hz, result.error);
    if (!sink) {
        result.output_failed = true;
        return result;
    }

    const std::int64_t period_ns = (options.device ? 20 : 10) * kMs;
    const std::uint64_t first = follower.rendered_frame();
    const std::uint64_t max_frames = options.max_ms * result.rate_hz / 1000;
    bool heard = !follower.Silent();
    std::vector<std::int16_t> out;
    result.ok = true;
    for (;;) {
        std::uint64_t now_frame = 0;
        bool done = false;
        bool last = false;
        const bool present = card.Look([&](const emulator::CardState& state, std::int64_t now) {
            now_frame = follower.Sync(state, now);
            result.held_in_reset = (state.reset & emulator::gf1::reset::kRun) == 0;
            // A card held in reset has no frames; its time still ends a timed recording.
            if (options.max_ms != 0 &&
                now - started_ns >= static_cast<std::int64_t>(options.max_ms + 100) * kMs)
                last = true;
            // Silent, and nothing happened since the last look that is still to be rendered.
            const bool silent = follower.Silent() && !follower.Changed();
            if (options.max_ms == 0 && silent &&
                (heard || now - started_ns >= options.wait_for_sound_ns))
                done = true;
            // Let the next program run start a renderer while this one still holds the card, so
            // that no voice started from now on goes unheard.
            if (done && options.renderer_lock_fd >= 0) close(options.renderer_lock_fd);
        });
        if (!present || done) break;
        std::uint64_t until = now_frame;
        if (options.device) {
            // Far behind (the card's clock was moved on): jump rather than play catch-up.
            if (now_frame > follower.rendered_frame() + follower.rate_hz())
                follower.SkipTo(now_frame);
            until = now_frame + follower.rate_hz() * 60 / 1000;
            if (follower.rate_hz() != result.rate_hz) {
                sink->Finish();
                sink.reset();
                result.rate_hz = follower.rate_hz();
                sink = make_sink(target, result.rate_hz, result.error);
                if (!sink) {
                    result.ok = false;
                    result.output_failed = true;
                    break;
                }
            }
        }
        if (options.max_ms != 0) until = std::min(until, first + max_frames);
        std::uint64_t skip_to = 0;
        const std::uint64_t longest = std::uint64_t{follower.rate_hz()} * kLongestGapMs / 1000;
        if (options.max_ms == 0 && until > follower.rendered_frame() + longest) {
            skip_to = until;
            until = follower.rendered_frame() + longest;
        }
        bool written = true;
        do {
            out.clear();
            follower.RenderTo(std::min(until, follower.rendered_frame() + kPieceFrames),
                              card.Memory(), out);
            heard =
                heard || std::any_of(out.begin(), out.end(), [](std::int16_t v) { return v != 0; });
            written = sink->Write(out.data(), out.size() / 2);
            if (written) result.frames += out.size() / 2;
        } while (written && follower.rendered_frame() < until);
        if (!written) {
            result.ok = false;
            result.output_failed = true;
            const std::string problem = sink->Problem();
            result.error = "cannot write the card's output to " +
                           (target.empty() ? "the sound device" : target) +
                           (problem.empty() ? "" : ": " + problem);
            break;
        }
        if (skip_to != 0) follower.SkipTo(skip_to);
        if (last || (options.max_ms != 0 && follower.rendered_frame() >= first + max_frames)) break;
        SleepNs(period_ns);
    }
    if (sink) sink->Finish();
    result.heard = heard;
    return result;
}

void RenderInBackground(const std::string& card_path, const std::string& output, int lock_fd,
                        const emulator::CardFollower* start_from) {
    FollowOptions options;
    options.device = output == kDeviceOutput;
    options.renderer_lock_fd = lock_fd;
    options.start_from = start_from;
    options.background = true;
    const FollowResult result =
        FollowCard(card_path, options.device ? MakeDevice : MakeFile, output, options);
    if (result.output_failed)
        NoteSoundProblem(card_path, "the card was not heard: " + result.error);
}

}  // namespace platform::host
