// 'ultracard map' draws card memory: the directory, every sample with its slot and name, the
// free space bank by bank and the top byte that no load writes. Whole pictures are compared for
// every card size with no sample, one and all 32 (the last ones cut short or left out for want
// of room), against the files in maps/.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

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

TEST(CardMap, EveryCardSizeWithNoneOneAndAllSamples) {
    for (const int kb : {256, 512, 768, 1024}) {
        for (const int count : {0, 1, 32}) {
            const std::string name = std::to_string(kb) + "k-" + std::to_string(count) + ".txt";
            CardDir card({"--memory", std::to_string(kb)});
            FillCard(card, count);
            EXPECT_EQ(card.Card({"map"}), Expected(name)) << name;
        }
    }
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
    EXPECT_NE(coloured.out.find("\x1b[34m=\x1b[0m"), std::string::npos) << coloured.out;
    EXPECT_NE(coloured.out.find("\x1b[36m#\x1b[0m"), std::string::npos) << coloured.out;
    options.env.emplace_back("NO_COLOR", "1");
    const RunResult plain = testsupport::RunOnTerminal("ultracard", args, options);
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("slot  1  S01"), std::string::npos) << plain.out;
}

// 'ultracard show' gives the room left.
TEST(CardMap, ShowGivesTheSlotsAndMemoryLeft) {
    CardDir card({"--memory", "512"});
    FillCard(card, 1);
    const std::string shown = card.Card({"show"});
    // 524287 is the top byte, which no load writes; the sample ends at 007E7.
    EXPECT_NE(shown.find("\nsamples: 1 of 32 slots in use, 31 free\n"
                         "free memory: 522263 bytes (510.0 KB) from 007E8 on\n"),
              std::string::npos)
        << shown;
}

}  // namespace
