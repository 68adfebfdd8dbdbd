// The host edition as a Linux user meets it: path forms, failures on standard error and in the
// exit code, --help and --version, the command line's limits, output that cannot be written,
// control bytes in names, the default card's place and the card tool's option forms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e.h"
#include "wav_builder.h"

namespace {

using testsupport::CardDir;
using testsupport::Lines;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::VocBuilder;
using testsupport::WavBuilder;

// Programs run as child processes, and their standard output, standard error and exit code are
// compared with text built here. A typical test makes a card folder, writes voice files into it
// with Put, stores them with tombix -L, and reads the directory back by running tombix without
// arguments. The expected listing is kIndex followed by ShortLine rows. Shell takes over where a
// test needs a redirection, a pipe or a tilde. Runs within a test share one card, so slot numbers
// follow the order of the loads; each test starts with a folder of its own.
const std::string kTombixBanner = Lines({
    "",
    "Gravis Ultrasound Voice File Player      V0.6\u00DF",
    "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors",
    "",
});
// This has to stay below kTombixBanner: constants in one source file are initialised from top to
// bottom, and this one copies the banner. The literals without a comma between them join, so only
// two lines are added, the column heads and the dashes.
const std::string kIndex = kTombixBanner + Lines({
                                               "Nr  Name      Start   Stop    Freq   Bits        "
                                               "Time    Voices",
                                               "--  --------  ------  ------  -----  ----------  "
                                               "------  ------------",
                                           });

// 100 bytes at 10000 Hz: slot n starts at 1024 + 128 (n - 1).
const std::string kShort = VocBuilder().Sound(156, 100).Terminator().Bytes();
// The row holds only if the slots before it were filled with kShort too, because the start is
// worked out from the slot number alone. Slot 1 gives 00400h to 00463h, slot 2 starts at 00480h.
std::string ShortLine(int slot, const std::string& name) {
    // A row with a name of up to 8 characters takes fewer than 60 bytes. The %-8s pads a short
    // name but does not cut a long one; snprintf then cuts the row at the buffer's end.
    char line[96];
    const unsigned start = 1024 + 128 * static_cast<unsigned>(slot - 1);
    // The stop column is the address of the last byte, not the one behind it: 100 bytes from 1024
    // end at 1123, hence start + 99.
    std::snprintf(line, sizeof line, "%2d  %-8s  %05Xh  %05Xh  10000   8 Mono       0.0s  ", slot,
                  name.c_str(), start, start + 99);
    return line;
}

// The path is relative to the card's folder and may name subfolders.
void Put(const CardDir& card, const std::string& path, const std::string& bytes) {
    // Folders on the way are made first, so that a test can write "sounds/deep/p3.voc" in one
    // call. Folders that already exist are left alone, and a failure throws, which fails the test.
    std::filesystem::create_directories(std::filesystem::path(card.dir().File(path)).parent_path());
    card.dir().Write(path, bytes);
}

// `command` run by the shell in the card's folder, against its card.
RunResult Shell(const CardDir& card, const std::string& command, RunOptions options = {}) {
    // An empty directory marks options that were not filled in, and they are then replaced as a
    // whole. A caller that wants its own environment therefore starts from card.Options(); an
    // environment set on a bare RunOptions would be dropped here.
    if (options.directory.empty()) options = card.Options();
    // The exit code is the shell's, which is that of the command, or of the last command when
    // there is a pipe.
    return testsupport::Run("/bin/sh", {"-c", command}, options);
}

// What 'ultracard show' prints of a card as made, in reset with nothing stored: its file, base,
// size, and the room above the directory.
std::string ShownAsMade(const std::string& file, const std::string& base = "220",
                        const std::string& kb = "1024",
                        const std::string& free = "1047551 bytes (1023.0 KB)") {
    return "card file: " + file + "\nbase port: " + base + "\nmemory: " + kb +
           " KB\n"
           "samples: no sample directory (the next player run makes an empty one)\n"
           "free memory: " +
           free +
           " from 00400 on\n"
           "resident driver: off\n"
           "reset register: 00 (held in reset)\n"
           "active voices: 14 (44100 frames per second)\n"
           "no voice is sounding\n";
}

// Needed where a program stands inside a shell command's text, since the shell has to be given its
// path; Run and RunOnTerminal are handed bare names instead.
std::string Program(const std::string& name) {
    return testsupport::ProgramPath(name);
}

// All the forms are stored on one card in turn, so case n must end up in slot n. A form that fails
// to store shifts the rows after it, and the closing comparison of the listing fails as well.
TEST(HostPaths, EveryPathFormStoresTheNameOfItsLastComponent) {
    CardDir card;
    Put(card, "p1.voc", kShort);
    Put(card, "sounds/p2.voc", kShort);
    Put(card, "sounds/deep/p3.voc", kShort);
    Put(card, "sounds/p4.voc", kShort);
    Put(card, "home/music/p5.voc", kShort);
    Put(card, "Sounds2/MiXed.Voc", kShort);
    Put(card, "my.song.voc", kShort);
    Put(card, "p8.VOC", kShort);
    Put(card, "c9.voc", kShort);
    // The child starts in sounds/deep, which makes "../p4.voc" mean sounds/p4.voc. The directory
    // is set, so Shell keeps these options.
    RunOptions in_sounds = card.Options();
    in_sounds.directory = card.dir().File("sounds/deep");
    RunOptions with_home = card.Options();
    // HOME points into the card's folder, so "~/music/p5.voc" becomes home/music/p5.voc there and
    // the real home folder is not involved.
    with_home.env.emplace_back("HOME", card.dir().File("home"));
    const std::string tombix = Program("tombix");
    // The backslashes of the last case are unescaped twice: C++ turns the four into two, and the
    // shell turns those into one, so tombix receives .\c9.wav.
    const struct {
        std::string command;  // run by the shell
        RunOptions options;   // empty: in the card's folder
        std::string name;     // stored as
    } cases[] = {
        {tombix + " -L ./p1.voc", {}, "P1"},
        {tombix + " -L sounds/p2.voc", {}, "P2"},
        {tombix + " -L " + card.dir().File("sounds/deep/p3.voc"), {}, "P3"},
        {tombix + " -L ../p4.voc", in_sounds, "P4"},
        {tombix + " -L ~/music/p5.voc", with_home, "P5"},  // the shell expands "~"
        {tombix + " -L SOUNDS2/mixed.voc", {}, "MIXED"},  // each component found regardless of case
        {tombix + " -L my.song.voc", {}, "MY"},           // the file as named, the name to the dot
        {tombix + " -L ./P8", {}, "P8"},         // the loader's extension when none is typed
        {tombix + " -L .\\\\c9.wav", {}, "C9"},  // "\" as on DOS, the extension replaced
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        const RunResult result = Shell(card, c.command, c.options);
        EXPECT_EQ(result.out, "") << c.command;
        EXPECT_EQ(result.err, "") << c.command;
        EXPECT_EQ(result.exit_code, 0) << c.command;
        // The slot is the number of rows so far plus one: the first case finds no rows and expects
        // slot 1.
        lines.push_back(ShortLine(static_cast<int>(lines.size()) + 1, c.name));
    }
    // Without arguments tombix prints its listing, which checks names, order and addresses of all
    // the stored samples in one comparison.
    EXPECT_EQ(card.Run("tombix", {}).out, kIndex + Lines(lines));
}

TEST(HostPaths, RadnelOpensTheWaveFileAsNamed) {
    CardDir card;
    std::string data(100, '\x80');
    Put(card, "music/my.song.wav", WavBuilder{}.Format(1, 11025, 8).Data(data).Bytes());
    const RunResult stored = card.Run("radnel", {"-L", "./music/my.song.wav"});
    EXPECT_EQ(stored.out, "");
    EXPECT_EQ(stored.exit_code, 0);
    EXPECT_EQ(card.Run("tombix", {}).out,
              kIndex + Lines({" 1  MY        00400h  00465h  11025   8 Mono       0.0s  "}));
}

// Each sample that is not stored: one line on standard error naming the program and the file,
// standard output exactly as it was, and exit code 2.
TEST(HostFailures, EachSampleNotStoredIsReportedAndFailsTheRun) {
    CardDir card;
    Put(card, "good.voc", kShort);
    Put(card, "bad.voc", "Creative Voice Fil!");
    std::filesystem::create_directories(card.dir().File("folder.voc"));
    ASSERT_EQ(mkfifo(card.dir().File("pipe.voc").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> words;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-L", "nosuch.voc"}, "", "tombix: nosuch.voc: No such file or directory\n"},
        {{"-L", "nosuch"}, "", "tombix: nosuch.VOC: No such file or directory\n"},
        {{"-L", "gone/y.voc"}, "", "tombix: gone/y.voc: No such file or directory\n"},
        {{"-L", "folder"}, "", "tombix: folder.voc: Is a directory\n"},
        {{"-L", "pipe.voc"}, "", "tombix: pipe.voc: not a regular file\n"},
        {{"-L", "bad.voc"},
         "Error in .voc file: BAD.VOC\n",
         Lines({"tombix: bad.voc: no Creative Voice File header at its start; make one from any "
                "sound file with: sox IN -b 8 -c 1 out.voc",
                "tombix: bad.voc: not stored"})},
        {{"-L", "sounds/"}, "", "tombix: sounds/: no file name in it\n"},
        {{"-L", "./.hidden.voc"}, "", "tombix: ./.hidden.voc: no file name in it\n"},
        // The good one is stored all the same; the run still fails.
        {{"-L", "nosuch", "good", "-S"}, "", "tombix: nosuch.VOC: No such file or directory\n"},
        // A control byte in a name shows as its glyph on standard error too.
        {{"-L", "e\x1b]0;x\x07.voc"},
         "",
         "tombix: e\u2190]0;x\u2022.voc: No such file or directory\n"},
        // So do C1 controls (U+009B is CSI to a terminal) and bytes that are not UTF-8 (a lone
        // 0x9B is CSI too): as the character code page 437 has at that number.
        {{"-L", "c\u009B2J\u0085.voc"},
         "",
         "tombix: c\u00A22J\u00E0.voc: No such file or directory\n"},
        {{"-L",
          "b\x9B"
          "2J\xE9.voc"},
         "",
         "tombix: b\u00A22J\u0398.voc: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = card.Run("tombix", c.words);
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.exit_code, 2) << ::testing::PrintToString(c.words);
    }
    EXPECT_EQ(card.Run("tombix", {}).out, kIndex + Lines({ShortLine(1, "GOOD")}));

    if (geteuid() != 0) {  // root reads whatever it likes
        Put(card, "locked.voc", kShort);
        chmod(card.dir().File("locked.voc").c_str(), 0);
        const RunResult locked = card.Run("tombix", {"-L", "locked"});
        EXPECT_EQ(locked.err, "tombix: locked.voc: Permission denied\n");
        EXPECT_EQ(locked.exit_code, 2);
    }
}

// One run is given 33 names for 32 slots, so the last must be refused while the others are kept.
TEST(HostFailures, NoFreeSlotIsReportedAndFailsTheRun) {
    CardDir card;
    std::vector<std::string> words = {"-L"};
    std::vector<std::string> lines;
    for (int i = 1; i <= 33; ++i) {
        // The names are typed without an extension, so the loader has to find "N1.voc" and the
        // rest by itself.
        const std::string name = std::string("N") + std::to_string(i);
        Put(card, name + ".voc", kShort);
        words.push_back(name);
        // Rows are expected for the samples that fit; N33 gets none.
        if (i <= 32) lines.push_back(ShortLine(i, name));
    }
    const RunResult full = card.Run("tombix", words);
    EXPECT_EQ(full.out, "");
    // A single line for the one sample left out, with the name as it was typed.
    EXPECT_EQ(
        full.err,
        "tombix: N33: not stored: the directory is full (32 samples); 'tombix -C' clears it\n");
    EXPECT_EQ(full.exit_code, 2);
    // Without a terminal the listing's pause does not wait.
    lines.insert(lines.begin() + 16, {"-- More --", ""});
    // The pause line and the empty line after it were inserted at index 16, between the rows of
    // slot 16 and slot 17.
    EXPECT_EQ(card.Run("tombix", {}).out, kIndex + Lines(lines));
}

TEST(HostOptions, HelpAndVersionOfEachProgram) {
    CardDir card;
    // A player's help: its banner and usage line, and the words both players share.
    const auto player_help = [](const std::string& banner, const std::string& name) {
        return banner +
               Lines({
                   "Usage : " + name + " [options] [switches] [drive:][path][filename] [#no]",
                   "",
                   "Options   Short  Explanation",
                   "--------  -----  -------------------------------------------------------",
                   " Stop      -S     Stop all samples from playing.",
                   " Init      -I     Initialize the Ultrasound but leave samples in memory.",
                   " Clear     -C     Clear all samples from the Ultrasound memory.",
                   " Index     -X     Show the samples in the Ultrasound memory (default).",
                   " Help      -?     Shows this help text.",
                   "",
                   "Switches  Short  Explanation",
                   "--------  -----  -------------------------------------------------------",
                   " Load      -L     Just load samples, don't play.",
                   " Play      -P     Load and play samples (default).",
               });
    };
    const std::string tombix_help = player_help(kTombixBanner, "TOMBIX");
    const std::string radnel_help =
        player_help(Lines({"", "Gravis Ultrasound Wave Player            V0.8\u00DF",
                           "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors", ""}),
                    "RADNEL");
    // The card's own form, -?, on the card.
    EXPECT_EQ(card.Run("tombix", {"-?"}).out, tombix_help);
    EXPECT_EQ(card.Run("radnel", {"-?"}).out, radnel_help);
    // --help adds what the host's 16-bit playback sounds like.
    const std::string radnel_long_help =
        radnel_help +
        Lines({"", "A 16-bit file is stored and played byte by byte, which sounds noisy;",
               "ULTRASOUND_16BIT=native plays it as 16-bit."});
    const std::string kelpin_help = Lines({
        "Usage : KELPIN  [hex start address 0 - FFFFF] [-X] [-L#]",
        "",
        "Shows card memory from the start address (hexadecimal, default 0) on.",
        "  -X    rows of 16 bytes in hexadecimal (default: rows of 64 characters)",
        "  -L#   the number of rows, 1 to 65535 (default 17); -L$40 is hexadecimal",
        "Letters may be upper or lower case, the arguments in any order.",
    });
    // The launcher's help (as the first word: it then opens no port).
    const std::string realcard_help = Lines({
        "usage: realcard [--search] tombix|radnel|kelpin|cardkit|patnel [ARGUMENTS...]",
        "Run tombix, radnel, kelpin, cardkit or patnel, from this program's folder, on",
        "the sound card in this PC: opens the card's ports at the base that ULTRASND",
        "names (240 in ULTRASND=240,1,1,5,7), then runs the program with them as the user",
        "who started realcard.",
        "",
        "  --search   without a base in ULTRASND, try every base from 200 to 2A0",
        "  --help     show this help and exit",
        "  --version  show the version and exit",
        "",
        "The privilege it needs, and how to give it: see realcard(1).",
    });
    // Neither needs a card: the card named is not made.
    RunOptions options = card.Options();
    options.env.emplace_back("ULTRASOUND_CARD", card.dir().File("none/card"));
    const struct {
        std::string program;
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {"tombix", {"--help"}, tombix_help},
        {"tombix", {"A", "--help", "-C"}, tombix_help},  // nothing else is done
        {"radnel", {"--help"}, radnel_long_help},
        {"kelpin", {"--help"}, kelpin_help},
        {"kelpin", {"-X", "--help"}, kelpin_help},
        {"tombix", {"--version"}, "tombix " ULTRA_VERSION "\n"},
        {"radnel", {"--version", "--help"}, "radnel " ULTRA_VERSION "\n"},  // the first decides
        {"kelpin", {"--version"}, "kelpin " ULTRA_VERSION "\n"},
        {"realcard", {"--version"}, "realcard " ULTRA_VERSION "\n"},
        {"realcard", {"--help", "tombix"}, realcard_help},
    };
    for (const auto& c : cases) {
        const RunResult result = testsupport::Run(c.program, c.words, options);
        EXPECT_EQ(result.out, c.out) << c.program << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.err, "") << c.program << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.exit_code, 0) << c.program << ::testing::PrintToString(c.words);
    }
    EXPECT_FALSE(std::filesystem::exists(card.dir().File("none")));
}

