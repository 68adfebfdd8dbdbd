// The measurement programme played on the in-memory emulated card, heard through the card's own
// follower (what 'ultracard record' uses) and measured by 'ultracard measure''s analysis: each
// property comes out as the card model makes it. Time is driven through the card's clock: every
// port access takes 4 us of card time, as an access on the card's bus takes about 1 us, so the
// programme's polling clock sees time pass whatever the machine.
#include "programme.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "card_bus.h"
#include "card_follower.h"
#include "card_time.h"
#include "command_line.h"
#include "console.h"
#include "gus.h"
#include "kit.h"
#include "measure.h"
#include "picture_reading.h"
#include "process.h"
#include "rate_converter.h"
#include "samplemanager.h"

namespace {

namespace prog = kit::programme;

// A bus in front of the card that moves the card's clock on with each access and, every
// millisecond of card time, renders what the card played since.
class TimedBus final : public platform::host::PortBus {
  public:
    TimedBus(platform::host::MemoryCard& card, std::uint32_t file_hz)
        : card_(card), file_hz_(file_hz), converter_(file_hz) {
        follower_.Start(*card.state, Now());
    }
    std::uint8_t InByte(std::uint16_t port) override {
        Tick();
        return card_.bus.InByte(port);
    }
    void OutByte(std::uint16_t port, std::uint8_t value) override {
        Tick();
        if (port == kSelectPort) selected_ = value;
        if (port == kDataHighPort && selected_ == kRampRateRegister && value == slow_from_)
            value = slow_to_;
        card_.bus.OutByte(port, value);
    }
    // From now on the card takes a ramp rate of `from` written to it as `to`: a card whose ramps
    // run at another speed than the rate says.
    void RampRateTakenAs(std::uint8_t from, std::uint8_t to) {
        slow_from_ = from;
        slow_to_ = to;
    }
    std::uint16_t InWord(std::uint16_t port) override {
        Tick();
        return card_.bus.InWord(port);
    }
    void OutWord(std::uint16_t port, std::uint16_t value) override {
        Tick();
        card_.bus.OutWord(port, value);
    }

    // What the card played, at the rate of its first frames, as a recording.
    measure::Recording Heard() {
        Render();
        measure::Recording recording;
        recording.rate_hz = file_hz_;
        for (std::size_t i = 0; i + 1 < out_.size(); i += 2) {
            recording.left.push_back(out_[i] / 32768.0);
            recording.right.push_back(out_[i + 1] / 32768.0);
        }
        return recording;
    }

  private:
    static constexpr std::int64_t kAccessNs = 4000;
    // The register select and data ports of the card at 220h, and the ramp rate's register.
    static constexpr std::uint16_t kSelectPort = 0x323, kDataHighPort = 0x325;
    static constexpr std::uint8_t kRampRateRegister = 0x06;
    static constexpr std::int64_t kRenderNs = 1'000'000;

    std::int64_t Now() { return emulator::CardTimeAt(*card_.state, card_.clock.NowNs()); }
    void Tick() {
        card_.clock.AdvanceNs(kAccessNs);
        since_render_ += kAccessNs;
        if (since_render_ >= kRenderNs) Render();
    }
    void Render() {
        since_render_ = 0;
        const std::uint64_t frame = follower_.Sync(*card_.state, Now());
        const std::uint32_t rate = follower_.rate_hz();
        chunk_.clear();
        follower_.RenderTo(frame, {card_.state->memory, card_.state->memory_kb * 1024u}, chunk_);
        converter_.Convert(chunk_, rate, out_);
    }

