// Card reset, the mix control and the per-voice operations, as register traces.
#include <algorithm>
#include <functional>

#include "library_test.h"
#include "mini_card.h"

namespace testsupport {
namespace {

class VoiceControlTest : public LibraryTest {};

// What a reset writes to each voice, in order.
Steps ClearVoice(std::uint8_t voice) {
    // The voice and its volume ramp are stopped (0x03 in both controls) before addresses and
    // volume are cleared. The controls are written outright, without the read that GusVoiceReset
    // makes first.
    return {Voice(voice), Delay(),      W8(0x00, 0x03), W8(0x0D, 0x03), W16(0x01, 0), W16(0x02, 0),
            W16(0x03, 0), W16(0x04, 0), W16(0x05, 0),   W8(0x07, 0),    W8(0x08, 0),  W16(0x09, 0),
            W16(0x0A, 0), W16(0x0B, 0), W8(0x06, 0),    W8(0x0C, 0x08)};
}

TEST_F(VoiceControlTest, ResetSequence) {
    // The active-voices byte is the count minus 1 with the fixed bits 0xC0 set: 14 gives 0x0D |
    // 0xC0 = 0xCD, 32 gives 0xDF and 1 gives 0xC0.
    const struct {
        std::uint8_t voices;
        std::uint8_t active_voices_byte;
        std::uint16_t divisor;
    } cases[] = {{14, 0xCD, 43}, {32, 0xDF, 18}, {1, 0xC0, 592}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.voices));
        bus.Clear();
        SelectedVoice = 0xFF;
        // A count and divisor that no row expects, so a reset that failed to store either of them
        // shows.
        ActiveVoices = 7;
        FreqDivisor = 85;
        GusReset(c.voices);
        Steps expected = {W8(0x4C, 0x00),
                          Delay(),
                          W8(0x4C, 0x01),
                          Delay(),
                          W8(0x41, 0x00),
                          Delay(),
                          W8(0x45, 0x00),
                          Delay(),
                          W8(0x49, 0x00),
                          Delay(),
                          W8(0x0E, c.active_voices_byte),
                          Delay()};
        // All 32 voices are cleared whatever count was asked for, even 1. The 0x07 that turns the
        // output on comes only after the last of them.
        for (std::uint8_t voice = 0; voice < 32; ++voice)
            expected = Join({expected, ClearVoice(voice)});
        expected = Join({expected, {W8(0x4C, 0x07), Delay()}});
        const Steps trace = Trace();
        EXPECT_EQ(Listing(trace), Listing(expected));
        // The opening steps wait 6 times, the 32 voices once each and the final write once, which
        // makes 39.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), Delay()), 39);
        EXPECT_EQ(ActiveVoices, c.voices);
        EXPECT_EQ(FreqDivisor, c.divisor);
    }
}

TEST_F(VoiceControlTest, MixerByte) {
    // In the rows from -11 to 4 the byte is the value plus 11: -3 gives 0x08 and 4 gives 0x0F. For
    // 5 that sum would need a fifth bit, and the expected byte is 0x30, so the sum alone does not
    // describe the whole range.
    const struct {
        std::int8_t value;
        std::uint8_t written;
    } cases[] = {{-3, 0x08}, {0, 0x0B}, {5, 0x30}, {-11, 0x00}, {4, 0x0F}};
    for (const auto& c : cases) {
        bus.Clear();
        GusSetMixer(c.value);
        EXPECT_EQ(Listing(Trace()), Listing({Mix(c.written)})) << static_cast<int>(c.value);
    }
}

// The selection of voice 3 is left out of each row and put in front when comparing, so every
// action here must work on voice 3.
struct VoiceCase {
    const char* name;
    std::map<std::uint8_t, std::uint16_t> reads;
    std::function<void()> action;
    Steps expected;  // after the voice selection
};

