#include "renderer.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gf1_registers.h"
#include "voice_engine.h"

namespace emulator {
namespace {

namespace c = gf1::control;

constexpr std::uint32_t kChunkFrames = 2048;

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

// √(k/15) in 1/32768 units, rounded down, for k = 0..15.
constexpr std::array<std::int32_t, 16> MakePanTable() {
    std::array<std::int32_t, 16> table{};
    for (std::uint64_t k = 0; k < 16; ++k)
        table[k] = static_cast<std::int32_t>(IntegerSqrt((k << 30) / 15));
    return table;
}
constexpr std::array<std::int32_t, 16> kPanRoot = MakePanTable();
static_assert(kPanRoot[0] == 0 && kPanRoot[15] == 32768);

using gf1::control::Runs;

// The signed sample at position `a` on a 16-bit scale: an 8-bit byte times 256, or the
// little-endian word at the translated address of a 16-bit voice.
inline std::int32_t Byte(CardMemory m, std::uint32_t address) {
    return address < m.size ? static_cast<std::int8_t>(m.bytes[address]) : 0;
}
inline std::int32_t Sample8(CardMemory m, std::uint32_t a) {
    return Byte(m, a & 0xFFFFF) * 256;
}
inline std::int32_t Sample16(CardMemory m, std::uint32_t a) {
    // A 16-bit voice counts samples: the bank (top two bits) stays, the rest is doubled, and
    // bit 17 falls off, so a sample never leaves its 256 KB bank.
    const std::uint32_t byte = (a & 0xC0000) | ((a & 0x1FFFF) << 1);
    const std::uint32_t low = Byte(m, byte) & 0xFF;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | Byte(m, byte + 1) << 8));
}

// Interpolated sample at packed position `p` (position << 9 | fraction).
template <bool kSixteen>
inline std::int32_t SampleAt(CardMemory m, std::uint32_t p) {
    const std::uint32_t a = (p >> 9) & 0xFFFFF;
    const std::int32_t s0 = kSixteen ? Sample16(m, a) : Sample8(m, a);
    const std::int32_t s1 =
        kSixteen ? Sample16(m, (a + 1) & 0xFFFFF) : Sample8(m, (a + 1) & 0xFFFFF);
    return s0 + (((s1 - s0) * static_cast<std::int32_t>(p & 511)) >> 9);
}

struct Gains {
    std::int32_t left;
    std::int32_t right;
};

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

// Frames [i, frames) one at a time from position p (the tail after the last group of eight).
template <bool kSixteen>
void AddSamplesScalar(CardMemory m, std::uint32_t p, std::int32_t step, Gains g, std::uint32_t i,
                      std::uint32_t frames, std::int32_t* mix) {
    p += static_cast<std::uint32_t>(step) * i;
    mix += 2 * i;
    for (; i < frames; ++i, p += static_cast<std::uint32_t>(step), mix += 2) {
        const std::int32_t s = SampleAt<kSixteen>(m, p);
        mix[0] += (s * g.left) >> 15;
        mix[1] += (s * g.right) >> 15;
    }
}

#if defined(__x86_64__)
// A span 8 frames at a time with AVX2 gathers: each lane fetches 4 bytes at its position (so
// two bytes beyond the pair must still be inside card memory), and for 16-bit data both words of
// the pair (so the span must stay clear of the wrap within the bank). The same integer steps as
// SampleAt, so the result is identical.
// Eight frames from the samples on either side of each lane's position (s0, s1) and its
// fraction: interpolated, scaled by both gains and added to the mix, frames in order.
__attribute__((target("avx2"), always_inline)) inline void MixEight(__m256i s0, __m256i s1,
                                                                    __m256i at, __m256i left,
                                                                    __m256i right,
                                                                    std::int32_t* mix) {
    const __m256i fraction = _mm256_and_si256(at, _mm256_set1_epi32(511));
    const __m256i s = _mm256_add_epi32(
        s0, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), fraction), 9));
    const __m256i l = _mm256_srai_epi32(_mm256_mullo_epi32(s, left), 15);
    const __m256i r = _mm256_srai_epi32(_mm256_mullo_epi32(s, right), 15);
    const __m256i low = _mm256_unpacklo_epi32(l, r);   // frames 0, 1 | 4, 5
    const __m256i high = _mm256_unpackhi_epi32(l, r);  // frames 2, 3 | 6, 7
    auto* out = reinterpret_cast<__m256i*>(mix);
    _mm256_storeu_si256(
        out, _mm256_add_epi32(_mm256_loadu_si256(out), _mm256_permute2x128_si256(low, high, 0x20)));
    _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(out + 1),
                                                  _mm256_permute2x128_si256(low, high, 0x31)));
}

