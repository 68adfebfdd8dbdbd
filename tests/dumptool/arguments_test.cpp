// The dump's command line: each row is an argument list and the settings it gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "dumptool.h"

namespace {

struct ArgumentCase {
    std::vector<std::string> args;
    std::uint32_t start;
    bool hex;
    std::uint16_t last_row;
    bool extra;
};

std::string Describe(const std::vector<std::string>& args) {
    std::string text = "kelpin";
    for (const auto& a : args) text += " " + a;
    return text;
}

void ParseCommandLine(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "kelpin";
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    platform::host::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    // The defaults that the dump sets before it reads the command line.
    HexMode = false;
    ExtraArgument = false;
    LastRow = 16;
    StartAddress = 0;
    ParseArguments();
}

TEST(ParseArguments, GivesTheSettingsOfEachArgumentList) {
    const ArgumentCase cases[] = {
        {{}, 0, false, 16, false},
        {{"-X"}, 0, true, 16, false},
        {{"-x"}, 0, true, 16, false},
        {{"1000", "-l2", "-x"}, 0x1000, true, 1, false},
        {{"-L2", "-X", "1000"}, 0x1000, true, 1, false},  // any order
        // Row counts: n rows give LastRow n - 1; 0, nothing or no number give 17 rows.
        {{"-L0"}, 0, false, 16, false},
        {{"-L1"}, 0, false, 0, false},
        {{"-L16"}, 0, false, 15, false},
        {{"-L"}, 0, false, 16, false},
        {{"-Lx"}, 0, false, 16, false},
        {{"-L3x"}, 0, false, 16, false},
        {{"-L+5"}, 0, false, 4, false},
        {{"-L$10"}, 0, false, 15, false},
        {{"-l$ff"}, 0, false, 254, false},
        {{"-L$"}, 0, false, 16, false},
        {{"-L-"}, 0, false, 16, false},
        {{"-L5", "-L3"}, 0, false, 2, false},  // the later one counts
        // Only the low 16 bits of the number count.
        {{"-L65535"}, 0, false, 65534, false},
        {{"-L65536"}, 0, false, 16, false},
        {{"-L65537"}, 0, false, 0, false},
        {{"-L-1"}, 0, false, 65534, false},
        {{"-L-65535"}, 0, false, 0, false},
        {{"-L$FFFFFFFF"}, 0, false, 65534, false},
        {{"-L-$1"}, 0, false, 65534, false},
        // A number outside 32 bits gives 0, it does not wrap.
        {{"-L2147483647"}, 0, false, 65534, false},
        {{"-L2147483648"}, 0, false, 16, false},
        {{"-L4294967297"}, 0, false, 16, false},
        {{"-L-2147483649"}, 0, false, 16, false},
        {{"-L$100000001"}, 0, false, 16, false},
        // Start addresses: hexadecimal, no prefix, only the last eight digits count.
        {{"ffb3f"}, 0xFFB3F, false, 16, false},
        {{"FFB40"}, 0xFFB40, false, 16, false},
        {{"FFB41"}, 0xFFB40, false, 16, false},
        {{"FFFFF"}, 0xFFB40, false, 16, false},
        {{"FFFFF", "-L19"}, 0xFFB40, false, 18, false},
        {{"$100"}, 0, false, 16, false},
        {{"10G"}, 0, false, 16, false},
        {{"-XX"}, 0, false, 16, false},
        {{"100000400"}, 0x400, false, 16, false},
        // Unknown options are start addresses when they come first.
        {{"-Q"}, 0, false, 16, false},
        {{"-Q", "100"}, 0, false, 16, true},
        // A surplus argument asks for the usage line; parsing goes on to the end.
        {{"100", "200"}, 0x100, false, 16, true},
        {{"100", "200", "-X", "-L2"}, 0x100, true, 1, true},
        // Starts beyond the card's 20 bits are refused with the usage line.
        {{"100000"}, 0x100000, false, 16, true},
        {{"7FFFFFFF"}, 0x7FFFFFFF, false, 16, true},
        {{"80000000"}, 0x80000000, false, 16, true},
        {{"FFFFFFFF", "-x"}, 0xFFFFFFFF, true, 16, true},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(Describe(c.args));
        ParseCommandLine(c.args);
        EXPECT_EQ(static_cast<std::uint32_t>(StartAddress), c.start);
        EXPECT_EQ(HexMode, c.hex);
        EXPECT_EQ(LastRow, c.last_row);
        EXPECT_EQ(ExtraArgument, c.extra);
    }
}

}  // namespace
