// kelpin against a card that tombix filled: whole outputs and exit codes, compared exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "card_state.h"
#include "e2e.h"
#include "process.h"

namespace {

using testsupport::RunResult;

// Runs kelpin on a card and compares its complete output with text put together from the constants
// and from Row, Repeat and Hex. The fixture first has tombix store a known 32-byte sample, so both
// the directory and the sample's bytes can be predicted. Expected output is the banner followed by
// a heading and rows, or by a single message line. One test also reads the card file directly to
// compare its state before and after a dump, and the last uses an unfilled card on a terminal.
const std::string kBanner =
    "Gravis UltraSound Memory Dump     v0.3\u00DF\n"
    "Free software of the ultrasound sample tools project; no warranty.\n"
    "\n";
// Takes the place of heading and rows when the arguments are refused.
const std::string kUsage = "Usage : KELPIN  [hex start address 0 - FFFFF] [-X] [-L#]\n";
// Each digit stands over the second digit of its byte: a row has 5 address digits, two spaces,
// then "41 " and so on.
const std::string kHexHeader = "        0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\n";
const std::string kCharHeader =
    "       0               1               2               3\n"
    "       0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\n";

// The sample's 32 bytes as the card holds them (tombix flips the sign bit of voice file data):
// letters, then 0x7F, three bytes above 0x7F and two control bytes.
const std::uint8_t kCardSample[32] = {'A', 'B', 'C', 'D', 'E',  'F',  'G',  'H',  'I',  'J', 'K',
                                      'L', 'M', 'N', 'O', 'P',  'Q',  'R',  'S',  'T',  'U', 'V',
                                      'W', 'X', 'Y', 'Z', 0x7F, 0xE1, 0xB0, 0x01, 0x1F, 0xFF};
// The last six bytes 7F E1 B0 01 1F FF become a house, a sharp s, a shade, two spaces and a
// no-break space.
const std::string kSampleChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\u2302\u00DF\u2591  \u00A0";

// Slot 1 holds HELLO at 00400 with rate 11111 (0x2B67, "g+"); the other slots are empty.
const std::string kSlot1Chars = "VEXAHELLO           g+          ";
// A slot is 32 bytes, so two of them fill a character row. Zero bytes show as spaces.
const std::string kEmptySlotChars = "VEXA" + std::string(28, ' ');
const std::string kBlankRow = std::string(64, ' ');

// Hex bytes are passed with their trailing space, which kelpin prints too.
std::string Row(const std::string& address, const std::string& bytes) {
    return address + "  " + bytes + "\n";
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Fills the digits from the right and pads with zeros: Hex(64, 5) is "00040". Digits that do not
// fit are dropped at the left.
std::string Hex(std::uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 15];
    return text;
}

// GoogleTest builds a new fixture for each test, so no test sees the card another one used.
class KelpinOnAFilledCard : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string data;
        // The bytes are flipped in advance, so that the flip in tombix restores them: 'A' is 41,
        // goes into the file as C1 and is 41 again on the card.
        for (std::uint8_t b : kCardSample) data += static_cast<char>(b ^ 0x80);
        // Time constant 166 means 1000000 / (256 - 166) = 11111 Hz, the rate seen in slot 1.
        card_.dir().Write("HELLO.VOC",
                          testsupport::VocBuilder().Sound(166, data).Terminator().Bytes());
        // If this fails, the test body is not run.
        ASSERT_EQ(card_.Run("tombix", {"HELLO"}).exit_code, 0);
    }

    RunResult Kelpin(const std::vector<std::string>& args) { return card_.Run("kelpin", args); }

    // The full 1024 KB are needed for addresses up to FFFFF.
    testsupport::CardDir card_{{"--memory", "1024"}};
};

TEST_F(KelpinOnAFilledCard, ShowsTheDirectoryAndTheFirstSampleAsCharacters) {
    std::string expected = kBanner + kCharHeader;
    expected += Row("00000", kSlot1Chars + kEmptySlotChars);
    // The directory's 1024 bytes fill 16 rows of 64, so the default of 17 rows ends with the
    // sample at 00400.
    for (std::uint32_t row = 1; row < 16; ++row)
        expected += Row(Hex(row * 64, 5), kEmptySlotChars + kEmptySlotChars);
    expected += Row("00400", kSampleChars + std::string(32, ' '));

    const RunResult result = Kelpin({});
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(KelpinOnAFilledCard, ShowsHexRowsByteForByte) {
    const std::string expected = kBanner + kHexHeader +
                                 Row("00400", "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ") +
                                 Row("00410", "51 52 53 54 55 56 57 58 59 5A 7F E1 B0 01 1F FF ") +
                                 Row("00420", Repeat("00 ", 16));
    const RunResult result = Kelpin({"400", "-x", "-l3"});
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exit_code, 0);

    // The directory's first slot in hex: signature, name, start 00400, stop 0041F, rate, 8 bits,
    // mono, reserved.
    const std::string directory = kBanner + kHexHeader +
                                  Row("00000", "56 45 58 41 48 45 4C 4C 4F 20 20 20 00 04 00 00 ") +
                                  Row("00010", "1F 04 00 00 67 2B 08 01 00 00 00 00 00 00 00 00 ");
    EXPECT_EQ(Kelpin({"-L2", "-X"}).out, directory);
}

