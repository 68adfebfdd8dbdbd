// Following the card file: now and then the card is held just long enough to take in what
// changed, and the output is rendered from the follower's copy into a sink.
#include "card_follow.h"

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

#include "audio_output.h"
#include "card_file.h"
#include "card_follower.h"
#include "clock.h"
#include "console.h"
#include "gf1_registers.h"
#include "rate_converter.h"
#include "renderer.h"
#include "renderer_start.h"

namespace platform::host {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr int kCardLockWaitMs = 10'000;
// What is rendered and written at a time: however far behind the renderer is, the frames in
// memory stay this few (Losses.ARecordingFarBehindTheCardKeepsItsMemoryFlat).
constexpr std::uint64_t kPieceFrames = 16384;
// Of a longer gap between two looks at the card (the renderer was stopped, the machine slept,
// the card's clock was moved on), a recording without a set length keeps this much card time and
// goes on from the card's present (Losses.ARecordingFarBehindTheCardKeepsItsMemoryFlat); a sound
// device keeps none of it.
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
        const std::string full = "card file " + path + ": " + kNoSpaceForCard;
        if (background) {
            EndWhenCardIsCutShort(
                map, sizeof *state_, fd_, "the card was not heard to its end: " + cut,
                "the card was not heard to its end: " + full, path + kSoundProblemSuffix, 0);
        } else {
            const std::string kept = "; what was written so far is kept";
            EndWhenCardIsCutShort(map, sizeof *state_, fd_, ProgramName() + ": " + cut + kept,
                                  ProgramName() + ": " + full + kept, "", 1);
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

// What one look at the card found.
struct Sight {
    bool present = false;  // false: the card is gone, and following ends
    bool done = false;     // the card fell silent: following ends
    bool last = false;     // a timed recording's time is up: what is rendered now is the last
    std::uint64_t now_frame = 0;
};

// One FollowCard: the card, the follower's copy of it and the sink, with what the steps share.
class Following {
  public:
    Following(SinkMaker make_sink, const std::string& target, const FollowOptions& options)
        : make_sink_(make_sink), target_(target), options_(options) {}

    // Opens the card, takes the first look and makes the sink for the rate it found; false (and
    // the result says why) when that fails.
    bool Start(const std::string& card_path) {
        if (!card_.Open(card_path, options_.background, result_.error)) return false;
        if (!TakeFirstLook()) {
            result_.error = "card file " + card_path + " is busy or gone";
            return false;
        }
        result_.rate_hz = follower_.rate_hz();
        sink_ = make_sink_(target_, result_.rate_hz, result_.error);
        if (!sink_) {
            result_.output_failed = true;
            return false;
        }
        played_hz_ = result_.rate_hz;
        converter_ = RateConverter(result_.rate_hz);
        max_frames_ = options_.max_ms * result_.rate_hz / 1000;
        heard_ = !follower_.Silent();
        result_.ok = true;
        if (options_.on_start) options_.on_start();
        return true;
    }

    // Looks at the card now and then and renders what it played since, until it falls silent or
    // is gone, the recording's time is up or the output fails.
    void KeepUp() {
        const std::int64_t period_ns = (options_.device ? 20 : 10) * kMs;
        for (;;) {
            const Sight sight = Look();
            if (!sight.present || sight.done) break;
            std::uint64_t until = sight.now_frame;
            if (options_.device) {
                until = KeepAheadOfDevice(sight.now_frame);
                if (!FollowRateChange()) break;
            }
            if (options_.max_ms != 0) until = std::min(until, LastFrameAsked());
            const std::uint64_t skip_to = KeepFirstOfLongGap(until);
            if (!RenderAndWrite(until)) {
                SayWhyWriteFailed();
                break;
            }
            if (skip_to != 0) follower_.SkipTo(skip_to);
            if (sight.last || RecordedWhole()) break;
            SleepNs(period_ns);
        }
    }

    // Completes what the sink holds; what following came to.
    FollowResult Finish() {
        if (sink_) sink_->Finish();
        result_.heard = heard_;
        return result_;
    }

  private:
    // Where rendering starts: the follower handed over, else the card as this look finds it.
    bool TakeFirstLook() {
        return card_.Look([&](const emulator::CardState& state, std::int64_t now) {
            started_ns_ = now;
            if (options_.start_from != nullptr) {
                follower_ = *options_.start_from;
            } else {
                follower_.Start(state, now);
            }
        });
    }

    Sight Look() {
        Sight sight;
        sight.present = card_.Look([&](const emulator::CardState& state, std::int64_t now) {
            // Asked before this look takes in the card: what a command did before it ended is
            // all in the card now.
            const bool held = options_.held_open && options_.held_open();
            const std::uint32_t rate_before = follower_.rate_hz();
            sight.now_frame = follower_.Sync(state, now);
            // The frame rate changed with the voice count: the frames from the change on (the
            // card's epoch, unless that was rendered already) are played at the new rate.
            if (follower_.rate_hz() != rate_before) {
                if (!rate_change_)
                    change_frame_ = std::max(state.epoch_frame, follower_.rendered_frame());
                rate_change_ = true;
                new_hz_ = follower_.rate_hz();
            }
            result_.held_in_reset = (state.reset & emulator::gf1::reset::kRun) == 0;
            // A card held in reset has no frames, its frame clock frozen (docs/card-notes.md,
            // 12.14); its time still ends a timed recording.
            if (options_.max_ms != 0 &&
                now - started_ns_ >= static_cast<std::int64_t>(options_.max_ms + 100) * kMs)
                sight.last = true;
            // Silent, and nothing happened since the last look that is still to be rendered.
            const bool silent = follower_.Silent() && !follower_.Changed();
            if (options_.max_ms == 0 && silent && !held &&
                (heard_ || options_.held_open || now - started_ns_ >= options_.wait_for_sound_ns))
                sight.done = true;
            // Let the next program run start a renderer while this one still holds the card, so
            // that no voice started from now on goes unheard.
            if (sight.done && options_.renderer_lock_fd >= 0) close(options_.renderer_lock_fd);
        });
        return sight;
    }

    // How far a device is fed: a little ahead of the card's present.
    std::uint64_t KeepAheadOfDevice(std::uint64_t now_frame) {
        // Far behind (the card's clock was moved on): jump rather than play catch-up.
        if (now_frame > follower_.rendered_frame() + follower_.rate_hz())
            follower_.SkipTo(now_frame);
        return now_frame + follower_.rate_hz() * 60 / 1000;
    }

    // A device plays at the card's frame rate, which moves with the number of active voices
    // (docs/card-notes.md, 8): its stream is made anew at the new rate. False when that fails.
    bool FollowRateChange() {
        if (follower_.rate_hz() == result_.rate_hz) return true;
        sink_->Finish();
        sink_.reset();
        result_.rate_hz = follower_.rate_hz();
        sink_ = make_sink_(target_, result_.rate_hz, result_.error);
        if (sink_) return true;
        result_.ok = false;
        result_.output_failed = true;
        return false;
    }

    // Of a gap longer than kLongestGapMs, without a set length, only the first part is rendered
    // now: `until` is brought back to its end, and what is returned (0: nothing) is where the
    // follower goes on from once it is written.
    std::uint64_t KeepFirstOfLongGap(std::uint64_t& until) {
        const std::uint64_t longest = std::uint64_t{follower_.rate_hz()} * kLongestGapMs / 1000;
        if (options_.max_ms != 0 || until <= follower_.rendered_frame() + longest) return 0;
        const std::uint64_t skip_to = until;
        until = follower_.rendered_frame() + longest;
        return skip_to;
    }

    // Renders up to frame `until` into the sink, kPieceFrames at a time, each stretch at the
    // rate it was played at; false when the sink fails.
    bool RenderAndWrite(std::uint64_t until) {
        bool written = true;
        do {
            std::uint64_t to = std::min(until, follower_.rendered_frame() + kPieceFrames);
            if (rate_change_ && to > change_frame_) {
                if (follower_.rendered_frame() >= change_frame_) {
                    played_hz_ = new_hz_;
                    rate_change_ = false;
                } else {
                    to = change_frame_;
                }
            }
            written = WritePiece(to);
        } while (written && follower_.rendered_frame() < until);
        return written;
    }

    bool WritePiece(std::uint64_t to) {
        out_.clear();
        follower_.RenderTo(to, card_.Memory(), out_);
        heard_ =
            heard_ || std::any_of(out_.begin(), out_.end(), [](std::int16_t v) { return v != 0; });
        const std::vector<std::int16_t>* frames = &out_;
        // A device's stream is made anew at each rate (FollowRateChange); a file keeps its own.
        if (!options_.device) {
            at_file_rate_.clear();
            converter_.Convert(out_, played_hz_, at_file_rate_);
            frames = &at_file_rate_;
        }
        std::size_t count = frames->size() / 2;
        if (options_.max_ms != 0)
            count = std::min<std::uint64_t>(count, max_frames_ - result_.frames);
        const bool written = sink_->Write(frames->data(), count);
        if (written) result_.frames += count;
        return written;
    }

    // The card's frame up to which a timed recording still renders: what the frames it lacks
    // take at the rate the card plays now.
    std::uint64_t LastFrameAsked() const {
        const std::uint64_t lacking = max_frames_ - std::min(max_frames_, result_.frames);
        const std::uint64_t rate = options_.device ? result_.rate_hz : played_hz_;
        return follower_.rendered_frame() +
               (lacking * rate + result_.rate_hz - 1) / result_.rate_hz;
    }

    void SayWhyWriteFailed() {
        result_.ok = false;
        result_.output_failed = true;
        const std::string problem = sink_->Problem();
        result_.error = "cannot write the card's output to " +
                        (target_.empty() ? "the sound device" : target_) +
                        (problem.empty() ? "" : ": " + problem);
    }

    // A timed recording holds all the frames it was asked for.
    bool RecordedWhole() const { return options_.max_ms != 0 && result_.frames >= max_frames_; }

    SinkMaker make_sink_;
    const std::string& target_;
    const FollowOptions& options_;
    FollowResult result_;
    WatchedCard card_;
    emulator::CardFollower follower_;
    std::unique_ptr<AudioSink> sink_;
    std::int64_t started_ns_ = 0;
    std::uint64_t max_frames_ = 0;  // of a timed recording, at the first rate
    // A file has the first rate throughout: what the card plays at another is converted.
    RateConverter converter_{1};
    std::vector<std::int16_t> at_file_rate_;
    std::uint32_t played_hz_ = 0;  // the rate of the frames being rendered
    bool rate_change_ = false;     // to a new rate, `new_hz_`, from frame `change_frame_` on
    std::uint32_t new_hz_ = 0;
    std::uint64_t change_frame_ = 0;
    bool heard_ = false;
    std::vector<std::int16_t> out_;
};

}  // namespace

FollowResult FollowCard(const std::string& card_path, SinkMaker make_sink,
                        const std::string& target, const FollowOptions& options) {
    Following following(make_sink, target, options);
    if (following.Start(card_path)) following.KeepUp();
    return following.Finish();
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
