// Every base the card can sit at is one the real card's bus can reach: both windows of each
// base, to their last port, pass through once granted. (A base added beyond the bus's reach
// would otherwise read as an empty slot, without a word.)
#include "card_bases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "port_plan.h"
#include "realcard_bus.h"

namespace {

struct CountingMachine : platform::host::PortBus {
    int reached = 0;
    std::uint8_t InByte(std::uint16_t) override { return ++reached, 0x00; }
    void OutByte(std::uint16_t, std::uint8_t) override { ++reached; }
    std::uint16_t InWord(std::uint16_t) override { return ++reached, 0x0000; }
    void OutWord(std::uint16_t, std::uint16_t) override { ++reached; }
};

TEST(CardBases, BothWindowsOfEveryBaseReachTheCardOnceGranted) {
    for (std::uint32_t base = card::kLowestBase; base <= card::kHighestBase;
         base += card::kBaseStep) {
        ASSERT_TRUE(card::IsCardBase(base));
        const auto windows = platform::realcard::CardWindows(static_cast<std::uint16_t>(base));
        CountingMachine machine;
        platform::realcard::RealCardBus bus(machine, windows);
        for (const platform::realcard::PortRange& window : windows) {
            EXPECT_EQ(bus.InByte(window.first), 0x00) << std::hex << base;
            EXPECT_EQ(bus.InByte(window.last), 0x00) << std::hex << base;
        }
        EXPECT_EQ(machine.reached, 4) << std::hex << base;
    }
}

}  // namespace
