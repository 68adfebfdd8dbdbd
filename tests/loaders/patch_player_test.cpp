// The patch player on the emulated card: the voice registers a stored patch is played with
// (loop bounds and fractions, direction, 16-bit data, envelope), the frequency control as the
// nearest step the card has for the note, the waveform a note picks, STOP releasing a looping
// note, and the listing finding a looping note's voice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "patch_fixture.h"
#include "port_bus.h"
#include "recording_bus.h"

namespace testsupport {
namespace {

constexpr std::uint32_t kData = 1088;  // where the first waveform's data lands on an empty card

std::uint32_t Packed(std::uint32_t position, std::uint8_t sixteenths = 0) {
    return position << 9 | static_cast<std::uint32_t>(sixteenths) << 5;
}

struct VoiceCase {
    std::string label;
    PatWave wave;
    std::uint8_t control;  // voice control bits 2..6
    std::uint32_t current;
    std::uint32_t start;
    std::uint32_t end;
};

void PrintTo(const VoiceCase& c, std::ostream* out) {
    *out << c.label;
}

std::vector<VoiceCase> VoiceCases() {
    const std::string d = PatPattern(2000, 1);
    const std::uint32_t p16 = kData / 2;  // 16-bit positions count samples within the bank
    return {
        {"ForwardLoop16BitWithFractions",
         {.data = d,
          .loop_start = 200,
          .loop_end = 1800,
          .fractions = 0x5C,
          .modes = kPat16Bit | kPatLooped},
         0x04 | 0x08,
         Packed(p16),
         Packed(p16 + 100, 12),
         Packed(p16 + 900, 5)},
        {"PingPong8Bit",
         {.data = d, .loop_start = 100, .loop_end = 300, .modes = kPatLooped | kPatPingPong},
         0x08 | 0x10,
         Packed(kData),
         Packed(kData + 100),
         Packed(kData + 300)},
        {"ReverseLoopStartsAtTheLastSample",
         {.data = d, .loop_start = 100, .loop_end = 300, .modes = kPatLooped | kPatReverse},
         0x08 | 0x40,
         Packed(kData + 1999),
         Packed(kData + 100),
         Packed(kData + 300)},
        {"ReverseOnce",
         {.data = d, .modes = kPatReverse},
         0x40,
         Packed(kData + 1999),
         Packed(kData),
         Packed(kData + 2000)},
        {"ForwardOnce16Bit",
         {.data = d, .modes = kPat16Bit},
         0x04,
         Packed(p16),
         Packed(p16),
         Packed(p16 + 1000)},
        {"TenSampleLoop",
         {.data = d, .loop_start = 1000, .loop_end = 1010, .fractions = 0x80, .modes = kPatLooped},
         0x08,
         Packed(kData),
         Packed(kData + 1000),
         Packed(kData + 1010, 8)},
        // A loop of no length would park the voice: it plays once.
        {"EmptyLoopPlaysOnce",
         {.data = d, .loop_start = 500, .loop_end = 500, .modes = kPatLooped},
         0x00,
         Packed(kData),
         Packed(kData),
         Packed(kData + 2000)},
    };
}

class PatchVoice : public PatchTest, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(PatchVoice, PlaysAsTheCardLoops) {
    const VoiceCase& c = GetParam();
    PatWave w = c.wave;
    w.pan = 3;
    w.modes = static_cast<std::uint8_t>(w.modes | kPatEnvelope);
    w.rates[0] = 0x45;
    w.offsets[0] = 200;
    Run({Write("piano", PatBuilder{}.Wave(w).Bytes())});
    const emulator::VoiceState& v = Voice(0);
    EXPECT_EQ(v.control & 0x7C, c.control);
    EXPECT_EQ(v.control & 0x03, 0) << "the voice does not run";
    EXPECT_EQ(v.current, c.current);
    EXPECT_EQ(v.start, c.start);
    EXPECT_EQ(v.end, c.end);
    EXPECT_EQ(v.pan, 3);
    // The attack: from silence to the first offset at the first rate, upward, once.
    EXPECT_EQ(v.ramp_rate, 0x45);
    EXPECT_EQ(v.ramp_start, 0);
    EXPECT_EQ(v.ramp_end, 200);
    EXPECT_EQ(v.volume_control & 0x5B, 0) << "the ramp does not run up once";
    EXPECT_EQ(v.frequency, 512) << "22050 Hz at its root on 14 voices";
}

INSTANTIATE_TEST_SUITE_P(Patches, PatchVoice, ::testing::ValuesIn(VoiceCases()),
                         [](const auto& info) { return info.param.label; });

// The nearest step the card has: fc = 2 * round(rate * f(note') / root * 512 * voices / 617400).
double NearestFc(double rate, double cents, double root_hz, int voices) {
    const double f = 440.0 * std::pow(2.0, (cents - 6900.0) / 1200.0);
    return 2 * std::round(rate * f / root_hz * 512 * voices / 617400.0);
}

TEST_F(PatchTest, FrequencyControlIsTheNearestAtEveryVoiceCount) {
    const PatWave w{.data = PatPattern(100, 2), .rate_hz = 44100, .root_mhz = 261626};
    Run({"-L", Write("piano", PatBuilder{}.Wave(w).Bytes())});
    for (const int voices : {14, 19, 32}) {
        GusReset(static_cast<std::uint8_t>(voices));
        for (int note = 30; note <= 90; note += 1) {
            Run({"-S", "-N" + std::to_string(note), "1"});
            EXPECT_EQ(Voice(0).frequency, NearestFc(44100, note * 100.0, 261.626, voices))
                << "note " << note << " on " << voices << " voices";
        }
    }
}

TEST_F(PatchTest, KeyboardScaling) {
    struct Case {
        std::uint16_t pivot;
        std::uint16_t factor;
        int note;
        double cents;  // the pitch played
        int fc = 0;    // the frequency control, where it is not the nearest to `cents`
    };
    const Case cases[] = {
        {60, 1024, 72, 7200},  // normal
        {0, 0, 72, 7200},      // old patches: pivot and factor 0 leave the keyboard alone
        {36, 0, 72, 3600},     // factor 0: every note at the pivot's pitch (drums)
        {36, 0, 20, 3600},
        {60, 512, 72, 6600},  // half as many cents a key, around the pivot
        {60, 512, 48, 5400},
        {60, 2048, 63, 6600},  // twice as many
        // A pivot far beyond the keyboard, as a damaged file may hold: factor 1024 still leaves
        // every note as it is.
        {65535, 1024, 72, 7200},
        {40000, 1024, 20, 2000},
        // Factor 0 with such a pivot: far above what the card plays, so its highest pitch.
        {65535, 0, 60, 0, 0xFFFE},
    };
    for (const Case& c : cases) {
        const PatWave w{.data = PatPattern(100, 3),
                        .rate_hz = 22050,
                        .root_mhz = 440000,
                        .scale_pivot = c.pivot,
                        .scale_factor = c.factor};
        Run({"-C", "-L", Write("drum", PatBuilder{}.Wave(w).Bytes()), "-N" + std::to_string(c.note),
             "-P", "drum"});
        EXPECT_EQ(Voice(0).frequency, c.fc != 0 ? c.fc : NearestFc(22050, c.cents, 440, 14))
            << "pivot " << c.pivot << " factor " << c.factor << " note " << c.note;
    }
}

TEST_F(PatchTest, NoteChoosesByRangeElseNearestRoot) {
    // Three waveforms: 100 to 200 Hz, 200 to 400 Hz, 800 to 1600 Hz, their roots in the middle.
    PatBuilder b;
    const std::uint32_t lows[] = {100000, 200001, 800000}, highs[] = {200000, 400000, 1600000},
                        roots[] = {150000, 300000, 1200000};
    for (int i = 0; i < 3; ++i)
        b.Wave({.data = PatPattern(64, 4),
                .low_mhz = lows[i],
                .high_mhz = highs[i],
                .root_mhz = roots[i]});
    Run({"-L", Write("set", b.Bytes())});
    struct Case {
        int note;
        std::uint8_t slot;
    };
    // 45: 110 Hz; 57: 220 Hz; 84: 1047 Hz; 71: 494 Hz, nearer 300 Hz than 1200 Hz; 76: 659 Hz,
    // nearer 300 Hz (by 359 Hz) than 1200 Hz (by 541 Hz), though nearer 1200 Hz by ratio;
    // 80: 831 Hz, nearer 1200 Hz; 10: far below all, nearest the lowest.
    for (const Case& c : {Case{45, 1}, Case{57, 2}, Case{84, 3}, Case{71, 2}, Case{76, 2},
                          Case{80, 3}, Case{10, 1}}) {
        Run({"-S", "-N" + std::to_string(c.note), "set"});
        EXPECT_EQ(Voice(0).start >> 9, CardEntry(c.slot).start) << "note " << c.note;
    }
    // A later waveform's slot played with a note chooses among the whole patch too.
    Run({"-S", "-N45", "3"});
    EXPECT_EQ(Voice(0).start >> 9, CardEntry(1).start);
}

TEST_F(PatchTest, BadNoteIsTakenAndChangesNothing) {
    Run({"-L", Write("piano", PatBuilder{}.Wave({.data = PatPattern(64, 5)}).Bytes())});
    Run({"-N61", "-N128", "piano"});
    EXPECT_EQ(Voice(0).frequency, NearestFc(22050, 6100, 261.626, 14));
    Run({"-S", "-N61", "-Nx", "piano"});  // not a file named NX
    EXPECT_EQ(Voice(0).frequency, NearestFc(22050, 6100, 261.626, 14));
    Run({"-S", "-Nx", "piano"});  // the root, as without a note
    EXPECT_EQ(Voice(0).frequency, NearestFc(22050, 6000, 261.626, 14));
}

// The card as DOSBox shows it to a program: everything passes, but the end address registers
// (0x84, 0x85) read as 0.
class EndReadsZero final : public platform::host::PortBus {
  public:
    EndReadsZero(platform::host::PortBus& card, std::uint16_t base) : card_(card), base_(base) {}
    std::uint8_t InByte(std::uint16_t port) override {
        const std::uint8_t value = card_.InByte(port);
        return Hidden(port) ? 0 : value;
    }
    std::uint16_t InWord(std::uint16_t port) override {
        const std::uint16_t value = card_.InWord(port);
        return Hidden(port) ? 0 : value;
    }
    void OutByte(std::uint16_t port, std::uint8_t value) override {
        if (port == base_ + 0x103) selected_ = value;
        card_.OutByte(port, value);
    }
    void OutWord(std::uint16_t port, std::uint16_t value) override {
        if (port == base_ + 0x103) selected_ = static_cast<std::uint8_t>(value);
        card_.OutWord(port, value);
    }

