// Pitch on the card for a patch waveform: the frequency of a note with the patch's keyboard
// scaling, and the frequency control value that plays a waveform at a note. All in integers (no
// floating point, no 64-bit division from a run-time library), so that every edition computes the
// same value.
#pragma once

#include <cstdint>

#include "frame_rate.h"
#include "pat_layout.h"

namespace loaders::pat {

// 2^(k/12) and 2^(k/1200) in 1/2^30.
// clang-format off
inline constexpr std::uint32_t kSemitonesQ30[12] = {
    1073741824u, 1137589835u, 1205234447u, 1276901417u, 1352829926u, 1433273380u,
    1518500250u, 1608794974u, 1704458901u, 1805811301u, 1913190429u, 2026954652u,
};
inline constexpr std::uint32_t kCentsQ30[100] = {
    1073741824u, 1074362221u, 1074982976u, 1075604090u, 1076225563u, 1076847394u,
    1077469586u, 1078092136u, 1078715047u, 1079338317u, 1079961947u, 1080585938u,
    1081210289u, 1081835001u, 1082460074u, 1083085508u, 1083711303u, 1084337460u,
    1084963979u, 1085590860u, 1086218103u, 1086845708u, 1087473676u, 1088102007u,
    1088730701u, 1089359758u, 1089989179u, 1090618963u, 1091249112u, 1091879624u,
    1092510500u, 1093141742u, 1093773347u, 1094405318u, 1095037654u, 1095670355u,
    1096303422u, 1096936855u, 1097570653u, 1098204818u, 1098839349u, 1099474247u,
    1100109512u, 1100745144u, 1101381143u, 1102017509u, 1102654243u, 1103291345u,
    1103928816u, 1104566654u, 1105204861u, 1105843437u, 1106482382u, 1107121695u,
    1107761379u, 1108401432u, 1109041854u, 1109682647u, 1110323810u, 1110965344u,
    1111607248u, 1112249523u, 1112892169u, 1113535186u, 1114178575u, 1114822336u,
    1115466468u, 1116110973u, 1116755850u, 1117401100u, 1118046723u, 1118692719u,
    1119339088u, 1119985830u, 1120632946u, 1121280436u, 1121928300u, 1122576538u,
    1123225151u, 1123874139u, 1124523502u, 1125173240u, 1125823353u, 1126473842u,
    1127124707u, 1127775947u, 1128427564u, 1129079558u, 1129731928u, 1130384676u,
    1131037800u, 1131691302u, 1132345181u, 1132999438u, 1133654074u, 1134309087u,
    1134964479u, 1135620249u, 1136276399u, 1136932927u,
};
// clang-format on
// ln 2 / 1228800 in 1/2^40: 2^(x / 1228800) is 1 + x times this, within 2e-7, for x below 1024.
inline constexpr std::uint64_t kSubCentQ40 = 620218;

// n / d, rounded down, by long division.
constexpr std::uint64_t Divide(std::uint64_t n, std::uint32_t d) {
    std::uint64_t q = 0;
    std::uint64_t r = 0;
    for (std::int8_t bit = 63; bit >= 0; --bit) {
        r = r << 1 | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= std::uint64_t{1} << bit;
        }
    }
    return q;
}
static_assert(Divide(1000000000000ull, 7) == 142857142857ull && Divide(5, 9) == 0);

// The pitches FrequencyMilliHzQ16 tells apart, in 1/1024 cent: 24 octaves below note 69 to 7
// above it. Beyond them the frequency control holds no other value.
inline constexpr std::int32_t kLowestCentsQ10 = (6900 - 24 * 1200) * 1024;
inline constexpr std::int32_t kHighestCentsQ10 = (6900 + 7 * 1200) * 1024 - 1;

