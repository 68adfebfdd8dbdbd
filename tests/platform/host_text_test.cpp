// Code page 437 on the host: the conversion tables both ways, the command-line words and the
// environment as the core sees them, and the console output as the user sees it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "cp437.h"
#include "services.h"

namespace {

using platform::ShortString;
using platform::host::ControlBytes;

std::string Bytes(const ShortString& s) {
    return std::string(reinterpret_cast<const char*>(s.chars), s.length);
}

struct OutCase {
    std::uint8_t byte;
    const char* text;     // UTF-8 in running text
    const char* graphic;  // UTF-8 on the dump's screen
};

TEST(Cp437, BytesToUtf8) {
    const OutCase cases[] = {
        {0x41, "A", "A"},
        {0x20, " ", " "},
        {0x00, "", " "},  // kept as the byte 0 itself, see below
        {0x01, "\x01", "\u263A"},
        {0x0A, "\n", "\u25D9"},
        {0x1F, "\x1F", "\u25BC"},
        {0x7F, "\x7F", "\u2302"},
        {0x80, "\u00C7", "\u00C7"},
        {0x81, "\u00FC", "\u00FC"},
        {0x9E, "\u20A7", "\u20A7"},
        {0xB3, "\u2502", "\u2502"},
        {0xDB, "\u2588", "\u2588"},
        {0xE1, "\u00DF", "\u00DF"},  // the beta sign of the banner
        {0xE6, "\u00B5", "\u00B5"},
        {0xFE, "\u25A0", "\u25A0"},
        {0xFF, "\u00A0", "\u00A0"},
    };
    for (const OutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
        const std::string in(1, static_cast<char>(c.byte));
        const std::string text = c.byte == 0 ? std::string(1, '\0') : std::string(c.text);
        EXPECT_EQ(platform::host::Cp437ToUtf8(in, ControlBytes::kKeep), text);
        EXPECT_EQ(platform::host::Cp437ToUtf8(in, ControlBytes::kGraphic), c.graphic);
    }
}

// Every byte from 0x80 up has its own character, and that character comes back as the byte: a
// duplicate or a slip in the table breaks the round trip.
TEST(Cp437, HighHalfRoundTrips) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string in(1, static_cast<char>(b));
        EXPECT_EQ(platform::host::Utf8ToCp437(platform::host::Cp437ToUtf8(in)), in) << b;
    }
}

TEST(Cp437, Utf8ToBytes) {
    const struct {
        const char* utf8;
        const char* cp437;
    } cases[] = {
        {"DRUM.VOC", "DRUM.VOC"},
        {"dr\u00FCm", "dr\x81m"},
        {"\u00DF", "\xE1"},  // sharp s and the beta sign share a byte
        {"\u03B2", "\xE1"},  // Greek beta
        {"\u00C9t\u00E9", "\x90t\x82"},
        {"\u20AC5", "?5"},       // no euro sign in code page 437
        {"\u65E5\u672C", "??"},  // one '?' per character, not per byte
        {"\U0001F600!", "?!"},
        {"a\xFF"
         "b",
         "a?b"},                  // not UTF-8 at all
        {"a\xC3", "a?"},          // cut sequence
        {"\xC0\xAF", "??"},       // overlong form of '/'
        {"\xED\xA0\x80", "???"},  // surrogate
        {"tab\there", "tab\there"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::host::Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
    }
}

// Text from outside shown on a terminal: every control character and every byte that is not
// UTF-8 becomes a character of code page 437, one for one, and nothing else changes.
TEST(Cp437, ShownTextLeavesNothingForTheTerminalToObey) {
    const struct {
        const char* utf8;
        const char* shown;
    } cases[] = {
        {"drum.voc", "drum.voc"},
        {"dr\u00FCm \u65E5\U0001F600", "dr\u00FCm \u65E5\U0001F600"},  // characters pass
        {"\x1b[2J\x07\x7F", "\u2190[2J\u2022\u2302"},                  // C0 and DEL
        {"\u0080\u0085\u009B\u009F", "\u00C7\u00E0\u00A2\u0192"},      // C1 (U+009B: CSI)
        {"\u00A0\u00A2", "\u00A0\u00A2"},  // just past C1: characters again
        {"a\x9B"
         "2J",
         "a\u00A22J"},                           // a lone CSI byte of an 8-bit character set
        {"caf\xE9", "caf\u0398"},                // Latin-1
        {"\xC2", "\u252C"},                      // a sequence cut short, at the end
        {"\xC2\xC2\x9B", "\u252C\u00A2"},        // its lead byte alone, then a C1 control
        {"\xC0\x9B", "\u2514\u00A2"},            // overlong: each byte on its own
        {"\xED\xA0\x80", "\u03C6\u00E1\u00C7"},  // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.utf8)));
        const std::string shown = platform::host::ShownText(c.utf8);
        EXPECT_EQ(shown, c.shown);
        for (const char byte : shown) EXPECT_FALSE((byte >= 0 && byte < 0x20) || byte == 0x7F);
        EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos);
    }
}