    platform::host::MemoryCard& card_;
    std::uint32_t file_hz_;
    emulator::CardFollower follower_;
    platform::host::RateConverter converter_;
    std::vector<std::int16_t> chunk_, out_;
    std::int64_t since_render_ = 0;
    std::uint8_t selected_ = 0;
    int slow_from_ = -1;  // no rate taken as another
    std::uint8_t slow_to_ = 0;
};

// `cardkit -P` on `card` (at 220h), heard as a recording at `file_hz`; its output in `out`, its
// exit code in `code`. With `rate` the card takes that ramp rate as `taken_as`.
measure::Recording PlayProgramme(platform::host::MemoryCard& card, std::uint32_t file_hz,
                                 std::string& out, int& code, int rate = -1,
                                 std::uint8_t taken_as = 0) {
    TimedBus timed(card, file_hz);
    if (rate >= 0) timed.RampRateTakenAs(static_cast<std::uint8_t>(rate), taken_as);
    platform::host::SetPortBus(&timed);
    std::string program = "cardkit", word = "-P";
    char* argv[] = {program.data(), word.data()};
    platform::host::SetCommandLine(2, argv);
    platform::host::CaptureOutput(&out);
    static const char* const kNoLines[] = {nullptr};
    const kit::KitTexts texts = {"TITLE", "USAGE", kNoLines};
    code = kit::RunKit(texts);
    platform::host::CaptureOutput(nullptr);
    measure::Recording heard = timed.Heard();
    platform::host::SetPortBus(&card.bus);
    return heard;
}

TEST(Programme, OnTheEmulatedCardMeasuresAsTheCardModelSays) {
    platform::host::MemoryCard card(0x220, 1024);
    card.Install();
    // A sample stored below, in the players' directory: it stays.
    SampleEntry entries[kSlotCount];
    for (SampleEntry& entry : entries) entry = EmptyEntry;
    entries[0].start = kFirstSampleStart;
    entries[0].stop = 0x13FF;
    entries[0].freq = 22050;
    std::memcpy(card.state->memory, entries, sizeof entries);
    for (std::uint32_t a = 0x400; a < 0x1400; ++a)
        card.state->memory[a] = static_cast<std::uint8_t>(a);
    std::string out;
    int code = 0;
    const measure::Recording heard = PlayProgramme(card, 44100, out, code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(out.substr(0, out.find("Playing:")),
              "TITLE\nCard at 220h, 1024 KB of memory.\n"
              "The programme's sounds at 01400h, above the samples, which stay.\n");
    const measure::Results r = measure::Measure(heard);
    for (const std::string& line : measure::Describe(r)) std::printf("%s\n", line.c_str());

    EXPECT_EQ(r.segments, static_cast<std::size_t>(prog::Segment::kCount));
    EXPECT_TRUE(r.problems.empty());
    // Pan: the square-root law, halved by the mix, from a sine of 127/128 of full scale at 0FFFh.
    const double voice = 20 * std::log10(127.0 / 128 * (256 + 255) / 512.0 * 0.5);
    EXPECT_EQ(r.pan_law, "square root, 0 and 15 hard");
    EXPECT_LT(r.pan_law_error_db, 0.05);
    EXPECT_NEAR(r.pan_left[7], voice + 20 * std::log10(std::sqrt(8 / 15.0)), 0.05);
    EXPECT_NEAR(r.pan_right[7], voice + 20 * std::log10(std::sqrt(7 / 15.0)), 0.05);
    // Volume: the exponent/mantissa law.
    EXPECT_EQ(r.volume_law, "exponent/mantissa");
    EXPECT_NEAR(r.ladder_db[1], 20 * std::log10(1.5 / 2 / ((256 + 255) / 512.0)), 0.05);  // 0F80h
    EXPECT_NEAR(r.ladder_db[3], 20 * std::log10(1.5 / 4 / ((256 + 255) / 512.0)), 0.05);  // 0E80h
    // FC bit 0 unused: 0401h as 0400h, 0402h and 0403h one step of 1/512 higher.
    EXPECT_NEAR(r.fc_cents[1], 0, 0.05);
    EXPECT_NEAR(r.fc_cents[2], 1200 * std::log2(1026 / 1024.0), 0.05);
    EXPECT_NEAR(r.fc_cents[3], 1200 * std::log2(1026 / 1024.0), 0.05);
    EXPECT_EQ(r.fc_bit0, "unused (0401h plays as 0400h, 0403h as 0402h)");
    EXPECT_NEAR(r.frame_rate_hz, 44100, 0.5);
    EXPECT_EQ(r.frame_rate_word, "the pitch follows 617400/N frames a second");
    EXPECT_NEAR(r.voices_hz[2], 22050 / 64.0, 0.05);
    EXPECT_EQ(r.interpolation_word, "always");
    // The overshoot is carried: a lap of 143.75 frames, each way of the ping-pong as long.
    EXPECT_EQ(r.loop_word, "overshoot carried");
    EXPECT_NEAR(r.forward_lap, 143.75, 0.01);
    EXPECT_NEAR(r.pingpong_lap, 143.75, 0.01);
    // Ramps: the whole increment every 1, 8, 64 or 512 frames: 0400h to 0F00h at rates 01h,
    // 44h, 90h and FFh (2816, 704 x 8, 176 x 64 and 45 x 512 frames), and at FFh from 0BCDh in
    // 13 steps of 512 frames, 0.151 s.
    EXPECT_EQ(r.ramp_word, "staircase");
    const double ramp_frames[] = {2816, 704 * 8, 176 * 64, 45 * 512, 13 * 512};
    for (int k = 0; k < prog::kRampCount; ++k)
        EXPECT_NEAR(r.ramp_ms[k], ramp_frames[k] / 44.1, ramp_frames[k] / 44.1 * 0.005)
            << "ramp " << k;
    EXPECT_EQ(r.ramp_steps[3], 45);
    EXPECT_EQ(r.ramp_steps[4], 13);
    EXPECT_NEAR(r.ramp_step_frames[3], 512, 5);
    EXPECT_NEAR(r.ramp_ms[4], 151, 151 * 0.02);
    EXPECT_EQ(r.mix_word, "halved and saturated");
    EXPECT_EQ(r.rollover_word, "the loop wins: the tone goes on");
    EXPECT_EQ(r.sixteen_word, "heard at 16 bits");
    EXPECT_EQ(r.bank_word,
              "kept: past its bank's sample 1FFFFh a 16-bit voice plays the bank's start");
    // The picture: a PNG with the measured points (left side red, right side blue, the ladder
    // black) and the ideal curves (grey, green, orange) in its panels.
    const std::string picture = ::testing::TempDir() + "/kit-picture.png";
    std::string error;
    ASSERT_TRUE(measure::DrawPicture(r, picture, error)) << error;
    std::map<std::uint32_t, int> colours =
        picture_reading::PanelColours(picture_reading::Read(picture));
    for (const std::uint32_t colour :
         {0xDC0000u, 0x0000DCu, 0x000000u, 0x969696u, 0x00A000u, 0xE68C00u})
        EXPECT_GT(colours[colour], 20) << std::hex << colour;
    std::remove(picture.c_str());
    // The sample below the programme's memory stayed.
    for (std::uint32_t a = 0x400; a < 0x1400; ++a)
        if (card.state->memory[a] != static_cast<std::uint8_t>(a)) {
            ADD_FAILURE() << "card memory changed at " << a;
            break;
        }
}

// `r` as a 16-bit stereo WAV file.
void WriteWav(const measure::Recording& r, const std::string& path) {
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i));
    };
    const auto data = static_cast<std::uint32_t>(r.left.size() * 4);
    bytes += "RIFF";
    put(36 + data, 4);
    bytes += "WAVEfmt ";
    for (const auto& [value, width] : {std::pair{16u, 4},
                                       {1u, 2},
                                       {2u, 2},
                                       {r.rate_hz, 4},
                                       {r.rate_hz * 4, 4},
                                       {4u, 2},
                                       {16u, 2}})
        put(value, width);
    bytes += "data";
    put(data, 4);
    for (std::size_t i = 0; i < r.left.size(); ++i)
        for (const double v : {r.left[i], r.right[i]})
            put(static_cast<std::uint16_t>(
                    std::lround(std::clamp(v, -1.0, 32767 / 32768.0) * 32768)),
                2);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// 'ultracard measure' of the recording `wav` onto a full disk (a small memory file system in a
