// 'ultracard map' draws card memory: the directory, every sample with its slot and name, the
// free space bank by bank and the top byte that no load writes. Whole pictures are compared for
// every card size with no sample, one and all 32 (the last ones cut short or left out for want
// of room), against the files in maps/.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "card_file.h"
#include "e2e.h"
#include "samplemanager.h"
#include "wav_builder.h"

namespace {

using testsupport::CardDir;
using testsupport::RunResult;
using testsupport::VocBuilder;

std::string Expected(const std::string& name) {
    std::ifstream in(std::string(ULTRA_SOURCE_DIR) + "/tests/e2e/maps/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A card of `kb` KB whose directory holds samples S01 to S`count`, sample i of i * 1000 bytes.
void FillCard(const CardDir& card, int count) {
    std::vector<std::string> words = {"-L"};
    for (int i = 1; i <= count; ++i) {
        const std::string name = (i < 10 ? "S0" : "S") + std::to_string(i) + ".VOC";
        card.dir().Write(
            name,
            VocBuilder().Sound(156, static_cast<std::uint32_t>(i) * 1000).Terminator().Bytes());
        words.push_back(name);
    }
    if (count == 0) words.push_back("-S");  // a player run makes the empty directory
    card.Run("tombix", words);
}

// What 'ultracard show' prints for a card at 220 of `kb` KB on which no voice sounds, with
// `middle` (its samples and free memory) between the card and its registers.
std::string Shown(const CardDir& card, int kb, const std::string& middle) {
    return "card file: " + card.CardFile() + "\nbase port: 220\nmemory: " + std::to_string(kb) +
           " KB\n" + middle +
           "resident driver: off\n"
           "reset register: 07 (running)\n"
           "active voices: 14 (44100 frames per second)\n"
           "no voice is sounding\n";
}

TEST(CardMap, EveryCardSizeWithNoneOneAndAllSamples) {
    for (const int kb : {256, 512, 768, 1024}) {
        for (const int count : {0, 1, 32}) {
            const std::string name = std::to_string(kb) + "k-" + std::to_string(count) + ".txt";
            CardDir card({"--memory", std::to_string(kb)});
            FillCard(card, count);
            const std::string map = card.Card({"map"});
            EXPECT_EQ(map, Expected(name)) << name;
            std::istringstream lines(map);
            for (std::string line; std::getline(lines, line);)
                EXPECT_LE(line.size(), 80u) << name << ": " << line;
        }
    }
}

// A damaged directory whose slots reach beyond card memory is drawn up to the card's last byte,
// and told as it is by 'show'; a name is shown as the players show it (code page 437, control
// bytes as symbols, zero bytes as blanks).
TEST(CardMap, ASlotBeyondCardMemoryIsDrawnUpToItsEnd) {
    CardDir card({"--memory", "256"});
    FillCard(card, 2);
    {
        std::string error;
        auto file = platform::host::CardFile::Open(card.CardFile(), {}, error);
        ASSERT_TRUE(file) << error;
        SampleEntry entries[2];
        std::memcpy(entries, file->state().memory + kDirectoryAddress, sizeof entries);
        entries[0].stop = 0xFFFFF;
        entries[1].start = 0x80000;
        entries[1].stop = 0x7FFFF;
        std::memcpy(entries[1].name, "S\x1b\x82\0\0\0\0\0", 8);
        std::memcpy(file->state().memory + kDirectoryAddress, entries, sizeof entries);
    }
    EXPECT_EQ(card.Card({"map"}),
              "card memory: 256 KB in 1 bank of 256 KB; 2 of 32 slots used; 0 B free\n"
              "              bank 1\n"
              "             |-------------------------------|\n"
              "00000-003FF  =                                   1.0 KB  directory\n"
              "00400-3FFFF  ################################  255.0 KB  slot  1  S01\n"
              "3FFFF-3FFFF                                 #       1 B  slot  2  S\u2190\u00e9\n"
              "3FFFF-3FFFF                                 ^       1 B  last byte, never loaded\n");
    const std::string shown = card.Card({"show"});
    EXPECT_EQ(shown, Shown(card, 256,
                           "samples: 2 of 32 slots in use, 30 free\n"
                           "slot 1 S01: 104.755 s, 10000 Hz, 8-bit, 1 channel\n"
                           "slot 2 S\u2190\u00e9: 0.000 s, 10000 Hz, 8-bit, 1 channel\n"
                           "free memory: 0 bytes (0 B) from 00000 on\n"));
}

TEST(CardMap, ColouredOnlyOnATerminalThatTakesColour) {
    CardDir card({"--memory", "256"});
    FillCard(card, 1);
    const std::vector<std::string> args = {"--card", card.CardFile(), "map"};
    testsupport::RunOptions options = card.Options();
    options.env.emplace_back("TERM", "xterm");
    options.unset.push_back("NO_COLOR");
    const RunResult coloured = testsupport::RunOnTerminal("ultracard", args, options);
    EXPECT_EQ(coloured.exit_code, 0);
    EXPECT_EQ(
        coloured.out,
        "card memory: 256 KB in 1 bank of 256 KB; 1 of 32 slots used; 254.0 KB free\r\n"
        "              bank 1\r\n"
        "             |-------------------------------|\r\n"
        "00000-003FF  \x1b[34m=\x1b[0m                                   1.0 KB  directory\r\n"
        "00400-007E7  \x1b[36m#\x1b[0m                                   1000 B  slot  1  S01\r\n"
        "007E8-3FFFE  \x1b[32m................................\x1b[0m  254.0 KB  free, bank 1\r\n"
        "3FFFF-3FFFF                                 \x1b[2m^\x1b[0m       1 B  last byte, "
        "never loaded\r\n");
    options.env.emplace_back("NO_COLOR", "1");
    const RunResult plain = testsupport::RunOnTerminal("ultracard", args, options);
    // The same picture as in a file, the terminal's line ends apart.
    EXPECT_EQ(plain.out, std::regex_replace(Expected("256k-1.txt"), std::regex("\n"), "\r\n"));
}

// 'ultracard show' gives the room left, and each sample with the length it plays for.
TEST(CardMap, ShowGivesTheSlotsAndMemoryLeft) {
    CardDir card({"--memory", "512"});
    FillCard(card, 1);
    const std::string shown = card.Card({"show"});
    // 524287 is the top byte, which no load writes; the sample ends at 007E7.
    EXPECT_EQ(shown, Shown(card, 512,
                           "samples: 1 of 32 slots in use, 31 free\n"
                           "slot 1 S01: 0.100 s, 10000 Hz, 8-bit, 1 channel\n"
                           "free memory: 522263 bytes (510.0 KB) from 007E8 on\n"));
}

// A second of sound lasts a second in 'show' for every channel count, where the players'
// listing counts 3 to 8 channels as fewer.
TEST(CardMap, ShowGivesTheTrueLengthForAnyChannelCount) {
    CardDir card;
    std::vector<std::string> words = {"-L"};
    std::string expected;
    for (const std::uint16_t channels : {1, 2, 3, 6, 8}) {
        // (Appended one part at a time: GCC 12 at -O2 misreads "C" + to_string(...) + ".WAV" as
        // an overlapping copy, -Wrestrict.)
        std::string name = "C";
        name += std::to_string(channels);
        name += ".WAV";
        card.dir().Write(name, testsupport::WavBuilder{}
                                   .Format(channels, 8000, 8)
                                   .Data(std::string(8000u * channels, '\x90'))
                                   .Bytes());
        words.push_back(name);
        expected += "slot " + std::to_string(words.size() - 1) + " C" + std::to_string(channels) +
                    ": 1.000 s, 8000 Hz, 8-bit, " + std::to_string(channels) +
                    (channels == 1 ? " channel\n" : " channels\n");
    }
    card.Run("radnel", words);
    const std::string shown = card.Card({"show"});
    EXPECT_EQ(shown, Shown(card, 1024,
                           "samples: 5 of 32 slots in use, 27 free\n" + expected +
                               "free memory: 887421 bytes (866.6 KB) from 27582 on\n"));
}

}  // namespace
