// Card memory transfers: the block loop with its 64 KB carry, the sign conversions, and the
// single-byte operations.
#include <vector>

#include "library_test.h"
#include "mini_card.h"

namespace testsupport {
namespace {

class Transfers : public LibraryTest {};

// Keeps the values written to card memory in order and drops reads and addresses, so it shows
// conversion but not placement.
std::vector<std::uint8_t> WrittenBytes(const RecordingBus& bus) {
    std::vector<std::uint8_t> bytes;
    for (const DramAccess& access : bus.DramTraffic())
        if (access.write) bytes.push_back(access.value);
    return bytes;
}

TEST_F(Transfers, EmptyBlockTouchesNothing) {
    // The transfers in these tests leave BytePhase at 1 or 2, so 0x55 shows that a count of zero
    // returns before it is even reset.
    BytePhase = 0x55;
    std::uint8_t byte = 0x11;
    GusPoke(0x1234, &byte, 0);
    GusPeek(0x1234, &byte, 0);
    EXPECT_TRUE(bus.Accesses().empty());
    EXPECT_EQ(BytePhase, 0x55);
    EXPECT_EQ(byte, 0x11);
}

TEST_F(Transfers, BlockLoopSelectsOnceAndCarriesAt64KBoundaries) {
    const std::uint8_t bytes[] = {0x11, 0x22, 0x33};
    const struct {
        const char* name;
        std::uint32_t address;
        std::uint16_t count;
        // The high address byte is written once at the start and again only on a carry. Between
        // carries the low address register stays selected, so the following bytes only write its
        // data. The carry is made after a byte, not before the next, so a single byte at 0x2FFFF
        // still moves the high byte to 0x03 and selects 0x43 again.
        Steps expected;
    } cases[] = {
        {"within one bank",
         0x00400,
         3,
         {W8(0x44, 0x00), W16(0x43, 0x0400), DramWrite(0x11), Again(W16(0x43, 0x0401)),
          DramWrite(0x22), Again(W16(0x43, 0x0402)), DramWrite(0x33)}},
        {"across 0x10000",
         0x0FFFF,
         2,
         {W8(0x44, 0x00), W16(0x43, 0xFFFF), DramWrite(0x11), W8(0x44, 0x01), W16(0x43, 0x0000),
          DramWrite(0x22)}},
        {"the carry follows the last byte too",
         0x2FFFF,
         1,
         {W8(0x44, 0x02), W16(0x43, 0xFFFF), DramWrite(0x11), W8(0x44, 0x03), Select(0x43)}},
        {"past the top of card memory the high byte goes on to 0x10",
         0xFFFFF,
         2,
         {W8(0x44, 0x0F), W16(0x43, 0xFFFF), DramWrite(0x11), W8(0x44, 0x10), W16(0x43, 0x0000),
          DramWrite(0x22)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.Clear();
        GusPoke(c.address, bytes, c.count);
        EXPECT_EQ(Listing(Trace()), Listing(c.expected));

        // GusPeek has to take the same steps as GusPoke, with each write turned into a read. No
        // card is attached, so every read gives 0xFF.
        Steps as_read = c.expected;
        for (Step& step : as_read)
            if (step.kind == Step::Kind::kDramWrite) step = DramRead(0xFF);
        bus.Clear();
        std::uint8_t read[3] = {};
        GusPeek(c.address, read, c.count);
        EXPECT_EQ(Listing(Trace()), Listing(as_read));
    }
}

// Conversion flips the top bit of a sample: of every byte in 8-bit mode (0x7F becomes 0xFF), but
// only of each second byte in 16-bit mode (0x34 0x12 becomes 0x34 0x92). SixteenBit alone changes
// nothing. BytePhase ends at 2 when a 16-bit block stops after a low byte, as with three bytes,
// and otherwise at 1.
TEST_F(Transfers, SignConversionByFlags) {
    const struct {
        bool convert_sign;
        bool sixteen_bit;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
        std::uint8_t byte_phase;
    } cases[] = {
        {false, false, {0x00, 0x7F, 0x80, 0xFF}, {0x00, 0x7F, 0x80, 0xFF}, 1},
        {true, false, {0x00, 0x7F, 0x80, 0xFF}, {0x80, 0xFF, 0x00, 0x7F}, 1},
        {true, true, {0x00, 0x00, 0x34, 0x12}, {0x00, 0x80, 0x34, 0x92}, 1},
        {true, true, {0x00, 0x00, 0x34}, {0x00, 0x80, 0x34}, 2},
        {false, true, {0x00, 0x7F, 0x80, 0xFF}, {0x00, 0x7F, 0x80, 0xFF}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ConvertSign " << c.convert_sign << ", SixteenBit "
                                        << c.sixteen_bit << ", " << c.in.size() << " bytes");
        ConvertSign = c.convert_sign;
        SixteenBit = c.sixteen_bit;
        bus.Clear();
        GusPoke(0x100, c.in.data(), static_cast<std::uint16_t>(c.in.size()));
        EXPECT_EQ(WrittenBytes(bus), c.out);
        EXPECT_EQ(BytePhase, c.byte_phase);

        // Reading converts the same way: what the card holds comes back in the other form.
        MiniCard card(kTestBase, 256);
        // Flipping a bit twice restores it, so memory filled with the converted bytes must read
        // back as the input.
        std::copy(c.out.begin(), c.out.end(), card.Memory().begin() + 0x100);
        bus.ForwardTo(&card);
        std::vector<std::uint8_t> read(c.in.size());
        GusPeek(0x100, read.data(), static_cast<std::uint16_t>(read.size()));
        EXPECT_EQ(read, c.in);
        EXPECT_EQ(BytePhase, c.byte_phase);
        // The card lives for one round only, so it is detached before it is destroyed and before
        // the next GusPoke.
        bus.ForwardTo(nullptr);
    }
}

TEST_F(Transfers, SamplePositionRestartsWithEveryBlock) {
    ConvertSign = true;
    SixteenBit = true;
    const std::uint8_t block[] = {0x01, 0x02, 0x03};
    GusPoke(0x200, block, 3);
    // The first block ends halfway through a sample. If the position carried over, the second
    // would come out as 0x81 0x02 0x83; it restarts instead, and the odd address 0x203 has no
    // influence either.
    GusPoke(0x203, block, 3);
    EXPECT_EQ(WrittenBytes(bus), (std::vector<std::uint8_t>{0x01, 0x82, 0x03, 0x01, 0x82, 0x03}));
}

TEST_F(Transfers, BlocksLandAtTheirAddressesAcrossBanks) {
    MiniCard card(kTestBase, 1024);
    bus.ForwardTo(&card);
    std::vector<std::uint8_t> block(0x300);
    // The pattern repeats only after 256 bytes, so a shift of fewer bytes shows up.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // 0x180 bytes fit below 0x20000 and the other 0x180 go above it, so the block needs one carry.
    const std::uint32_t address = 0x1FE80;
    GusPoke(address, block.data(), static_cast<std::uint16_t>(block.size()));
    // Memory is compared directly, because reading back alone would not show a wrong address
    // shared by GusPoke and GusPeek.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), card.Memory().begin() + address));

    std::vector<std::uint8_t> back(block.size());
    GusPeek(address, back.data(), static_cast<std::uint16_t>(back.size()));
    EXPECT_EQ(back, block);

    // A block over the top of card memory goes on at 0x00000.
    const std::uint8_t wrap[] = {0xA1, 0xA2, 0xA3};
    GusPoke(0xFFFFE, wrap, 3);
    EXPECT_EQ(card.Memory()[0xFFFFE], 0xA1);
    EXPECT_EQ(card.Memory()[0xFFFFF], 0xA2);
    EXPECT_EQ(card.Memory()[0x00000], 0xA3);
}

TEST_F(Transfers, SingleBytesIgnoreTheFlags) {
    // With ConvertSign obeyed, an 8-bit 0x99 would be stored as 0x19.
    ConvertSign = true;
    SixteenBit = true;
    BytePhase = 0x55;
    MiniCard card(kTestBase, 1024);
    card.Memory()[0x12345] = 0x7E;
    bus.ForwardTo(&card);

    EXPECT_EQ(GusPeekByte(0x12345), 0x7E);
    GusPokeByte(0x12346, 0x99);
    // Past 0xFFFFF the card sees the address's low 20 bits.
    EXPECT_EQ(GusPeekByte(0x112345), 0x7E);
    // Each call sets the full address, low word first and then the high byte, the reverse of the
    // block loop. For 0x112345 the high byte goes out as 0x11, and the card drops the extra bit.
    EXPECT_EQ(Listing(Trace()), Listing({W16(0x43, 0x2345), W8(0x44, 0x01), DramRead(0x7E),
                                         W16(0x43, 0x2346), W8(0x44, 0x01), DramWrite(0x99),
                                         W16(0x43, 0x2345), W8(0x44, 0x11), DramRead(0x7E)}));
    EXPECT_EQ(card.Memory()[0x12346], 0x99);
    EXPECT_EQ(BytePhase, 0x55);
}

}  // namespace
}  // namespace testsupport