// mount namespace of the test's own), where a picture of that name is the user's: the picture
// cannot be written, and the user's file stays as it was, with nothing left beside it. (It was
// opened in place and left cut short.)
void PictureOnAFullDiskLeavesTheOldOne(const std::string& wav) {
    if (testsupport::Run("/usr/bin/unshare", {"-rm", "true"}).exit_code != 0) {
        std::printf("not tried: no mount namespace to be had here for a full disk\n");
        return;
    }
    testsupport::ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.File("disk").c_str(), 0700), 0);
    const std::string script =
        "set -e; mount -t tmpfs -o size=64k,mode=700 tmpfs disk;"
        "echo \"the user's own picture\" >disk/rec.png; cat /dev/zero >disk/fill 2>/dev/null || "
        "true;"
        "if \"$1\" measure --picture disk/rec.png \"$2\" >/dev/null 2>err; then exit 3; fi;"
        "cat err disk/rec.png; ls disk";
    testsupport::RunOptions options;
    options.directory = dir.path();
    const testsupport::RunResult run = testsupport::Run(
        "/usr/bin/unshare",
        {"-rm", "/bin/sh", "-c", script, "sh", testsupport::ProgramPath("ultracard"), wav},
        options);
    // One line says why, the program's own (libpng's "Write Error" came first).
    EXPECT_EQ(run.out,
              "ultracard: disk/rec.png: No space left on device\n"
              "the user's own picture\nfill\nrec.png\n")
        << run.err;
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// 'ultracard measure' of the recording `wav` where a picture of that name is the user's, with
// permissions the umask would take away: the new picture keeps the old one's (the umask took
// the group's write bit from them).
void PictureKeepsTheOldOnesPermissions(const std::string& wav) {
    testsupport::ScratchDir dir;
    const std::string picture = dir.File("rec.png");
    dir.Write("rec.png", "the user's own picture");
    ASSERT_EQ(::chmod(picture.c_str(), 0664), 0);
    const mode_t umask_before = ::umask(022);
    const testsupport::RunResult run = testsupport::Run(testsupport::ProgramPath("ultracard"),
                                                        {"measure", "--picture", picture, wav});
    ::umask(umask_before);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    struct stat drawn {};
    ASSERT_EQ(::stat(picture.c_str(), &drawn), 0);
    EXPECT_NE(dir.Read("rec.png"), "the user's own picture");
    EXPECT_EQ(drawn.st_mode & 07777, 0664u);
}

