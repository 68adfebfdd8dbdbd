// Following the card: now and then the card's lock is taken just long enough to copy the voices
// and the card's clock, and the card's output is rendered from the copy into a sink, while any
// voice sounds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio_output.h"
#include "card_state.h"

namespace emulator {
class CardFollower;
}

namespace platform::host {

struct FollowOptions {
    bool device = false;       // render ahead of the card and keep pace with the device
    std::uint64_t max_ms = 0;  // stop after this much card time; 0: when the card falls silent
    std::int64_t wait_for_sound_ns = 0;  // how long a silent card is waited for before giving up
    int renderer_lock_fd = -1;           // released, with the card held, once the card is silent
    // Where rendering goes on from (the follower a program run handed over); null: the card as
    // the first look finds it.
    const emulator::CardFollower* start_from = nullptr;
    // A renderer in the background: what ends it early is noted next to the card (else it is
    // told on standard error).
    bool background = false;
    // Called once the first look has been taken and the sink made: from then on, every change
    // of the card is heard.
    std::function<void()> on_start;
    // While this says true, following goes on, silent or not; once it says false, following
    // ends as soon as the card is silent, whether it sounded or not.
    std::function<bool()> held_open;
};
struct FollowResult {
    bool ok = false;
    bool output_failed = false;  // the sink could not be made or written (else the card failed)
    std::uint64_t frames = 0;
    std::uint32_t rate_hz = 0;
    std::string error;
    bool heard = false;          // some frame was not silent
    bool held_in_reset = false;  // the card was held in reset at the last look
};
// Sink factory for FollowCard: called once the first look at the card has fixed the rate (and
// again when the rate changes, for a device).
using SinkMaker = std::unique_ptr<AudioSink> (*)(const std::string& target, std::uint32_t rate_hz,
                                                 std::string& error);
// Follows the card at `card_path` and renders it into what `make_sink` makes from `target`.
FollowResult FollowCard(const std::string& card_path, SinkMaker make_sink,
                        const std::string& target, const FollowOptions& options);

}  // namespace platform::host
