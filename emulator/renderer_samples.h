// What the renderer's scalar and x86 vector paths share: reading a voice's sample from card
// memory, its gains, and mixing a span of frames one at a time (the scalar path, and the tail
// of every vector path); and the chunk the mix and the follower render at a time. Private to
// the card model: nothing outside emulator/ includes it.
//
// Every path takes the same integer steps as SampleAt, so all of them give the same result to
// the bit, whichever the processor can take.
#pragma once

#include <cstdint>

#include "renderer.h"

namespace emulator::mixing {

// Frames mixed at a time, into a buffer of 2 × kChunkFrames 32-bit samples.
constexpr std::uint32_t kChunkFrames = 2048;

// The signed sample at position `a` on a 16-bit scale: an 8-bit byte times 256, or the
// little-endian word at the translated address of a 16-bit voice.
inline std::int32_t Byte(CardMemory m, std::uint32_t address) {
    return address < m.size ? static_cast<std::int8_t>(m.bytes[address]) : 0;
}
inline std::int32_t Sample8(CardMemory m, std::uint32_t a) {
    return Byte(m, a & 0xFFFFF) * 256;
}
inline std::int32_t Sample16(CardMemory m, std::uint32_t a) {
    const std::uint32_t byte = SixteenBitSampleByte(a);
    const std::uint32_t low = Byte(m, byte) & 0xFF;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | Byte(m, byte + 1) << 8));
}

// Interpolated sample at packed position `p` (position << 9 | fraction). A choice: linear,
// weighted by the nine fraction bits (docs/card-notes.md, 12.17).
template <bool kSixteen>
inline std::int32_t SampleAt(CardMemory m, std::uint32_t p) {
    const std::uint32_t a = (p >> 9) & 0xFFFFF;
    const std::int32_t s0 = kSixteen ? Sample16(m, a) : Sample8(m, a);
    const std::int32_t s1 =
        kSixteen ? Sample16(m, (a + 1) & 0xFFFFF) : Sample8(m, (a + 1) & 0xFFFFF);
    return s0 + (((s1 - s0) * static_cast<std::int32_t>(p & 511)) >> 9);
}

// A voice's volume and pan as one pair of gains in 1/32768 units.
struct Gains {
    std::int32_t left;
    std::int32_t right;
};

// Frames [i, frames) one at a time from position p (the tail after the last group of eight).
template <bool kSixteen>
inline void AddSamplesScalar(CardMemory m, std::uint32_t p, std::int32_t step, Gains g,
                             std::uint32_t i, std::uint32_t frames, std::int32_t* mix) {
    p += static_cast<std::uint32_t>(step) * i;
    mix += 2 * i;
    for (; i < frames; ++i, p += static_cast<std::uint32_t>(step), mix += 2) {
        const std::int32_t s = SampleAt<kSixteen>(m, p);
        mix[0] += (s * g.left) >> 15;
        mix[1] += (s * g.right) >> 15;
    }
}

#if defined(__x86_64__)
// The x86 vector paths (renderer_x86.cpp), each taken only where the processor has it and the
// span allows it; they mix exactly what AddSamplesScalar would.

// Whether 8-bit samples at addresses below `high` (one past the last) moving `step` a frame can
// be taken by AddSamples8Permute.
bool Permutable(std::uint32_t high, std::int32_t step, CardMemory m);
// Whether samples at addresses low..high (high one past the last) can be gathered by
// AddSamplesAvx2.
template <bool kSixteen>
bool Gatherable(std::uint32_t low, std::uint32_t high, CardMemory m);

// `frames` frames from position p, 8 at a time, the rest through AddSamplesScalar. Declared with
// the instruction sets their definitions are compiled for, which the compiler needs to see on
// the first declaration of a template.
template <bool kSixteen>
__attribute__((target("avx2"))) void AddSamplesAvx2(CardMemory m, std::uint32_t p,
                                                    std::int32_t step, Gains g,
                                                    std::uint32_t frames, std::int32_t* mix);
__attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi"))) void AddSamples8Permute(
    CardMemory m, std::uint32_t p, std::int32_t step, Gains g, std::uint32_t frames,
    std::int32_t* mix);
#endif

}  // namespace emulator::mixing
