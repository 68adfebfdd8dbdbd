// Voices and ramps over time, under a manual clock: when they stop, how the voice count sets the
// frame rate, and that the closed form the card uses agrees with stepping frame by frame.
#include <gtest/gtest.h>

#include <random>

#include "card_harness.h"

namespace {

using cardtest::Card;
using emulator::NanosecondsFor;

// The frame rate is 617400 divided by the active voice count, rounded down: 32 voices give
// 19293.75, so 19293. Counts below 14 run at the 14-voice rate, which is why 1 voice also expects
// 44100.
TEST(CardTime, FrameRateIs617400OverTheVoiceCountClampedTo14) {
    struct Case {
        std::uint8_t voices;
        std::uint64_t frames_per_second;
    };
    // For the one-day check below, 86.4e12 ns times 617400 is about 5.3e19, more than 64 bits
    // hold, so multiplying before dividing would wrap.
    for (Case k :
         {Case{14, 44100}, Case{1, 44100}, Case{20, 30870}, Case{28, 22050}, Case{32, 19293}}) {
        // The argument is the count less one, the form the voice count register 0x0E holds.
        std::uint8_t n = emulator::EffectiveVoices(static_cast<std::uint8_t>(k.voices - 1));
        EXPECT_EQ(emulator::FramesIn(1'000'000'000, n), k.frames_per_second) << int(k.voices);
        // A day of frames, exactly, with no overflow.
        EXPECT_EQ(emulator::FramesIn(86'400'000'000'000, n), 617400ull * 86400 / n);
    }
    // NanosecondsFor must round up to the first nanosecond at which the frame count is reached.
    // One frame at 14 voices lasts 22675.7 ns, so 22676 ns gives one frame and 22675 ns none. The
    // later tests rely on this to place the clock exactly on a frame.
    for (std::uint64_t frames : {1ull, 65535ull, 617399ull, 10'000'000'000ull}) {
        for (std::uint8_t n : {14, 23, 32}) {
            std::int64_t ns = NanosecondsFor(frames, n);
            EXPECT_EQ(emulator::FramesIn(ns, n), frames);
            EXPECT_EQ(emulator::FramesIn(ns - 1, n), frames - 1);
        }
    }
}

TEST(CardTime, OneShotVoiceStopsByItselfAtItsEndFrame) {
    // FC 0x400 moves one byte a frame: 0 to 0xFFFF takes 65535 frames, 1.486 s at 14 voices,
    // 2.548 s at 24, 3.397 s at 32.
    struct Case {
        std::uint8_t voices;
        std::int64_t approx_ms;
    };
    for (Case k : {Case{14, 1486}, Case{24, 2548}, Case{32, 3397}}) {
        Card c;
        c.clock.Set(5'000'000'000);
        c.Start(k.voices);
        c.Play(2, 0, 0xFFFF, 0x400);
        const std::int64_t stop_ns = NanosecondsFor(65535, k.voices);
        EXPECT_EQ((stop_ns + 500'000) / 1'000'000, k.approx_ms);
        // One frame short of the end the voice must still run, which pins the stop to a single
        // frame.
        c.clock.Set(5'000'000'000 + NanosecondsFor(65534, k.voices));
        EXPECT_TRUE(c.Running(2)) << int(k.voices);
        EXPECT_EQ(c.ReadAddress(0x8A), 65534u);
        c.clock.Set(5'000'000'000 + stop_ns);
        EXPECT_FALSE(c.Running(2)) << int(k.voices);
        // Bit 0 alone is set here, by the voice reaching its end rather than by a write.
        EXPECT_EQ(c.R8(0x80), 0x01);
        EXPECT_EQ(c.ReadAddress(0x8A), 0xFFFFu);  // parked on its end
        c.clock.Set(50'000'000'000);
        EXPECT_EQ(c.ReadAddress(0x8A), 0xFFFFu);
    }
}

TEST(CardTime, ChangingTheVoiceCountChangesTheRateOfWhatPlays) {
    Card c;
    c.Start(14);
    c.Play(0, 0, 30000, 0x400);
    c.clock.Set(NanosecondsFor(10000, 14));
    EXPECT_EQ(c.ReadAddress(0x8A), 10000u);
    const std::int64_t switch_ns = c.clock.NowNs();
    // The register takes the count less one with the top two bits set. The 10000 frames already
    // played keep the old rate, and the 20000 left are timed at the new one.
    c.W8(0x0E, 0xC0 | 27);  // 28 voices: half the frame rate
    c.clock.Set(switch_ns + NanosecondsFor(19999, 28));
    EXPECT_TRUE(c.Running(0));
    EXPECT_EQ(c.ReadAddress(0x8A), 29999u);
    c.clock.Set(switch_ns + NanosecondsFor(20000, 28));
    EXPECT_FALSE(c.Running(0));
}

TEST(CardTime, VoicesAboveTheActiveCountDoNotMoveNorCatchUp) {
    Card c;
    c.Start(14);
    c.Play(20, 0, 100, 0x400);
    // One second is 44100 frames at 14 voices. If voice 20 caught up on them later, it would be
    // past its end at 100 and stopped.
    c.clock.Set(1'000'000'000);
    EXPECT_TRUE(c.Running(20));
    EXPECT_EQ(c.ReadAddress(0x8A), 0u);
    c.W8(0x0E, 0xC0 | 31);  // now it is in range, from this moment on
    c.clock.Set(1'000'000'000 + NanosecondsFor(99, 32));
    EXPECT_TRUE(c.Running(20));
    EXPECT_EQ(c.ReadAddress(0x8A), 99u);
}

TEST(CardTime, ReleasingResetStartsTheClockAndHoldingItFreezesIt) {
    Card c;  // powered on in reset: nothing moves
    c.Play(1, 0, 100, 0x400);
    c.clock.Set(10'000'000'000);
    EXPECT_EQ(c.ReadAddress(0x8A), 0u);
    // The ten seconds spent in reset must not count: the voice is at 40 only if its frames start
    // from this write.
    c.W8(0x4C, 0x01);
    c.clock.Set(10'000'000'000 + NanosecondsFor(40, 14));
    EXPECT_EQ(c.ReadAddress(0x8A), 40u);
}

TEST(CardTime, CardTimeNeverRunsBackwardsAndFollowsItsOffset) {
    Card c;
    c.clock.Set(1'000'000'000);
    c.Start();
    c.Play(0, 0, 50000, 0x400);
    c.clock.Set(1'000'000'000 + NanosecondsFor(20000, 14));
    EXPECT_EQ(c.ReadAddress(0x8A), 20000u);
    // Time lost or gained by this jump would show below, where 20000 frames plus an offset of
    // 30000 must just reach the end at 50000.
    c.clock.Set(0);  // the host clock jumps back
    EXPECT_EQ(c.ReadAddress(0x8A), 20000u);
    c.clock.Set(1'000'000'000 + NanosecondsFor(20000, 14));
    c.card.AdvanceClock(NanosecondsFor(30000, 14));
    EXPECT_FALSE(c.Running(0));
}

TEST(CardTime, RampReachesItsBoundAtTheRightFrame) {
    struct Case {
        // The low six bits are the step per update, and the top two set the frames between
        // updates: 0 gives 1, 1 gives 8, 3 gives 512. Steps count in the upper 12 bits of the
        // volume register, so 0xFF00 is 4080.
        std::uint8_t rate;
        // Each bound is compared with the top byte of the volume register: 0xF0 stands for 0xF000.
        std::uint8_t low, high;
        bool down;
        std::uint16_t from;  // register value of the volume at the start
        std::uint64_t frames;
        std::uint16_t ends_at;
    };
    const Case cases[] = {
        {0x3F, 0x00, 0xFF, false, 0x0000, 65, 0xFF00},           // 4080 / 63 -> 65 updates
        {0xC1, 0x00, 0xFF, false, 0x0000, 2088960, 0xFF00},      // 4080 updates, one per 512 frames
        {0x22, 0x00, 0xF0, false, 0x0000, 113, 0xF000},          // the players' fade-in
        {0x48, 0x10, 0xF0, true, 0xF000, 8 * 3584 / 8, 0x1000},  // 3584 / 8 updates of 8 frames
        {0x01, 0x00, 0x80, false, 0x9000, 1, 0x8000},  // already past: snaps on the first update
    };
    for (const Case& k : cases) {
        Card c;
        c.Start();
        c.Voice(4);
        c.W16(0x09, k.from);
        c.W8(0x06, k.rate);
        c.W8(0x07, k.low);
        c.W8(0x08, k.high);
        // Written last, since it starts the ramp and the rate, bounds and volume must be in place
        // by then. Bit 6 makes it run down.
        c.W8(0x0D, k.down ? 0x40 : 0x00);
        c.clock.Set(NanosecondsFor(k.frames - 1, 14));
        EXPECT_EQ(c.R8(0x8D) & 0x01, 0) << "rate " << std::hex << int(k.rate);
        EXPECT_NE(c.R16(0x89), k.ends_at) << "rate " << std::hex << int(k.rate);
        c.clock.Set(NanosecondsFor(k.frames, 14));
        EXPECT_EQ(c.R8(0x8D) & 0x01, 1) << "rate " << std::hex << int(k.rate);
        EXPECT_EQ(c.R16(0x89), k.ends_at) << "rate " << std::hex << int(k.rate);
        EXPECT_TRUE((c.R8(0x80) & 0x03) != 0) << "a ramp does not start the voice";
    }
}

// Random voices of every kind (one-shot, loop, bidirectional, rollover, either direction, odd
// bounds), moved once in closed form and once frame by frame.
emulator::VoiceState RandomVoice(std::mt19937& rng) {
    // The bound is inclusive, so pick(3) == 0 holds one time in four.
    auto pick = [&](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n)(rng);
    };
    emulator::VoiceState v{};
    // The mask clears bits 0, 1 and 7, so the stop bits come only from the two lines below.
    v.control = static_cast<std::uint8_t>(pick(0xFF) & 0x7C);
    v.volume_control = static_cast<std::uint8_t>(pick(0xFF) & 0x7C);
    if (pick(3) == 0) v.control |= 0x01;
    if (pick(3) == 0) v.volume_control |= 0x02;
    // Positions carry 9 fraction bits, so the small span is under 8 bytes and makes a voice meet
    // its bounds often, while the large one covers the full 29-bit range.
    const std::uint32_t span = pick(1) != 0 ? 4000 : 0x1FFFFFFF;
    v.start = pick(span) & ~0x1Fu;
    // Equal bounds are forced one time in four; otherwise the end may lie below the start, and the
    // position outside both.
    v.end = pick(3) == 0 ? v.start : pick(span) & ~0x1Fu;
    v.current = pick(span);
    v.frequency = static_cast<std::uint16_t>(pick(3) == 0 ? pick(0xFFFF) : pick(4096));
    v.ramp_rate = static_cast<std::uint8_t>(pick(0xFF));
    v.ramp_start = static_cast<std::uint8_t>(pick(0xFF));
    v.ramp_end = static_cast<std::uint8_t>(pick(0xFF));
    v.volume = pick(4095) * 512;
    // Goes past 512, the longest update period, so phases beyond a full period are tried too.
    v.ramp_phase = pick(600);
    return v;
}

// Compares what moving a voice can change. The control bytes belong to it because stopping sets
// bits in them.
bool Same(const emulator::VoiceState& a, const emulator::VoiceState& b) {
    return a.control == b.control && a.volume_control == b.volume_control &&
           a.current == b.current && a.volume == b.volume && a.ramp_phase == b.ramp_phase;
}

TEST(CardTime, ClosedFormAgreesWithFrameByFrameStepping) {
    // The fixed seed lets a failing trial number be reproduced with the same standard library.
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 3000; ++trial) {
        const emulator::VoiceState initial = RandomVoice(rng);
        emulator::VoiceState stepped = initial;
        emulator::VoiceState jumped = initial;
        emulator::VoiceState pieces = initial;
        const std::uint64_t frames = std::uniform_int_distribution<std::uint64_t>(0, 3000)(rng);
        for (std::uint64_t f = 0; f < frames; ++f) emulator::StepVoiceFrame(stepped);
        emulator::AdvanceVoice(jumped, frames);
        // Splitting the advance must not matter, as the card moves a voice whenever it is
        // accessed: 100 frames become 33 and then 67. Below three frames the first piece is empty.
        const std::uint64_t cut = frames / 3;
        emulator::AdvanceVoice(pieces, cut);
        emulator::AdvanceVoice(pieces, frames - cut);
        ASSERT_TRUE(Same(stepped, jumped))
            << "trial " << trial << " frames " << frames << ": control " << int(initial.control)
            << " volume control " << int(initial.volume_control) << " start " << initial.start
            << " end " << initial.end << " current " << initial.current << " fc "
            << initial.frequency << " -> stepped " << stepped.current << " jumped "
            << jumped.current << ", volume " << stepped.volume << " / " << jumped.volume;
        ASSERT_TRUE(Same(stepped, pieces)) << "trial " << trial;
    }
}

TEST(CardTime, LoopingVoiceLeftForAYearIsComputedAtOnce) {
    Card c;
    c.Start();
    c.Play(0, 0x1000, 0x1100, 0x7FF);
    c.W8(0x00, 0x18);  // bidirectional loop
    // A year is about 1.39e12 frames at 14 voices, far too many to step. The LL keeps the product
    // out of int, which it would overflow.
    c.clock.Set(365LL * 86400 * 1'000'000'000);
    EXPECT_TRUE(c.Running(0));
    std::uint32_t at = c.ReadAddress(0x8A);
    EXPECT_GE(at, 0x1000u);
    EXPECT_LE(at, 0x1100u);
}

}  // namespace
