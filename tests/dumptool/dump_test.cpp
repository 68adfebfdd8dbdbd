// The dump's main flow against the in-memory emulated card, with the console captured.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card_bus.h"
#include "command_line.h"
#include "console.h"
#include "cp437.h"
#include "dumptool.h"
#include "gus.h"
#include "recording_bus.h"

namespace {

constexpr DumpTexts kTexts = {"TITLE", "NOTICE", "MEGA-EM", "USAGE"};
const std::string kBanner = "TITLE\nNOTICE\n\n";
const std::string kHexHeader = "        0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\n";
const std::string kCharHeader =
    "       0               1               2               3\n"
    "       0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\n";

void SetArguments(std::vector<std::string> args) {
    std::string program = "kelpin";
    std::vector<char*> argv = {program.data()};
    for (auto& a : args) argv.push_back(a.data());
    platform::host::SetCommandLine(static_cast<int>(argv.size()), argv.data());
}

class Dump : public ::testing::Test {
  protected:
    void SetUp() override {
        card_.Install();
        // Every byte of the card holds the low byte of its own address, plus its bank number,
        // so that rows from different banks differ.
        for (std::uint32_t a = 0; a < emulator::kMaxMemoryBytes; ++a)
            card_.state->memory[a] = static_cast<std::uint8_t>(a + (a >> 16));
    }

    // Runs the dump with `args`; returns what it wrote and checks the exit code.
    std::string Run(const std::vector<std::string>& args) {
        SetArguments(args);
        std::string out;
        platform::host::CaptureOutput(&out);
        const int code = RunDump(kTexts);
        platform::host::CaptureOutput(nullptr);
        EXPECT_EQ(code, 0);
        return out;
    }

    static std::string Lines(const std::string& text, std::size_t from, std::size_t count) {
        std::size_t begin = 0;
        for (std::size_t i = 0; i < from; ++i) begin = text.find('\n', begin) + 1;
        std::size_t end = begin;
        for (std::size_t i = 0; i < count && end != std::string::npos; ++i)
            end = text.find('\n', end) + 1;
        return text.substr(begin, end - begin);
    }

    platform::host::MemoryCard card_{0x220, 1024};
};

// A hex row as the card memory says it should be: the address, two blanks, sixteen bytes.
std::string HexRow(const emulator::CardState& state, std::uint32_t address) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string row;
    for (int shift = 16; shift >= 0; shift -= 4) row += kDigits[(address >> shift) & 15];
    row += "  ";
    for (std::uint32_t c = 0; c < 16; ++c) {
        const std::uint8_t b = state.memory[(address + c) & 0xFFFFF];
        row += kDigits[b >> 4];
        row += kDigits[b & 15];
        row += ' ';
    }
    return row + "\n";
}

// A character row as the card memory says it should be: control bytes as blanks, the rest as
// their code page 437 characters.
std::string CharacterRow(const emulator::CardState& state, std::uint32_t address) {
    std::string row = HexRow(state, address).substr(0, 7);
    std::string cp437;
    for (std::uint32_t c = 0; c < 64; ++c) {
        const std::uint8_t b = state.memory[(address + c) & 0xFFFFF];
        cp437 += static_cast<char>(b < 32 ? ' ' : b);
    }
    return row + platform::host::Cp437ToUtf8(cp437, platform::host::ControlBytes::kGraphic) + "\n";
}