TEST_F(KelpinOnAFilledCard, RowsPastTheTopOfTheCardShowItsFirstBytesAgain) {
    // FFFFF starts at FFB40: 19 character rows up to the last byte, then 00000 and 00040.
    std::string expected = kBanner + kCharHeader;
    // 19 rows of 64 bytes are 4C0, and FFB40 + 4C0 = 100000, the end of the card.
    for (std::uint32_t row = 0; row < 19; ++row)
        expected += Row(Hex(0xFFB40 + row * 64, 5), kBlankRow);
    expected += Row("00000", kSlot1Chars + kEmptySlotChars);
    expected += Row("00040", kEmptySlotChars + kEmptySlotChars);
    const RunResult result = Kelpin({"fffff", "-L21"});
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(KelpinOnAFilledCard, PrintsTheUsageLineForASurplusOrOutOfRangeArgument) {
    // A second address, an unknown letter as a fourth word, and an address one past FFFFF.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"100", "200"}, {"-x", "0", "-L3", "-Q"}, {"100000"}}) {
        const RunResult result = Kelpin(args);
        EXPECT_EQ(result.out, kBanner + kUsage) << args[0];
        EXPECT_EQ(result.exit_code, 0);
    }
}

TEST_F(KelpinOnAFilledCard, TheMegaEmLineWinsOverTheUsageLine) {
    card_.Card({"megaem", "on"});
    const std::string expected =
        kBanner + "Mega-Em from Orvendel is active, sorry cant read GUS DRAM\n";
    // No arguments, refused ones and good ones must all give the same line.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"100", "200"}, {"-X", "-L2"}}) {
        const RunResult result = Kelpin(args);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.exit_code, 0);
    }
}

// The card file as the programs left it (about 1 MB, so not on the stack).
std::unique_ptr<emulator::CardState> ReadCard(const testsupport::ScratchDir& dir) {
    const std::string bytes = dir.Read("card");
    auto state = std::make_unique<emulator::CardState>();
    // An EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(bytes.size(), sizeof *state);
    // The smaller size bounds the copy, so a file of the wrong length overruns neither buffer.
    std::memcpy(state.get(), bytes.data(), std::min(bytes.size(), sizeof *state));
    return state;
}

TEST_F(KelpinOnAFilledCard, ChangesNeitherCardMemoryNorTheVoices) {
    // Let the sample finish and bring the card up to date, so that time alone changes nothing.
    card_.Card({"advance", "5000"});
    const RunResult listing_before = card_.Run("tombix", {"INDEX"});
    const auto before = ReadCard(card_.dir());

    // 65535 rows of 16 bytes cover all but the card's last 16 bytes; the next run crosses the top.
    ASSERT_EQ(Kelpin({"-X", "-L65535"}).exit_code, 0);
    ASSERT_EQ(Kelpin({"fffff", "-L2000"}).exit_code, 0);

    const auto after = ReadCard(card_.dir());
    EXPECT_EQ(std::memcmp(before->memory, after->memory, sizeof before->memory), 0);
    // Comparing field by field makes a failure name the register, and the trace adds the voice.
    for (int v = 0; v < emulator::kVoiceCount; ++v) {
        SCOPED_TRACE("voice " + std::to_string(v));
        const emulator::VoiceState& b = before->voices[v];
        const emulator::VoiceState& a = after->voices[v];
        EXPECT_EQ(a.control, b.control);
        EXPECT_EQ(a.volume_control, b.volume_control);
        EXPECT_EQ(a.frequency, b.frequency);
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.end, b.end);
        EXPECT_EQ(a.current, b.current);
        EXPECT_EQ(a.volume, b.volume);
        EXPECT_EQ(a.pan, b.pan);
    }
    EXPECT_EQ(after->active_field, before->active_field);
    EXPECT_EQ(after->reset, before->reset);
    EXPECT_EQ(card_.Run("tombix", {"INDEX"}).out, listing_before.out);
}

// The screen is cleared with the terminal's own sequence, from its description; a dumb or
// unknown terminal gets the text alone, as a file does.
TEST(KelpinOnATerminal, ClearsTheScreenAsTheTerminalDoesIt) {
    const testsupport::CardDir card({"--memory", "256"});
    // No tombix run has made a directory here, so the first bytes are zero, without "VEXA".
    std::string text = kBanner + kHexHeader + Row("00000", Repeat("00 ", 16));
    // The terminal turns each line end into carriage return and line feed.
    std::string plain;
    for (char c : text) plain += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* term;  // nullptr: unset
        std::string clear;
    } cases[] = {
        {"xterm", "\x1b[H\x1b[2J"},
        {"vt52", "\x1bH\x1bJ"},
        {"sun", "\x0c"},
        {"dumb", ""},
        {nullptr, ""},
        {"", ""},
        {"no-such-terminal", ""},
    };
    for (const auto& c : cases) {
        testsupport::RunOptions options = card.Options();
        // Without these the system's own terminal descriptions are used, not ones set by the user.
        options.unset.push_back("TERMINFO");
        options.unset.push_back("TERMINFO_DIRS");
        // An unset TERM and an empty one are separate cases, and both expect no clearing.
        if (c.term == nullptr) {
            options.unset.push_back("TERM");
        } else {
            options.env.emplace_back("TERM", c.term);
        }
        const RunResult result = testsupport::RunOnTerminal("kelpin", {"-X", "-L1"}, options);
        EXPECT_EQ(result.out, c.clear + plain) << (c.term == nullptr ? "unset" : c.term);
        EXPECT_EQ(result.exit_code, 0);
    }
}

}  // namespace
