// The card search over ULTRASND values, the memory probe and the start-up.
#include <cstdlib>
#include <optional>
#include <vector>

#include "library_test.h"
#include "mini_card.h"

namespace testsupport {
namespace {

// Sets or removes ULTRASND for one test and restores what was there.
class ScopedUltrasnd {
  public:
    explicit ScopedUltrasnd(const char* value) {
        // The old value is copied into a string before the variable changes, since the pointer
        // from getenv may no longer be valid after setenv or unsetenv.
        if (const char* old = std::getenv("ULTRASND")) saved_ = old;
        if (value != nullptr) {
            setenv("ULTRASND", value, 1);
        } else {
            unsetenv("ULTRASND");
        }
    }
    // An empty optional means the variable was not set, which differs from set but empty: the
    // first is removed again, the second is put back as an empty string.
    ~ScopedUltrasnd() {
        if (saved_) {
            setenv("ULTRASND", saved_->c_str(), 1);
        } else {
            unsetenv("ULTRASND");
        }
    }

  private:
    std::optional<std::string> saved_;
};

// Picks the base changes out of a decoded trace, in order and with repeats kept, so a base tried
// twice or out of turn fails the comparison.
std::vector<std::uint16_t> BasesTried(const Steps& steps) {
    std::vector<std::uint16_t> bases;
    for (const Step& step : steps)
        if (step.kind == Step::Kind::kBase) bases.push_back(step.target);
    return bases;
}

// The bases a search that finds nothing goes through, 0x2A0 included: from 0x240 that is seven,
// 0x240 to 0x2A0 in steps of 0x10.
std::vector<std::uint16_t> BasesFrom(std::uint16_t first) {
    std::vector<std::uint16_t> bases;
    for (std::uint16_t base = first; base <= 0x2A0; base += 0x10) bases.push_back(base);
    return bases;
}

// One size test of the probe where no memory answers (reads 0x00 past the card's memory).
Steps MissedSize(std::uint8_t high) {
    // The byte read is 0x00, so its inverse 0xFF is written; after the delay 0x00 comes back
    // instead, and the size counts as missed. The closing write is the inverse of the last byte
    // read, here 0xFF, just as in a matched test, where that gives the old byte again.
    return {W16(0x43, 0xFFFF), W8(0x44, high), DramRead(0x00), DramWrite(0xFF),
            Delay(),           DramRead(0x00), DramWrite(0xFF)};
}

// The size test that matches a byte `old` held in memory, then the data-port check.
Steps MatchedSize(std::uint8_t high, std::uint8_t old) {
    // For an old byte of 0x3C the test writes 0xC3, expects 0xC3 back and then writes 0x3C again.
    const auto inverted = static_cast<std::uint8_t>(old ^ 0xFF);
    return {
        W16(0x43, 0xFFFF),  W8(0x44, high), DramRead(old),          DramWrite(inverted),  Delay(),
        DramRead(inverted), DramWrite(old), Again(RL8(0x44, 0x00)), Again(R8(0x44, high))};
}

class Detection : public LibraryTest {};

// Three hex digits count, in either case, and what follows them is ignored, so "240garbage" still
// gives 0x240. The start falls back to 0x200 when there are too few digits ("22"), a character is
// not hex ("20g"), the value is outside 0x200 to 0x2A0 ("1F0", "2B0") or it is no multiple of 0x10
// ("215").
TEST_F(Detection, SearchStartsWhereUltrasndSaysWhenItIsAPlausibleBase) {
    const struct {
        const char* ultrasnd;  // nullptr: unset
        std::uint16_t start;
    } cases[] = {
        {nullptr, 0x200}, {"", 0x200},    {"220,1,1,5,7", 0x220}, {"2a0", 0x2A0},
        {"2A0", 0x2A0},   {"210", 0x210}, {"200", 0x200},         {"215", 0x200},
        {"2B0", 0x200},   {"22", 0x200},  {"x20", 0x200},         {"2", 0x200},
        {"20g", 0x200},   {"1F0", 0x200}, {"240garbage", 0x240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ultrasnd == nullptr ? "(unset)" : c.ultrasnd);
        ScopedUltrasnd env(c.ultrasnd);
        bus.Clear();
        // Neither 77 is a value a search can leave, so the zeros checked below must have been
        // written by GusDetect itself.
        DramSizeKB = 77;
        BasePort = 77;
        EXPECT_FALSE(GusDetect());
        EXPECT_EQ(BasesTried(bus.Decode()), BasesFrom(c.start));
        EXPECT_EQ(BasePort, 0);
        EXPECT_EQ(DramSizeKB, 0);
        // The ports are not cleared along with BasePort. Every case ends at 0x2A0, whatever its
        // start, and the data port lies 0x107 above the base: 0x2A0 + 0x107 = 0x3A7.
        EXPECT_EQ(Ports.DramDataPort.address, 0x3A7);  // the ports of the last base tried
    }
}

// The search stops at the first base that answers and does not wrap round: with the card at 0x220
// and a start of 0x240 it runs up to 0x2A0 and gives up.
TEST_F(Detection, CardAboveTheStartIsFoundBelowItIsNot) {
    const struct {
        std::uint16_t card;
        const char* ultrasnd;
        bool found;
        std::vector<std::uint16_t> tried;
    } cases[] = {
        {0x240, "220", true, {0x220, 0x230, 0x240}},
        {0x220, "240", false, BasesFrom(0x240)},
        {0x200, nullptr, true, {0x200}},
        {0x2A0, nullptr, true, BasesFrom(0x200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        ScopedUltrasnd env(c.ultrasnd);
        MiniCard card(c.card, 256);
        bus.ForwardTo(&card);
        bus.Clear();
        EXPECT_EQ(GusDetect(), c.found);
        EXPECT_EQ(BasesTried(bus.Decode()), c.tried);
        EXPECT_EQ(BasePort, c.found ? c.card : 0);
        EXPECT_EQ(DramSizeKB, c.found ? 256 : 0);
    }
}

TEST_F(Detection, ProbeFindsEachSizeAndRestoresTheLastByte) {
    const std::uint16_t sizes[] = {1024, 768, 512, 256};
    // The high address byte of the last byte of each size: 1024 KB ends at 0xFFFFF, which gives
    // 0x0F, and 768 KB at 0xBFFFF, which gives 0x0B. The low 16 bits are 0xFFFF for all four.
    const std::uint8_t highs[] = {0x0F, 0x0B, 0x07, 0x03};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(sizes[i]);
        MiniCard card(kTestBase, sizes[i]);
        const std::size_t last = std::size_t{sizes[i]} * 1024 - 1;
        card.Memory()[last] = 0x3C;
        bus.ForwardTo(&card);
        bus.Clear();
        EXPECT_EQ(GusProbeDram(), sizes[i]);
        EXPECT_EQ(card.Memory()[last], 0x3C);
        Steps expected;
        // Sizes are tried from the largest down, so a 512 KB card first shows misses at 0x0F and
        // 0x0B and then matches at 0x07.
        for (int missed = 0; missed < i; ++missed)
            expected = Join({expected, MissedSize(highs[missed])});
        expected = Join({expected, MatchedSize(highs[i], 0x3C)});
        EXPECT_EQ(Listing(Trace()), Listing(expected));
    }
}

// The memory byte itself echoes correctly, so only the check of the data port afterwards can
// reject the card. The result is then 0 at once: the trace ends there, with no test of a smaller
// size.
TEST_F(Detection, EchoWithAFloatingDataPortIsNoCardAndEndsTheProbe) {
    const struct {
        bool low_floats;
        bool high_floats;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low_floats << c.high_floats);
        MiniCard card(kTestBase, 1024);
        card.data_low_floats = c.low_floats;
        card.data_high_floats = c.high_floats;
        bus.ForwardTo(&card);
        bus.Clear();
        EXPECT_EQ(GusProbeDram(), 0);
        // The old byte, 0x00, is written back before the port is checked, so memory is restored
        // even when the card is refused. A floating half reads 0xFF where 0x00 (low) or 0x0F
        // (high) is expected.
        const Steps expected = {W16(0x43, 0xFFFF),
                                W8(0x44, 0x0F),
                                DramRead(0x00),
                                DramWrite(0xFF),
                                Delay(),
                                DramRead(0xFF),
                                DramWrite(0x00),
                                Again(RL8(0x44, c.low_floats ? 0xFF : 0x00)),
                                Again(R8(0x44, c.high_floats ? 0xFF : 0x0F))};
        EXPECT_EQ(Listing(Trace()), Listing(expected));
    }
}

TEST_F(Detection, StartUpReadsTheVoiceCountAndWritesNoVoiceRegister) {
    ScopedUltrasnd env("240,1,1,5,7");
    MiniCard card(kTestBase, 1024);
    card.active_voices_reg = 0xCD;  // an earlier run reset the card to 14 voices
    card.Memory()[0xFFFFF] = 0x5A;
    bus.ForwardTo(&card);
    // All these globals start with values other than those expected at the end, so each check
    // proves that GusInit set the variable.
    ActiveVoices = 0;
    ActiveVoicesKnown = false;
    FreqDivisor = 0;
    SelectedVoice = 4;
    ConvertSign = true;
    SixteenBit = true;
    GusInit();
    // The whole trace is compared, so one extra access would fail the test: the base, one matched
    // size and a single read of the voice count.
    EXPECT_EQ(Listing(bus.Decode()),
              Listing(Join({{Base(0x240)}, MatchedSize(0x0F, 0x5A), {R8(0x8E, 0xCD)}})));
    EXPECT_EQ(BasePort, 0x240);
    EXPECT_EQ(DramSizeKB, 1024);
    EXPECT_EQ(ActiveVoices, 14);
    EXPECT_TRUE(ActiveVoicesKnown);
    EXPECT_EQ(FreqDivisor, 43);
    EXPECT_EQ(SelectedVoice, 0xFF);
    EXPECT_FALSE(ConvertSign);
    EXPECT_FALSE(SixteenBit);
}

// The active-voice register as each kind of card answers it. Only the answers that no other card
// gives set the count; all others leave it unknown and the standard 14 assumed. Either way the
// start-up only reads: the trace is the same as on a card that an earlier run left at 14 voices.
TEST_F(Detection, StartUpBelievesTheVoiceCountOnlyFromAnAnswerNoOtherCardGives) {
    // The low five bits hold the count less one: 0xED has 13 there, so 14 voices, and 0xF3 has 19,
    // so 20. The upper bits and the range decide whether that is believed: 0xCE would decode to 15
    // and 0xEC to 13, and both are refused.
    const struct {
        const char* card;
        std::uint8_t reads;
        std::uint8_t voices;
        bool known;
        std::uint16_t divisor;
    } cases[] = {
        {"real card at 14 voices", 0xED, 14, true, 43},
        {"real card that another program left at 20 voices", 0xF3, 20, true, 30},
        {"real card at 31 voices", 0xFE, 31, true, 19},
        {"real card at 32 voices, or one of the emulators that read 0xFF", 0xFF, 14, false, 43},
        {"emulators that read the data latch; echoing emulator on a fresh card", 0x00, 14, false,
         43},
        {"emulator that reads 0xC0 | voices, at 14 voices (off by one)", 0xCE, 14, false, 43},
        {"emulator that reads 0xC0 | voices, at 32 voices", 0xE0, 14, false, 43},
        {"echoing emulator after a reset to 14 voices", 0xCD, 14, true, 43},
        {"echoing emulator that another program set to 32 voices", 0xDF, 14, false, 43},
        {"real card below its 14 voices", 0xEC, 14, false, 43},
    };
    ScopedUltrasnd env("240");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        MiniCard card(kTestBase, 256);
        card.active_voices_reg = c.reads;
        bus.ForwardTo(&card);
        bus.Clear();
        ActiveVoices = 0;
        // Starting from the opposite of the expected flag makes GusInit write it in both outcomes,
        // not just when the count is believed.
        ActiveVoicesKnown = !c.known;
        FreqDivisor = 0;
        GusInit();
        // With 256 KB the three larger sizes miss before 0x03 matches, and the fresh memory holds
        // 0x00 there.
        EXPECT_EQ(Listing(bus.Decode()), Listing(Join({{Base(0x240)},
                                                       MissedSize(0x0F),
                                                       MissedSize(0x0B),
                                                       MissedSize(0x07),
                                                       MatchedSize(0x03, 0x00),
                                                       {R8(0x8E, c.reads)}})));
        EXPECT_EQ(ActiveVoices, c.voices);
        EXPECT_EQ(ActiveVoicesKnown, c.known);
        EXPECT_EQ(FreqDivisor, c.divisor);
    }
}

TEST_F(Detection, StartUpWithoutACardReadsTheLastBaseTried) {
    // Starting at the last base leaves just one to try, so the trace holds a single base change.
    ScopedUltrasnd env("2a0");
    GusInit();
    const Steps trace = bus.Decode();
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), R8(0x8E, 0xFF));
    EXPECT_EQ(BasesTried(trace), std::vector<std::uint16_t>{0x2A0});
    EXPECT_EQ(BasePort, 0);
    EXPECT_EQ(ActiveVoices, 14) << "0xFF vouches for no count";
    EXPECT_FALSE(ActiveVoicesKnown);
    EXPECT_EQ(FreqDivisor, 43);
}

}  // namespace
}  // namespace testsupport