void SetWords(std::vector<std::string> words) {
    std::vector<char*> argv;
    std::string program = "tombix";
    argv.push_back(program.data());
    for (auto& w : words) argv.push_back(w.data());
    platform::host::SetCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, WordsReachTheCoreAsCp437AndStayAsTyped) {
    SetWords({"dr\u00FCm.voc", "", "-X", "\u20AC"});
    ASSERT_EQ(platform::WordCount(), 3);  // the empty word is no word, as on DOS
    ShortString word;
    platform::GetWord(0, word);
    EXPECT_EQ(Bytes(word), "dr\x81m.voc");
    platform::GetWord(1, word);
    EXPECT_EQ(Bytes(word), "-X");
    platform::GetWord(2, word);
    EXPECT_EQ(Bytes(word), "?");
    platform::GetWord(3, word);
    EXPECT_EQ(Bytes(word), "");

    ASSERT_NE(platform::host::OriginalWord(0), nullptr);
    EXPECT_EQ(*platform::host::OriginalWord(0), "dr\u00FCm.voc");
    EXPECT_EQ(*platform::host::OriginalWord(2), "\u20AC");
    EXPECT_EQ(platform::host::OriginalWord(3), nullptr);

    SetWords({});
    EXPECT_EQ(platform::WordCount(), 0);
}

// Locale names whose code set is UTF-8 (or the C locale, ASCII) need no locale files installed to
// be read as UTF-8; a name that says nothing of it is looked up, and a missing one is the C locale.
TEST(CommandLine, WordsReadAsUtf8WhateverTheLocaleNameSays) {
    const char* const saved = std::getenv("LC_ALL");
    const std::string kept = saved != nullptr ? saved : "";
    for (const char* name :
         {"C", "POSIX", "C.UTF-8", "xx_XX.utf8", "xx_XX.Utf-8@euro", "xx_XX.ISO-8859-1", "xx_XX"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(setenv("LC_ALL", name, 1), 0);
        SetWords({"dr\u00FCm", "\u00DF"});
        ShortString word;
        platform::GetWord(0, word);
        EXPECT_EQ(Bytes(word), "dr\x81m");
        platform::GetWord(1, word);
        EXPECT_EQ(Bytes(word), "\xE1");
    }
    if (saved != nullptr) {
        setenv("LC_ALL", kept.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    SetWords({});
}

TEST(Environment, ValueAsCp437OrUnset) {
    ShortString value("stale");
    ASSERT_EQ(setenv("ULTRA_HOST_TEST", "240,\u00DF", 1), 0);
    EXPECT_TRUE(platform::GetEnvironment("ULTRA_HOST_TEST", value));
    EXPECT_EQ(Bytes(value), "240,\xE1");
    unsetenv("ULTRA_HOST_TEST");
    EXPECT_FALSE(platform::GetEnvironment("ULTRA_HOST_TEST", value));
    EXPECT_EQ(value.length, 0);
}

TEST(Console, WholeOutputCapturedAsUtf8) {
    std::string out;
    platform::host::CaptureOutput(&out);
    platform::WriteOut("Gravis Ultrasound Voice File Player      V0.6\xE1");
    platform::WriteLineEnd();
    const std::uint8_t controls[] = {'a', 0x07, 0x01, 0x7F, 0x0D, 'z'};
    platform::WriteOut(controls, sizeof controls);
    platform::WriteLineEnd();
    platform::host::ConsoleWrite(controls, sizeof controls, ControlBytes::kKeep);
    platform::host::ConsoleWriteUtf8("\n");
    platform::host::CaptureOutput(nullptr);
    // Control bytes in the program's text are data (a name) and never reach the terminal as
    // controls; only the console's own kKeep form passes them.
    EXPECT_EQ(out,
              "Gravis Ultrasound Voice File Player      V0.6\u00DF\n"
              "a\u2022\u263A\u2302\u266Az\n"
              "a\x07\x01\x7F\rz\n");
}

// Far more than the buffer holds, in characters of 1 to 3 UTF-8 bytes: nothing lost, nothing
// reordered where the buffer is written out mid-stream.
TEST(Console, LongOutputKeepsEveryByteInOrder) {
    std::string in;
    for (int i = 0; i < 300000; ++i) in += static_cast<char>("A\xE1\xDB"[i % 3]);
    std::string out;
    platform::host::CaptureOutput(&out);
    for (std::size_t at = 0; at < in.size(); at += 1000)
        platform::WriteOut(reinterpret_cast<const std::uint8_t*>(in.data()) + at, 1000);
    platform::host::CaptureOutput(nullptr);
    EXPECT_EQ(out, platform::host::Cp437ToUtf8(in));
}

// The dump's screen writes runs of printable ASCII whole: a byte of any value at any place in a
// row of any length shows as its code page 437 glyph all the same.
TEST(Console, ScreenRowsShowEveryByteAtEveryPlace) {
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (unsigned value = 0; value < 256; ++value) {
                std::vector<std::uint8_t> row(length);
                for (std::size_t i = 0; i < length; ++i)
                    row[i] = static_cast<std::uint8_t>(0x20 + (i * 7) % 0x5F);  // ' ' to '~'
                row[at] = static_cast<std::uint8_t>(value);
                std::string shown;
                platform::host::CaptureOutput(&shown);
                platform::ScreenWrite(row.data(), static_cast<std::uint16_t>(length));
                platform::host::CaptureOutput(nullptr);
                const std::string expected = platform::host::Cp437ToUtf8(
                    std::string(row.begin(), row.end()), ControlBytes::kGraphic);
                ASSERT_EQ(shown, expected)
                    << "length " << length << ", byte " << value << " at " << at;
            }
        }
    }
}

// In a child process: what was written before Exit reaches standard output, and the exit code is
// the one given.
TEST(Console, ExitWritesPendingOutputAndEndsWithTheCode) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        platform::WriteOut("Error in .voc file: DRUM.VOC");
        platform::WriteLineEnd();
        platform::Exit(3);
    }
    close(pipe_fds[1]);
    std::string out;
    char chunk[256];
    ssize_t got = 0;
    while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, got);
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(out, "Error in .voc file: DRUM.VOC\n");
}

}  // namespace