template <bool kSixteen>
__attribute__((target("avx2"))) void AddSamplesAvx2(CardMemory m, std::uint32_t p,
                                                    std::int32_t step, Gains g,
                                                    std::uint32_t frames, std::int32_t* mix) {
    const __m256i lane =
        _mm256_mullo_epi32(_mm256_set1_epi32(step), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight_steps = _mm256_set1_epi32(step * 8);
    const __m256i left = _mm256_set1_epi32(g.left);
    const __m256i right = _mm256_set1_epi32(g.right);
    __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(p)), lane);
    std::uint32_t i = 0;
    for (; i + 8 <= frames; i += 8, at = _mm256_add_epi32(at, eight_steps)) {
        __m256i a = _mm256_srli_epi32(at, 9);
        if (kSixteen) {
            // Within one bank and clear of its wrap, sample a + 1 is the next word.
            a = _mm256_or_si256(
                _mm256_and_si256(a, _mm256_set1_epi32(0xC0000)),
                _mm256_slli_epi32(_mm256_and_si256(a, _mm256_set1_epi32(0x1FFFF)), 1));
        }
        const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(m.bytes), a, 1);
        const __m256i s0 = kSixteen ? _mm256_srai_epi32(_mm256_slli_epi32(word, 16), 16)
                                    : _mm256_srai_epi32(_mm256_slli_epi32(word, 24), 16);
        const __m256i s1 =
            kSixteen ? _mm256_srai_epi32(word, 16)
                     : _mm256_slli_epi32(_mm256_srai_epi32(_mm256_slli_epi32(word, 16), 24), 8);
        MixEight(s0, s1, at, left, right, mix + 2 * i);
    }
    AddSamplesScalar<kSixteen>(m, p, step, g, i, frames, mix);
}

// 8-bit data without gathers: eight frames' samples lie within 32 bytes when the voice moves
// at most 2048/512 bytes a frame, so one load of those 32 bytes and a byte permutation give every
// lane the two bytes at its position, exactly the two low bytes that AddSamplesAvx2 gathers.
// The rest is AddSamplesAvx2's arithmetic, so the result is identical. Every group's 32 bytes
// must lie inside card memory.
constexpr std::int32_t kPermuteMaxStep = 2048;

__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi"))) void AddSamples8Permute(
    CardMemory m, std::uint32_t p, std::int32_t step, Gains g, std::uint32_t frames,
    std::int32_t* mix) {
    const __m256i lane =
        _mm256_mullo_epi32(_mm256_set1_epi32(step), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight_steps = _mm256_set1_epi32(step * 8);
    const __m256i next_byte = _mm256_set1_epi32(0x100);
    const __m256i left = _mm256_set1_epi32(g.left);
    const __m256i right = _mm256_set1_epi32(g.right);
    __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(p)), lane);
    const auto group_step = static_cast<std::uint32_t>(step) * 8;
    const auto last_lane = static_cast<std::uint32_t>(step) * 7;
    std::uint32_t i = 0;
    std::uint32_t first = p;  // lane 0's position
    for (; i + 8 <= frames; i += 8, at = _mm256_add_epi32(at, eight_steps), first += group_step) {
        const std::uint32_t base = std::min(first >> 9, (first + last_lane) >> 9);
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.bytes + base));
        const __m256i index =
            _mm256_sub_epi32(_mm256_srli_epi32(at, 9), _mm256_set1_epi32(static_cast<int>(base)));
        // Byte 0 of each lane from index, byte 1 from index + 1.
        const __m256i pick =
            _mm256_add_epi32(_mm256_or_si256(index, _mm256_slli_epi32(index, 8)), next_byte);
        const __m256i word = _mm256_maskz_permutexvar_epi8(~__mmask32{0}, pick, bytes);
        const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(word, 24), 16);
        const __m256i s1 = _mm256_slli_epi32(_mm256_srai_epi32(_mm256_slli_epi32(word, 16), 24), 8);
        MixEight(s0, s1, at, left, right, mix + 2 * i);
    }
    AddSamplesScalar<false>(m, p, step, g, i, frames, mix);
}