TEST_F(VoiceControlTest, PerVoiceOperations) {
    // Frequencies are divided by the fixture's divisor 43 and truncated: 88200 / 43 = 2051. A ramp
    // rate packs its first number into bits 7 and 6, so 3/1 gives 0xC0 | 0x01 = 0xC1, and a ramp
    // range keeps the top 8 of 12 bits, 0xF00 >> 4 = 0xF0. In the voice reset row each read is
    // answered from the table and not from the write before it, hence 0xFF & 0xA7 = 0xA7 and 0xFF
    // & 0x83 = 0x83.
    const VoiceCase cases[] = {
        {"balance", {}, [] { GusSetBalance(3, 15); }, {W8(0x0C, 0x0F)}},
        {"volume shifted into bits 15..4", {}, [] { GusSetVolume(3, 0xFFF); }, {W16(0x09, 0xFFF0)}},
        {"frequency 44100 Hz", {}, [] { GusSetFrequency(3, 44100); }, {W16(0x01, 1025)}},
        {"frequency 88200 Hz", {}, [] { GusSetFrequency(3, 88200); }, {W16(0x01, 2051)}},
        {"frequency 0", {}, [] { GusSetFrequency(3, 0); }, {W16(0x01, 0)}},
        {"start clears the run bits only",
         {{0x80, 0xA3}},
         [] { GusVoiceStart(3); },
         {R8(0x80, 0xA3), W8(0x00, 0xA0)}},
        {"stop sets both run bits",
         {{0x80, 0x20}},
         [] { GusVoiceStop(3); },
         {R8(0x80, 0x20), W8(0x00, 0x23)}},
        {"mode 0 on a running voice keeps it running and its pending interrupt",
         {{0x80, 0xF8}},
         [] { GusVoiceMode(3, 0); },
         {R8(0x80, 0xF8), W8(0x00, 0x80)}},
        {"mode bits outside the cleared ones are set too",
         {{0x80, 0x00}},
         [] { GusVoiceMode(3, 0x07); },
         {R8(0x80, 0x00), W8(0x00, 0x07)}},
        {"addresses: current, then start, then end",
         {},
         [] { GusSetAddresses(3, 0x12345, 0x12345, 0x1FFFF); },
         {W16(0x0A, 0x0246), W16(0x0B, 0x8A00), W16(0x02, 0x0246), W16(0x03, 0x8A00),
          W16(0x04, 0x03FF), W16(0x05, 0xFE00)}},
        {"read voice address",
         {{0x84, 0x03FF}, {0x85, 0xFE00}},
         [] { EXPECT_EQ(GusReadVoiceAddress(3, gus::EndAddressRead), 0x1FFFFu); },
         {R16(0x84, 0x03FF), R16(0x85, 0xFE00)}},
        {"ramp start", {{0x8D, 0x03}}, [] { GusRampStart(3); }, {R8(0x8D, 0x03), W8(0x0D, 0x00)}},
        {"ramp stop", {{0x8D, 0x40}}, [] { GusRampStop(3); }, {R8(0x8D, 0x40), W8(0x0D, 0x43)}},
        {"ramp mode replaces bits 3, 4 and 6",
         {{0x8D, 0xFF}},
         [] { GusRampMode(3, 0x40); },
         {R8(0x8D, 0xFF), W8(0x0D, 0xE7)}},
        {"ramp rate 0/34", {}, [] { GusSetRampRate(3, 0, 34); }, {W8(0x06, 0x22)}},
        {"ramp rate 3/1", {}, [] { GusSetRampRate(3, 3, 1); }, {W8(0x06, 0xC1)}},
        {"ramp range", {}, [] { GusSetRampRange(3, 0, 0xF00); }, {W8(0x07, 0x00), W8(0x08, 0xF0)}},
        {"voice reset",
         {{0x80, 0xFF}, {0x8D, 0xFF}},
         [] { GusVoiceReset(3); },
         {R8(0x80, 0xFF), W8(0x00, 0xFF), R8(0x8D, 0xFF), W8(0x0D, 0xFF), R8(0x8D, 0xFF),
          W8(0x0D, 0xA7), W8(0x07, 0x00), W8(0x08, 0x00), W8(0x06, 0x00), R8(0x80, 0xFF),
          W8(0x00, 0x83), W16(0x01, 0),   W8(0x0C, 0x08), W16(0x09, 0),   W16(0x0A, 0),
          W16(0x0B, 0),   W16(0x02, 0),   W16(0x03, 0),   W16(0x04, 0),   W16(0x05, 0)}},
    };
    for (const VoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With voice 3 still cached from the row before, the call would skip the selection that
        // each comparison expects first.
        SelectedVoice = 0xFF;
        bus.Clear();
        AnswerRegisters(bus, c.reads);
        c.action();
        EXPECT_EQ(Listing(Trace()), Listing(Join({{Voice(3)}, c.expected})));
    }
}

