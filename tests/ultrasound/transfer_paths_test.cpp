// The port seam's ways through a memory transfer: while the emulated card is the installed bus,
// runs of transfer bytes and the dump's addressed reads are done on its memory at once; through
// any other bus they go access by access. Both must leave the card in exactly the same state
// (memory, address registers, latch) and read the same bytes.
#include <cstring>
#include <vector>

#include "card_bus.h"
#include "library_test.h"

namespace testsupport {
namespace {

// Every byte different, so that a byte in the wrong place shows.
std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 8));
    return bytes;
}

struct Case {
    const char* name;
    std::uint16_t memory_kb;
    std::uint32_t address;
    std::uint16_t count;
    bool convert_sign;
    bool sixteen_bit;
};

// Odd and even starts, 64 KB boundaries inside and at the end of a transfer, the end of a small
// card's memory inside a transfer and a transfer wholly past it, each sign conversion.
const Case kCases[] = {
    {"plain", 1024, 0x01000, 3000, false, false},
    {"eight_bit_sign", 1024, 0x01001, 2999, true, false},
    {"sixteen_bit_sign_odd_start", 1024, 0x20001, 4001, true, true},
    {"crosses_64k", 1024, 0x0FFF0, 0x40, true, true},
    {"ends_on_64k", 1024, 0x2FF00, 0x100, true, false},
    {"crosses_two_64k", 1024, 0x0FFFF, 0xFFFF, false, false},
    {"past_small_card_end", 256, 0x3FF80, 0x100, true, false},
    {"wholly_past_card", 256, 0x50000, 0x80, false, false},
    {"sixteen_bit_plain", 512, 0x12345, 777, false, true},
};

class TransferPaths : public LibraryTest, public ::testing::WithParamInterface<Case> {
  protected:
    // Runs `transfer` once with `direct` installed itself and once with `forwarded` reached
    // through the recording bus, from the same card state, and compares the cards.
    template <typename Transfer>
    void BothWays(platform::host::MemoryCard& direct, platform::host::MemoryCard& forwarded,
                  Transfer transfer) {
        direct.Install();
        transfer();
        direct.Uninstall();
        bus.ForwardTo(&forwarded.bus);
        transfer();
        bus.ForwardTo(nullptr);
        EXPECT_EQ(direct.state->register_select, forwarded.state->register_select);
        EXPECT_EQ(direct.state->data_latch, forwarded.state->data_latch);
        EXPECT_EQ(direct.state->dram_address_low, forwarded.state->dram_address_low);
        EXPECT_EQ(direct.state->dram_address_high, forwarded.state->dram_address_high);
        EXPECT_EQ(
            std::memcmp(direct.state.get(), forwarded.state.get(), sizeof(emulator::CardState)), 0);
    }
};

TEST_P(TransferPaths, DirectAndAccessByAccessLeaveTheSameCard) {
    const Case& c = GetParam();
    platform::host::MemoryCard direct(kTestBase, c.memory_kb);
    platform::host::MemoryCard forwarded(kTestBase, c.memory_kb);
    // Something already in the memory around the transfer, and registers left elsewhere.
    const std::vector<std::uint8_t> before = Pattern(emulator::kMaxMemoryBytes, 3);
    for (auto* card : {&direct, &forwarded}) {
        std::memcpy(card->state->memory, before.data(), before.size());
        card->state->register_select = 0x0E;
        card->state->data_latch = 0x1234;
    }
    ConvertSign = c.convert_sign;
    SixteenBit = c.sixteen_bit;
    const std::vector<std::uint8_t> bytes = Pattern(c.count, 91);

    BothWays(direct, forwarded, [&] { GusPoke(c.address, bytes.data(), c.count); });

    std::vector<std::uint8_t> read_direct(c.count), read_forwarded(c.count);
    std::vector<std::uint8_t>* into = &read_direct;
    BothWays(direct, forwarded, [&] {
        GusPeek(c.address + 1, into->data(), static_cast<std::uint16_t>(c.count - 1));
        into = &read_forwarded;
    });
    EXPECT_EQ(read_direct, read_forwarded);

    // The dump's reads carry bits above the card's 20 address bits too.
    into = &read_direct;
    BothWays(direct, forwarded, [&] {
        GusPeekBytes(0x1000000 + c.address, into->data(), c.count);
        into = &read_forwarded;
    });
    EXPECT_EQ(read_direct, read_forwarded);
    const std::uint32_t first = c.address & 0xFFFFF;
    EXPECT_EQ(read_direct[0], first < c.memory_kb * 1024u ? direct.state->memory[first] : 0x00);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferPaths, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The dump's reads at the top of card memory wrap to its start, as the card's 20 address bits do.
TEST_F(LibraryTest, AddressedReadsWrapAtTheTopOfTheAddressSpace) {
    platform::host::MemoryCard card(kTestBase, 1024);
    card.state->memory[0xFFFFF] = 0xAB;
    card.state->memory[0x00000] = 0xCD;
    card.Install();
    std::uint8_t got[2] = {};
    GusPeekBytes(0xFFFFF, got, 2);
    card.Uninstall();
    EXPECT_EQ(got[0], 0xAB);
    EXPECT_EQ(got[1], 0xCD);
}

}  // namespace
}  // namespace testsupport