bool HasByteAvx512() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") &&
                                                       __builtin_cpu_supports("avx512vl") &&
                                                       __builtin_cpu_supports("avx512bw") &&
                                                       __builtin_cpu_supports("avx512vbmi"));
    return has;
}

// Whether 8-bit samples at addresses low..high (high one past the last) moving `step` a frame
// can be taken by AddSamples8Permute.
bool Permutable(std::uint32_t high, std::int32_t step, CardMemory m) {
    return step >= -kPermuteMaxStep && step <= kPermuteMaxStep && high + 32 <= m.size &&
           HasByteAvx512();
}

bool HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}

template <bool kSixteen>
bool Gatherable(std::uint32_t low, std::uint32_t high, CardMemory m) {
    if (!HasAvx2()) return false;
    if (!kSixteen) return high + 2 < m.size;
    return low >> 17 == high >> 17 && ((high & 0xC0000) | ((high & 0x1FFFF) << 1)) + 1 < m.size;
}
#endif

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
    const std::int64_t step = v.frequency >> 1;
    if (step != 0) {
        const bool backward = (v.control & c::kBackward) != 0;
        const std::int64_t distance = backward ? std::int64_t{v.current} - std::int64_t{v.start}
                                               : std::int64_t{v.end} - std::int64_t{v.current};
        // The bound is reached by the step that arrives at or past it.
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

bool OutputEnabled(const CardState& state) {
    const std::uint8_t wanted = gf1::reset::kRun | gf1::reset::kDacEnable;
    return (state.reset & wanted) == wanted;
}

bool VoiceSounds(const VoiceState& voice) {
    // A frequency control below 2 moves the address by nothing: the voice runs as the card says,
    // but it sits on one sample for good and so is heard as nothing at all.
    return Runs(voice.control) && (voice.frequency >> 1) != 0;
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
        const std::int32_t step =
            (v.control & c::kBackward) != 0 ? -(v.frequency >> 1) : (v.frequency >> 1);
        if ((v.control & c::kSixteenBit) != 0) {
            AddSpan<true>(v, step, memory, span, mix + 2 * done);
        } else {
            AddSpan<false>(v, step, memory, span, mix + 2 * done);
        }
        AdvanceVoice(v, span);
        done += span;
    }
}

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

void CardFollower::Keys::Add(const VoiceState& voice) {
    // Full only when the card changed the voice more often than it was rendered: the oldest
    // change goes, and the voice moves on from the one before it until the next.
    if (count == kMaxKeys) Drop(1);
    at[count++] = voice;
}

void CardFollower::Keys::Drop(std::uint32_t used) {
    std::copy(at.begin() + used, at.begin() + count, at.begin());
    count -= used;
}

void CardFollower::TakeIn(std::uint8_t index, const CardState& state) {
    const VoiceState& card = state.voices[index];
    const VoiceHistory& history = state.history[index];
    Keys& keys = keys_[index];
    // The changes made since the last look, as far as the history still holds them.
    const std::uint32_t fresh = std::min(card.changes - changes_[index], kVoiceHistory);
    changes_[index] = card.changes;
    const VoiceState* last = nullptr;
    for (std::uint32_t n = card.changes - fresh + 1; n != card.changes + 1; ++n) {
        const VoiceState& kept = history.after[n % kVoiceHistory];
        if (kept.changes != n || kept.frame > card.frame) continue;  // not the card's doing
        keys.Add(kept);
        last = &kept;
    }
    // The last change, moved on as the card moves the voice, is the card's copy unless something
    // else touched the voice since (entering reset clears it; reading the interrupt source clears
    // its flags; the voice count changed): then the copy takes over from its own frame.
    if (last != nullptr) {
        VoiceState moved = *last;
        if (index < voice_count_) AdvanceVoice(moved, card.frame - moved.frame);
        moved.frame = card.frame;
        if (std::memcmp(&moved, &card, sizeof card) == 0) return;
    }
    keys.Add(card);
}

