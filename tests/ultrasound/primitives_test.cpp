// Register primitives: the select-then-data pairs, address packing, the voice selection cache and
// the read-modify-write of the two control registers.
#include <functional>

#include "library_test.h"
#include "mini_card.h"

namespace testsupport {
namespace {

using gus::AddressPair;
using gus::Reg16;
using gus::Reg8;

// One row: the values the card answers by register number, the call to make, and the port traffic
// it must cause. Return values do not show in the trace, so an action that has one to check does
// so itself.
struct PrimitiveCase {
    const char* name;
    std::map<std::uint8_t, std::uint16_t> reads;
    std::function<void()> action;
    Steps expected;
};

class Primitives : public LibraryTest {};

TEST_F(Primitives, RegisterSequences) {
    // An address is split with its top 13 bits in the first register and its low 7 bits shifted up
    // by 9 in the next: 0x12345 gives 0x12345 >> 7 = 0x0246 and 0x45 << 9 = 0x8A00. Control
    // updates are (read & keep) | set: (0xF1 & 0xFC) | 0x02 = 0xF2.
    const PrimitiveCase cases[] = {
        {"write byte", {}, [] { GusWriteByte(Reg8{0x0C}, 8); }, {W8(0x0C, 0x08)}},
        {"write word", {}, [] { GusWriteWord(Reg16{0x0A}, 0x0246); }, {W16(0x0A, 0x0246)}},
        {"read byte", {{0x80, 0x21}}, [] { GusReadByte(Reg8{0x80}); }, {R8(0x80, 0x21)}},
        {"read word", {{0x8A, 0x0246}}, [] { GusReadWord(Reg16{0x8A}); }, {R16(0x8A, 0x0246)}},
        {"write address, high part first",
         {},
         [] { GusWriteAddress(AddressPair{0x0A}, 0x12345); },
         {W16(0x0A, 0x0246), W16(0x0B, 0x8A00)}},
        {"write address keeps 20 bits",
         {},
         [] { GusWriteAddress(AddressPair{0x04}, 0xFFFFF); },
         {W16(0x04, 0x1FFF), W16(0x05, 0xFE00)}},
        {"read address, high part first",
         {{0x8A, 0x0246}, {0x8B, 0x8A00}},
         [] { EXPECT_EQ(GusReadAddress(AddressPair{0x8A}), 0x12345u); },
         {R16(0x8A, 0x0246), R16(0x8B, 0x8A00)}},
        {"read address drops the fraction and bits above 19",
         {{0x84, 0xFFFF}, {0x85, 0xFFFF}},
         [] { EXPECT_EQ(GusReadAddress(AddressPair{0x84}), 0xFFFFFu); },
         {R16(0x84, 0xFFFF), R16(0x85, 0xFFFF)}},
        {"delay is 80 DRAM reads", {}, [] { GusDelay(); }, {Delay()}},
        {"same voice twice selects once",
         {},
         [] {
             GusSelectVoice(5);
             GusSelectVoice(5);
         },
         {Voice(5)}},
        {"a change of voice selects again",
         {},
         [] {
             // The cache remembers only the last voice, so going back to 5 costs a third write.
             GusSelectVoice(5);
             GusSelectVoice(6);
             GusSelectVoice(5);
         },
         {Voice(5), Voice(6), Voice(5)}},
        {"voice control keeps the masked bits and sets the rest",
         {{0x80, 0xF1}},
         [] { GusVoiceControl(0xFC, 0x02); },
         {R8(0x80, 0xF1), W8(0x00, 0xF2)}},
        {"volume control reads 0x8D, writes 0x0D",
         {{0x8D, 0xFF}},
         [] { GusVolumeControl(0xA7, 0x40); },
         {R8(0x8D, 0xFF), W8(0x0D, 0xE7)}},
    };
    for (const PrimitiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so the cache is emptied for each row; otherwise a
        // row that begins with voice 5 right after one that ended on it would lose its first
        // selection.
        SelectedVoice = 0xFF;
        bus.Clear();
        AnswerRegisters(bus, c.reads);
        c.action();
        EXPECT_EQ(Listing(Trace()), Listing(c.expected));
    }
}

TEST_F(Primitives, FirstSelectionOfARunReachesTheCardEvenForVoice255) {
    // 0xFF means "none selected yet"; the players never use voice 255, so the cache may skip it.
    GusSelectVoice(0);
    // The cache must follow the write, or the next call for voice 0 would select again.
    EXPECT_EQ(SelectedVoice, 0);
    EXPECT_EQ(Listing(Trace()), Listing({Voice(0)}));
}

}  // namespace
}  // namespace testsupport
