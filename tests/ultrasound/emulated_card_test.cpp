// The library against the emulated card: the register sequences must do on the model what they
// do on the card (found at its base, voice count read back, bytes stored, voices started).
#include <algorithm>
#include <cstdlib>

#include "card_bus.h"
#include "library_test.h"

namespace testsupport {
namespace {

class OnEmulatedCard : public LibraryTest {};

TEST_F(OnEmulatedCard, StartUpFindsTheCardAndItsMemoryAfterAReset) {
    unsetenv("ULTRASND");
    for (const std::uint16_t memory_kb : {256, 512, 768, 1024}) {
        SCOPED_TRACE(memory_kb);
        platform::host::MemoryCard card(0x260, memory_kb);
        bus.ForwardTo(&card.bus);
        GusInit();
        ASSERT_EQ(BasePort, 0x260);
        EXPECT_EQ(DramSizeKB, memory_kb);
        GusReset(14);
        GusSetMixer(-3);
        GusInit();
        EXPECT_EQ(ActiveVoices, 14);
        EXPECT_EQ(FreqDivisor, 43);
        bus.ForwardTo(nullptr);
    }
}

TEST_F(OnEmulatedCard, BlocksRoundTripWithConversionAndLandConverted) {
    platform::host::MemoryCard card(kTestBase, 1024);
    bus.ForwardTo(&card.bus);
    ConvertSign = true;
    SixteenBit = true;
    const std::uint8_t samples[] = {0x00, 0x00, 0x34, 0x12, 0xFF, 0x7F};
    GusPoke(0x0FFFC, samples, sizeof samples);
    EXPECT_EQ(card.state->memory[0x0FFFD], 0x80);
    EXPECT_EQ(card.state->memory[0x0FFFF], 0x92);
    EXPECT_EQ(card.state->memory[0x10001], 0xFF);
    std::uint8_t back[sizeof samples] = {};
    GusPeek(0x0FFFC, back, sizeof back);
    EXPECT_TRUE(std::equal(std::begin(samples), std::end(samples), back));
    EXPECT_EQ(GusPeekByte(0x10000), 0xFF);
}

TEST_F(OnEmulatedCard, StartedVoiceIsActiveUntilItReachesItsEnd) {
    platform::host::MemoryCard card(kTestBase, 256);
    bus.ForwardTo(&card.bus);
    GusReset(14);
    GusVoiceReset(4);
    EXPECT_FALSE(GusVoiceActive(4));
    GusSetAddresses(4, 0x1000, 0x1000, 0x1FFF);
    GusSetFrequency(4, 44100);
    GusVoiceMode(4, 0);
    GusVoiceStart(4);
    EXPECT_TRUE(GusVoiceActive(4));
    EXPECT_EQ(GusReadVoiceAddress(4, gus::EndAddressRead), 0x1FFFu);
    card.clock.AdvanceNs(1'000'000'000);  // 4 KB at 44100 Hz last about 0.1 s
    EXPECT_FALSE(GusVoiceActive(4));
}

}  // namespace
}  // namespace testsupport