// Recorded at other rates, the programme's segments and tones are all found and every property
// is told as at 44100 Hz. (At 192000 Hz the marker's short analysis window once began a few
// milliseconds into the marker tone, whose start then counted as a tone of the segment before.)
TEST(Programme, IsMeasuredAtAnyRecordingRate) {
    for (const std::uint32_t file_hz : {22050u, 48000u, 192000u}) {
        platform::host::MemoryCard card(0x220, 1024);
        card.Install();
        std::string out;
        int code = 0;
        const measure::Recording heard = PlayProgramme(card, file_hz, out, code);
        ASSERT_EQ(code, 0) << out;
        const measure::Results r = measure::Measure(heard);
        EXPECT_EQ(r.segments, static_cast<std::size_t>(prog::Segment::kCount)) << file_hz;
        EXPECT_TRUE(r.problems.empty()) << file_hz << ": " << r.problems.front();
        EXPECT_EQ(r.pan_law, "square root, 0 and 15 hard") << file_hz;
        EXPECT_EQ(r.volume_law, "exponent/mantissa") << file_hz;
        EXPECT_EQ(r.fc_bit0, "unused (0401h plays as 0400h, 0403h as 0402h)") << file_hz;
        EXPECT_EQ(r.loop_word, "overshoot carried") << file_hz;
        EXPECT_NEAR(r.forward_lap, 143.75, 0.01) << file_hz;
        EXPECT_EQ(r.ramp_word, "staircase") << file_hz;
        // The staircase's steps found whole where a step falls inside a period of the tone.
        EXPECT_NEAR(r.ramp_step_frames[prog::kLongFastRamp], 512, 5) << file_hz;
        EXPECT_NEAR(r.ramp_ms[prog::kRampCount - 1], 13 * 512 / 44.1, 151 * 0.005) << file_hz;
        EXPECT_EQ(r.mix_word, "halved and saturated") << file_hz;
        EXPECT_EQ(r.sixteen_word, "heard at 16 bits") << file_hz;
        if (file_hz != 22050) continue;
        // The same converted by sox to 8000 Hz and to 8 bits, with its dither and without.
        ASSERT_EQ(std::system("command -v sox >/dev/null 2>&1"), 0)
            << "sox is missing (scripts/setup.sh installs it)";
        const std::string wav = ::testing::TempDir() + "/kit-22050.wav";
        WriteWav(heard, wav);
        const auto converted = [&wav](const std::string& how) {
            const std::string to = ::testing::TempDir() + "/kit-converted.wav";
            measure::Recording recording;
            std::string error;
            EXPECT_EQ(std::system(("sox -V1 -R " + wav + " " + how + " " + to).c_str()), 0);
            EXPECT_TRUE(measure::ReadWav(to, recording, error)) << how << ": " << error;
            std::remove(to.c_str());
            return measure::Measure(recording);
        };
        PictureOnAFullDiskLeavesTheOldOne(wav);
        PictureKeepsTheOldOnesPermissions(wav);
        // At 8000 Hz the low-pass rings for a few milliseconds ahead of each tone, which must not
        // count as a tone of the segment before the marker (it did). The mix's harmonics lie
        // beyond that band: whether it saturates is told as not measured (it read "wraps
        // around").
        const measure::Results at8000 = converted("-r 8000");
        EXPECT_EQ(at8000.segments, static_cast<std::size_t>(prog::Segment::kCount));
        EXPECT_EQ(at8000.problems,
                  std::vector<std::string>{"voices in phase: whether the mix saturates or wraps "
                                           "around (recorded at 8000 Hz; it takes 16000 Hz or "
                                           "more)"});
        EXPECT_EQ(at8000.mix_word, "halved, its clipping not measured");
        EXPECT_EQ(at8000.volume_law, "exponent/mantissa");
        // At 8 bits the tones are found above the dither's noise (none was), and what the
        // recording still shows is told as at 16 bits. Below its resolution lie the ladder's
        // quietest steps (two of them were taken for a missing tone) and the ramps' start at
        // 400h (they were timed from where they rose out of the noise, at half their time);
        // linear interpolation and 16-bit data are not told from its own noise (they read as
        // coarse and as 8-bit). Each such property is named as not measured.
        for (const char* how : {"-b 8", "-D -b 8"}) {
            const measure::Results r8 = converted(how);
            EXPECT_EQ(r8.segments, static_cast<std::size_t>(prog::Segment::kCount)) << how;
            EXPECT_EQ(r8.pan_law, "square root, 0 and 15 hard") << how;
            EXPECT_LT(r8.pan_law_error_db, 0.05) << how;
            EXPECT_EQ(r8.volume_law, "exponent/mantissa") << how;
            EXPECT_NEAR(r8.ladder_db[3], -8.5, 0.1) << how;
            EXPECT_EQ(r8.fc_bit0, "unused (0401h plays as 0400h, 0403h as 0402h)") << how;
            EXPECT_EQ(r8.loop_word, "overshoot carried") << how;
            EXPECT_EQ(r8.ramp_word, "staircase") << how;
            EXPECT_NEAR(r8.ramp_ms[prog::kRampCount - 1], 13 * 512 / 44.1, 151 * 0.005) << how;
            EXPECT_EQ(r8.mix_word, "halved and saturated") << how;
            EXPECT_FALSE(r8.interpolation) << how;
            EXPECT_FALSE(r8.sixteen) << how;
            std::vector<std::string> kinds;
            for (const std::string& problem : r8.problems)
                kinds.push_back(problem.substr(0, problem.find(':')));
            EXPECT_EQ(kinds,
                      (std::vector<std::string>{
                          "volume ladder", "interpolation", "the volume ramp at rate 01h from 400h",
                          "the volume ramp at rate 44h from 400h",
                          "the volume ramp at rate 90h from 400h",
                          "the volume ramp at rate FFh from 400h", "16-bit voices"}))
                << how << ": " << ::testing::PrintToString(r8.problems);
            for (int k = 0; k + 1 < prog::kRampCount; ++k) EXPECT_LT(r8.ramp_ms[k], 0) << how;
        }
        std::remove(wav.c_str());
    }
}

