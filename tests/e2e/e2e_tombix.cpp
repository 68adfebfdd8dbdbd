// The built tombix against its own emulated card: whole standard output and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

using testsupport::CardDir;
using testsupport::Lines;
using testsupport::VocBuilder;

// Every index and every help text starts with this banner, so a run that prints both shows it
// twice. The constants below are built from one another when the program starts, in the order they
// are written here, so kBanner and kTable must stay above kIndex and kHelp.
const std::string kBanner = Lines({
    "",
    "Gravis Ultrasound Voice File Player      V0.6\u00DF",  // code page 437 0xE1
    "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors",
    "",
});
const std::string kTable = Lines({
    "Nr  Name      Start   Stop    Freq   Bits        Time    Voices",
    "--  --------  ------  ------  -----  ----------  ------  ------------",
});
// This is also the complete output for an empty card. Tests with stored samples append their lines
// to it.
const std::string kIndex = kBanner + kTable;
const std::string kHelp = kBanner + Lines({
                                        "Usage : TOMBIX [options] [switches] "
                                        "[drive:][path][filename] [#no]",
                                        "",
                                        "Options   Short  Explanation",
                                        "--------  -----  "
                                        "-------------------------------------------------------",
                                        " Stop      -S     Stop all samples from playing.",
                                        " Init      -I     Initialize the Ultrasound but leave "
                                        "samples in memory.",
                                        " Clear     -C     Clear all samples from the Ultrasound "
                                        "memory.",
                                        " Index     -X     Show the samples in the Ultrasound "
                                        "memory (default).",
                                        " Help      -?     Shows this help text.",
                                        "",
                                        "Switches  Short  Explanation",
                                        "--------  -----  "
                                        "-------------------------------------------------------",
                                        " Load      -L     Just load samples, don't play.",
                                        " Play      -P     Load and play samples (default).",
                                    });

// A: 200000 bytes at time constant 156 (10000 Hz), 20 seconds. B: 222220 bytes at 211 (22222 Hz),
// 10 seconds. Both outlast every test run, so their voices are still sounding when listed.
const std::string kA = VocBuilder().Sound(156, 200000).Terminator().Bytes();
// A rate is 1000000 / (256 - time constant), rounded down: 1000000 / 45 gives 22222 for 211. One
// byte is one sample, so 222220 bytes last 10 seconds.
const std::string kB = VocBuilder().Sound(211, 222220).Terminator().Bytes();

// The first sample starts at 00400h (1024) and its end is inclusive: 1024 + 200000 - 1 = 201023 =
// 3113Fh. This line holds only while A is in slot 1. With no voices the line still ends in two
// spaces, which the exact comparison needs.
std::string LineA1(const std::string& voices) {
    return " 1  A         00400h  3113Fh  10000   8 Mono      20.0s  " + voices;
}
// Valid only when B is stored directly after A. A ends at 3113Fh, and the next address, 31140h, is
// already a multiple of 32, so no gap is left. The end is 201024 + 222220 - 1 = 423243 = 6754Bh.
std::string LineB2(const std::string& voices) {
    return " 2  B         31140h  6754Bh  22222   8 Mono      10.0s  " + voices;
}

// GoogleTest builds a new fixture for each test, so no test sees samples or voices left by
// another. Within one test the card keeps its samples and voices from one run to the next, which
// lets a later run list what an earlier one stored.
class Tombix : public ::testing::Test {
  protected:
    // The files are only put in the directory here; the card stays empty until a run names them.
    void SetUp() override {
        card_.dir().Write("A.VOC", kA);
        card_.dir().Write("B.VOC", kB);
    }
    testsupport::RunResult Run(const std::vector<std::string>& args,
                               const std::string& ultrasnd = "") {
        return card_.Run("tombix", args, ultrasnd);
    }
    // Runs and expects exit code 0 and exactly `out`.
    void Expect(const std::vector<std::string>& args, const std::string& out) {
        // Standard error is not compared here, so tests that care about messages call Run
        // themselves. Both checks are EXPECT, so a mismatch does not stop the later steps of the
        // test.
        const testsupport::RunResult result = Run(args);
        EXPECT_EQ(result.out, out) << "words: " << ::testing::PrintToString(args);
        EXPECT_EQ(result.exit_code, 0) << "words: " << ::testing::PrintToString(args);
    }
    CardDir card_;
};

TEST_F(Tombix, EveryFormOfTheIndexCommandListsAnEmptyCard) {
    // No word at all means the index. Case, a leading - or /, a directory and an extension make no
    // difference: C:\SOUNDS\X is still the command X, not a file to load. The cases can share one
    // card because listing leaves it empty.
    const std::vector<std::vector<std::string>> cases = {
        {},        {"INDEX"},         {"-X"}, {"/X"}, {"X"}, {"x"}, {"index"},
        {"X.VOC"}, {"C:\\SOUNDS\\X"}, {"-x"},
    };
    for (const auto& words : cases) Expect(words, kIndex);
}

