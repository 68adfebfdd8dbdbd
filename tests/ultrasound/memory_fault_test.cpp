// The emulated card's memory faults (a test-only setting) act the same on every way a transfer
// reaches memory: runs of bytes, byte by byte, and the dump's addressed reads.
#include <gtest/gtest.h>

#include <vector>

#include "card_bus.h"
#include "gus.h"
#include "memory_ports.h"

namespace {

using emulator::MemoryFault;

TEST(MemoryFaults, EveryWayToMemoryMeetsTheSameFault) {
    struct Case {
        const char* what;
        MemoryFault fault;
        std::uint8_t at;
        // The byte that reading `address` gives after `value` was written there (and at every
        // address of the stretch).
        std::uint8_t (*expected)(std::uint32_t address, std::uint8_t value);
    };
    const Case cases[] = {
        {"none", MemoryFault::kNone, 0, [](std::uint32_t, std::uint8_t v) { return v; }},
        {"bit 2 at 1", MemoryFault::kBitStuckAtOne, 2,
         [](std::uint32_t, std::uint8_t v) { return static_cast<std::uint8_t>(v | 4); }},
        {"bit 6 at 0", MemoryFault::kBitStuckAtZero, 6,
         [](std::uint32_t, std::uint8_t v) { return static_cast<std::uint8_t>(v & ~0x40); }},
        {"bank 1 missing", MemoryFault::kMissingBank, 1,
         [](std::uint32_t a, std::uint8_t v) { return a >= 0x40000 ? std::uint8_t{0} : v; }},
    };
    constexpr std::uint32_t kFrom = 0x3FF00;  // across the end of bank 0
    constexpr std::uint16_t kCount = 0x200;
    std::vector<std::uint8_t> written(kCount);
    for (std::uint16_t i = 0; i < kCount; ++i) written[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (const Case& c : cases) {
        platform::host::MemoryCard card(0x220, 1024);
        card.Install();
        card.state->memory_fault = c.fault;
        card.state->memory_fault_at = c.at;
        gus::GusSetPorts(0x220);
        gus::GusPoke(kFrom, written.data(), kCount / 2);
        for (std::uint16_t i = kCount / 2; i < kCount; ++i) gus::GusPokeByte(kFrom + i, written[i]);
        std::vector<std::uint8_t> run(kCount), addressed(kCount), single(kCount);
        gus::GusPeek(kFrom, run.data(), kCount);
        gus::GusPeekBytes(kFrom, addressed.data(), kCount);
        for (std::uint16_t i = 0; i < kCount; ++i) {
            single[i] = gus::GusPeekByte(kFrom + i);
            ASSERT_EQ(run[i], c.expected(kFrom + i, written[i])) << c.what << " at " << i;
        }
        EXPECT_EQ(addressed, run) << c.what;
        EXPECT_EQ(single, run) << c.what;
    }
    // A mirrored bank: bank 2's addresses reach bank 1's bytes.
    platform::host::MemoryCard card(0x220, 1024);
    card.Install();
    card.state->memory_fault = MemoryFault::kMirroredBank;
    card.state->memory_fault_at = 2 | 1 << 2;
    gus::GusSetPorts(0x220);
    gus::GusPokeByte(0x80010, 0x5A);
    EXPECT_EQ(gus::GusPeekByte(0x40010), 0x5A);
    gus::GusPokeByte(0x40020, 0xA5);
    std::uint8_t two[2];
    gus::GusPeekBytes(0x8001F, two, 2);
    EXPECT_EQ(two[1], 0xA5);
    EXPECT_EQ(card.state->memory[0x80010], 0);
}

}  // namespace
