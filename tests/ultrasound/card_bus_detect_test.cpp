// The card library's start-up against the emulated card the host programs use (CardBus over an
// in-memory card): found at every base with every memory size, nothing of the card disturbed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "card_bus.h"
#include "gus.h"

namespace {

// Runs 44 cards, four memory sizes at eleven bases. ULTRASND is unset first, because a value left
// in the environment would move the start of the search and could put it above the lower bases.
TEST(StartUpOnCardBus, FindsTheCardAtEveryBaseWithEveryMemorySize) {
    unsetenv("ULTRASND");
    for (std::uint16_t memory_kb : {256, 512, 768, 1024}) {
        for (std::uint16_t base = 0x200; base <= 0x2A0; base += 0x10) {
            platform::host::MemoryCard card(base, memory_kb);
            card.Install();
            const std::uint32_t last = std::uint32_t{memory_kb} * 1024 - 1;
            // The probe writes to the last byte of the size it tests, for 256 KB the byte at
            // 0x3FFFF, so a marker there shows whether the old value is put back.
            card.state->memory[last] = 0x5A;
            GusInit();
            EXPECT_EQ(BasePort, base) << std::hex << base << std::dec << " " << memory_kb;
            EXPECT_EQ(DramSizeKB, memory_kb) << std::hex << base << std::dec << " " << memory_kb;
            EXPECT_EQ(ActiveVoices, 14);
            EXPECT_EQ(FreqDivisor, 43);
            EXPECT_EQ(card.state->memory[last], 0x5A);
            EXPECT_EQ(card.state->reset, 0x00) << "start-up resets nothing";
            EXPECT_EQ(card.clock.reads(), 0u) << "start-up needs no time";
        }
    }
}

TEST(StartUpOnCardBus, StartPortAboveTheCardMissesItAndAbsentCardLeavesTheCountUnknown) {
    platform::host::MemoryCard card(0x220, 1024);
    card.Install();
    // The search only goes up from the value given, so from 0x240 it never gets to the card at
    // 0x220.
    setenv("ULTRASND", "240,1,1,5,7", 1);
    GusInit();
    EXPECT_EQ(BasePort, 0);
    EXPECT_EQ(DramSizeKB, 0);
    EXPECT_EQ(ActiveVoices, 14);
    EXPECT_FALSE(ActiveVoicesKnown);
    setenv("ULTRASND", "220", 1);
    GusInit();
    EXPECT_EQ(BasePort, 0x220);
    unsetenv("ULTRASND");
}

TEST(StartUpOnCardBus, ResetVoiceCountSurvivesIntoTheNextStartUpAndMegaEmFollowsTheCard) {
    platform::host::MemoryCard card(0x260, 512);
    card.Install();
    unsetenv("ULTRASND");
    GusInit();
    GusReset(20);
    // The 20 has to come from the card's register here: the fallback would give 14 voices and a
    // divisor of 43.
    GusInit();
    EXPECT_EQ(ActiveVoices, 20);
    EXPECT_TRUE(ActiveVoicesKnown);
    EXPECT_EQ(FreqDivisor, 30);
    // At 32 voices the card reads 0xFF, which vouches for nothing.
    GusReset(32);
    GusInit();
    EXPECT_EQ(ActiveVoices, 14);
    EXPECT_FALSE(ActiveVoicesKnown);
    EXPECT_FALSE(MegaEmPresent());
    // No start-up runs between the two checks, so the answer has to follow the card's present
    // state.
    card.state->resident_driver = 1;
    EXPECT_TRUE(MegaEmPresent());
}

}  // namespace