TEST_F(Tombix, HelpTextThenTheWordsAfterIt) {
    Expect({"-?"}, kHelp);
    Expect({"HELP"}, kHelp);
    // The help does not end the run: the index follows with a banner of its own.
    Expect({"-?", "-X"}, kHelp + kIndex);
}

TEST_F(Tombix, StoredSamplesAreListedWithTheirVoicesUntilTheyEnd) {
    // Playing prints nothing on standard output, so the voices can only be checked through a later
    // index.
    Expect({"A", "B"}, "");
    Expect({"-X"}, kIndex + Lines({LineA1("1"), LineB2("2")}));
    // Playing A again takes the next free voice; its line shows both.
    Expect({"A", "-X"}, kIndex + Lines({LineA1("1,3"), LineB2("2")}));
    // Moves the card's clock past the end of both samples, the longer of which lasts 20 seconds.
    // The voices disappear from the list but the samples stay stored.
    card_.Card({"advance", "30000"});
    Expect({}, kIndex + Lines({LineA1(""), LineB2("")}));
}

TEST_F(Tombix, SwitchesApplyToTheWordsAfterThem) {
    // A comes before -L and so plays on voice 1. B comes after it and is stored without a voice.
    Expect({"A", "-L", "B", "-X"}, kIndex + Lines({LineA1("1"), LineB2("")}));
}

TEST_F(Tombix, CommandsRunInTheirOrder) {
    // B is put in slot 1 on purpose. If the clear below ran late or not at all, A could not take
    // slot 1 and start at 00400h.
    Expect({"B"}, "");
    // The clear stops B and forgets it; A and B are then stored again in that order.
    Expect({"-C", "A", "B", "-X"}, kIndex + Lines({LineA1("1"), LineB2("2")}));
}

TEST_F(Tombix, SlotNumbersPlayStoredSamples) {
    struct Case {
        std::vector<std::string> words;
        std::string voices_of_b;
    };
    // Slot 2 holds B, so "1" means the word played it and "" means nothing sounded. An accepted
    // number may carry -, /, + or $, but not #. Numbers without a stored sample, such as 0 and 33,
    // play nothing. After -L a number is silent until -I or -P brings playing back. 4294967298 is
    // 2^32 + 2 and would wrap to 2 in 32 bits, so it must be refused rather than cut down. Naming
    // the slot twice starts two voices.
    const std::vector<Case> cases = {
        {{"2"}, "1"},
        {{"-2"}, "1"},
        {{"/2"}, "1"},
        {{"+2"}, "1"},
        {{"$2"}, "1"},
        {{"$02"}, "1"},
        {{"#2"}, ""},
        {{"$1F"}, ""},
        {{"33"}, ""},
        {{"0"}, ""},
        {{"-L", "2"}, ""},
        {{"-L", "-I", "2"}, "1"},
        {{"-L", "-P", "2"}, "1"},
        {{"4294967298"}, ""},
        {{"2", "2"}, "1,2"},
    };
    for (const Case& c : cases) {
        // Each case needs its own card, since voices started by one case would still sound in the
        // next. The fixture's card is not used here.
        CardDir card;
        card.dir().Write("A.VOC", kA);
        card.dir().Write("B.VOC", kB);
        // Loading with -L leaves every voice free, so the first one played is voice 1. The switch
        // lasts for that run only: the word 2 alone plays in the next.
        ASSERT_EQ(card.Run("tombix", {"-L", "A", "B"}).exit_code, 0);
        const testsupport::RunResult played = card.Run("tombix", c.words);
        EXPECT_EQ(played.out, "") << ::testing::PrintToString(c.words);
        const testsupport::RunResult listed = card.Run("tombix", {});
        EXPECT_EQ(listed.out, kIndex + Lines({LineA1(""), LineB2(c.voices_of_b)}))
            << ::testing::PrintToString(c.words);
    }
}

TEST_F(Tombix, ANameAlreadyStoredIsPlayedAgainWithoutReadingTheFile) {
    Expect({"A"}, "");
    // If the second run read the file again, it would meet this text and fail. Instead it finds
    // the name on the card and starts the stored sample on voice 2.
    card_.dir().Write("A.VOC", "not a voice file");
    Expect({"A", "-X"}, kIndex + Lines({LineA1("1,2")}));
}

