// The measure's report: figures as printed.
#include <gtest/gtest.h>

#include <string>

#include "measure.h"

namespace {

std::string Report(const measure::Results& r) {
    std::string text;
    for (const std::string& line : measure::Describe(r)) text += line + "\n";
    return text;
}

// A figure a hair below zero prints as zero, with no minus sign, wherever signed figures are
// printed: cents, levels by pan, the ladder, levels and THD+N of voices in phase.
TEST(Describe, AFigureThatRoundsToZeroHasNoMinusSign) {
    measure::Results r;
    r.frequencies = true;
    r.fc_hz = {689.0625, 689.0625, 689.0625, 689.0625};
    r.fc_cents = {0, -0.0004, -0.00049, 3.383};
    r.fc_bit0 = "unused";
    r.pans = true;
    r.pan_law = "law";
    r.pan_left.fill(-0.004);
    r.pan_right.fill(-0.004);
    r.quiet_left.fill(-0.004);
    r.quiet_right.fill(-0.004);
    r.volumes = true;
    r.volume_law = "law";
    r.ladder_db = {0, -0.004, -0.004, -0.004};
    r.voice_level_db = -0.004;
    r.in_phase = true;
    r.mix_word = "word";
    r.phase_level_db.fill(-0.04);
    r.phase_thdn_db.fill(-0.04);
    const std::string text = Report(r);
    EXPECT_NE(text.find("0401h +0.000, 0402h +0.000, 0403h +3.383 cent"), std::string::npos)
        << text;
    EXPECT_NE(text.find("left by pan 0-15:    0.0   0.0"), std::string::npos) << text;
    EXPECT_NE(text.find("pan 7: left 0.00 dB, right 0.00 dB"), std::string::npos) << text;
    EXPECT_NE(text.find("F80h: 0.00 dB, E80h: 0.00 dB"), std::string::npos) << text;
    EXPECT_NE(text.find("1: 0.0 dB, THD+N 0.0"), std::string::npos) << text;
    EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
    // A figure that rounds away from zero keeps its sign.
    r.fc_cents[1] = -0.0006;
    EXPECT_NE(Report(r).find("0401h -0.001,"), std::string::npos);
}

// A ramp is timed, told as still rising at its tone's end, or not measured (its tone's level
// could not be followed), each on a line of its own.
TEST(Describe, EachRampTimedStillRisingOrNotMeasured) {
    measure::Results r;
    r.ramps = true;
    r.ramp_word = "smooth";
    r.ramp_ms = {64, 0, -1, 520, 151};
    r.ramp_ideal_ms = {64, 128, 256, 520, 151};
    const std::string text = Report(r);
    EXPECT_EQ(text,
              "segments found: 0 of 10\n"
              "volume ramps: smooth\n"
              "  rate 01h, 400h to F00h: 64.0 ms, 1.00 times the ideal 64.0 ms, smooth\n"
              "  rate 44h, 400h to F00h: still rising at its tone's end\n"
              "  rate 90h, 400h to F00h: not measured\n"
              "  rate FFh, 400h to F00h: 520.0 ms, 1.00 times the ideal 520.0 ms, smooth\n"
              "  rate FFh, BCDh to F00h: 151.0 ms, 1.00 times the ideal 151.0 ms, smooth\n");
}

}  // namespace
