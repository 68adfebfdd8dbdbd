// The register select and the DRAM address high byte (0x44) through the byte ports, the accesses
// a memory dump makes for every byte: what each leaves in the data latch, in the DRAM address and
// in the selected register, next to the accesses on either side of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "card_harness.h"

namespace {

using cardtest::Card;

struct Step {
    bool word;  // a word write (only to the low data port), else a byte write
    std::uint16_t offset;
    std::uint16_t value;
};
Step Byte(std::uint16_t offset, std::uint8_t value) {
    return {false, offset, value};
}
Step Word(std::uint16_t offset, std::uint16_t value) {
    return {true, offset, value};
}
Step Select(std::uint8_t reg) {
    return Byte(cardtest::kRegisterSelect, reg);
}
Step High(std::uint8_t value) {
    return Byte(cardtest::kDataHigh, value);
}
Step Low(std::uint8_t value) {
    return Byte(cardtest::kDataLow, value);
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::uint8_t selected;
    std::uint16_t latch;
    std::uint8_t address_high;  // as written; the card uses bits 3..0
    std::uint16_t address_low;
};

TEST(SelectAndAddressHigh, EachAccessLeavesLatchAddressAndSelectionAsTheCardDoes) {
    // Every case starts from 0x44 = 0x0C and 0x43 = 0x5555, with 0x43 selected and the latch
    // holding 0x5555.
    const Case cases[] = {
        {"selecting clears the latch", {Select(0x44)}, 0x44, 0x0000, 0x0C, 0x5555},
        {"0x44 takes the byte on the high port",
         {Select(0x44), High(0x07)},
         0x44,
         0x0700,
         0x07,
         0x5555},
        {"a low byte first stays in the latch",
         {Select(0x44), Low(0xA5), High(0x07)},
         0x44,
         0x07A5,
         0x07,
         0x5555},
        {"the whole byte is kept as written",
         {Select(0x44), High(0xF3)},
         0x44,
         0xF300,
         0xF3,
         0x5555},
        {"written again without a new select",
         {Select(0x44), High(0x01), High(0x02)},
         0x44,
         0x0200,
         0x02,
         0x5555},
        {"the voice select port leaves select and latch",
         {Select(0x44), Low(0x11), Byte(cardtest::kVoiceSelect, 0x05), High(0x02)},
         0x44,
         0x0211,
         0x02,
         0x5555},
        {"a DRAM byte leaves select and latch",
         {Select(0x44), High(0x01), Byte(cardtest::kDramData, 0x99), High(0x03)},
         0x44,
         0x0300,
         0x03,
         0x5555},
        {"0x44 as a word takes its high half",
         {Select(0x44), Word(cardtest::kDataLow, 0x09AB)},
         0x44,
         0x09AB,
         0x09,
         0x5555},
        {"a high byte under 0x43 commits the latch as the low address",
         {Select(0x43), Low(0x34), High(0x12)},
         0x43,
         0x1234,
         0x0C,
         0x1234},
        {"a high byte without the low one keeps the low half at zero",
         {Select(0x43), High(0x12)},
         0x43,
         0x1200,
         0x0C,
         0x1200},
        {"the read number of 0x44 is no register",
         {Select(0xC4), High(0x07)},
         0xC4,
         0x0700,
         0x0C,
         0x5555},
        {"0x46 takes the byte, not 0x44", {Select(0x46), High(0x07)}, 0x46, 0x0700, 0x0C, 0x5555},
    };
    for (const Case& k : cases) {
        Card c;
        c.W8(0x44, 0x0C);
        c.W16(0x43, 0x5555);
        for (const Step& s : k.steps) {
            if (s.word)
                c.card.OutWord(c.Port(s.offset), s.value, c.clock);
            else
                c.Out(s.offset, static_cast<std::uint8_t>(s.value));
        }
        EXPECT_EQ(c.state->register_select, k.selected) << k.name;
        EXPECT_EQ(c.state->data_latch, k.latch) << k.name;
        EXPECT_EQ(c.state->dram_address_high, k.address_high) << k.name;
        EXPECT_EQ(c.state->dram_address_low, k.address_low) << k.name;
        // None of these registers has a read form: both data ports show the latch.
        EXPECT_EQ(c.In(cardtest::kRegisterSelect), k.selected) << k.name;
        EXPECT_EQ(c.In(cardtest::kDataLow), k.latch & 0xFF) << k.name;
        EXPECT_EQ(c.In(cardtest::kDataHigh), k.latch >> 8) << k.name;
    }
}

TEST(SelectAndAddressHigh, OnlyRegister0x44TakesTheHighByteAsTheAddress) {
    for (int reg = 0; reg <= 0xFF; ++reg) {
        Card c;
        c.W8(0x44, 0x0C);
        c.W16(0x43, 0x0000);
        c.Select(static_cast<std::uint8_t>(reg));
        EXPECT_EQ(c.state->data_latch, 0x0000) << "register " << reg;
        c.Out(cardtest::kDataHigh, 0x03);
        const std::uint8_t expected = reg == 0x44 ? 0x03 : 0x0C;
        EXPECT_EQ(c.state->dram_address_high, expected) << "register " << reg;
    }
}

TEST(SelectAndAddressHigh, ByteAfterByteTheDumpsAccessesReachEveryBank) {
    // The five accesses of one byte read (select 0x43, the low address as a word, select 0x44,
    // the high byte, the DRAM port) at the first and last byte of each 64 KB bank.
    Card c;
    for (std::uint32_t bank = 0; bank < 16; ++bank) {
        for (std::uint32_t low : {0x0000u, 0xFFFFu}) {
            const std::uint32_t address = bank << 16 | low;
            c.state->memory[address] = static_cast<std::uint8_t>(address * 7 + bank);
        }
    }
    for (std::uint32_t bank = 0; bank < 16; ++bank) {
        for (std::uint32_t low : {0x0000u, 0xFFFFu}) {
            const std::uint32_t address = bank << 16 | low;
            EXPECT_EQ(c.Peek(address), static_cast<std::uint8_t>(address * 7 + bank)) << address;
            EXPECT_EQ(c.state->data_latch, bank << 8) << address;
        }
    }
}

}  // namespace
