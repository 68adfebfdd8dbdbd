// The report of a measurement in words and figures.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "measure.h"
#include "programme.h"

namespace measure {
namespace {

namespace prog = kit::programme;

// Works as printf does, but into a fixed 512-byte buffer: vsnprintf cuts a longer result to 511
// characters and its terminator without any error. The arguments pass through an ellipsis, so
// their types must match the format exactly; a std::string cannot go in for %s, which is why
// callers join the measured words on with +.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A figure as printed with `decimals` decimals: one that rounds to zero is zero, so that a tiny
// negative value does not print as "-0.000".
double Shown(double value, int decimals) {
    // Half a unit of the last printed decimal. With 2 decimals it is 0.005, so -0.004 becomes 0.0
    // while -0.006 stays and prints as "-0.01". Callers must pass the same number of decimals as
    // their format prints.
    const double half = 0.5 * std::pow(10.0, -decimals);
    return std::fabs(value) < half ? 0.0 : value;
}

}  // namespace

// Each group of figures is written only when its flag in the results is set, independently of the
// others. The segment count comes first and is always there, so the report is never empty.
std::vector<std::string> Describe(const Results& r) {
    std::vector<std::string> out;
    out.push_back(
        Format("segments found: %zu of %d", r.segments, static_cast<int>(prog::Segment::kCount)));
    if (r.pans) {
        out.push_back("pan law: " + r.pan_law +
                      Format(" (%.2f dB rms from it)", r.pan_law_error_db));
        out.push_back(Format("  one full-scale voice, pan 7: left %.2f dB, right %.2f dB",
                             Shown(r.pan_left[7], 2), Shown(r.pan_right[7], 2)));
        // Both labels are 20 characters long, so that the two rows' columns line up.
        std::string left = "  left by pan 0-15: ", right = "  right by pan 0-15:";
        for (int p = 0; p < 16; ++p) {
            // Below -99 dB the side is shown as silent; "  -inf" is six characters wide, like the
            // output of " %5.1f" for -3.0, which keeps the columns straight.
            left += r.pan_left[p] < -99 ? "  -inf" : Format(" %5.1f", Shown(r.pan_left[p], 1));
            right += r.pan_right[p] < -99 ? "  -inf" : Format(" %5.1f", Shown(r.pan_right[p], 1));
        }
        out.push_back(left);
        out.push_back(right);
        out.push_back(Format("  at volume %03Xh, pan 7: left %.2f dB, right %.2f dB",
                             prog::kPanQuietVolume, Shown(r.quiet_left[7], 2),
                             Shown(r.quiet_right[7], 2)));
    }
    if (r.volumes) {
        // The names F80h and E80h are fixed text for entries 1 and 3 of the ladder, so they must
        // be changed along with kLadder's order. The vector needs at least four entries here, as
        // the indexing is unchecked.
        out.push_back("volume law: " + r.volume_law +
                      Format(" (F80h: %.2f dB, E80h: %.2f dB, from FFFh)", Shown(r.ladder_db[1], 2),
                             Shown(r.ladder_db[3], 2)));
        std::string ladder = "  ladder:";
        // The same index reads kLadder, so the measured ladder must not be longer than that table.
        for (std::size_t k = 0; k < r.ladder_db.size(); ++k)
            ladder += Format(" %03X %.2f", prog::kLadder[k], Shown(r.ladder_db[k], 2));
        out.push_back(ladder);
        out.push_back(Format("  one voice at FFFh, pan 7, both sides together: %.2f dB",
                             Shown(r.voice_level_db, 2)));
    }
    if (r.frequencies) {
        out.push_back("FC bit 0: " + r.fc_bit0 +
                      Format(" (0400h %.3f Hz; 0401h %+.3f, 0402h %+.3f, 0403h %+.3f cent)",
                             r.fc_hz[0], Shown(r.fc_cents[1], 3), Shown(r.fc_cents[2], 3),
                             Shown(r.fc_cents[3], 3)));
        out.push_back(Format("  frame rate as recorded: %.2f frames a second with %d voices",
                             r.frame_rate_hz, prog::kBaseVoices));
    }
    if (r.voice_counts) {
        // A card at 617400/N frames converted to the recording's rate and an output at a fixed
        // rate whose steps are scaled sound alike: the recording cannot tell them apart.
        std::string line = "frame rate: " + r.frame_rate_word + " (";
        for (int k = 0; k < 4; ++k)
            line += Format("%s%d voices %.2f Hz", k ? ", " : "", prog::kVoiceCountSteps[k],
                           r.voices_hz[k]);
        out.push_back(line + ")");
    }
    if (r.interpolation) {
        // The steps named in the text belong to the array's entries in order and must stay in step
        // with kInterpolationFc.
        out.push_back(
            "interpolation: " + r.interpolation_word +
            Format(" (THD+N at step 0.5 %.1f dB, 0.75 %.1f, 1.375 %.1f, 2.7 %.1f)",
                   Shown(r.interpolation_thdn_db[0], 1), Shown(r.interpolation_thdn_db[1], 1),
                   Shown(r.interpolation_thdn_db[2], 1), Shown(r.interpolation_thdn_db[3], 1)));
    }
    if (r.loops)
        out.push_back("forward loop end: " + r.loop_word +
                      Format(" (lap %.3f frames; ping-pong %.3f frames each way)", r.forward_lap,
                             r.pingpong_lap));
    if (r.ramps) {
        std::string word = "volume ramps: " + r.ramp_word;
        // The steps of the long fast ramp, else of the last one that was measured as a staircase
        // (the long one's start may lie below an 8-bit recording's noise).
        int stairs = prog::kLongFastRamp;
        // The condition reads the chosen ramp's count anew each time, so the search ends at the
        // first staircase found from the back: if only ramps 1 and 3 have steps, 3 is taken. If
        // none has, the long fast ramp stays chosen.
        for (int k = prog::kRampCount - 1; k >= 0 && r.ramp_steps[stairs] == 0; --k)
            if (r.ramp_steps[k] != 0) stairs = k;
        // The word is compared literally, so a different spelling from the measurement would drop
        // the step size from the line.
        if (r.ramp_word == "staircase")
            word += Format(" of %.0f-frame steps at rate %02Xh", r.ramp_step_frames[stairs],
                           prog::kRamps[stairs].rate);
        out.push_back(word);
        for (int k = 0; k < prog::kRampCount; ++k) {
            const prog::RampStep& ramp = prog::kRamps[k];
            // Zero and negative times are markers, not durations, so they are dealt with before
            // the ratio below is formed. The target volume is multiplied by 16 to print on the
            // 12-bit scale of the start: F0h appears as F00h.
            if (r.ramp_ms[k] <= 0) {
                out.push_back(
                    Format("  rate %02Xh, %03Xh to %03Xh: %s", ramp.rate, ramp.from, ramp.to * 16,
                           r.ramp_ms[k] < 0 ? "not measured" : "still rising at its tone's end"));
                continue;
            }
            // The ratio tells how much slower than ideal the ramp ran: 120 ms against 100 ms gives
            // 1.20.
            std::string line =
                Format("  rate %02Xh, %03Xh to %03Xh: %.1f ms, %.2f times the ideal %.1f ms",
                       ramp.rate, ramp.from, ramp.to * 16, r.ramp_ms[k],
                       r.ramp_ms[k] / r.ramp_ideal_ms[k], r.ramp_ideal_ms[k]);
            // Four steps or fewer are reported as smooth.
            if (r.ramp_steps[k] >= 5)
                line += Format(", %d steps of %.0f frames", r.ramp_steps[k], r.ramp_step_frames[k]);
            else
                line += ", smooth";
            out.push_back(line);
        }
    }
    if (r.in_phase) {
        std::string line = "voices in phase at full volume: " + r.mix_word + " (";
        // Entries are parted by semicolons because each holds a comma itself.
        for (int k = 0; k < 5; ++k)
            line += Format("%s%d: %.1f dB, THD+N %.1f", k ? "; " : "", prog::kInPhaseCounts[k],
                           Shown(r.phase_level_db[k], 1), Shown(r.phase_thdn_db[k], 1));
        out.push_back(line + ")");
    }
    if (r.rollover)
        out.push_back("rollover with loop: " + r.rollover_word +
                      Format(" (%.0f ms)", r.rollover_ms));
    if (r.sixteen)
        out.push_back("16-bit voices: " + r.sixteen_word +
                      Format(" (THD+N %.1f dB)", Shown(r.sixteen_thdn_db, 1)));
    if (r.bank_rule)
        out.push_back("bank rule: " + r.bank_word +
                      Format(" (%.1f Hz, then %.1f Hz)", r.bank_before_hz, r.bank_after_hz));
    // Problems are listed whatever the flags say, in the order they were recorded.
    for (const std::string& problem : r.problems) out.push_back("not measured: " + problem);
    return out;
}

}  // namespace measure