  private:
    bool Hidden(std::uint16_t port) const {
        return (port == base_ + 0x104 || port == base_ + 0x105) &&
               (selected_ == 0x84 || selected_ == 0x85);
    }
    platform::host::PortBus& card_;
    std::uint16_t base_;
    std::uint8_t selected_ = 0;
};

// STOP lets a looping note go at its release rate, playing on to the end of its data; a note that
// does not loop stops at once, as the other players stop theirs. The listing shows the looping
// note's voice, and the released note's while it sounds. All of it holds on a card whose end
// addresses read back as 0, where a voice is known by its start address.
TEST_F(PatchTest, StopReleasesLoopingNotes) {
    PatWave looped{.data = PatPattern(4000, 6),
                   .loop_start = 1000,
                   .loop_end = 3000,
                   .modes = kPat16Bit | kPatLooped | kPatPingPong | kPatEnvelope};
    looped.rates[3] = 0x8A;
    const std::string pad = Write("pad", PatBuilder{}.Wave(looped).Bytes());
    const std::string hit = Write("hit", PatBuilder{}.Wave({.data = PatPattern(4000, 7)}).Bytes());
    EndReadsZero dosbox(card_.bus, kBase);
    for (platform::host::PortBus* bus : {static_cast<platform::host::PortBus*>(&card_.bus),
                                         static_cast<platform::host::PortBus*>(&dosbox)}) {
        SCOPED_TRACE(bus == &dosbox ? "end addresses read as 0" : "the emulated card");
        ScopedPortBus installed(bus);
        Run({"-C", pad, hit});
        ASSERT_EQ(Voice(0).control & 0x0B, 0x08);
        ASSERT_EQ(Voice(1).control & 0x03, 0);
        const std::string listing = Run({"-X"});
        EXPECT_NE(listing.find("\n 1  PAD       00440h  013E0h  22050  16 Mono       0.1s  1\n"),
                  std::string::npos)
            << listing;
        Run({"-S"});
        // The released note still sounds, and is listed.
        EXPECT_NE(
            Run({"-X"}).find("\n 1  PAD       00440h  013E0h  22050  16 Mono       0.1s  1\n"),
            std::string::npos);
        const emulator::VoiceState& v = Voice(0);
        EXPECT_EQ(v.control & 0x1B, 0) << "the loop goes and the voice runs on";
        EXPECT_EQ(v.start, Packed(kData / 2));
        EXPECT_EQ(v.end, Packed(kData / 2 + 2000)) << "to the end of its data";
        EXPECT_EQ(v.ramp_rate, 0x8A);
        EXPECT_EQ(v.ramp_start, 0);
        EXPECT_EQ(v.volume_control & 0x4B, 0x40) << "the volume falls";
        EXPECT_NE(Voice(1).control & 0x03, 0) << "the note without a loop stops";
    }
}

// A slot that is not a patch (or whose tag no longer matches) is played as the other players
// play it.
TEST_F(PatchTest, PlainSlotPlaysAsTheOthersPlayIt) {
    Run({"-L", Write("piano", PatBuilder{}.Wave({.data = PatPattern(640, 8)}).Bytes())});
    SampleDirectory[0].reserved[4] ^= 1;
    SaveDirectory();
    Run({"-N90", "1"});
    const emulator::VoiceState& v = Voice(0);
    EXPECT_EQ(v.start, Packed(kData));
    EXPECT_EQ(v.end, Packed(kData + 640));
    EXPECT_EQ(v.frequency, 22050 / 43) << "the players' divisor, at the sample's own rate";
}

}  // namespace
}  // namespace testsupport
