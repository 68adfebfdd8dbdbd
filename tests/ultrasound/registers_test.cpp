// Pins every port offset, register number and bit mask of the library to its literal value. The
// other tests decode traces with their own copy of the map; this table is where a constant that
// drifted shows by name.
#include "registers.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "card_bases.h"
#include "gus.h"

namespace {

// Compares the library's register map, divisor table, port addresses and address text with values
// typed out here. A Constant row pairs a name with the library's value and its literal, and one
// loop walks the rows. The divisor and hex tests work the same way from their own tables. Only the
// port test changes shared state: it calls GusSetPorts and then reads the global Ports, so it
// depends on no earlier test.
struct Constant {
    const char* name;
    // Unsigned whatever integer type a constant has, so all rows share one comparison; a negative
    // value would be a narrowing error in the braces.
    unsigned actual;
    unsigned literal;
};

TEST(Registers, EachConstantHasItsValue) {
    using namespace gus;
    // Type each literal out. One computed from another library constant would drift along with it
    // and still match. A new constant is checked only once it has a row here.
    const Constant constants[] = {
        {"MixControlOffset", MixControlOffset.offset, 0x000},
        {"VoiceSelectOffset", VoiceSelectOffset.offset, 0x102},
        {"RegisterSelectOffset", RegisterSelectOffset.offset, 0x103},
        {"DataLowOffset", DataLowOffset.offset, 0x104},
        {"DataHighOffset", DataHighOffset.offset, 0x105},
        {"DramDataOffset", DramDataOffset.offset, 0x107},
        {"card::kLowestBase", card::kLowestBase, 0x200},
        {"card::kHighestBase", card::kHighestBase, 0x2A0},
        {"card::kBaseStep", card::kBaseStep, 0x10},
        {"card::kUpperWindowOffset", card::kUpperWindowOffset, 0x100},
        {"card::kWindowPorts", card::kWindowPorts, 0x10},
        {"VoiceControl", VoiceControl.number, 0x00},
        {"VoiceControlRead", VoiceControlRead.number, 0x80},
        {"FrequencyControl", FrequencyControl.number, 0x01},
        {"StartAddress.High", StartAddress.High().number, 0x02},
        {"StartAddress.Low", StartAddress.Low().number, 0x03},
        {"StartAddressRead.High", StartAddressRead.High().number, 0x82},
        {"StartAddressRead.Low", StartAddressRead.Low().number, 0x83},
        {"EndAddress.High", EndAddress.High().number, 0x04},
        {"EndAddress.Low", EndAddress.Low().number, 0x05},
        {"EndAddressRead.High", EndAddressRead.High().number, 0x84},
        {"EndAddressRead.Low", EndAddressRead.Low().number, 0x85},
        {"RampRate", RampRate.number, 0x06},
        {"RampStart", RampStart.number, 0x07},
        {"RampEnd", RampEnd.number, 0x08},
        {"CurrentVolume", CurrentVolume.number, 0x09},
        {"CurrentAddress.High", CurrentAddress.High().number, 0x0A},
        {"CurrentAddress.Low", CurrentAddress.Low().number, 0x0B},
        {"CurrentAddressRead.High", CurrentAddressRead.High().number, 0x8A},
        {"PanPosition", PanPosition.number, 0x0C},
        {"VolumeControl", VolumeControl.number, 0x0D},
        {"VolumeControlRead", VolumeControlRead.number, 0x8D},
        {"ActiveVoicesReg", ActiveVoicesReg.number, 0x0E},
        {"ActiveVoicesRead", ActiveVoicesRead.number, 0x8E},
        {"DramDmaControl", DramDmaControl.number, 0x41},
        {"DramAddressLow", DramAddressLow.number, 0x43},
        {"DramAddressHigh", DramAddressHigh.number, 0x44},
        {"TimerControl", TimerControl.number, 0x45},
        {"SamplingControl", SamplingControl.number, 0x49},
        {"ResetReg", ResetReg.number, 0x4C},
        {"RunBits", RunBits, 0x03},
        {"KeepAllButRun", KeepAllButRun, 0xFC},
        {"VoiceModeKeep", VoiceModeKeep, 0x83},
        {"RampModeKeep", RampModeKeep, 0xA7},
        {"VoiceStopped", VoiceStopped, 0x03},
        {"RampStopped", RampStopped, 0x03},
        {"ResetHeld", ResetHeld, 0x00},
        {"ResetRun", ResetRun, 0x01},
        {"ResetRunWithOutput", ResetRunWithOutput, 0x07},
        {"ActiveVoicesFixedBits", ActiveVoicesFixedBits, 0xC0},
        {"ActiveVoicesMask", ActiveVoicesMask, 0x1F},
        {"CardVoices", CardVoices, 32},
        {"CentrePan", CentrePan, 8},
        {"FloatingBus", FloatingBus, 0xFF},
    };
    // EXPECT rather than ASSERT, so one wrong constant does not hide the rows after it.
    for (const Constant& c : constants) EXPECT_EQ(c.actual, c.literal) << c.name;
}

// The table is indexed by voice count less one: 14 voices read entry 13, which is 43, the divisor
// LibraryTest sets up. A count of 0 has no entry.
TEST(Registers, FreqDivisorTableHasOneEntryPerVoiceCount) {
    // Close to 592 divided by the count but not equal to it: 592 / 10 is 59.2, yet the entry for
    // 10 is 60. Such a formula cannot replace the table.
    const std::uint16_t expected[32] = {592, 296, 197, 148, 118, 99, 85, 74, 66, 60, 54,
                                        50,  46,  43,  40,  37,  35, 33, 31, 30, 28, 27,
                                        26,  25,  24,  23,  22,  21, 20, 20, 19, 18};
    for (int voices = 1; voices <= 32; ++voices)
        EXPECT_EQ(FreqDivisorTable[voices - 1], expected[voices - 1]) << voices << " voices";
}

// Ports keeps this base after the test, so a test that needs another must set its own first, as
// LibraryTest does.
TEST(Registers, PortsFollowTheBase) {
    GusSetPorts(0x2A0);
    EXPECT_EQ(Ports.MixControlPort.address, 0x2A0);
    EXPECT_EQ(Ports.VoiceSelectPort.address, 0x3A2);
    EXPECT_EQ(Ports.RegisterSelectPort.address, 0x3A3);
    EXPECT_EQ(Ports.DataLowPort.address, 0x3A4);
    EXPECT_EQ(Ports.DataHighPort.address, 0x3A5);
    EXPECT_EQ(Ports.DramDataPort.address, 0x3A7);
}

// Higher bits are dropped, not saturated: 0x123456 gives 23456. Small values keep their leading
// zeros.
TEST(HexAddressText, FiveUpperCaseDigitsOfTheLow20Bits) {
    const struct {
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {0x00000, "00000"}, {0x00400, "00400"},  {0xABCDE, "ABCDE"},
        {0xFFFFF, "FFFFF"}, {0x123456, "23456"}, {0xFFFFFFFF, "FFFFF"},
    };
    // Compares characters up to the terminator, so a missing or extra digit fails too. The value
    // in a failure message is decimal: 0x123456 shows as 1193046.
    for (const auto& c : cases) EXPECT_STREQ(HexAddress(c.value).digits, c.text) << c.value;
}

}  // namespace