// The rows are read and laid out in batches (256 hex rows, 64 character rows); whatever the
// batches, the text is the rows one after another, and the card is asked for each shown byte
// once, in order, at its full address, and for no byte more. Both ways to the card: its own fast
// path (a batch across the top of card memory reads byte by byte there) and port by port.
TEST_F(Dump, RowsInBatchesAreTheRowsOneAfterAnother) {
    struct Case {
        const char* what;
        std::uint32_t start;
        std::uint32_t rows;
        bool hex;
    };
    const Case cases[] = {
        {"one hex row", 0x00000, 1, true},
        {"a row short of a batch", 0x00007, 255, true},
        {"a batch and a row", 0x00000, 257, true},
        {"two batches exactly", 0x0FF00, 512, true},
        {"a batch across the top of the card", 0xFFB40, 300, true},
        {"a batch across the 32-bit wrap", 0xFFFFFF00, 300, true},
        {"more text than the console's buffer holds", 0x00008, 5000, true},
        {"character rows, a batch and a row", 0x00123, 65, false},
        {"character rows across the top", 0xFFB40, 150, false},
        {"character rows across the 32-bit wrap", 0xFFFFFC00, 70, false},
    };
    GusInit();
    for (const Case& c : cases) {
        const std::uint32_t width = c.hex ? 16 : 64;
        std::string expected;
        for (std::uint32_t row = 0; row < c.rows; ++row) {
            const std::uint32_t address = c.start + row * width;
            expected += c.hex ? HexRow(*card_.state, address) : CharacterRow(*card_.state, address);
        }
        for (const bool port_by_port : {false, true}) {
            testsupport::RecordingBus recorder(&card_.bus);
            std::optional<testsupport::ScopedPortBus> scoped;
            if (port_by_port) scoped.emplace(&recorder);
            std::string out;
            platform::host::CaptureOutput(&out);
            ShowRows(c.start, c.rows, c.hex);
            platform::host::CaptureOutput(nullptr);
            EXPECT_EQ(out, expected) << c.what << (port_by_port ? ", port by port" : "");
            if (!port_by_port) continue;

            const std::vector<testsupport::DramAccess> traffic = recorder.DramTraffic();
            ASSERT_EQ(traffic.size(), c.rows * width) << c.what;
            for (std::uint32_t i = 0; i < traffic.size(); ++i) {
                const std::uint32_t address = c.start + i;
                ASSERT_EQ(traffic[i],
                          (testsupport::DramAccess{false, address & 0xFFFFFF,
                                                   card_.state->memory[address & 0xFFFFF]}))
                    << c.what << ", byte " << i;
            }
        }
    }
}

TEST_F(Dump, HexRowsShowEveryByteAsTwoDigitsAndABlank) {
    std::string expected = kBanner + kHexHeader;
    for (std::uint32_t row = 0; row < 17; ++row) expected += HexRow(*card_.state, row * 16);
    EXPECT_EQ(Run({"-X"}), expected);

    EXPECT_EQ(Run({"-x", "-l2", "1fff0"}),
              kBanner + kHexHeader + HexRow(*card_.state, 0x1FFF0) + HexRow(*card_.state, 0x20000));
}

TEST_F(Dump, CharacterRowsShowControlBytesAsBlanksAndTheRestAsCodePage437) {
    std::string expected = kBanner + kCharHeader;
    for (std::uint32_t row = 0; row < 4; ++row) {
        std::string cp437;
        for (std::uint32_t c = 0; c < 64; ++c) {
            const std::uint8_t b = card_.state->memory[row * 64 + c];
            cp437 += static_cast<char>(b < 32 ? ' ' : b);
        }
        expected += std::string("000") + "048C"[row] + "0  " +
                    platform::host::Cp437ToUtf8(cp437, platform::host::ControlBytes::kGraphic) +
                    "\n";
    }
    const std::string out = Run({"-L4"});
    EXPECT_EQ(out, expected);
    // Spelled out: the row of bytes 0x40 to 0x7F ends in "~" and the house of 0x7F; the next row
    // begins with the code page's upper half.
    EXPECT_EQ(Lines(out, 6, 1),
              "00040  @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\u2302\n");
    EXPECT_EQ(Lines(out, 7, 1).substr(0, 13), "00080  \u00C7\u00FC\u00E9");
}

TEST_F(Dump, RowAddressesGrowPastSixtyFourKilobytes) {
    const std::string out = Run({"-L2000"});
    ASSERT_EQ(Lines(out, 5 + 1999, 2).substr(0, 7), "1F3C0  ");
    EXPECT_EQ(Lines(out, 5 + 2000, 1), "");  // nothing after the last row
}