// A card whose ramps at rate FFh run eight times as slowly (its increment 8 for 63): both such
// ramps are still rising when their tones end, and are told so rather than timed by the tone's
// end; the other ramps are timed as before.
TEST(Programme, ARampStillRisingAtItsTonesEndIsToldSo) {
    platform::host::MemoryCard card(0x220, 1024);
    card.Install();
    std::string out;
    int code = 0;
    const measure::Results r = measure::Measure(PlayProgramme(card, 44100, out, code, 0xFF, 0xC8));
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(r.ramp_ms[3], 0);
    EXPECT_EQ(r.ramp_ms[4], 0);
    EXPECT_NEAR(r.ramp_ms[2], 176 * 64 / 44.1, 176 * 64 / 44.1 * 0.005);
    ASSERT_EQ(r.problems.size(), 2u) << ::testing::PrintToString(r.problems);
    EXPECT_EQ(r.problems[0].rfind("the volume ramp at rate FFh from 400h: still rising when its "
                                  "tone of ",
                                  0),
              0u)
        << r.problems[0];
    EXPECT_EQ(r.problems[1].rfind("the volume ramp at rate FFh from BCDh: still rising", 0), 0u)
        << r.problems[1];
    std::string report;
    for (const std::string& line : measure::Describe(r)) report += line + "\n";
    EXPECT_NE(report.find("  rate FFh, BCDh to F00h: still rising at its tone's end\n"),
              std::string::npos)
        << report;
}

}  // namespace
