// The built radnel against its own emulated card, alone and taking turns with tombix on one
// card: whole standard output and exit codes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e.h"
#include "wav_builder.h"

namespace {

using testsupport::CardDir;
using testsupport::Lines;
using testsupport::VocBuilder;
using testsupport::WavBuilder;

const std::string kNotice = "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors";
const std::string kRadnelBanner =
    Lines({"", "Gravis Ultrasound Wave Player            V0.8\u00DF", kNotice, ""});
const std::string kTombixBanner =
    Lines({"", "Gravis Ultrasound Voice File Player      V0.6\u00DF", kNotice, ""});
const std::string kTable = Lines({
    "Nr  Name      Start   Stop    Freq   Bits        Time    Voices",
    "--  --------  ------  ------  -----  ----------  ------  ------------",
});

// 10 seconds of 16-bit stereo at 11025 Hz: two channels of 220500 bytes, each closed by two zero
// bytes. Long enough to be still sounding whenever a test lists it.
std::string SongWav() {
    std::string data(441000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    return WavBuilder{}.Format(2, 11025, 16).Data(data).Bytes();
}

// Voice files for tombix at 10000 Hz: A 20 seconds, B 10 seconds.
const std::string kA = VocBuilder().Sound(156, 200000).Terminator().Bytes();
const std::string kB = VocBuilder().Sound(156, 100000).Terminator().Bytes();

class Radnel : public ::testing::Test {
  protected:
    void SetUp() override {
        card_.dir().Write("SONG.WAV", SongWav());
        card_.dir().Write("A.VOC", kA);
        card_.dir().Write("B.VOC", kB);
    }
    // Runs and expects exit code 0 and exactly `out`.
    void Expect(const std::string& program, const std::vector<std::string>& args,
                const std::string& out) {
        const testsupport::RunResult result = card_.Run(program, args);
        EXPECT_EQ(result.out, out) << program << " " << ::testing::PrintToString(args);
        EXPECT_EQ(result.exit_code, 0) << program << " " << ::testing::PrintToString(args);
    }
    // What the card tool shows of this card, with `samples` (the slots and free memory) and
    // `voices` (the sounding voices) in their places.
    std::string Shown(const std::string& samples, const std::string& voices) const {
        return "card file: " + card_.CardFile() + "\nbase port: 220\nmemory: 1024 KB\n" + samples +
               "resident driver: off\n"
               "reset register: 07 (running)\n"
               "active voices: 14 (44100 frames per second)\n" +
               voices;
    }
    CardDir card_;
};

TEST_F(Radnel, StoresAStereoFileAndPlaysItsChannelsLeftAndRight) {
    Expect("radnel", {"song"}, "");
    card_.Card({"advance", "100"});  // the volume ramp's end
    // Each channel gets one half of 00400..6BEAC: left on voice 1, right on voice 2, both at
    // twice the rate, as 16-bit data is played byte by byte.
    EXPECT_EQ(card_.Card({"show"}),
              Shown(Lines({"samples: 1 of 32 slots in use, 31 free",
                           "slot 1 SONG: 10.000 s, 11025 Hz, 16-bit, 2 channels",
                           "free memory: 606546 bytes (592.3 KB) from 6BEAD on"}),
                    Lines({"slot 1 SONG on voice 1: at byte 2205 of 220502, volume F00 (-6.0 dB)",
                           "voice 1: current 00C9D, start 00400, end 36156, FC 0200 (22050 Hz), "
                           "volume F00, pan 0",
                           "slot 1 SONG on voice 2: at byte 2205 of 220502, volume F00 (-6.0 dB)",
                           "voice 2: current 369F3, start 36156, end 6BEAC, FC 0200 (22050 Hz), "
                           "volume F00, pan 15"})));
}

// With ULTRASOUND_16BIT=native: SONG (441004 bytes from 00400, larger than a bank, so stored as
// without the setting) plays its first channel, inside bank 0, on a 16-bit voice at its own rate
// with its addresses in 16-bit samples, and its second channel, across the bank at 40000, byte by
// byte; BIG after it lies across the bank at 80000 and plays byte by byte too. Each run says so on
// standard error, without failing.
TEST_F(Radnel, NativeSixteenBitVoicesAndChannelsAcrossABank) {
    card_.dir().Write("BIG.WAV",
                      WavBuilder{}.Format(1, 22050, 16).Data(std::string(0x50000, 'x')).Bytes());
    testsupport::RunOptions options = card_.Options();
    options.env.emplace_back("ULTRASOUND_16BIT", "native");
    const std::string kCrosses =
        " crosses a 256 KB bank of card memory, which a 16-bit voice cannot; played byte by byte "
        "instead\n";
    const testsupport::RunResult song = testsupport::Run("radnel", {"song"}, options);
    EXPECT_EQ(song.exit_code, 0);
    EXPECT_EQ(song.out, "");
    EXPECT_EQ(song.err, "radnel: SONG: channel 2" + kCrosses);
    const testsupport::RunResult big = testsupport::Run("radnel", {"big"}, options);
    EXPECT_EQ(big.exit_code, 0);
    EXPECT_EQ(big.out, "");
    EXPECT_EQ(big.err, "radnel: BIG: channel 1" + kCrosses);
    card_.Card({"advance", "100"});
    EXPECT_EQ(card_.Card({"show"}),
              Shown(Lines({"samples: 2 of 32 slots in use, 30 free",
                           "slot 1 SONG: 10.000 s, 11025 Hz, 16-bit, 2 channels",
                           "slot 2 BIG: 7.430 s, 22050 Hz, 16-bit, 1 channel",
                           "free memory: 278844 bytes (272.3 KB) from BBEC3 on"}),
                    Lines({"slot 1 SONG on voice 1: at byte 2204 of 220502, volume F00 (-6.0 dB)",
                           "voice 1: current 0064E, start 00200, end 1B0AB, FC 0100 (11025 Hz), "
                           "volume F00, pan 0",
                           "slot 1 SONG on voice 2: at byte 2205 of 220502, volume F00 (-6.0 dB)",
                           "voice 2: current 369F3, start 36156, end 6BEAC, FC 0200 (22050 Hz), "
                           "volume F00, pan 15",
                           "slot 2 BIG on voice 3: at byte 4410 of 327682, volume F00 (-6.0 dB)",
                           "voice 3: current 6CFFA, start 6BEC0, end BBEC2, FC 0401 (44100 Hz), "
                           "volume F00, pan 8"})));
}

TEST_F(Radnel, EitherPlayerListsItWithItsTimeAndVoices) {
    Expect("radnel", {"SONG.WAV"}, "");
    const std::string line = " 1  SONG      00400h  6BEACh  11025  16 Stereo    10.0s  1,2";
    Expect("radnel", {}, kRadnelBanner + kTable + Lines({line}));
    Expect("tombix", {"-X"}, kTombixBanner + kTable + Lines({line}));
}

// The listing's Time column for 1 to 8 channels is what radnel(1) says it is: a file of 1.0 s
// with the lengths the page gives for each channel count, 1.0 s for the others.
TEST(RadnelTimeColumn, IsWhatTheManualPageSays) {
    std::ifstream in(ULTRA_BINARY_DIR "/packaging/man/radnel.1");
    ASSERT_TRUE(in) << "radnel.1 is not built";
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<int, std::string> listed = {{1, "1.0"}, {2, "1.0"}, {4, "1.0"}};
    const std::regex said("([0-9]\\.[0-9]) s with ([0-9])");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), said);
         it != std::sregex_iterator(); ++it)
        listed[std::stoi((*it)[2])] = (*it)[1];
    ASSERT_EQ(listed.size(), 8u)
        << "radnel(1) does not give the time listed for each channel count";

    CardDir card;
    std::vector<std::string> words = {"-L"};
    for (int channels = 1; channels <= 8; ++channels) {
        const std::string name = "C" + std::to_string(channels);
        card.dir().Write(name + ".WAV", WavBuilder{}
                                            .Format(static_cast<std::uint16_t>(channels), 8000, 8)
                                            .Data(std::string(8000u * channels, '\x90'))
                                            .Bytes());
        words.push_back(name);
    }
    ASSERT_EQ(card.Run("radnel", words).exit_code, 0);
    const std::string listing = card.Run("radnel", {}).out;
    for (const auto& [channels, time] : listed) {
        SCOPED_TRACE(channels);
        // The row of the sample, and the time in it: "N  CN  start  stop  rate  bits  T.Ts".
        std::smatch row;
        const std::regex row_of("\\n *[0-9]+  C" + std::to_string(channels) +
                                " [^\\n]* ([0-9]+\\.[0-9])s ");
        ASSERT_TRUE(std::regex_search(listing, row, row_of)) << listing;
        EXPECT_EQ(row[1], time) << listing;
    }
}

TEST_F(Radnel, TakingTurnsWithTombixKeepsOneDirectory) {
    Expect("tombix", {"-L", "A"}, "");
    Expect("radnel", {"-L", "SONG"}, "");
    Expect("tombix", {"-L", "B"}, "");
    const std::string a = " 1  A         00400h  3113Fh  10000   8 Mono      20.0s  ";
    const std::string song = " 2  SONG      31140h  9CBECh  11025  16 Stereo    10.0s  ";
    const std::string b = " 3  B         9CC00h  B529Fh  10000   8 Mono      10.0s  ";
    Expect("radnel", {"-X"}, kRadnelBanner + kTable + Lines({a, song, b}));
    Expect("tombix", {"-X"}, kTombixBanner + kTable + Lines({a, song, b}));
    // A is found in the directory by its name: radnel plays it without looking for A.WAV, and
    // tombix plays radnel's sample by its number.
    Expect("radnel", {"A", "-X"}, kRadnelBanner + kTable + Lines({a + "1", song, b}));
    Expect("tombix", {"2", "-X"}, kTombixBanner + kTable + Lines({a + "1", song + "2,3", b}));
}

}  // namespace