TEST_F(Dump, RowsPastTheTopReadTheFullAddressAndShowItsLow20Bits) {
    testsupport::RecordingBus recorder(&card_.bus);
    testsupport::ScopedPortBus scoped(&recorder);
    // FFB40 up to FFFFF is 76 hex rows; two more run past the top.
    const std::string out = Run({"FFB40", "-X", "-L78"});
    EXPECT_EQ(Lines(out, 4 + 76, 2),
              HexRow(*card_.state, 0x100000) + HexRow(*card_.state, 0x100010));

    // The dump reads every byte once, in order, at its full 32-bit address.
    std::vector<testsupport::DramAccess> traffic = recorder.DramTraffic();
    ASSERT_GE(traffic.size(), 78u * 16);
    traffic.erase(traffic.begin(), traffic.end() - 78 * 16);
    for (std::uint32_t i = 0; i < traffic.size(); ++i) {
        const std::uint32_t address = 0xFFB40 + i;
        ASSERT_EQ(traffic[i], (testsupport::DramAccess{false, address & 0xFFFFFF,
                                                       card_.state->memory[address & 0xFFFFF]}));
    }
}

TEST_F(Dump, TheUsageLineAndTheMegaEmLineReplaceTheDump) {
    EXPECT_EQ(Run({"100", "200"}), kBanner + "USAGE\n");
    EXPECT_EQ(Run({"100000"}), kBanner + "USAGE\n");
    card_.state->resident_driver = 1;
    EXPECT_EQ(Run({"100", "200"}), kBanner + "MEGA-EM\n");
    EXPECT_EQ(Run({"-X"}), kBanner + "MEGA-EM\n");
}

TEST_F(Dump, ChangesNothingOnTheCard) {
    // A voice left sounding by a player, looping over the first sample.
    GusInit();
    GusReset(14);
    GusSetAddresses(3, 0x400, 0x400, 0x4FF);
    GusSetFrequency(3, 22050);
    GusVoiceMode(3, 0x08);
    GusVoiceStart(3);
    const auto before = std::make_unique<emulator::CardState>(*card_.state);

    Run({"-X", "-L65535"});

    EXPECT_EQ(std::memcmp(before->memory, card_.state->memory, sizeof before->memory), 0);
    EXPECT_EQ(std::memcmp(before->voices, card_.state->voices, sizeof before->voices), 0);
    EXPECT_EQ(card_.state->active_field, before->active_field);
    EXPECT_EQ(card_.state->reset, before->reset);
    EXPECT_EQ(card_.state->mix_control, before->mix_control);
}

}  // namespace

namespace {

// The row text as the dump shows it, written out plainly.
std::string PlainHexRows(std::uint32_t address, const std::uint8_t* bytes, int rows,
                         const std::string& line_end) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int row = 0; row < rows; ++row, address += 16) {
        for (int shift = 16; shift >= 0; shift -= 4) text += digits[(address >> shift) & 0xF];
        text += "  ";
        for (int column = 0; column < 16; ++column) {
            const std::uint8_t b = bytes[16 * row + column];
            text += digits[b >> 4];
            text += digits[b & 0xF];
            text += ' ';
        }
        text += line_end;
    }
    return text;
}

TEST(HexRowLayout, TableAndShufflesGiveTheSameText) {
    // Every byte value in every column, the address column at the top of the card and round
    // past 0xFFFFFFFF, and both editions' line ends.
    constexpr int kRows = 256;
    std::vector<std::uint8_t> bytes(16 * kRows);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    struct Case {
        const char* what;
        std::uint32_t address;
        int rows;
        platform::LineEnd line_end;
        std::string line_end_text;
    };
    const Case cases[] = {
        {"host, from 0", 0x00000, kRows, {{'\n', 0}, 1}, "\n"},
        {"DOS, from 0", 0x00000, kRows, {{'\r', '\n'}, 2}, "\r\n"},
        {"one row", 0xABCD0, 1, {{'\n', 0}, 1}, "\n"},
        {"past the top of the card", 0xFFF80, 40, {{'\n', 0}, 1}, "\n"},
        {"round past 0xFFFFFFFF", 0xFFFFFF80u, 40, {{'\r', '\n'}, 2}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = PlainHexRows(c.address, bytes.data(), c.rows, c.line_end_text);
        for (const HexCellWay way : {HexCellWay::kTable, HexCellWay::kShuffled}) {
            std::vector<std::uint8_t> text(c.rows * (55 + 2) + 16, '#');
            const std::uint16_t length =
                LayOutHexRows(text.data(), c.address, bytes.data(),
                              static_cast<std::uint16_t>(c.rows), c.line_end, way);
            EXPECT_EQ(std::string(text.begin(), text.begin() + length), expected)
                << (way == HexCellWay::kTable ? "table" : "shuffles");
        }
    }
}

}  // namespace