// A note's pitch in 1/1024 cent (MIDI note 69, 440 Hz, is 69 * 100 * 1024), with the waveform's
// keyboard scaling: cents' = pivot * 100 + (cents - pivot * 100) * factor / 1024. Pivot 0 with
// factor 0 (old patches) leaves the keyboard alone; factor 0 with a pivot plays every note at the
// pivot's pitch. Pivot and factor are whatever 16 bits the file holds: worked out in 64 bits and
// kept within the pitches the card can play.
constexpr std::int32_t ScaledCentsQ10(std::uint8_t note, const Wave& w) {
    const std::int64_t cents = note * 100;
    if (w.scale_pivot == 0 && w.scale_factor == 0) return static_cast<std::int32_t>(cents * 1024);
    const std::int64_t pivot = std::int64_t{w.scale_pivot} * 100;
    const std::int64_t scaled = pivot * 1024 + (cents - pivot) * w.scale_factor;
    if (scaled < kLowestCentsQ10) return kLowestCentsQ10;
    if (scaled > kHighestCentsQ10) return kHighestCentsQ10;
    return static_cast<std::int32_t>(scaled);
}

// The frequency of a pitch of `cents_q10` (as above), in 1/1000 Hz times 65536.
constexpr std::uint64_t FrequencyMilliHzQ16(std::int32_t cents_q10) {
    constexpr std::int32_t kOctave = 1200 * 1024;
    const std::int32_t from_a = cents_q10 - 6900 * 1024;
    std::int32_t octave = from_a >= 0 ? from_a / kOctave : -((-from_a + kOctave - 1) / kOctave);
    const std::int32_t rest = from_a - octave * kOctave;  // 0 .. kOctave - 1
    const std::int32_t semitone = rest / (100 * 1024);
    const std::int32_t cent = rest % (100 * 1024) / 1024;
    const std::int32_t sub = rest % 1024;
    std::uint64_t m = std::uint64_t{kSemitonesQ30[semitone]} * kCentsQ30[cent] >> 30;
    m += m * static_cast<std::uint64_t>(sub) * kSubCentQ40 >> 40;
    // Beyond these octaves no waveform plays anyway: the frequency control holds 16 bits.
    if (octave > 6) octave = 6;
    if (octave < -24) octave = -24;
    return 440000ull * m >> (14 - octave);
}
static_assert(FrequencyMilliHzQ16(69 * 100 * 1024) == 440000ull << 16);
static_assert(FrequencyMilliHzQ16(81 * 100 * 1024) == 880000ull << 16);
static_assert(FrequencyMilliHzQ16(57 * 100 * 1024) == 220000ull << 16);
static_assert(FrequencyMilliHzQ16(60 * 100 * 1024) >> 16 == 261625);  // 261.6256 Hz

// The card's step for a waveform of `rate_hz` at `ratio_q32` (the pitch over the root, in 1/2^32)
// with `voices` active voices: it moves (fc >> 1) / 512 samples a frame at 617400 / voices frames
// a second, so the nearest is fc = 2 * round(rate * ratio * 512 * voices / 617400). The players'
// divisor table is a little off this (2.65 cents sharp at 14 voices); this is the nearest.
constexpr std::uint16_t FrequencyControl(std::uint16_t rate_hz, std::uint64_t ratio_q32,
                                         std::uint8_t voices) {
    if (ratio_q32 > (std::uint64_t{1} << 40)) ratio_q32 = std::uint64_t{1} << 40;
    // The master rate is 8 * 77175, and 512 / 8 = 64 = 2^32 / 2^26.
    static_assert(card::kMasterRateHz % 8 == 0);
    const std::uint64_t q26 = Divide(ratio_q32 * rate_hz * voices, card::kMasterRateHz / 8);
    const std::uint64_t step = (q26 + (std::uint64_t{1} << 25)) >> 26;
    if (step == 0) return rate_hz == 0 ? 0 : 2;
    return step >= 0x7FFF ? 0xFFFE : static_cast<std::uint16_t>(step * 2);
}
static_assert(FrequencyControl(44100, std::uint64_t{1} << 32, 14) == 1024);  // 1.0000 -> 512
static_assert(FrequencyControl(22050, std::uint64_t{1} << 32, 14) == 512);
static_assert(FrequencyControl(44100, std::uint64_t{1} << 32, 32) == 2340);  // 1170.0 -> 1170

// Pitch over root, in 1/2^32: the note's frequency against the waveform's root (a root of 0 plays
// the waveform at its rate).
constexpr std::uint64_t RatioQ32(std::uint64_t frequency_q16, std::uint32_t root_mhz) {
    if (root_mhz == 0) return std::uint64_t{1} << 32;
    return Divide(frequency_q16 << 16, root_mhz);
}

}  // namespace loaders::pat
