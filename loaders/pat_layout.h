// The instrument patch file (.pat): its layout, and the reading of its headers into plain fields.
// Little-endian throughout. A file holds a 239-byte header (the patch, one instrument, one layer)
// and then, for each waveform, a 96-byte header followed directly by the waveform's data.
#pragma once

#include <cstdint>

#include "fields.h"
#include "loaders.h"

namespace loaders::pat {

inline constexpr char kExtension[] = ".PAT";

// ---- The file header.
inline constexpr std::uint16_t kMagicSize = 22;
inline constexpr char kMagic110[] = "GF1PATCH110\0ID#000002";  // 22 bytes with the final NUL
inline constexpr char kMagic100[] = "GF1PATCH100\0ID#000002";
inline constexpr Field kInstruments{82, 1};  // 0 is read as 1
inline constexpr Field kLayers{151, 1};      // 0 is read as 1
inline constexpr Field kWaveforms{198, 1};   // the layer's count; the one readers trust
inline constexpr std::uint16_t kHeaderSize = 239;

// ---- A waveform header, from its start; its data follows it directly.
inline constexpr std::uint16_t kWaveHeaderSize = 96;
inline constexpr Field kFractions{7, 1};  // low nibble the loop start's, high nibble its end's
inline constexpr Field kSize{8, 4};       // bytes, as are the loop points
inline constexpr Field kLoopStart{12, 4};
inline constexpr Field kLoopEnd{16, 4};
inline constexpr Field kRate{20, 2};  // Hz
inline constexpr Field kLow{22, 4};   // 1/1000 Hz, as are the high and root frequencies
inline constexpr Field kHigh{26, 4};
inline constexpr Field kRoot{30, 4};
inline constexpr Field kPan{36, 1};                     // 0..15
inline constexpr std::uint8_t kEnvelopeRatesAt = 37;    // 6 ramp-rate bytes
inline constexpr std::uint8_t kEnvelopeOffsetsAt = 43;  // 6 ramp limits
inline constexpr Field kModes{55, 1};
inline constexpr Field kScalePivot{56, 2};   // a note
inline constexpr Field kScaleFactor{58, 2};  // 1024: the keyboard as it is
inline constexpr std::uint8_t kEnvelopePoints = 6;

// Mode bits.
inline constexpr std::uint8_t kSixteenBit = 0x01;
inline constexpr std::uint8_t kUnsigned = 0x02;
inline constexpr std::uint8_t kLooped = 0x04;
inline constexpr std::uint8_t kPingPong = 0x08;
inline constexpr std::uint8_t kReverse = 0x10;
inline constexpr std::uint8_t kSustain = 0x20;
inline constexpr std::uint8_t kEnvelope = 0x40;

// The card's 16-bit voices never leave their 256 KB bank.
inline constexpr std::uint32_t kBankBytes = 0x40000;

// What the file header says, and whether this reader takes it.
enum class HeaderVerdict : std::uint8_t { kTaken, kNotPatch, kInstruments, kLayers };
struct Header {
    std::uint8_t instruments;  // 0 read as 1
    std::uint8_t layers;       // 0 read as 1
    std::uint8_t waveforms;
};

inline HeaderVerdict ReadHeader(const std::uint8_t* bytes, std::uint32_t count, Header& out) {
    if (count < kHeaderSize) return HeaderVerdict::kNotPatch;
    bool v110 = true;
    bool v100 = true;
    for (std::uint8_t i = 0; i < kMagicSize; ++i) {
        v110 = v110 && bytes[i] == static_cast<std::uint8_t>(kMagic110[i]);
        v100 = v100 && bytes[i] == static_cast<std::uint8_t>(kMagic100[i]);
    }
    if (!v110 && !v100) return HeaderVerdict::kNotPatch;
    const auto one_for_none = [](std::uint32_t count) {
        return static_cast<std::uint8_t>(count == 0 ? 1 : count);
    };
    out.instruments = one_for_none(Read(bytes, kInstruments));
    out.layers = one_for_none(Read(bytes, kLayers));
    out.waveforms = static_cast<std::uint8_t>(Read(bytes, kWaveforms));
    if (out.instruments != 1) return HeaderVerdict::kInstruments;
    if (out.layers != 1) return HeaderVerdict::kLayers;
    return HeaderVerdict::kTaken;
}

// A waveform as the card plays it: sizes and loop points in samples (a loop start above its end
// already swapped with its fraction), fractions in sixteenths of a sample.
struct Wave {
    std::uint32_t bytes;  // data size in bytes, as the file gives it
    std::uint32_t samples;
    std::uint32_t loop_start;
    std::uint32_t loop_end;
    std::uint8_t start_fraction;  // 0..15
    std::uint8_t end_fraction;
    bool odd_loop_byte;  // a 16-bit loop point in the file fell on an odd byte
    std::uint16_t rate_hz;
    std::uint32_t low_mhz;
    std::uint32_t high_mhz;
    std::uint32_t root_mhz;
    std::uint8_t pan;  // 0..15
    std::uint8_t rates[kEnvelopePoints];
    std::uint8_t offsets[kEnvelopePoints];
    std::uint8_t modes;
    std::uint16_t scale_pivot;
    std::uint16_t scale_factor;