TEST_F(Tombix, StopInitAndClear) {
    Expect({"A", "B"}, "");
    Expect({"-S", "-X"}, kIndex + Lines({LineA1(""), LineB2("")}));
    // A is already stored, so it is played from slot 1 and not added again. -I then silences it
    // and keeps both samples.
    Expect({"A", "-I", "-X"}, kIndex + Lines({LineA1(""), LineB2("")}));
    Expect({"A", "B", "-C", "-X"}, kIndex);
    // A separate run shows that the clear lasts beyond the run that made it.
    Expect({}, kIndex);
}

TEST_F(Tombix, NamesComeFromTheNamePartOfTheWord) {
    card_.dir().Write("VERYLONGNAME.VOC", VocBuilder().Sound(156, 1000).Terminator().Bytes());
    // The typed extension plays no part; a name is stored cut to 8 characters (the host opens the
    // file as typed); an empty name part stores nothing, which the host reports.
    const testsupport::RunResult result =
        Run({"-L", "A.WAV", "VERYLONGNAME.VOC", "C:", ".VOC", "-X"});
    // The two bad words do not stop the run; -X after them still lists both samples. The second
    // one ends at 31140h + 999 = 31527h.
    EXPECT_EQ(result.out, kIndex + Lines({
                                       LineA1(""),
                                       " 2  VERYLONG  31140h  31527h  10000   8 Mono       0.1s  ",
                                   }));
    EXPECT_EQ(result.err,
              Lines({"tombix: C:: no file name in it", "tombix: .VOC: no file name in it"}));
    // A word that fails makes the exit code 2, even though the other words succeeded.
    EXPECT_EQ(result.exit_code, 2);
}

TEST_F(Tombix, AFailedLoadLeavesItsSlotForTheNext) {
    card_.dir().Write("BAD.VOC", "Creative Voice Fil!");
    const testsupport::RunResult result = Run({"-L", "BAD", "MISSING", "A", "-X"});
    // A gets slot 1 and address 00400h, so neither failure used up a slot or memory. A damaged
    // file is also reported on standard output, before the index; a missing file is reported on
    // standard error alone.
    EXPECT_EQ(result.out, Lines({"Error in .voc file: BAD.VOC"}) + kIndex + Lines({LineA1("")}));
    EXPECT_EQ(result.err, Lines({"tombix: BAD.VOC: no Creative Voice File header at its start; "
                                 "make one from any sound file with: sox IN -b 8 -c 1 out.voc",
                                 "tombix: BAD.VOC: not stored",
                                 "tombix: MISSING.VOC: No such file or directory"}));
    EXPECT_EQ(result.exit_code, 2);
}

TEST_F(Tombix, TimesRoundOnTheSecondDecimal) {
    // 10000 Hz: 18599 bytes after the first is 1.8599 s, 22499 is 2.2499 s, 22500 is 2.25 s.
    card_.dir().Write("F.VOC", VocBuilder().Sound(156, 18600).Terminator().Bytes());
    card_.dir().Write("G.VOC", VocBuilder().Sound(156, 22500).Terminator().Bytes());
    // The value 2.25 is the edge: it must round up to 2.3, while 2.2499 stays at 2.2. Starts are
    // rounded up to a multiple of 32: F ends at 04CA7h, so G begins at 04CC0h.
    card_.dir().Write("H.VOC", VocBuilder().Sound(156, 22501).Terminator().Bytes());
    Expect({"-L", "F", "G", "H", "-X"},
           kIndex + Lines({
                        " 1  F         00400h  04CA7h  10000   8 Mono       1.9s  ",
                        " 2  G         04CC0h  0A4A3h  10000   8 Mono       2.2s  ",
                        " 3  H         0A4C0h  0FCA4h  10000   8 Mono       2.3s  ",
                    }));
}

TEST_F(Tombix, FileWrittenBySox) {
    const std::string command = "cd '" + card_.dir().path() +
                                "' && sox -n -r 22050 -c 1 -b 8 -e unsigned-integer SND.VOC synth "
                                "0.5 sine 440 2>/dev/null";
    // A missing or failing sox gives a nonzero status, and the test is then skipped, not failed.
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "sox is not available";
    // The file format stores a time constant, not a rate, so 22050 Hz comes back as 22222 Hz
    // (constant 211). Half a second at 22050 Hz is 11025 bytes: 1024 + 11025 - 1 = 12048 = 02F10h.
    Expect({"-L", "SND", "-X"},
           kIndex + Lines({" 1  SND       00400h  02F10h  22222   8 Mono       0.5s  "}));
}

