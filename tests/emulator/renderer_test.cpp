// The card's rendered output: levels from the volume curve and the pan law, interpolation,
// saturation, the output gate, and that rendering moves voices exactly as the card's clock does,
// so that a voice falls silent on the frame the card reports it stopped.
#include "renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "card_follower.h"
#include "card_harness.h"

namespace {

using cardtest::Card;
using emulator::VoiceState;

constexpr std::uint8_t kRunning = 0x00;
constexpr std::uint8_t kStopped = 0x01;

// A card out of reset with its output on, `voices` voices, every voice stopped.
std::unique_ptr<emulator::CardState> OutputCard(std::uint8_t voices = 14) {
    auto state = std::make_unique<emulator::CardState>();
    emulator::PowerOn(*state, 0x220, 1024);
    state->reset = 0x07;
    state->active_field = static_cast<std::uint8_t>(voices - 1);
    return state;
}

VoiceState Voice(std::uint32_t from, std::uint32_t to, std::uint16_t fc, std::uint16_t volume12,
                 std::uint8_t pan) {
    VoiceState v{};
    v.control = kRunning;
    v.volume_control = kStopped;
    v.frequency = fc;
    v.start = v.current = from << 9;
    v.end = to << 9;
    v.volume = std::uint32_t{volume12} * 512;
    v.pan = pan;
    return v;
}

std::vector<std::int16_t> Render(emulator::CardState& state, std::size_t frames) {
    std::vector<std::int16_t> out(2 * frames);
    emulator::RenderCard(state, frames, out.data());
    return out;
}

TEST(Renderer, LevelFollowsVolumeCurvePanLawAndHalving) {
    // A constant byte 0x40 (16384 on the 16-bit scale).
    struct Case {
        std::uint16_t volume12;
        std::uint8_t pan;
        std::int16_t left;
        std::int16_t right;
    };
    const Case cases[] = {
        {0xF00, 0, 4096, 0},     // g = 1/2, hard left, halved
        {0xF00, 15, 0, 4096},    // hard right
        {0xE00, 0, 2048, 0},     // one exponent step down: half the level
        {0xE80, 0, 3072, 0},     // mantissa 0x80: 1.5 times the step below
        {0xF00, 8, 2798, 2991},  // √(7/15) and √(8/15)
        {0x000, 0, 0, 0},        // 2^-16: below one unit
    };
    for (const Case& k : cases) {
        auto state = OutputCard();
        for (std::uint32_t a = 0x1000; a < 0x1100; ++a) state->memory[a] = 0x40;
        state->voices[3] = Voice(0x1000, 0x10F0, 0x400, k.volume12, k.pan);
        std::vector<std::int16_t> out = Render(*state, 16);
        EXPECT_NEAR(out[20], k.left, 1) << std::hex << k.volume12 << " pan " << std::dec << +k.pan;
        EXPECT_NEAR(out[21], k.right, 1) << std::hex << k.volume12 << " pan " << std::dec << +k.pan;
    }
}

TEST(Renderer, InterpolatesBetweenNeighboursAndSaturates) {
    auto state = OutputCard(32);
    state->memory[0x2000] = 0x00;
    state->memory[0x2001] = 0x40;
    // FC 0x100 moves a quarter position a frame: 0, 1/4, 1/2, 3/4 of the way to the next byte.
    state->voices[0] = Voice(0x2000, 0x2010, 0x100, 0xF00, 0);
    std::vector<std::int16_t> out = Render(*state, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 1024);
    EXPECT_EQ(out[4], 2048);
    EXPECT_EQ(out[6], 3072);

    // 32 voices at full volume on the largest bytes overflow 16 bits, both ways.
    for (std::uint8_t sign = 0; sign < 2; ++sign) {
        auto loud = OutputCard(32);
        for (std::uint32_t a = 0; a < 64; ++a) loud->memory[a] = sign == 0 ? 0x7F : 0x80;
        for (auto& v : loud->voices) v = Voice(0, 60, 0x400, 0xFFF, 7);
        std::vector<std::int16_t> out2 = Render(*loud, 8);
        EXPECT_EQ(out2[8], sign == 0 ? 32767 : -32768);
        EXPECT_EQ(out2[9], sign == 0 ? 32767 : -32768);
    }
}

TEST(Renderer, SixteenBitVoiceReadsTranslatedWords) {
    auto state = OutputCard();
    // Sample position 0x40010 in bank 1 is the word at byte (0x40000 | 0x10 << 1) = 0x40020.
    state->memory[0x40020] = 0x00;
    state->memory[0x40021] = 0x20;  // 0x2000 = 8192
    VoiceState v = Voice(0x40010, 0x40020, 0x400, 0xF00, 0);
    v.control = emulator::gf1::control::kSixteenBit;
    state->voices[0] = v;
    std::vector<std::int16_t> out = Render(*state, 1);
    EXPECT_EQ(out[0], 8192 / 2 / 2);
}

TEST(Renderer, SixteenBitVoicePastItsBanksLastSamplePlaysTheBanksFirst) {
    auto state = OutputCard();
    // Sample 0x5FFFF is bank 1's last (the word at 0x7FFFE); the next position, 0x60000, loses
    // bit 17 and fetches bank 1's first word (0x40000), not anything in bank 2.
    state->memory[0x7FFFE] = 0x00;
    state->memory[0x7FFFF] = 0x20;  // 8192
    state->memory[0x40000] = 0x00;
    state->memory[0x40001] = 0x40;  // 16384
    state->memory[0x80000] = 0x00;
    state->memory[0x80001] = 0x80;  // -32768, heard if the voice left its bank
    VoiceState v = Voice(0x5FF00, 0x60100, 0x400, 0xF00, 0);
    v.current = (0x5FFFFu << 9) | 256;  // halfway to the next sample
    v.control = emulator::gf1::control::kSixteenBit;
    state->voices[0] = v;
    std::vector<std::int16_t> out = Render(*state, 1);
    EXPECT_EQ(out[0], (8192 + 16384) / 2 / 2 / 2);
}

TEST(Renderer, SilentWhileOutputOffAndAboveTheVoiceCount) {
    struct Case {
        const char* what;
        std::uint8_t reset;
        std::uint8_t voice;
        bool heard;
        bool moves;
        std::uint16_t fc = 0x400;
    };
    const Case cases[] = {
        {"running with output", 0x07, 0, true, true},
        {"DAC bit clear", 0x05, 0, false, true},
        {"voice 20 of 14", 0x07, 20, false, false},
        // A step of 0 (a 1 Hz file gets FC 0 or 1): the voice runs, as the card says, but sits
        // on one sample for good; it is not heard, so that its renderer can end.
        {"FC 1", 0x07, 0, false, false, 0x0001},
        {"FC 0", 0x07, 0, false, false, 0x0000},
        {"FC 2, the slowest that moves", 0x07, 0, true, true, 0x0002},
    };
    for (const Case& k : cases) {
        auto state = OutputCard(14);
        state->reset = k.reset;
        for (std::uint32_t a = 0; a < 0x100; ++a) state->memory[a] = 0x30;
        state->voices[k.voice] = Voice(0, 0xF0, k.fc, 0xF00, 7);
        std::vector<std::int16_t> out = Render(*state, 10);
        EXPECT_EQ(out[18] != 0, k.heard) << k.what;
        EXPECT_EQ(state->voices[k.voice].current != 0, k.moves) << k.what;
    }
}

// The same output computed the slow way: one frame at a time, in floating point, with the
// voice moved by StepVoiceFrame.
std::pair<double, double> ReferenceFrame(const VoiceState& v, const std::uint8_t* memory) {
    if ((v.control & 0x03) != 0 || v.frequency < 2) return {0, 0};  // stopped, or never moves
    auto sample = [&](std::uint32_t a) {
        a &= 0xFFFFF;
        if ((v.control & 0x04) == 0) return static_cast<std::int8_t>(memory[a]) * 256.0;
        std::uint32_t byte = (a & 0xC0000) | ((a & 0x1FFFF) << 1);
        return static_cast<double>(
            static_cast<std::int16_t>(memory[byte] | memory[(byte + 1) & 0xFFFFF] << 8));
    };
    const std::uint32_t a = v.current >> 9;
    const double w = (v.current & 511) / 512.0;
    const double s = sample(a) * (1 - w) + sample(a + 1) * w;
    const double volume = std::min(v.volume / 512, 0xFFFu);
    const double g = (1 + (static_cast<std::uint32_t>(volume) & 0xFF) / 256.0) *
                     std::pow(2.0, static_cast<int>(volume) / 256 - 16);
    const double p = v.pan & 15;
    return {s * g * std::sqrt((15 - p) / 15), s * g * std::sqrt(p / 15)};
}

TEST(Renderer, AgreesWithFrameByFrameStepsForManyVoiceSettings) {
    std::mt19937 random(1234);
    auto state = OutputCard(24);
    for (std::uint32_t a = 0; a < emulator::kMaxMemoryBytes; ++a)
        state->memory[a] = static_cast<std::uint8_t>(random());
    for (std::uint8_t i = 0; i < 24; ++i) {
        std::uint32_t from = random() % 0xF0000;
        VoiceState v =
            Voice(from, from + 64 + random() % 4000, static_cast<std::uint16_t>(random() % 0x1800),
                  static_cast<std::uint16_t>(random() % 0x1000),
                  static_cast<std::uint8_t>(random() % 16));
        v.current += random() % 512;
        v.control =
            static_cast<std::uint8_t>(random() & 0x5C);  // 16-bit, loop, ping-pong, backward
        if (v.control & 0x40) v.current = v.end - 1;
        v.volume_control =
            static_cast<std::uint8_t>(random() & 0x5C);  // rollover, loop, bidi, down
        if (i % 5 == 0) v.volume_control |= kStopped;
        v.ramp_rate = static_cast<std::uint8_t>(random());
        v.ramp_start = static_cast<std::uint8_t>(random() % 0x80);
        v.ramp_end = static_cast<std::uint8_t>(0x80 + random() % 0x80);
        state->voices[i] = v;
    }
    // The edges: the last bytes of card memory (the next position wraps to 0), and a 16-bit
    // voice across the point where its bank's sample count wraps.
    state->voices[22] = Voice(0xFFF00, 0xFFFFF, 0x3FF, 0xF80, 3);
    state->voices[22].control = 0x08;
    state->voices[22].current = 0xFFFF0u << 9;
    state->voices[23] = Voice(0x5FF00, 0x60100, 0x300, 0xF80, 12);
    state->voices[23].control = 0x04;
    auto reference = std::make_unique<emulator::CardState>(*state);
    constexpr std::size_t kFrames = 6000;
    std::vector<std::int16_t> out = Render(*state, kFrames);
    int worst = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
        double left = 0, right = 0;
        for (std::uint8_t i = 0; i < 24; ++i) {
            auto [l, r] = ReferenceFrame(reference->voices[i], reference->memory);
            left += l;
            right += r;
            emulator::StepVoiceFrame(reference->voices[i]);
        }
        const int l = static_cast<int>(std::clamp(left / 2, -32768.0, 32767.0));
        const int r = static_cast<int>(std::clamp(right / 2, -32768.0, 32767.0));
        worst = std::max({worst, std::abs(out[2 * f] - l), std::abs(out[2 * f + 1] - r)});
        ASSERT_LE(worst, 24) << "frame " << f;  // rounding: under one unit per voice
    }
    for (std::uint8_t i = 0; i < 24; ++i) {
        const VoiceState& a = state->voices[i];
        const VoiceState& b = reference->voices[i];
        EXPECT_EQ(a.current, b.current) << +i;
        EXPECT_EQ(a.volume, b.volume) << +i;
        EXPECT_EQ(a.control, b.control) << +i;
        EXPECT_EQ(a.volume_control, b.volume_control) << +i;
        EXPECT_EQ(a.ramp_phase, b.ramp_phase) << +i;
    }
}

