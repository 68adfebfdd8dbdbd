// The voice history the card keeps for its renderers: which writes it keeps, at which frame, and
// that the voice as a kept write left it, stepped frame by frame, is the card's own voice for as
// long as nothing else was written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "card_harness.h"

namespace {

using cardtest::Card;
using emulator::VoiceState;

// The voice as the card's last kept write left it, stepped one frame at a time up to the frame
// the card's copy is at.
VoiceState SteppedFromLastChange(const emulator::CardState& state, std::uint8_t index) {
    const VoiceState& card = state.voices[index];
    VoiceState v = state.history[index].after[card.changes % emulator::kVoiceHistory];
    EXPECT_EQ(v.changes, card.changes);
    EXPECT_LE(v.frame, card.frame);
    for (std::uint64_t f = v.frame; f < card.frame; ++f) emulator::StepVoiceFrame(v);
    v.frame = card.frame;
    return v;
}

bool Same(const VoiceState& a, const VoiceState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(VoiceHistory, KeepsTheWritesThatAreHeardAtTheirFrames) {
    Card c;
    c.clock.Set(2'000'000'000);
    c.Start(14);
    const std::uint64_t begin = c.card.FrameAt(c.card.Now(c.clock));
    struct Step {
        const char* what;
        std::uint64_t after_frames;  // card frames before the step
        std::function<void(Card&)> act;
        std::uint32_t changes;  // voice 3's count of kept writes after it
        bool kept_now;          // the last kept write is this step's
        bool copy_follows;      // stepping from the last kept write gives the card's copy
    };
    const auto write8 = [](std::uint8_t reg, std::uint8_t value) {
        return [=](Card& k) {
            k.Voice(3);
            k.W8(reg, value);
        };
    };
    const Step steps[] = {
        // Setting up a stopped voice is not heard: nothing kept, and the history (empty) does
        // not describe the voice.
        {"set up while stopped", 10,
         [](Card& k) {
             k.Voice(3);
             k.W16(0x01, 0x400);
             k.Address(0x0A, 0x1000);
             k.Address(0x02, 0x1000);
             k.Address(0x04, 0x2000);  // 4096 frames
             k.W8(0x06, 0x22);
             k.W8(0x07, 0x00);
             k.W8(0x08, 0xF0);
             k.W16(0x09, 0x0000);
         },
         0, false, false},
        {"voice started", 50, write8(0x00, 0x00), 1, true, true},
        {"ramp started", 3, write8(0x0D, 0x00), 2, true, true},
        // A slow run: the voice is only read 50 ms later.
        {"read 50 ms later", 2205, [](Card& k) { EXPECT_TRUE(k.Running(3)); }, 2, false, true},
        {"pan while sounding", 7, write8(0x0C, 0x03), 3, true, true},
        {"stopped", 100, write8(0x00, 0x03), 4, true, true},
        {"frequency while stopped", 5,
         [](Card& k) {
             k.Voice(3);
             k.W16(0x01, 0x200);
         },
         4, false, false},
        {"started again", 5, write8(0x00, 0x00), 5, true, true},
        {"entering reset", 20, [](Card& k) { k.W8(0x4C, 0x00); }, 6, true, true},
    };
    std::uint64_t frame = begin;
    for (const Step& s : steps) {
        c.AdvanceFrames(s.after_frames, 14);
        frame += s.after_frames;
        s.act(c);
        const VoiceState& voice = c.state->voices[3];
        EXPECT_EQ(voice.changes, s.changes) << s.what;
        const VoiceState& last = c.state->history[3].after[voice.changes % emulator::kVoiceHistory];
        if (s.kept_now) {
            EXPECT_EQ(last.frame, frame) << s.what;
            EXPECT_TRUE(Same(last, voice)) << s.what;
        }
        if (voice.changes != 0) {
            EXPECT_EQ(Same(SteppedFromLastChange(*c.state, 3), voice), s.copy_follows) << s.what;
        }
    }
    // The other voices were never heard: nothing kept for them, entering reset included.
    for (std::uint8_t i = 0; i < emulator::kVoiceCount; ++i) {
        EXPECT_EQ(c.state->voices[i].changes, i == 3 ? 6u : 0u) << +i;
    }
}

TEST(VoiceHistory, KeepsTheLastFourChangesInTheirSlots) {
    Card c;
    c.clock.Set(1'000'000'000);
    c.Start(14);
    c.Play(0, 0x1000, 0xF000, 0x400);  // change 1
    for (std::uint8_t pan = 1; pan <= 6; ++pan) {
        c.AdvanceFrames(10, 14);
        c.Voice(0);
        c.W8(0x0C, pan);  // changes 2..7
    }
    const emulator::VoiceHistory& h = c.state->history[0];
    ASSERT_EQ(c.state->voices[0].changes, 7u);
    for (std::uint32_t n = 4; n <= 7; ++n) {
        const VoiceState& kept = h.after[n % emulator::kVoiceHistory];
        EXPECT_EQ(kept.changes, n);
        EXPECT_EQ(kept.pan, n - 1) << n;
        EXPECT_EQ(kept.current, (0x1000u + 10 * (n - 1)) << 9) << n;
    }
}

}  // namespace
