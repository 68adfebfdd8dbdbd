// The real card's bus: only the ports the launcher opened are reached; every other port reads as
// an empty bus and takes no write. With the machine's own instructions, a port the kernel did not
// open does the same instead of ending the process.
#include "realcard_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gus.h"
#include "port_bus.h"

namespace {

using platform::realcard::PortRange;
using platform::realcard::RealCardBus;

// Stands for the in/out instructions: records each port reached, and reads 0x00 (a quiet card).
struct FakeMachine : platform::host::PortBus {
    std::vector<std::uint16_t> reached;
    std::uint8_t InByte(std::uint16_t port) override { return reached.push_back(port), 0x00; }
    void OutByte(std::uint16_t port, std::uint8_t) override { reached.push_back(port); }
    std::uint16_t InWord(std::uint16_t port) override { return reached.push_back(port), 0x0000; }
    void OutWord(std::uint16_t port, std::uint16_t) override { reached.push_back(port); }
};

const std::vector<PortRange> kCardAt240 = {{0x240, 0x24F}, {0x340, 0x34F}};

TEST(RealCardBus, PortsOutsideTheGrantReadAllOnesAndTakeNoWrite) {
    FakeMachine machine;
    RealCardBus bus(machine, kCardAt240);
    struct Case {
        std::uint16_t port;
        bool reached;
    };
    const Case cases[] = {{0x240, true},  {0x24F, true},  {0x344, true},  {0x34F, true},
                          {0x23F, false}, {0x250, false}, {0x33F, false}, {0x350, false},
                          {0x0240, true}, {0xF240, false}};
    for (const Case& c : cases) {
        machine.reached.clear();
        const std::uint8_t value = bus.InByte(c.port);
        bus.OutByte(c.port, 0x12);
        EXPECT_EQ(value, c.reached ? 0x00 : 0xFF) << std::hex << c.port;
        EXPECT_EQ(machine.reached.size(), c.reached ? 2u : 0u) << std::hex << c.port;
    }
    // A word access needs both of its bytes opened.
    machine.reached.clear();
    EXPECT_EQ(bus.InWord(0x344), 0x0000);
    EXPECT_EQ(bus.InWord(0x34F), 0xFFFF);
    EXPECT_EQ(bus.InWord(0x33F), 0xFFFF);
    bus.OutWord(0x34F, 0x1234);
    EXPECT_EQ(machine.reached, std::vector<std::uint16_t>{0x344});
}

TEST(RealCardBus, TheCardSearchReachesOnlyTheOpenedBase) {
    FakeMachine machine;
    RealCardBus bus(machine, kCardAt240);
    platform::host::PortBus* previous = platform::host::SetPortBus(&bus);
    unsetenv("ULTRASND");  // the search walks every base from 200
    EXPECT_FALSE(GusDetect());
    platform::host::SetPortBus(previous);
    ASSERT_FALSE(machine.reached.empty());
    for (std::uint16_t port : machine.reached) EXPECT_TRUE(bus.Granted(port)) << std::hex << port;
}

TEST(RealCardBus, AnUnopenedPortOnTheMachineReadsAllOnesAndLivesOn) {
    // This process never asked the kernel for a port, so each of these instructions faults.
    platform::realcard::HardwarePorts machine;
    EXPECT_EQ(machine.InByte(0x240), 0xFF);
    EXPECT_EQ(machine.InWord(0x344), 0xFFFF);
    machine.OutByte(0x240, 0x00);
    machine.OutWord(0x344, 0x0000);
    EXPECT_EQ(machine.InByte(0x2A7), 0xFF);
}

TEST(RealCardBusDeathTest, OtherFaultsStillEndTheProcess) {
    platform::realcard::HardwarePorts machine;
    EXPECT_DEATH(
        {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        },
        "");
}

TEST(RealCardBus, WithoutOpenedRangesThereIsNoCard) {
    platform::host::PortBus* previous = platform::host::CurrentPortBus();
    for (const char* ranges : {"", "junk", "400-40F"}) {
        platform::realcard::AttachRealCard(ranges);
        EXPECT_NE(platform::host::CurrentPortBus(), previous);
        EXPECT_FALSE(GusDetect()) << ranges;
    }
    platform::host::SetPortBus(previous);
}

}  // namespace