// Follower tests: a card driven through its ports under a manual clock, followed the way the
// background renderer follows the card file.
struct Followed {
    Card c;
    emulator::CardFollower follower;
    std::vector<std::int16_t> out;

    Followed() {
        c.clock.Set(1'000'000'000);
        c.Start(14);
        for (std::uint32_t a = 0x1000; a < 0x3000; ++a) c.Poke(a, 0x40);
        follower.Start(*c.state, c.card.Now(c.clock));
    }
    // What the background renderer does once a period: look at the card, render up to now plus
    // `ahead` frames.
    void Period(std::uint64_t ahead = 0) {
        std::uint64_t now = follower.Sync(*c.state, c.card.Now(c.clock));
        follower.RenderTo(now + ahead, {c.state->memory, 1024 * 1024}, out);
    }
    std::size_t FirstHeard(std::size_t from = 0) const {
        for (std::size_t f = from; f < out.size() / 2; ++f)
            if (out[2 * f] != 0 || out[2 * f + 1] != 0) return f;
        return SIZE_MAX;
    }
    std::size_t LastHeard() const {
        for (std::size_t f = out.size() / 2; f-- > 0;)
            if (out[2 * f] != 0 || out[2 * f + 1] != 0) return f;
        return SIZE_MAX;
    }
};

TEST(CardFollower, HearsAVoiceFromTheFrameItStartsToTheFrameTheCardStopsIt) {
    Followed t;
    t.c.AdvanceFrames(300, 14);
    t.Period();                 // 300 silent frames
    t.c.AdvanceFrames(50, 14);  // the program starts the voice 350 frames in
    t.c.Play(5, 0x1000, 0x1800, 0x400);
    t.c.Voice(5);
    t.c.W16(0x09, 0xF000);
    EXPECT_TRUE(t.c.Running(5));
    // The card as it is now, to ask it later when the voice stops.
    Card probe;
    *probe.state = *t.c.state;
    for (int i = 0; i < 30; ++i) {
        t.c.AdvanceFrames(441, 14);
        t.Period();
    }
    EXPECT_TRUE(t.follower.Silent());
    EXPECT_EQ(t.FirstHeard(), 350u);
    EXPECT_EQ(t.LastHeard(), 350u + 0x800 - 1);
    // The card agrees: running on the last frame heard, stopped on the next.
    probe.clock.Set(1'000'000'000 + emulator::NanosecondsFor(350 + 0x800 - 1, 14));
    EXPECT_TRUE(probe.Running(5));
    probe.clock.Set(1'000'000'000 + emulator::NanosecondsFor(350 + 0x800, 14));
    EXPECT_FALSE(probe.Running(5));
}

TEST(CardFollower, AVoiceThatCannotMoveLeavesTheCardSilent) {
    // Started at FC 1: the card reports it running for ever, and the follower has nothing to
    // render and nothing left to wait for.
    Followed t;
    t.c.Play(3, 0x1000, 0x1800, 0x0001);
    t.c.Voice(3);
    t.c.W16(0x09, 0xF000);
    t.c.AdvanceFrames(441, 14);
    t.Period();
    EXPECT_TRUE(t.c.Running(3));
    EXPECT_TRUE(t.follower.Silent());
    EXPECT_EQ(t.FirstHeard(), SIZE_MAX);
}

TEST(CardFollower, AStopWhileRenderingAheadSilencesFromTheNextPeriod) {
    Followed t;
    t.c.Play(0, 0x1000, 0x2F00, 0x400);
    t.c.Voice(0);
    t.c.W16(0x09, 0xF000);
    t.Period(2205);  // 50 ms ahead
    t.c.AdvanceFrames(1000, 14);
    t.c.Voice(0);
    t.c.W8(0x00, 0x03);  // stopped 1000 frames in, already rendered
    t.c.AdvanceFrames(441, 14);
    t.Period(2205);
    EXPECT_EQ(t.LastHeard(), 2204u);  // heard up to what was rendered ahead, then nothing
    EXPECT_TRUE(t.follower.Silent());
}

TEST(CardFollower, HearsWhatARunStartedFromItsFirstFrameHoweverLateItLooks) {
    // A run starts voice 5 and, 3 frames later, its ramp (as the players do), and touches the
    // voice once more `late` frames after: only then does the follower see it. What it renders
    // must be the card's voice from the frame it started, stepped frame by frame; only frames
    // already rendered (`ahead` of the card) cannot be taken back.
    struct Case {
        const char* what;
        std::uint64_t ahead;     // frames rendered ahead of the card's present each period
        std::uint64_t late;      // frames from the ramp's start to the run's last touch
        bool started_after_run;  // a new follower, started from the run's first frame
        std::uint64_t heard_from;
    };
    const Case cases[] = {
        {"looked at right away", 0, 0, false, 350},
        {"a slow run: the last touch 50 ms later", 0, 2205, false, 350},
        {"already rendered 100 frames ahead", 100, 2205, false, 400},
        {"a renderer started after the run", 0, 2205, true, 350},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Followed t;
        for (std::uint32_t a = 0x1000; a < 0x2100; ++a)
            t.c.state->memory[a] = static_cast<std::uint8_t>(a * 37 + 11);
        t.c.AdvanceFrames(300, 14);
        t.Period(k.ahead);  // frames 0..299 (and those ahead) rendered, silent
        // The run: set up while stopped, start, start the ramp, touch the voice at the end.
        const std::uint64_t run_start = t.c.card.FrameAt(t.c.card.Now(t.c.clock));
        t.c.Voice(5);
        t.c.W8(0x06, 0x22);
        t.c.W8(0x07, 0x00);
        t.c.W8(0x08, 0xF0);
        t.c.W16(0x09, 0x0000);
        t.c.W8(0x0D, 0x01);
        t.c.AdvanceFrames(50, 14);
        t.c.Play(5, 0x1000, 0x2000, 0x400);  // 4096 frames
        auto reference = std::make_unique<emulator::CardState>(*t.c.state);
        t.c.AdvanceFrames(3, 14);
        t.c.Voice(5);
        t.c.W8(0x0D, 0x00);
        const VoiceState ramp_started = t.c.state->voices[5];
        t.c.AdvanceFrames(k.late, 14);
        EXPECT_TRUE(t.c.Running(5));
        std::uint64_t first = 0;  // frame of t.out[0]
        if (k.started_after_run) {
            t.follower = emulator::CardFollower{};
            t.follower.Start(*t.c.state, t.c.card.Now(t.c.clock), run_start);
            t.out.clear();
            first = 350;
        }
        for (int i = 0; i < 12; ++i) {
            t.c.AdvanceFrames(441, 14);
            t.Period(k.ahead);
        }
        EXPECT_TRUE(t.follower.Silent());

        // The reference: the card's voice as the start left it, one frame at a time; at the
        // ramp's frame the stepped voice is the card's own but for the ramp control just written.
        const std::size_t frames = t.out.size() / 2;
        std::vector<std::int16_t> heard(2 * (first + frames - 350));
        VoiceState& v = reference->voices[5];
        const emulator::CardMemory memory{reference->memory, 1024 * 1024};
        for (std::size_t f = 0; f < heard.size() / 2; ++f) {
            if (f == 3) {
                v.volume_control = ramp_started.volume_control;
                v.changes = ramp_started.changes;
                v.frame = ramp_started.frame;
                EXPECT_EQ(std::memcmp(&v, &ramp_started, sizeof v), 0);
            }
            std::int32_t mix[2] = {0, 0};
            emulator::AddVoice(v, memory, 1, mix);
            emulator::FinishMix(mix, 1, heard.data() + 2 * f);
        }
        std::vector<std::int16_t> expected(2 * frames, 0);
        for (std::size_t f = 0; f < frames; ++f) {
            if (first + f < k.heard_from) continue;
            expected[2 * f] = heard[2 * (first + f - 350)];
            expected[2 * f + 1] = heard[2 * (first + f - 350) + 1];
        }
        std::size_t differs = 0;
        while (differs < frames && t.out[2 * differs] == expected[2 * differs] &&
               t.out[2 * differs + 1] == expected[2 * differs + 1])
            ++differs;
        EXPECT_EQ(differs, frames) << "first different frame";
        // Heard as soon as the ramp lifts the volume above the lowest level.
        EXPECT_LT(t.FirstHeard() + first, k.heard_from + 20);
        EXPECT_GT(t.LastHeard() + first, 350u + 0x1000 - 20);
    }
}

}  // namespace