    constexpr bool Is16Bit() const { return (modes & kSixteenBit) != 0; }
    constexpr bool Loops() const { return (modes & kLooped) != 0; }
};

inline Wave ReadWave(const std::uint8_t* h) {
    Wave w{};
    w.modes = static_cast<std::uint8_t>(Read(h, kModes));
    w.bytes = Read(h, kSize);
    std::uint32_t start = Read(h, kLoopStart);
    std::uint32_t end = Read(h, kLoopEnd);
    const std::uint32_t fractions = Read(h, kFractions);
    std::uint8_t start_fraction = static_cast<std::uint8_t>(fractions & 0x0F);
    std::uint8_t end_fraction = static_cast<std::uint8_t>(fractions >> 4);
    if (start > end) {
        const std::uint32_t t = start;
        start = end;
        end = t;
        const std::uint8_t f = start_fraction;
        start_fraction = end_fraction;
        end_fraction = f;
    }
    const std::uint8_t shift = w.Is16Bit() ? 1 : 0;
    w.odd_loop_byte = w.Is16Bit() && ((start | end) & 1) != 0;
    w.samples = w.bytes >> shift;
    w.loop_start = start >> shift;
    w.loop_end = end >> shift;
    w.start_fraction = start_fraction;
    w.end_fraction = end_fraction;
    w.rate_hz = static_cast<std::uint16_t>(Read(h, kRate));
    w.low_mhz = Read(h, kLow);
    w.high_mhz = Read(h, kHigh);
    w.root_mhz = Read(h, kRoot);
    w.pan = static_cast<std::uint8_t>(Read(h, kPan) & 0x0F);
    for (std::uint8_t i = 0; i < kEnvelopePoints; ++i) {
        w.rates[i] = h[kEnvelopeRatesAt + i];
        w.offsets[i] = h[kEnvelopeOffsetsAt + i];
    }
    w.scale_pivot = static_cast<std::uint16_t>(Read(h, kScalePivot));
    w.scale_factor = static_cast<std::uint16_t>(Read(h, kScaleFactor));
    return w;
}

// Whether the loop lies inside the data: its end (with its fraction) at most the last sample.
// Without the loop mode the loop points are not used.
constexpr bool LoopInside(const Wave& w) {
    if (!w.Loops()) return true;
    return w.loop_end < w.samples || (w.loop_end == w.samples && w.end_fraction == 0);
}

// A 16-bit waveform cannot be one 16-bit voice when it is larger than a bank.
constexpr bool FitsBank(const Wave& w) {
    return !w.Is16Bit() || w.bytes <= kBankBytes;
}

// ---- What the loader finds, for the host's notes: the `finding` of platform::SampleFacts and
// what its other fields then hold; `count` is the waveform, counted from 1. Each is a refusal,
// whose words are the reason that joins the host's line saying the file was not stored.
enum class Finding : std::uint8_t {
    kNotPatch,        // no patch header at the start
    kInstruments,     // `value` instruments
    kLayers,          // `value` layers
    kNoWaveforms,     // the layer holds no waveform
    kCutShort,        // waveform `count` ends at byte `value`, the file at byte `value2`
    kLoopPastData,    // waveform `count`'s loop ends at sample `value`, its data at `value2`
    kLargerThanBank,  // waveform `count` is 16-bit and `value` bytes long
    kNoRate,          // waveform `count` has a rate of 0 Hz
    kDirectoryFull,   // `value` waveforms, `value2` slots free from the first
    kNameTaken,       // the name of waveform `count` is slot `value`'s already
    kCardFull,        // `value` bytes needed from address `value2` on
};

}  // namespace loaders::pat

// The patch player's loader (see loaders.h): every waveform of the patch in a slot of its own,
// from `slot` on, with its record below its data (patch_record.h).
loaders::Loader LoadPatFile;
