// Measuring a recording of the card kit's programme (cardkit -P): where its segments lie, and
// what each shows of the card: pan law, volume law and level, frame rate against the voice count,
// frequency control bit 0, interpolation, loops, ramps, the mix and its clipping, rollover,
// 16-bit voices. The recording may be at any sample rate; its pitch is taken from the recording
// itself (the tone at frequency control 0400h gives the card's frame rate as recorded).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "programme.h"

namespace measure {

struct Recording {
    std::uint32_t rate_hz = 0;
    std::uint16_t bits = 16;    // the samples' resolution: 8 or 16
    std::vector<double> left;   // full scale is 1
    std::vector<double> right;  // a copy of left for a mono file
};

// The longest recording read: the programme lasts about half a minute, so this leaves room for
// a recording started well before it and stopped well after, and keeps a file of hours (or one
// whose data chunk runs on over gigabytes) from filling the memory.
inline constexpr std::uint32_t kLongestRecordingS = 180;

// Reads a PCM WAV file of 8 or 16 bits, mono or stereo. False, with the reason, otherwise.
bool ReadWav(const std::string& path, Recording& recording, std::string& error);

// Levels are in dB relative to a full-scale sine on that side; "both sides together" adds the
// two sides' power, relative to a full-scale sine on one.
struct Results {
    std::size_t segments = 0;           // segments found (10 in a whole programme)
    std::vector<std::string> problems;  // what could not be measured, and why

    // Pans 0 to 15 at full volume and at volume E00h.
    std::array<double, 16> pan_left{}, pan_right{}, quiet_left{}, quiet_right{};
    bool pans = false;
    std::string pan_law;
    double pan_law_error_db = 0;  // the rms difference from the law named, over both sides
    // Volume ladder (programme.h kLadder) at pan 7, both sides together, relative to 0FFFh.
    std::vector<double> ladder_db;
    double voice_level_db = 0;  // one voice at 0FFFh and pan 7, both sides together
    bool volumes = false;
    std::string volume_law;
    // The tone at FC 0400h to 0403h: its frequency, and each one's cents above 0400h.
    std::array<double, 4> fc_hz{}, fc_cents{};
    bool frequencies = false;
    std::string fc_bit0;
    double frame_rate_hz = 0;  // 64 times the tone at 0400h: the card's frame rate as recorded
    // Interpolation: THD+N at each step of kInterpolationFc.
    std::array<double, 4> interpolation_thdn_db{};
    bool interpolation = false;
    std::string interpolation_word;
    // Frame rate against the voice count: the tone at FC 0400h with 14, 20, 28 and 32 voices.
    std::array<double, 4> voices_hz{};
    bool voice_counts = false;
    std::string frame_rate_word;
    // Ramps (programme.h kRamps): time from the tone's start to the ramp's end (0 when it had
    // not ended by the tone's end, -1 when its tone's level could not be followed), and its
    // shape.
    std::array<double, kit::programme::kRampCount> ramp_ms{}, ramp_ideal_ms{};
    std::array<int, kit::programme::kRampCount> ramp_steps{};
    std::array<double, kit::programme::kRampCount> ramp_step_frames{};
    bool ramps = false;
    std::string ramp_word;
    // Voices in phase (kInPhaseCounts): level (both sides together) and THD+N.
    std::array<double, 5> phase_level_db{}, phase_thdn_db{};
    bool in_phase = false;
    std::string mix_word;
    // Loops: laps in frames of the card (from the frame rate as recorded).
    double forward_lap = 0, pingpong_lap = 0;
    bool loops = false;
    std::string loop_word;
    double rollover_ms = 0;
    bool rollover = false;
    std::string rollover_word;
    double sixteen_thdn_db = 0;
    bool sixteen = false;
    std::string sixteen_word;
    double bank_before_hz = 0, bank_after_hz = 0;
    bool bank_rule = false;
    std::string bank_word;
};

// The volume laws a card may follow, as the gain of 12-bit volume `v` of full scale: the
// exponent and mantissa form (e = v >> 8, m = v & 0xFF: (1 + m/256) 2^(e-16)) and a smooth
// exponential (2^((v - 4095)/256)). Written here apart from the emulated card's own law, since
// the measure judges that card too.
double ExponentMantissaGain(unsigned v);
double ExponentialGain(unsigned v);

Results Measure(const Recording& recording);
// The report, a line each.
std::vector<std::string> Describe(const Results& results);
// A picture of the pan law and the volume ladder against the ideal curves, as a PNG file.
bool DrawPicture(const Results& results, const std::string& path, std::string& error);

}  // namespace measure