TEST(TombixNoCard, TheIndexReportsTheMissingCardAndEndsTheRun) {
    CardDir card({"--base", "0x240"});
    struct Case {
        std::vector<std::string> words;
        std::string ultrasnd;
        std::string out;
        int exit_code;
    };
    const std::string no_card = kBanner + Lines({"Error: No Ultrasound card found."});
    // The card sits at 0x240 and the search goes upward from the given port, so 260 misses it
    // while 220 reaches it. Only the index reports the missing card on standard output and ends
    // the run with 1; a help text before it is still printed.
    const std::vector<Case> cases = {
        {{}, "260", no_card, 1},
        {{"-X", "-?"}, "260", no_card, 1},  // the words after the index are not processed
        {{"-?", "-X"}, "260", kHelp + no_card, 1},
        {{"A", "-S", "-I", "-C"}, "260", "", 2},  // A is not stored: no card to store it in
        {{}, "", kIndex, 0},                      // the search from 0x200 finds the card at 0x240
        {{}, "220", kIndex, 0},                   // and so does one from 0x220
    };
    for (const Case& c : cases) {
        const testsupport::RunResult result = card.Run("tombix", c.words, c.ultrasnd);
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.words) << " " << c.ultrasnd;
        EXPECT_EQ(result.exit_code, c.exit_code) << ::testing::PrintToString(c.words);
    }
}

TEST(TombixNoCard, ResidentDriverIsNamedWhenNoCardIsFound) {
    CardDir card({"--base", "0x240"});
    // The port is again one that misses the card, so only this setting changes the message. The
    // exit code stays 1.
    card.Card({"megaem", "on"});
    const testsupport::RunResult result = card.Run("tombix", {"-X"}, "260");
    EXPECT_EQ(result.out, kBanner + Lines({"Error: Mega-Em is active."}));
    EXPECT_EQ(result.exit_code, 1);
}

TEST(TombixNoCard, DamagedCardFileCountsAsNoCard) {
    CardDir card;
    card.dir().Write("card", "this is no card");
    const testsupport::RunResult result = card.Run("tombix", {});
    EXPECT_EQ(result.out, kBanner + Lines({"Error: No Ultrasound card found."}));
    EXPECT_EQ(result.exit_code, 1);
}

// On a terminal the listing waits for a key before entry 17; with its output in a pipe or a file
// (tombix | less) it does not wait, though a terminal is there, and writes the same bytes.
TEST(TombixPause, ListingWaitsForAKeyBeforeEntry17OnlyOnATerminal) {
    CardDir card;
    std::vector<std::string> words = {"-L"};
    std::vector<std::string> lines;
    for (int i = 1; i <= 17; ++i) {
        // Names run from N01 to N17, three characters and the closing zero. The fixed length keeps
        // the columns of the expected lines aligned.
        char name[4] = {'N', static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), 0};
        card.dir().Write(std::string(name) + ".VOC",
                         VocBuilder().Sound(156, 100).Terminator().Bytes());
        words.push_back(name);
        char line[80];
        // Each sample has 100 bytes, which take up 128 when the next start is rounded up to a
        // multiple of 32. The second therefore starts at 1024 + 128 = 1152 = 00480h and ends at
        // 004E3h.
        const unsigned start = 1024 + 128 * static_cast<unsigned>(i - 1);
        std::snprintf(line, sizeof line, "%2d  %s       %05Xh  %05Xh  10000   8 Mono       0.0s  ",
                      i, name, start, start + 99);
        lines.push_back(line);
    }
    ASSERT_EQ(card.Run("tombix", words).exit_code, 0);

    const std::vector<std::string> first(lines.begin(), lines.begin() + 16);
    // The prompt has no line break of its own; the two after it come before entry 17, whether or
    // not a key was awaited.
    const std::string whole = kIndex + Lines(first) + "-- More --\n\n" + Lines({lines[16]});
    // Both passes use the same card, which works because listing changes nothing on it.
    for (const auto output :
         {testsupport::KeyWaitOutput::kTerminal, testsupport::KeyWaitOutput::kPipe}) {
        const bool terminal = output == testsupport::KeyWaitOutput::kTerminal;
        SCOPED_TRACE(terminal ? "output on the terminal" : "output on a pipe");
        // On a pipe no key is typed: the listing must end by itself, however long it takes.
        const testsupport::KeyWaitResult result = testsupport::RunWithKey(
            "tombix", {}, card.Options(), terminal ? "-- More --" : "", 300, {}, output);
        EXPECT_EQ(result.waited, terminal);
        if (terminal) {
            // Checks where the pause falls: 16 entries and the prompt are out before the key is
            // typed, and entry 17 is not.
            EXPECT_EQ(result.before_key, kIndex + Lines(first) + "-- More --");
        }
        EXPECT_EQ(result.out, whole);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_code, 0);
    }
}

}  // namespace