void CardFollower::Start(const CardState& state, std::int64_t card_now_ns,
                         std::uint64_t since_frame) {
    voice_count_ = EffectiveVoices(state.active_field);
    output_enabled_ = OutputEnabled(state);
    running_ = (state.reset & gf1::reset::kRun) != 0;
    const std::uint64_t now = CardFrameAt(state, card_now_ns);
    std::uint64_t from = now;
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) {
        // The whole history is new; before its first key a voice is silent (that key is the
        // write that started it, or the history does not reach further back).
        const VoiceState& card = state.voices[i];
        changes_[i] = card.changes - std::min(card.changes, kVoiceHistory);
        keys_[i].count = 0;
        TakeIn(i, state);
        seen_[i] = card;
        voices_[i] = VoiceState{};
        voices_[i].control = gf1::control::kStopped;
        voices_[i].volume_control = gf1::control::kStopped;
        if (i >= voice_count_) continue;
        for (std::uint32_t k = 0; k < keys_[i].count; ++k) {
            const std::uint64_t at = keys_[i].at[k].frame;
            if (at >= since_frame) {
                from = std::min(from, at);
                break;
            }
        }
    }
    frame_ = from;
    AdoptUpTo(frame_);
}

std::uint64_t CardFollower::Sync(const CardState& state, std::int64_t card_now_ns) {
    voice_count_ = EffectiveVoices(state.active_field);
    output_enabled_ = OutputEnabled(state);
    running_ = (state.reset & gf1::reset::kRun) != 0;
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) {
        const VoiceState& card = state.voices[i];
        if (std::memcmp(&card, &seen_[i], sizeof card) == 0) continue;
        seen_[i] = card;
        TakeIn(i, state);
    }
    return CardFrameAt(state, card_now_ns);
}

void CardFollower::AdoptUpTo(std::uint64_t frame) {
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) {
        Keys& keys = keys_[i];
        std::uint32_t used = 0;
        while (used < keys.count && keys.at[used].frame <= frame) ++used;
        if (used == 0) continue;
        const VoiceState& latest = keys.at[used - 1];
        voices_[i] = latest;
        if (i < voice_count_ && latest.frame < frame)
            AdvanceVoice(voices_[i], frame - latest.frame);
        keys.Drop(used);
    }
}

void CardFollower::RenderTo(std::uint64_t frame, CardMemory memory,
                            std::vector<std::int16_t>& out) {
    // Changes the card made at frames already rendered take effect from here on.
    AdoptUpTo(frame_);
    std::vector<std::int32_t> mix(2 * kChunkFrames);
    while (frame_ < frame) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkFrames, frame - frame_));
        const std::uint64_t end = frame_ + n;
        std::fill(mix.begin(), mix.end(), 0);
        for (std::uint8_t i = 0; i < voice_count_; ++i) {
            // Each change the card made within the chunk takes over at its frame.
            Keys& keys = keys_[i];
            std::uint32_t done = 0;
            std::uint32_t used = 0;
            for (; used < keys.count && keys.at[used].frame < end; ++used) {
                const std::uint64_t at = keys.at[used].frame;
                if (at > frame_ + done) {
                    const auto before = static_cast<std::uint32_t>(at - frame_ - done);
                    AddVoice(voices_[i], memory, before, mix.data() + 2 * done);
                    done += before;
                }
                voices_[i] = keys.at[used];
                if (at < frame_ + done) AdvanceVoice(voices_[i], frame_ + done - at);
            }
            keys.Drop(used);
            AddVoice(voices_[i], memory, n - done, mix.data() + 2 * done);
        }
        if (!output_enabled_) std::fill(mix.begin(), mix.end(), 0);
        const std::size_t at = out.size();
        out.resize(at + 2 * std::size_t{n});
        FinishMix(mix.data(), n, out.data() + at);
        frame_ = end;
    }
}

void CardFollower::SkipTo(std::uint64_t frame) {
    if (frame <= frame_) return;
    AdoptUpTo(frame_);
    for (std::uint8_t i = 0; i < voice_count_; ++i) AdvanceVoice(voices_[i], frame - frame_);
    frame_ = frame;
    AdoptUpTo(frame_);
}

bool CardFollower::Silent() const {
    if (!running_) return true;
    for (std::uint8_t i = 0; i < voice_count_; ++i) {
        if (VoiceSounds(voices_[i])) return false;
        for (std::uint32_t k = 0; k < keys_[i].count; ++k)
            if (VoiceSounds(keys_[i].at[k])) return false;
    }
    return true;
}

bool CardFollower::Changed() const {
    for (const Keys& keys : keys_)
        if (keys.count != 0) return true;
    return false;
}

bool CardFollower::Plausible() const {
    if (voice_count_ < 14 || voice_count_ > kVoiceCount) return false;
    for (const Keys& keys : keys_)
        if (keys.count > kMaxKeys) return false;
    return true;
}

}  // namespace emulator