// -h is not the help of these programs: one line on standard error points at --help, and the word
// does what it always did (a sample name to a player, start address 0 to the dump).
TEST(HostOptions, DashHHintsAtHelpAndKeepsItsMeaning) {
    CardDir card;
    card.Run("tombix",
             {"-X"});  // a player's run writes the directory's marks, which the dump shows
    const std::string dump = card.Run("kelpin", {"-L1"}).out;
    const struct {
        std::string program;
        std::vector<std::string> words;
        std::string out;
        std::string err;
        int exit_code;
    } cases[] = {
        {"tombix",
         {"-h"},
         "",
         Lines({"tombix: -h is not an option of tombix; 'tombix --help' shows the help",
                "tombix: h.VOC: No such file or directory"}),
         2},
        {"radnel",
         {"-L", "-H"},
         "",
         Lines({"radnel: -H is not an option of radnel; 'radnel --help' shows the help",
                "radnel: H.WAV: No such file or directory"}),
         2},
        {"kelpin",
         {"-h", "-L1"},
         dump,
         "kelpin: -h is not an option of kelpin; 'kelpin --help' shows the help\n",
         0},
        {"tombix", {"-h", "--help"}, card.Run("tombix", {"-?"}).out, "", 0},  // --help wins
    };
    for (const auto& c : cases) {
        const RunResult result = card.Run(c.program, c.words);
        EXPECT_EQ(result.out, c.out) << c.program << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.err, c.err) << c.program << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.program << ::testing::PrintToString(c.words);
    }
}

