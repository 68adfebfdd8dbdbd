// What the card sounds like: the card tool records the card's output while the built players
// play files made by sox, and the recording is measured here: pitch by zero crossings, channels
// and mixing by the energy at single frequencies, the volume ramp frame by frame, lengths from
// the first to the last frame heard. The card's clock is moved on with `ultracard advance`, so
// nothing waits for the sound in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card_file.h"
#include "clock.h"
#include "e2e.h"
#include "gf1_card.h"
#include "recording.h"
#include "thd_n.h"
#include "voc_builder.h"
#include "wav_builder.h"

namespace {

using testsupport::CardDir;
using testsupport::Exists;
using testsupport::Recording;
using testsupport::RendererEnded;
using testsupport::RunOptions;
using testsupport::RunResult;

// A recording as the card tool writes it, its header checked field by field.
Recording ReadCheckedRecording(const std::string& bytes) {
    constexpr std::size_t kData = Recording::kHeaderBytes;  // the data chunk's bytes begin here
    EXPECT_GE(bytes.size(), kData);
    if (bytes.size() < kData) return {};
    auto u32 = [&](std::size_t at) { return testsupport::U32At(bytes, at); };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The software list comes before the format chunk, so that radnel stores the recording.
    EXPECT_EQ(bytes.substr(8, 8), "WAVELIST");
    EXPECT_EQ(bytes.substr(24, 24), std::string("ISFT\x10\0\0\0ultrasound card", 23) + '\0');
    EXPECT_EQ(bytes.substr(48, 8), std::string("fmt \x10\0\0\0", 8));
    EXPECT_EQ(u32(56) & 0xFFFF, 1u);  // PCM
    EXPECT_EQ(u32(56) >> 16, 2u);     // stereo
    EXPECT_EQ(u32(68), 0x00100004u);  // 4 bytes a frame, 16 bits
    EXPECT_EQ(bytes.substr(72, 4), "data");
    EXPECT_EQ(u32(kData - 4), bytes.size() - kData);  // data size kept up to date
    EXPECT_EQ(u32(4), bytes.size() - 8);
    return testsupport::ReadRecording(bytes);
}

// Frequency from the rising zero crossings in frames [from, to), located to a fraction of a
// frame by linear interpolation.
double ZeroCrossingHz(const std::vector<double>& x, std::size_t from, std::size_t to, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + -x[i - 1] / (x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    return count < 2 ? 0 : (count - 1) * rate / (last - first);
}

// Amplitude of the component at `hz` in frames [from, to) (Goertzel).
double AmplitudeAt(const std::vector<double>& x, std::size_t from, std::size_t to, double hz,
                   double rate) {
    const double w = 2 * M_PI * hz / rate;
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = x[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(to - from);
}

double DominantHz(const std::vector<double>& x, std::size_t from, std::size_t to, double rate) {
    double best = 0, best_hz = 0;
    for (double hz = 100; hz <= 8000; hz += 25) {
        const double a = AmplitudeAt(x, from, to, hz, rate);
        if (a > best) {
            best = a;
            best_hz = hz;
        }
    }
    return best_hz;
}

class Sound : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v sox >/dev/null 2>&1") != 0)
            GTEST_SKIP()
                << "sox is not installed (apt-get install sox); the card's sound not tested";
    }
    void TearDown() override {
        if (recorder_ > 0) {
            kill(recorder_, SIGKILL);
            waitpid(recorder_, nullptr, 0);
        }
    }

    // A file made by sox in the card's folder: `sox -n <format> NAME synth <synth>`.
    void Sox(const std::string& name, const std::string& format, const std::string& synth) {
        const std::string command = "cd '" + card_.dir().path() + "' && sox -n " + format + " " +
                                    name + " synth " + synth + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    RunOptions Options(const std::string& audio = "off") const {
        RunOptions options = card_.Options();
        options.env.emplace_back("ULTRASOUND_AUDIO", audio);
        return options;
    }
    RunResult Play(const std::string& program, const std::vector<std::string>& args,
                   const std::string& audio = "off") const {
        RunResult result = testsupport::Run(program, args, Options(audio));
        EXPECT_EQ(result.exit_code, 0) << program << ": " << result.err;
        return result;
    }
    void Advance(int ms) { card_.Card({"advance", std::to_string(ms)}); }

    // `ultracard record rec.wav args...` in the background; returns once it has taken its first
    // look at the card (the file exists). The waits here and below are only there to end a test
    // that has failed; a run passes as soon as its condition holds, however busy the machine.
    void StartRecording(const std::vector<std::string>& args = {}) {
        const std::string program = testsupport::ProgramPath("ultracard");
        std::vector<std::string> all = {program, "--card", card_.CardFile(), "record",
                                        card_.dir().File("rec.wav")};
        all.insert(all.end(), args.begin(), args.end());
        // A recording left by an earlier case would look like this recorder's first look.
        unlink(card_.dir().File("rec.wav").c_str());
        recorder_ = fork();
        ASSERT_GE(recorder_, 0);
        if (recorder_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            setenv("ULTRASOUND_AUDIO", "off", 1);
            setenv("ULTRASOUND_CLOCK", "manual", 1);  // as the card was made
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Exists(card_.dir().File("rec.wav")) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(Exists(card_.dir().File("rec.wav"))) << "the recorder did not start";
    }
    // Waits (at most 60 s) for the recorder to end by itself and reads what it recorded.
    Recording FinishRecording() {
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(recorder_, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the recorder did not end by itself, status " << status;
        if (!WIFEXITED(status)) kill(recorder_, SIGKILL);
        recorder_ = -1;
        return ReadCheckedRecording(card_.dir().Read("rec.wav"));
    }

    CardDir card_;
    pid_t recorder_ = -1;
};

TEST_F(Sound, StoredSinePlaysAtItsPitchForItsLength) {
    // 8-bit: pitch within 0.5 %, length within 20 ms, a mono file on both sides (pan 8).
    // 16-bit: played byte by byte at twice the rate, the low bytes are heard as noise; only the
    // dominant frequency is checked.
    struct Case {
        const char* name;
        const char* format;
        double seconds;
        bool levels;
    };
    for (const Case& k : {Case{"sine8.wav", "-r 22050 -b 8 -c 1 -e unsigned-integer", 0.5, true},
                          Case{"sine16.wav", "-r 22050 -b 16 -c 1", 0.4, false}}) {
        SCOPED_TRACE(k.name);
        Sox(k.name, k.format, std::to_string(k.seconds) + " sine 1000 vol 0.8");
        StartRecording();
        Play("radnel", {k.name});
        Advance(1000);
        const Recording r = FinishRecording();
        ASSERT_EQ(r.rate_hz, 44100u);
        EXPECT_NEAR(r.HeardSeconds(), k.seconds, 0.020);
        const auto [from, to] = r.Inner();
        ASSERT_LT(from, to) << "nothing heard";
        EXPECT_EQ(DominantHz(r.left, from, to, r.rate_hz), 1000);
        if (!k.levels) continue;
        EXPECT_NEAR(ZeroCrossingHz(r.left, from, to, r.rate_hz), 1000, 5);
        EXPECT_NEAR(ZeroCrossingHz(r.right, from, to, r.rate_hz), 1000, 5);
        // Full scale 0.8 · 127 · 256, volume 0xF00 (one half), √(7/15) and √(8/15), halved.
        const double left = AmplitudeAt(r.left, from, to, 1000, r.rate_hz);
        const double right = AmplitudeAt(r.right, from, to, 1000, r.rate_hz);
        EXPECT_NEAR(left, 0.8 * 127 * 256 * 0.5 * std::sqrt(7.0 / 15) / 2, 100);
        EXPECT_NEAR(right / left, std::sqrt(8.0 / 7), 0.01);
    }
}

// A 1 kHz 16-bit sine, played byte by byte at twice its rate as without the setting, and on a
// 16-bit voice with ULTRASOUND_16BIT=native. At 44100 Hz the voice moves exactly one sample a
// frame at 14 voices, so a 16-bit voice gives the file back with only the card's volume and the
// output's rounding added. A stereo file keeps its channels apart on 16-bit voices too.
TEST_F(Sound, SixteenBitSineIsCleanOnlyOnNativeVoices) {
    Sox("sine16.wav", "-r 44100 -b 16 -c 1", "0.5 sine 1000 vol 0.8");
    Sox("duet16.wav", "-r 44100 -b 16 -c 2", "0.5 sine 1000 sine 2500 vol 0.8");
    struct Case {
        const char* file;
        const char* setting;  // ULTRASOUND_16BIT
        double left_hz, right_hz;
        double at_most_db, at_least_db;
        double hz_off;  // how far the pitch is off: FC 2051 at twice the rate is 1025/1024 fast
    };
    const Case cases[] = {
        {"sine16.wav", "", 1000, 1000, 5, -5, 0.98},  // the low bytes as loud as the tone
        {"sine16.wav", "native", 1000, 1000, -60, -200, 0},
        {"duet16.wav", "native", 1000, 2500, -60, -200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.setting);
        StartRecording();
        RunOptions options = Options();
        options.env.emplace_back("ULTRASOUND_16BIT", c.setting);
        const RunResult run = testsupport::Run("radnel", {c.file}, options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // Byte by byte, the run says it sounds noisy and how to play it as 16-bit.
        EXPECT_EQ(run.err, *c.setting != '\0' ? ""
                                              : "radnel: SINE16 is 16-bit and plays byte by byte, "
                                                "which sounds noisy; ULTRASOUND_16BIT=native plays "
                                                "it as 16-bit\n");
        Advance(1000);
        const Recording r = FinishRecording();
        EXPECT_NEAR(r.HeardSeconds(), 0.5, 0.020);
        const auto [from, to] = r.Inner();
        ASSERT_LT(from, to) << "nothing heard";
        const testsupport::ThdN left = testsupport::MeasureThdN(r.left, from, to, 44100, c.left_hz);
        const testsupport::ThdN right =
            testsupport::MeasureThdN(r.right, from, to, 44100, c.right_hz);
        std::printf("%s %s: THD+N left %.1f dB at %.2f Hz, right %.1f dB at %.2f Hz\n", c.file,
                    c.setting, left.db, left.hz, right.db, right.hz);
        for (const testsupport::ThdN& m : {left, right}) {
            EXPECT_LE(m.db, c.at_most_db);
            EXPECT_GE(m.db, c.at_least_db);
        }
        // 44100 / 43 gives FC 1025, whose unused lowest bit leaves one sample a frame.
        EXPECT_NEAR(left.hz, c.left_hz * (1 + c.hz_off / 1000), 0.05);
        EXPECT_NEAR(right.hz, c.right_hz * (1 + c.hz_off / 1000), 0.05);
    }
}

TEST_F(Sound, StereoFilePlaysChannelOneLeftAndChannelTwoRight) {
    Sox("duet.wav", "-r 22050 -b 8 -c 2 -e unsigned-integer", "0.5 sine 1000 sine 2500");
    StartRecording();
    Play("radnel", {"duet.wav"});
    Advance(1000);
    const Recording r = FinishRecording();
    const auto [from, to] = r.Inner();
    ASSERT_LT(from, to) << "nothing heard";
    const double rate = r.rate_hz;
    EXPECT_GT(AmplitudeAt(r.left, from, to, 1000, rate), 3000);
    EXPECT_LT(AmplitudeAt(r.left, from, to, 2500, rate), 5);
    EXPECT_GT(AmplitudeAt(r.right, from, to, 2500, rate), 3000);
    EXPECT_LT(AmplitudeAt(r.right, from, to, 1000, rate), 5);
    EXPECT_NEAR(r.HeardSeconds(), 0.5, 0.020);
}

// From 14 to 28 voices the card's frame rate halves, and with it the pitch of every voice. A
// recording keeps its first rate and plays at the card's pitch throughout: 441 Hz for the half
// second before the change, 220.5 Hz after, for the card time each took.
TEST_F(Sound, ARecordingKeepsTheCardsPitchWhenTheVoiceCountChanges) {
    Sox("tone.wav", "-r 44100 -b 8 -c 1 -e unsigned-integer", "1 sine 441 vol 0.8");
    // Until the card is silent, and for 2 s of card time (which hold 2 s of frames).
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--seconds", "2"}}) {
        SCOPED_TRACE(args.empty() ? "untimed" : "timed");
        StartRecording(args);
        Play("radnel", {"tone.wav"});
        Advance(500);
        {
            std::string error;
            auto file = platform::host::CardFile::Open(card_.CardFile(), {}, error);
            ASSERT_TRUE(file) << error;
            emulator::ManualClock clock(platform::host::kManualClockNs);
            emulator::Gf1Card card(file->state());
            card.OutByte(0x220 + 0x103, 0x0E, clock);       // active voices
            card.OutByte(0x220 + 0x105, 0xC0 | 27, clock);  // 28
            ASSERT_EQ(card.ActiveVoiceCount(), 28);
        }
        Advance(4000);
        const Recording r = FinishRecording();
        ASSERT_EQ(r.rate_hz, 44100u);
        if (!args.empty()) {
            EXPECT_EQ(r.Frames(), 2u * 44100);
        }
        EXPECT_NEAR(r.HeardSeconds(), 0.5 + 2 * 0.5, 0.020);
        const std::size_t first = r.FirstHeard();
        const std::size_t change = first + 44100 / 2;
        EXPECT_NEAR(ZeroCrossingHz(r.left, first + 441, change - 441, 44100), 441, 0.5);
        EXPECT_NEAR(ZeroCrossingHz(r.left, change + 441, r.LastHeard() - 441, 44100), 220.5, 0.25);
        // The next case's card starts at 14 voices again.
        card_.Card({"new"});
    }
}

// The card's gain for a 12-bit volume, and the level it gives a constant byte at pan 8 on the
// right, halved.
double RampLevel(double byte, int volume12) {
    const double g = (1 + (volume12 & 0xFF) / 256.0) * std::pow(2.0, (volume12 >> 8) - 16);
    return byte * 256 * g * std::sqrt(8.0 / 15) / 2;
}

TEST_F(Sound, VolumeRampRisesFromSilenceAtTheRegisterRate) {
    // A constant byte (+96), so that the level is the volume. The players ramp from 0 to 0xF00
    // adding 34 every frame: 113 frames, the last one clamped to 0xF00.
    const std::string data(8000, static_cast<char>(0x80 + 96));
    card_.dir().Write("dc.wav", testsupport::WavBuilder{}.Format(1, 22050, 8).Data(data).Bytes());
    StartRecording();
    Play("radnel", {"dc.wav"});
    Advance(1000);
    const Recording r = FinishRecording();
    std::size_t full = SIZE_MAX;
    const double end_level = RampLevel(96, 0xF00);
    for (std::size_t f = 0; f < r.Frames() && full == SIZE_MAX; ++f)
        if (std::abs(r.right[f] - end_level) <= 1) full = f;
    ASSERT_NE(full, SIZE_MAX) << "the ramp never reaches its end level";
    ASSERT_GE(full, 113u);
    // d frames before the end level the volume is 34 · (113 − d).
    for (int d = 1; d <= 113; ++d) {
        const double expected = RampLevel(96, 34 * (113 - d));
        // Each gain is rounded down on the way: up to 2 units below.
        EXPECT_NEAR(r.right[full - d], expected, 2 + expected * 0.01) << d << " frames before";
    }
    EXPECT_EQ(r.FirstHeard() + 113 >= full, true);    // silent before the ramp began
    EXPECT_NEAR(r.right[full + 1000], end_level, 1);  // and it stays there
}

TEST_F(Sound, SamplesStartedTogetherMixAndStopSilencesTheCard) {
    // Stored first, then started by one run: the upload of the second file does not delay it.
    Sox("low.wav", "-r 22050 -b 8 -c 1 -e unsigned-integer", "8 sine 1000 vol 0.5");
    Sox("high.wav", "-r 22050 -b 8 -c 1 -e unsigned-integer", "8 sine 2500 vol 0.5");
    Play("radnel", {"-L", "low.wav", "high.wav"});
    StartRecording();
    Play("radnel", {"1", "2"});
    Advance(400);
    Play("tombix", {"-S"});
    const Recording r = FinishRecording();
    // Measured over the 0.2 s before the stop: the card's clock moved on by 0.4 s after both
    // voices had started, so both sound there, however long the runs took.
    const std::size_t to = r.Inner().second;
    ASSERT_GT(to, r.rate_hz / 5) << "nothing heard";
    const std::size_t from = to - r.rate_hz / 5;
    ASSERT_LE(r.FirstHeard(), from);
    const double low = AmplitudeAt(r.left, from, to, 1000, r.rate_hz);
    const double high = AmplitudeAt(r.left, from, to, 2500, r.rate_hz);
    EXPECT_GT(low, 1500);
    // Equal in the files; at half a byte a frame every other frame is the mean of two bytes,
    // which keeps (1 + cos(pi f / 22050)) / 2 of a tone at f.
    auto kept = [](double hz) { return (1 + std::cos(M_PI * hz / 22050)) / 2; };
    EXPECT_NEAR(high / low, kept(2500) / kept(1000), 0.01);
    // Stopped part way: after the 0.4 s the clock was moved on, well before the 8 s end (less
    // the first frames of the volume ramp, too quiet to count as heard). The recorder then ended
    // by itself.
    EXPECT_NEAR(r.HeardSeconds(), 0.4, 0.002);
    EXPECT_EQ(card_.Card({"show"}), "card file: " + card_.CardFile() +
                                        "\n"
                                        "base port: 220\n"
                                        "memory: 1024 KB\n"
                                        "samples: 2 of 32 slots in use, 30 free\n"
                                        "slot 1 LOW: 8.000 s, 22050 Hz, 8-bit, 1 channel\n"
                                        "slot 2 HIGH: 8.000 s, 22050 Hz, 8-bit, 1 channel\n"
                                        "free memory: 694733 bytes (678.5 KB) from 56632 on\n"
                                        "resident driver: off\n"
                                        "reset register: 07 (running)\n"
                                        "active voices: 14 (44100 frames per second)\n"
                                        "no voice is sounding\n");
}

TEST_F(Sound, RecordingForSecondsFollowsTheCardsClock) {
    // Card time, not real time: the clock moved on by 1 s ends a 0.25 s recording at once, and
    // it holds exactly 0.25 s of frames.
    Play("radnel", {});  // a new card is held in reset, its clock stopped; the player starts it
    StartRecording({"--seconds", "0.25"});
    Advance(1000);
    const Recording r = FinishRecording();
    EXPECT_EQ(r.Frames(), 11025u);
}

// Each sounding voice: the slot it plays, found through its end address, how far it is in bytes
// (0.1 s of card time in) and its volume (the ramp's end, 0xF00), and then its registers. A
// 16-bit voice counts its addresses in samples: DUET16 lies above PAD, where its end in samples
// would point into PAD or nowhere, and each channel is 22050 samples and a closing zero, 44102
// bytes.
TEST_F(Sound, ShowTellsWhichSlotEachVoicePlays) {
    Sox("duet.wav", "-r 22050 -b 8 -c 2 -e unsigned-integer", "8 sine 1000 sine 2500");
    Sox("pad.wav", "-r 22050 -b 8 -c 1 -e unsigned-integer", "5 sine 500");
    Sox("duet16.wav", "-r 22050 -b 16 -c 2", "1 sine 1000 sine 2500");
    struct Case {
        const char* setting;  // ULTRASOUND_16BIT
        std::vector<std::string> words;
        std::string samples;  // the slots and the free memory
        std::string voices;
    };
    const Case cases[] = {
        {"",
         {"-C", "duet.wav"},
         "samples: 1 of 32 slots in use, 31 free\n"
         "slot 1 DUET: 8.000 s, 22050 Hz, 8-bit, 2 channels\n"
         "free memory: 694749 bytes (678.5 KB) from 56622 on\n",
         "slot 1 DUET on voice 1: at byte 2205 of 176400, volume F00 (-6.0 dB)\n"
         "voice 1: current 00C9D, start 00400, end 2B510, FC 0200 (22050 Hz), volume F00, pan 0\n"
         "slot 1 DUET on voice 2: at byte 2205 of 176400, volume F00 (-6.0 dB)\n"
         "voice 2: current 2BDAD, start 2B510, end 56620, FC 0200 (22050 Hz), volume F00, pan "
         "15\n"},
        {"native",
         {"-C", "-L", "pad.wav", "-P", "duet16.wav"},
         "samples: 2 of 32 slots in use, 30 free\n"
         "slot 1 PAD: 5.000 s, 22050 Hz, 8-bit, 1 channel\n"
         "slot 2 DUET16: 1.000 s, 22050 Hz, 16-bit, 2 channels\n"
         "free memory: 849074 bytes (829.2 KB) from 30B4D on\n",
         "slot 2 DUET16 on voice 1: at byte 4410 of 44102, volume F00 (-6.0 dB)\n"
         "voice 1: current 0E1FD, start 0D960, end 12F83, FC 0200 (22050 Hz), volume F00, pan 0\n"
         "slot 2 DUET16 on voice 2: at byte 4410 of 44102, volume F00 (-6.0 dB)\n"
         "voice 2: current 13820, start 12F83, end 185A6, FC 0200 (22050 Hz), volume F00, pan "
         "15\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back() + " " + c.setting);
        RunOptions options = Options();
        options.env.emplace_back("ULTRASOUND_16BIT", c.setting);
        const RunResult run = testsupport::Run("radnel", c.words, options);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        Advance(100);  // the volume ramp's end
        EXPECT_EQ(card_.Card({"show"}), "card file: " + card_.CardFile() +
                                            "\nbase port: 220\nmemory: 1024 KB\n" + c.samples +
                                            "resident driver: off\n"
                                            "reset register: 07 (running)\n"
                                            "active voices: 14 (44100 frames per second)\n" +
                                            c.voices);
    }
}

TEST_F(Sound, SoundGoesOnAfterTheRunThatStartedItHasEnded) {
    // The run's output sent to a file: the renderer it leaves behind records to the sample's end.
    Sox("sine.wav", "-r 22050 -b 8 -c 1 -e unsigned-integer", "0.5 sine 1000 vol 0.8");
    const std::string file = card_.dir().File("after.wav");
    const RunResult run = Play("radnel", {"sine.wav"}, file);
    EXPECT_EQ(run.err, "");
    Advance(1000);
    ASSERT_TRUE(RendererEnded(card_.CardFile())) << "the renderer did not stop by itself";
    const Recording r = ReadCheckedRecording(card_.dir().Read("after.wav"));
    EXPECT_NEAR(r.HeardSeconds(), 0.5, 0.020);
    const auto [from, to] = r.Inner();
    ASSERT_LT(from, to) << "nothing heard";
    EXPECT_NEAR(ZeroCrossingHz(r.left, from, to, r.rate_hz), 1000, 5);
}

TEST_F(Sound, ARunStartedWithoutStandardFilesStillLeavesOneRendererHoldingItsLock) {
    // Started with standard input, output and error closed (as from some job runners), the run
    // gets low descriptor numbers for its card and its renderer lock; the renderer must keep
    // the lock, or the next run starts a second renderer on the same card.
    // 10 s: still sounding when the lock is looked at, however long the run took to end.
    Sox("long.wav", "-r 22050 -b 8 -c 1 -e unsigned-integer", "10 sine 1000");
    const RunOptions options = Options(card_.dir().File("after.wav"));
    const std::string radnel = testsupport::ProgramPath("radnel");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(0);
        close(1);
        close(2);
        testsupport::ExecChild(radnel, {"long.wav"}, options);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const int fd = open((card_.CardFile() + ".renderer").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << "no renderer was started";
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the renderer does not hold its lock";
    close(fd);
    Advance(11000);
    EXPECT_TRUE(RendererEnded(card_.CardFile())) << "the renderer did not stop by itself";
}

TEST_F(Sound, WithoutASoundServerTheCardIsQuietUnlessAskedToPlay) {
    Sox("sine.wav", "-r 22050 -b 8 -c 1 -e unsigned-integer", "0.3 sine 1000");
    RunOptions options = Options("device");
    options.env.emplace_back("XDG_RUNTIME_DIR", card_.dir().path());  // no server socket there
    options.unset.push_back("PULSE_SERVER");
    RunResult played = testsupport::Run("radnel", {"sine.wav"}, options);
    EXPECT_EQ(played.err, "");
    EXPECT_EQ(played.exit_code, 0);
    EXPECT_FALSE(Exists(card_.CardFile() + ".renderer")) << "a renderer was started";
    RunResult asked = testsupport::Run("ultracard", {"--card", card_.CardFile(), "play"}, options);
    EXPECT_EQ(asked.exit_code, 1);
    EXPECT_EQ(asked.err,
              "ultracard: cannot play the card: no sound server is running (no PulseAudio or "
              "PipeWire socket); record it with 'ultracard record FILE.wav' instead\n");
    options.env.emplace_back("ULTRASOUND_AUDIO", "loud");
    RunResult wrong = testsupport::Run("radnel", {"sine.wav"}, options);
    EXPECT_EQ(wrong.err,
              "radnel: ULTRASOUND_AUDIO=loud is not 'device', 'off' or a file name ending in "
              ".wav; the card is not heard\n");
    options.env.back().second = "/nonexistent/card.wav";
    RunResult unwritable = testsupport::Run("radnel", {"sine.wav"}, options);
    EXPECT_EQ(unwritable.err,
              "radnel: cannot write /nonexistent/card.wav (ULTRASOUND_AUDIO): No such file or "
              "directory; the card is not heard\n");
}

// The lines of the recording recipe in `text`: from its first line to the first blank line or
// the end of the example, without the indentation; roff's escapes (in the manual) as a shell
// reads them.
std::string Recipe(const std::string& text) {
    const std::string first = "export ULTRASOUND_CARD=$PWD/card ULTRASOUND_AUDIO=off\n";
    const std::size_t from = text.find(first);
    if (from == std::string::npos) return {};
    std::string recipe;
    std::istringstream lines(text.substr(from));
    for (std::string line; std::getline(lines, line) && !line.empty() && line != ".EE";) {
        line.erase(0, line.find_first_not_of(' '));
        for (const auto& [roff, plain] :
             {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}})
            for (std::size_t at; (at = line.find(roff)) != std::string::npos;)
                line.replace(at, roff.size(), plain);
        recipe += line + "\n";
    }
    return recipe;
}

std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(ULTRA_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The recipe that the manual and the README give a script, run as they give it, on the real
// clock: the recording holds the whole sample, however soon the player plays it.
TEST(Recording, TheRecipeOfTheManualAndTheReadmeRecordsTheWholeSample) {
    const std::string recipe = Recipe(ReadSource("README.md"));
    EXPECT_EQ(Recipe(ReadSource("packaging/man/ultracard.1.in")), recipe);
    ASSERT_NE(recipe, "");
    testsupport::ScratchDir dir;
    dir.Write("a.voc",
              testsupport::VocBuilder().Sound(156, std::string(5000, '\xC0')).Terminator().Bytes());
    auto folder = [](const std::string& program) {
        const std::string path = testsupport::ProgramPath(program);
        return path.substr(0, path.rfind('/'));
    };
    RunOptions options;
    options.directory = dir.path();
    options.env.emplace_back("PATH",
                             folder("ultracard") + ":" + folder("tombix") + ":/usr/bin:/bin");
    options.unset = {"ULTRASOUND_CLOCK"};
    for (int run = 0; run < 3; ++run) {
        const RunResult result = testsupport::Run("/bin/sh", {"-ec", recipe}, options);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const Recording r = ReadCheckedRecording(dir.Read("out.wav"));
        EXPECT_TRUE(r.whole);
        EXPECT_NEAR(r.HeardSeconds(), 0.5, 0.020) << "run " << run;
    }
}

// A command that fails, or cannot be run, is told; the recording is kept. A command never
// writes into a WAV stream on standard output.
TEST(Recording, ACommandsFailureIsToldAndItsOutputKeptOutOfTheStream) {
    CardDir card;
    const std::string rec = card.dir().File("rec.wav");
    const struct {
        std::vector<std::string> words;
        int exit_code;
        std::string err;
    } cases[] = {
        {{"--", "false"}, 1, "ultracard: record: 'false' ended with status 1\n"},
        {{"--", "/no/such/program"},
         1,
         "ultracard: record: cannot run '/no/such/program': No such file or directory\n"},
        {{"--"},
         2,
         "ultracard: record: name the command to run after '--'\n"
         "Try 'ultracard --help' for more information.\n"},
        {{"--", "sh", "-c", "ultracard --help >/dev/null"}, 0, ""},
    };
    RunOptions options = card.Options();
    options.env.emplace_back("PATH",
                             testsupport::ProgramPath("ultracard")
                                     .substr(0, testsupport::ProgramPath("ultracard").rfind('/')) +
                                 ":/usr/bin:/bin");
    for (const auto& k : cases) {
        std::vector<std::string> args = {"--card", card.CardFile(), "record", rec};
        args.insert(args.end(), k.words.begin(), k.words.end());
        const RunResult run = testsupport::Run("ultracard", args, options);
        EXPECT_EQ(run.exit_code, k.exit_code) << k.words.back();
        EXPECT_EQ(run.err, k.err) << k.words.back();
        if (k.exit_code != 2) {
            EXPECT_TRUE(ReadCheckedRecording(card.dir().Read("rec.wav")).whole);
        }
    }
    // With the WAV stream on standard output, what the command prints goes to standard error.
    const RunResult streamed = testsupport::Run(
        "ultracard", {"--card", card.CardFile(), "record", "-", "--", "sh", "-c", "echo hello"},
        options);
    EXPECT_EQ(streamed.exit_code, 0);
    EXPECT_EQ(streamed.out.substr(0, 4), "RIFF");
    EXPECT_EQ(streamed.out.size(), 44u);  // the header alone: the card is held in reset
    EXPECT_EQ(streamed.err,
              "hello\nrecorded 0.000 s of the card (0 frames at 44100 Hz) into standard output: "
              "nothing but silence, the card is held in reset (a player run starts it)\n");
}

}  // namespace
