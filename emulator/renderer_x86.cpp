// The renderer's x86 vector paths: AVX2 gathers for 8- and 16-bit voices, an AVX-512 byte
// permutation for 8-bit voices that move at most a few bytes a frame, and the processor checks
// that choose between them (made once, at the first span). Each computes exactly what
// AddSamplesScalar computes, so the output is the same to the bit on any processor.
#if defined(__x86_64__)
#include <immintrin.h>
// The C library's header spells the C type _Bool, which C++ calls bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool

#include <algorithm>
#include <cstdint>

#include "renderer_samples.h"

namespace emulator::mixing {
namespace {

// From what the C library found at its own start: a program that links these paths but never
// renders does not probe the processor.
bool HasByteAvx512() {
    static const bool has = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(AVX512VL) &&
                            CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VBMI);
    return has;
}

bool HasAvx2() {
    static const bool has = CPU_FEATURE_ACTIVE(AVX2);
    return has;
}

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

}  // namespace

// A span 8 frames at a time with AVX2 gathers: each lane fetches 4 bytes at its position (so
// two bytes beyond the pair must still be inside card memory), and for 16-bit data both words of
// the pair (so the span must stay clear of the wrap within the bank). The same integer steps as
// SampleAt, so the result is identical.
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
            // SixteenBitSampleByte, eight lanes at a time. Within one bank and clear of its
            // wrap, sample a + 1 is the next word.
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

template void AddSamplesAvx2<false>(CardMemory m, std::uint32_t p, std::int32_t step, Gains g,
                                    std::uint32_t frames, std::int32_t* mix);
template void AddSamplesAvx2<true>(CardMemory m, std::uint32_t p, std::int32_t step, Gains g,
                                   std::uint32_t frames, std::int32_t* mix);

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

bool Permutable(std::uint32_t high, std::int32_t step, CardMemory m) {
    return step >= -kPermuteMaxStep && step <= kPermuteMaxStep && high + 32 <= m.size &&
           HasByteAvx512();
}

template <bool kSixteen>
bool Gatherable(std::uint32_t low, std::uint32_t high, CardMemory m) {
    if (!HasAvx2()) return false;
    if (!kSixteen) return high + 2 < m.size;
    // The span must not cross the point where a bank's sample count wraps (bit 17 falls off),
    // where the next sample is not the next word.
    return low >> 17 == high >> 17 && SixteenBitSampleByte(high) + 1 < m.size;
}
template bool Gatherable<false>(std::uint32_t low, std::uint32_t high, CardMemory m);
template bool Gatherable<true>(std::uint32_t low, std::uint32_t high, CardMemory m);

}  // namespace emulator::mixing
#endif