// Every help text fits a terminal of 80 columns (characters, not bytes: the banners are UTF-8):
// those of the programs of programs/list, the launcher's and the card tool's.
TEST(HostOptions, HelpTextsFitInEightyColumns) {
    CardDir card;
    std::vector<std::vector<std::string>> runs = {
        {"realcard", "--help"},          {"ultracard", "--help"},
        {"ultracard", "new", "--help"},  {"ultracard", "record", "--help"},
        {"ultracard", "play", "--help"}, {"ultracard", "measure", "--help"},
    };
    std::ifstream list(std::string(ULTRA_SOURCE_DIR) + "/programs/list");
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#')
            runs.push_back({line.substr(0, line.find(' ')), "--help"});
    ASSERT_GT(runs.size(), 6u) << "no program read from programs/list";
    for (const auto& run : runs) {
        const RunResult result =
            card.Run(run[0], std::vector<std::string>(run.begin() + 1, run.end()));
        EXPECT_EQ(result.exit_code, 0) << run[0];
        std::size_t line_start = 0;
        for (std::size_t end; (end = result.out.find('\n', line_start)) != std::string::npos;
             line_start = end + 1) {
            const std::string line = result.out.substr(line_start, end - line_start);
            std::size_t columns = 0;
            for (const unsigned char c : line) columns += (c & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << ::testing::PrintToString(run) << ": " << line;
        }
    }
}

// The word count is 16 bits wide: 65535 words are taken, one more is refused rather than read
// as 0 (a listing) or 1.
TEST(HostOptions, MoreWordsThanTheCountHoldsAreRefused) {
    // A count kept in 16 bits would turn 65536 into 0 and 65537 into 1, so both sides of the limit
    // are run.
    CardDir card;
    const struct {
        std::size_t count;
        std::string err;
        int exit_code;
    } cases[] = {
        {65535, "", 0},
        {65536, "tombix: too many command-line words (65536; at most 65535)\n", 3},
        {65537, "tombix: too many command-line words (65537; at most 65535)\n", 3},
    };
    for (const auto& c : cases) {
        // "-L" without a file name loads nothing, so the largest accepted count ends silently with
        // exit code 0. The short word also keeps the command line small: 65537 words of 3 bytes
        // with their ends are about 197 KB.
        const RunResult result = card.Run("tombix", std::vector<std::string>(c.count, "-L"));
        EXPECT_EQ(result.out, "") << c.count;
        EXPECT_EQ(result.err, c.err) << c.count;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.count;
    }
}

// Writing to /dev/full fails with "No space left on device", which stands in for a full disk
// without filling one.
TEST(HostOutput, AFullDiskEndsTheRunWithOneLine) {
    CardDir card;
    // The cases differ in length on purpose of coverage: short texts may fail only when a buffer
    // is flushed at the end, while 65535 hex rows of 56 bytes, about 3.7 MB, fail long before
    // that. Either way one line is expected. The exit code is 4 for the sample tools and 1 for
    // ultracard.
    const struct {
        std::string command;
        std::string err;
        int exit_code;
    } cases[] = {
        {Program("tombix"), "tombix: standard output: No space left on device\n", 4},
        {Program("radnel") + " -?", "radnel: standard output: No space left on device\n", 4},
        {Program("kelpin") + " -X -L65535", "kelpin: standard output: No space left on device\n",
         4},
        {Program("tombix") + " --version", "tombix: standard output: No space left on device\n", 4},
        {Program("ultracard") + " --card " + card.CardFile() + " show",
         "ultracard: standard output: No space left on device\n", 1},
    };
    for (const auto& c : cases) {
        // Only standard output is redirected, so the error line still reaches result.err.
        const RunResult result = Shell(card, c.command + " > /dev/full");
        EXPECT_EQ(result.err, c.err) << c.command;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.command;
    }
}

// Control bytes of a stored name show as the code page's glyphs, on a terminal and in a file.
TEST(HostOutput, ControlBytesInNamesNeverReachTheTerminal) {
    CardDir card;
    Put(card, "e\x1b]0;x\x07.voc", kShort);
    ASSERT_EQ(card.Run("tombix", {"-L", "e\x1b]0;x\x07.voc"}).exit_code, 0);
    std::string line = ShortLine(1, "NNNNNNN");
    line.replace(line.find("NNNNNNN"), 7, "E\u2190]0;X\u2022");
    EXPECT_EQ(card.Run("tombix", {}).out, kIndex + Lines({line}));
    RunOptions options = card.Options();
    options.env.emplace_back("TERM", "xterm");
    const RunResult shown = testsupport::RunOnTerminal("tombix", {}, options);
    // The same listing, with the terminal's line ends: no escape byte in it.
    EXPECT_EQ(shown.out, std::regex_replace(kIndex + Lines({line}), std::regex("\n"), "\r\n"));
}

// Without ULTRASOUND_CARD and XDG_RUNTIME_DIR the card lives under XDG_STATE_HOME, else under
// ~/.local/state.
TEST(HostCard, TheDefaultCardFollowsXdgStateHome) {
    // A plain scratch folder is used instead of a CardDir, since the test is about where the card
    // goes when nothing names it.
    testsupport::ScratchDir dir;
    const struct {
        bool state_home;
        std::string card;
    } cases[] = {
        {true, "state/ultrasound/card"},
        {false, "home/.local/state/ultrasound/card"},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.directory = dir.path();
        // The variables are removed so that the environment of whoever runs the tests cannot
        // decide where the card goes.
        options.unset = {"ULTRASOUND_CARD", "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "ULTRASND"};
        options.env = {{"HOME", dir.File("home")}, {"ULTRASOUND_AUDIO", "off"}};
        // XDG_STATE_HOME is now in both lists, and the first case works only because a value in
        // env wins over the same name in unset.
        if (c.state_home) options.env.emplace_back("XDG_STATE_HOME", dir.File("state"));
        const RunResult result = testsupport::Run("tombix", {}, options);
        // The folders above the card do not exist beforehand, and the run still gives an empty
        // listing.
        EXPECT_EQ(result.out, kIndex) << c.card;
        EXPECT_TRUE(std::filesystem::exists(dir.File(c.card))) << c.card;
    }
}

TEST(HostCardTool, OptionFormsOfTheCardTool) {
    testsupport::ScratchDir dir;
    const std::string card = dir.File("card");
    const struct {
        std::vector<std::string> args;
        std::string base;
        std::string kb;
        std::string free;  // the room above the directory
    } cases[] = {
        {{"--card=" + card, "new", "--base=240"}, "240", "1024", "1047551 bytes (1023.0 KB)"},
        {{"--card", card, "new", "--base", "250", "--memory=512"},
         "250",
         "512",
         "523263 bytes (511.0 KB)"},
        {{"-c", card, "new", "--memory", "256", "--base", "0x260"},
         "260",
         "256",
         "261119 bytes (255.0 KB)"},
        {{"-c" + card, "new"}, "220", "1024", "1047551 bytes (1023.0 KB)"},
    };
    for (const auto& c : cases) {
        const RunResult made = testsupport::Run("ultracard", c.args);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        const RunResult shown = testsupport::Run("ultracard", {"--card=" + card, "show"});
        EXPECT_EQ(shown.out, ShownAsMade(card, c.base, c.kb, c.free))
            << ::testing::PrintToString(c.args);
    }
    // The whole help is the card tool test's; here each form reaches it, and a command's own.
    const std::string help = testsupport::Run("ultracard", {"--help"}).out;
    ASSERT_EQ(help.substr(0, help.find('\n') + 1),
              "Usage: ultracard [--card FILE] COMMAND [ARGS]\n");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } helps[] = {
        {{"-h"}, help},
        {{"--card=" + card, "--help"}, help},
        {{"new", "--help"},
         "Usage: ultracard [--card FILE] new [--base HEX] [--memory KB]\n"
         "  make a new card, replacing the one there:\n"
         "  base port 200..2A0 in steps of 10 (default\n"
         "  220), memory 256, 512, 768 or 1024 KB\n"
         "  (default 1024); memory starts all zero\n"},
        {{"record", "-h"},
         "Usage: ultracard [--card FILE] record FILE.wav|- [--seconds S] [-- COMMAND...]\n"
         "  record the card's output (16-bit stereo at\n"
         "  the card's first frame rate, at its pitch\n"
         "  throughout) for S seconds of card time, or\n"
         "  until the card falls silent (waiting up to\n"
         "  10 s for it to sound); FILE - writes it to\n"
         "  standard output; a card that never sounds\n"
         "  (or is held in reset) gives silence and a\n"
         "  line saying so, and without --seconds exit\n"
         "  code 1; with COMMAND, runs it once the\n"
         "  recording has begun and records until it\n"
         "  has ended and the card is silent\n"},
        {{"advance", "--help"},
         "Usage: ultracard [--card FILE] advance MS\n"
         "  move the card's clock on by MS milliseconds\n"},
    };
    for (const auto& h : helps) {
        const RunResult shown = testsupport::Run("ultracard", h.args);
        EXPECT_EQ(shown.out, h.out) << ::testing::PrintToString(h.args);
        EXPECT_EQ(shown.exit_code, 0);
    }
    // The WAV stream is never written to a terminal.
    const RunResult on_terminal =
        testsupport::RunOnTerminal("ultracard", {"--card=" + card, "record", "-"}, {});
    EXPECT_EQ(on_terminal.out,
              "ultracard: record: standard output is a terminal; send it into a pipe or a file\r\n"
              "Try 'ultracard --help' for more information.\r\n");
    EXPECT_EQ(on_terminal.exit_code, 2);
    const RunResult version = testsupport::Run("ultracard", {"-V"});
    EXPECT_EQ(version.out, "ultracard " ULTRA_VERSION "\n");
}

// `record -` streams the WAV to standard output, for a pipe into a player or sox.
TEST(HostCardTool, RecordIntoAPipeReadBySox) {
    if (std::system("command -v sox > /dev/null") != 0) GTEST_SKIP() << "sox is not available";
    CardDir card;
    // At 10000 Hz these 200000 bytes last 20 s, much longer than the recordings below, which ask
    // for 1 s in total.
    Put(card, "long.voc", VocBuilder().Sound(156, 200000).Terminator().Bytes());
    ASSERT_EQ(card.Run("tombix", {"long"}).exit_code, 0);
    // Recordings of real time: the card's clock has to move while they wait.
    const RunOptions real = RealClock(card.Options());
    // The 2>&1 belongs to sox alone, whose stat report goes to standard error. The exit code is
    // also that of sox, the last command in the pipe.
    const RunResult piped = Shell(card,
                                  Program("ultracard") + " --card " + card.CardFile() +
                                      " record - --seconds 0.5 | sox -t wav - -n stat 2>&1",
                                  real);
    EXPECT_EQ(piped.exit_code, 0);
    // The report is padded with spaces to line up its columns, so they are dropped before the
    // search.
    std::string stat;
    for (const char c : piped.out)
        if (c != ' ') stat += c;
    // sox counts the samples of both channels: 0.5 s of 44100 frames a second with 2 samples each
    // makes 44100.
    EXPECT_NE(stat.find("Samplesread:44100\n"), std::string::npos) << piped.out;
    EXPECT_NE(stat.find("Length(seconds):0.500000\n"), std::string::npos) << piped.out;
    // Into a file, the same stream.
    const RunResult filed = Shell(
        card,
        Program("ultracard") + " --card " + card.CardFile() + " record - --seconds 0.25 > rec.wav",
        real);
    EXPECT_EQ(filed.exit_code, 0);
    // The report goes to standard error because standard output carries the WAV. The frames are
    // 0.25 * 44100 = 11025.
    EXPECT_EQ(filed.err,
              "recorded 0.250 s of the card (11025 frames at 44100 Hz) into standard output: "
              "nothing but silence, the card never sounded\n");
    // 44 bytes of header and 4 bytes a frame, two channels of 16 bits: 44144 bytes.
    EXPECT_EQ(card.dir().Read("rec.wav").size(), 44u + 11025u * 4);
    const RunResult full = Shell(card,
                                 Program("ultracard") + " --card " + card.CardFile() +
                                     " record - --seconds 0.25 > /dev/full",
                                 real);
    // The failure line is the whole of standard error, so no "recorded" line may come with it.
    EXPECT_EQ(full.err, "ultracard: standard output: No space left on device\n");
    EXPECT_EQ(full.exit_code, 1);
}

// The stream's 44-byte header, field by field: 16-bit stereo PCM at the card's frame rate, with
// the largest sizes (a stream's length is not known when its header goes out), the frames right
// behind it.
TEST(HostCardTool, RecordStreamHeaderIsPcmStereoAtTheCardsRate) {
    CardDir card;
    // A card as made: 14 voices, 44100 frames a second.
    const unsigned rate = 44100;
    EXPECT_EQ(card.Card({"show"}), ShownAsMade(card.CardFile()));
    // Into a pipe; the card's clock has to move for the recording to end.
    const RunResult streamed = testsupport::Run(
        "ultracard", {"--card", card.CardFile(), "record", "-", "--seconds", "0.01"},
        RealClock(card.Options()));
    ASSERT_EQ(streamed.exit_code, 0) << streamed.err;
    unsigned long long frames = 0;
    unsigned told_rate = 0;
    ASSERT_EQ(std::sscanf(streamed.err.c_str(), "recorded %*f s of the card (%llu frames at %u Hz)",
                          &frames, &told_rate),
              2)
        << streamed.err;
    EXPECT_EQ(told_rate, rate);
    EXPECT_EQ(streamed.out.size(), 44 + frames * 4);
    auto le = [](std::uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
        return out;
    };
    const struct {
        std::size_t at;
        std::string bytes;
        const char* field;
    } kFields[] = {
        {0, "RIFF", "RIFF chunk"},
        {4, le(0xFFFFFFFF, 4), "RIFF size: the largest there is"},
        {8, "WAVE", "form type"},
        {12, "fmt ", "format chunk"},
        {16, le(16, 4), "format chunk size"},
        {20, le(1, 2), "format: PCM"},
        {22, le(2, 2), "channels"},
        {24, le(rate, 4), "frame rate"},
        {28, le(rate * 4, 4), "bytes a second"},
        {32, le(4, 2), "block align: bytes a frame"},
        {34, le(16, 2), "bits a sample"},
        {36, "data", "data chunk"},
        {40, le(0xFFFFFFD8, 4), "data size: the most whole frames a RIFF size leaves room for"},
    };
    for (const auto& f : kFields)
        EXPECT_EQ(streamed.out.substr(f.at, f.bytes.size()), f.bytes) << f.field;
}

}  // namespace