TEST_F(VoiceControlTest, VoiceIsActiveOnlyWhenRunningWithNoStopPending) {
    // Only the two low bits decide: 0x80 and 0x7C between them set every other bit and still count
    // as active, while either low bit alone means stopped.
    const struct {
        std::uint8_t control;
        bool active;
    } cases[] = {{0x00, true},  {0x80, true},  {0x7C, true},
                 {0x01, false}, {0x02, false}, {0x03, false}};
    for (const auto& c : cases) {
        // The voice cache is left alone between rows, so only the first row selects voice 9, and
        // the trace compared after the loop holds the last row alone.
        bus.Clear();
        AnswerRegisters(bus, {{0x80, c.control}});
        EXPECT_EQ(GusVoiceActive(9), c.active) << static_cast<int>(c.control);
    }
    EXPECT_EQ(Listing(Trace()), Listing({R8(0x80, 0x03)}));  // voice 9 stayed selected
}

// The voice count is set only when every one of the card's 32 voices is stopped; the look stops at
// the first voice that runs, and then nothing is written.
TEST_F(VoiceControlTest, VoiceCountIsSetOnlyWhileNoVoiceRuns) {
    const struct {
        const char* name;
        int running;  // the voice that runs; -1: none
        bool set;
    } cases[] = {
        {"all stopped", -1, true},
        {"voice 0 runs", 0, false},
        {"voice 13 runs", 13, false},
        {"voice 31 runs, above the standard count", 31, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MiniCard card(kTestBase, 256);
        card.active_voices_reg = 0x00;
        for (auto& voice : card.voice_regs) voice[0x00] = 0x01;  // stopped by the card itself
        if (c.running >= 0) card.voice_regs[c.running][0x00] = 0x00;
        bus.ForwardTo(&card);
        bus.Clear();
        SelectedVoice = 0xFF;
        ActiveVoices = 14;
        // SetUp leaves this true; starting from false shows that the call sets it only when it has
        // written the count.
        ActiveVoicesKnown = false;
        FreqDivisor = 43;
        EXPECT_EQ(GusSetVoicesWhenSilent(14), c.set);
        Steps expected;
        // The running voice is itself read before the look ends, so voice 13 means 14 reads. Voice
        // 31 means 32, as many as when all are stopped; there the value read last and the missing
        // write make the difference.
        const int looked_at = c.running >= 0 ? c.running + 1 : 32;
        for (int v = 0; v < looked_at; ++v) {
            const bool runs = v == c.running;
            expected = Join(
                {expected, {Voice(static_cast<std::uint8_t>(v)), R8(0x80, runs ? 0x00 : 0x01)}});
        }
        if (c.set) expected = Join({expected, {W8(0x0E, 0xCD), Delay()}});
        EXPECT_EQ(Listing(Trace()), Listing(expected));
        EXPECT_EQ(ActiveVoicesKnown, c.set);
        EXPECT_EQ(ActiveVoices, 14);
        EXPECT_EQ(FreqDivisor, 43);
    }
}

TEST_F(VoiceControlTest, EndAddressReadsBackWhole20Bits) {
    MiniCard card(kTestBase, 1024);
    bus.ForwardTo(&card);
    // The ends probe the split at bit 7: 0x0007F lies wholly in the low register (0xFE00) and
    // 0xFFF80 wholly in the high one (0x1FFF). MiniCard stores both as written and gives them back
    // under 0x84 and 0x85, so packing and unpacking must match.
    for (const std::uint32_t end : {0x00000u, 0x0007Fu, 0x12345u, 0x1FFFFu, 0xFFF80u, 0xFFFFFu}) {
        GusSetAddresses(2, 0, 0, end);
        EXPECT_EQ(GusReadVoiceAddress(2, gus::EndAddressRead), end) << std::hex << end;
    }
}

}  // namespace
}  // namespace testsupport
