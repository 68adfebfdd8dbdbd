// Mixing the voices into the card's output: each voice a span at a time where nothing about it
// changes (through the x86 vector paths where the processor has them), a frame at a time where
// it reaches a bound or its ramp steps; then halved and saturated, and silent while the card is
// in reset or its output is off (docs/card-notes.md, 12.17 to 12.21).
#include "renderer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "gf1_registers.h"
#include "renderer_samples.h"
#include "voice_engine.h"

namespace emulator {
namespace {

namespace c = gf1::control;
using mixing::AddSamplesScalar;
using mixing::Gains;
using mixing::kChunkFrames;
using mixing::SampleAt;
#if defined(__x86_64__)
using mixing::AddSamples8Permute;
using mixing::AddSamplesAvx2;
using mixing::Gatherable;
using mixing::Permutable;
#endif

constexpr std::uint32_t IntegerSqrt(std::uint64_t x) {
    std::uint64_t r = 0;
    for (std::uint64_t bit = std::uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (x >= r + bit) {
            x -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return static_cast<std::uint32_t>(r);
}

// √(k/15) in 1/32768 units, rounded down, for k = 0..15. A choice: the card's pan law is not
// known; a square-root law keeps the power the same at every pan (docs/card-notes.md, 12.19).
constexpr std::array<std::int32_t, 16> MakePanTable() {
    std::array<std::int32_t, 16> table{};
    for (std::uint64_t k = 0; k < 16; ++k)
        table[k] = static_cast<std::int32_t>(IntegerSqrt((k << 30) / 15));
    return table;
}
constexpr std::array<std::int32_t, 16> kPanRoot = MakePanTable();
static_assert(kPanRoot[0] == 0 && kPanRoot[15] == 32768);

using gf1::control::Runs;

// Volume and pan as one pair of gains in 1/32768 units.
Gains GainsOf(const VoiceState& v) {
    const std::uint32_t volume12 = std::min<std::uint32_t>(v.volume >> 9, 0xFFF);
    const std::int64_t gain = VolumeGainQ24(volume12);
    const PanGains pan = PanGainsQ15(v.pan);
    return {static_cast<std::int32_t>(gain * pan.left >> 24),
            static_cast<std::int32_t>(gain * pan.right >> 24)};
}

// One frame's output of a running voice, from its state before the frame's step.
void AddFrame(const VoiceState& v, CardMemory m, std::int32_t* mix) {
    const Gains g = GainsOf(v);
    const std::int32_t s = (v.control & c::kSixteenBit) != 0 ? SampleAt<true>(m, v.current)
                                                             : SampleAt<false>(m, v.current);
    mix[0] += (s * g.left) >> 15;
    mix[1] += (s * g.right) >> 15;
}

// `frames` frames of a voice whose position moves by `step` each frame without reaching a bound
// and whose volume does not change.
template <bool kSixteen>
void AddSpan(const VoiceState& v, std::int32_t step, CardMemory m, std::uint32_t frames,
             std::int32_t* mix) {
    const Gains g = GainsOf(v);
    if (g.left == 0 && g.right == 0) return;
    std::uint32_t p = v.current;
#if defined(__x86_64__)
    const std::uint32_t first = p >> 9;
    const std::uint32_t last = (p + static_cast<std::uint32_t>(step) * (frames - 1)) >> 9;
    if (!kSixteen && Permutable(std::max(first, last) + 1, step, m))
        return AddSamples8Permute(m, p, step, g, frames, mix);
    if (Gatherable<kSixteen>(std::min(first, last), std::max(first, last) + 1, m))
        return AddSamplesAvx2<kSixteen>(m, p, step, g, frames, mix);
#endif
    AddSamplesScalar<kSixteen>(m, p, step, g, 0, frames, mix);
}

// Frames from now in which neither the address reaches a bound nor the ramp applies its
// increment: over these, one AdvanceVoice is the same as stepping frame by frame and the voice
// is heard at a constant volume.
std::uint64_t QuietFrames(const VoiceState& v) {
    std::uint64_t quiet = UINT64_MAX;
    const std::int64_t step = AddressStep(v.frequency);
    if (step != 0) {
        const bool backward = (v.control & c::kBackward) != 0;
        const std::int64_t distance = backward ? std::int64_t{v.current} - std::int64_t{v.start}
                                               : std::int64_t{v.end} - std::int64_t{v.current};
        // The bound is reached by the step that arrives at or past it (docs/card-notes.md, 5
        // and 12.9).
        quiet = distance <= step ? 0 : static_cast<std::uint64_t>((distance - 1) / step);
    }
    if (Runs(v.volume_control)) {
        const std::uint32_t period = RampPeriod(v.ramp_rate);
        quiet = std::min<std::uint64_t>(quiet, period - 1 - v.ramp_phase % period);
    }
    return quiet;
}

}  // namespace

PanGains PanGainsQ15(std::uint8_t pan) {
    const std::uint8_t p = pan & 0x0F;
    return {kPanRoot[15 - p], kPanRoot[p]};
}

// A choice: no output unless the card runs with its DAC on (docs/card-notes.md, 12.21).
bool OutputEnabled(const CardState& state) {
    const std::uint8_t wanted = gf1::reset::kRun | gf1::reset::kDacEnable;
    return (state.reset & wanted) == wanted;
}

bool VoiceSounds(const VoiceState& voice) {
    // A choice: a stopped voice is not heard, whatever sample it rests on (docs/card-notes.md,
    // 12.21).
    // A frequency control below 2 moves the address by nothing: the voice runs as the card says,
    // but it sits on one sample for good and so is heard as nothing at all
    // (Renderer.SilentWhileOutputOffAndAboveTheVoiceCount).
    return Runs(voice.control) && AddressStep(voice.frequency) != 0;
}

void AddVoice(VoiceState& v, CardMemory memory, std::uint32_t frames, std::int32_t* mix) {
    std::uint32_t done = 0;
    while (done < frames) {
        if (!VoiceSounds(v)) {
            AdvanceVoice(v, frames - done);
            return;
        }
        const std::uint64_t quiet = std::min<std::uint64_t>(QuietFrames(v), frames - done);
        if (quiet == 0) {
            AddFrame(v, memory, mix + 2 * done);
            StepVoiceFrame(v);
            ++done;
            continue;
        }
        const auto span = static_cast<std::uint32_t>(quiet);
        const auto forward = static_cast<std::int32_t>(AddressStep(v.frequency));
        const std::int32_t step = (v.control & c::kBackward) != 0 ? -forward : forward;
        if ((v.control & c::kSixteenBit) != 0) {
            AddSpan<true>(v, step, memory, span, mix + 2 * done);
        } else {
            AddSpan<false>(v, step, memory, span, mix + 2 * done);
        }
        AdvanceVoice(v, span);
        done += span;
    }
}

// A choice: the sum is halved, then saturated, never wrapped (docs/card-notes.md, 12.20).
void FinishMix(const std::int32_t* mix, std::size_t frames, std::int16_t* out) {
    for (std::size_t i = 0; i < 2 * frames; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(mix[i] >> 1, -32768, 32767));
}

void RenderCard(CardState& state, std::size_t frames, std::int16_t* out) {
    std::vector<std::int32_t> mix(2 * kChunkFrames);
    const CardMemory memory{state.memory, std::uint32_t{state.memory_kb} * 1024};
    const std::uint8_t voices = EffectiveVoices(state.active_field);
    const bool enabled = OutputEnabled(state);
    for (std::size_t done = 0; done < frames; done += kChunkFrames) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::size_t>(kChunkFrames, frames - done));
        std::fill(mix.begin(), mix.end(), 0);
        for (std::uint8_t i = 0; i < voices; ++i) AddVoice(state.voices[i], memory, n, mix.data());
        if (!enabled) std::fill(mix.begin(), mix.end(), 0);
        FinishMix(mix.data(), n, out + 2 * done);
    }
}

}  // namespace emulator
