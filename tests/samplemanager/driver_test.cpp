// The command-line words: upper case, the split into directory, name and extension, commands,
// slot numbers and sample names.
#include <string>

#include "player_fixture.h"

namespace {

using testsupport::LoaderScript;
using testsupport::PlayerTest;

// Takes exactly the counted characters, so the result does not depend on a closing zero.
std::string Str(const ShortString& s) {
    return std::string(s.chars, s.chars + s.length);
}

const std::string kIndexOut =
    "\nTITLE\nCopyright (c) 1993-2026 The TOMBIX and RADNEL authors\n\n"
    "Nr  Name      Start   Stop    Freq   Bits        Time    Voices\n"
    "--  --------  ------  ------  -----  ----------  ------  ------------\n";

TEST(UpperCase, AsciiAndTheEightCodePageLetters) {
    // The eight bytes of the third group are small letters that each map to their own capital,
    // such as 84 to 8E. The last group must come back unchanged: 8E is a capital already, E1 has
    // no pair here, and the brace is the character right after z.
    const ShortString in("az AZ 09 \x84\x81\x94\x86\x91\x82\xA4\x87 \x8E\xE1{");
    EXPECT_EQ(Str(UpperCase(in)), "AZ AZ 09 \x8E\x9A\x99\x8F\x92\x90\xA5\x80 \x8E\xE1{");
}

TEST(ParseNumber, AcceptedFormsAndLimits) {
    struct Case {
        const char* text;
        bool number;
        std::int32_t value;
    };
    // A sign comes before the $ of a hex number, never after another sign. Values outside the
    // signed 32-bit range are refused, not wrapped: 4294967299 is 2^32 + 3 and would otherwise
    // play slot 3, and $80000000 does not turn negative.
    const Case cases[] = {
        {"3", true, 3},
        {"-3", true, -3},
        {"+3", true, 3},
        {"$1F", true, 31},
        {"$1f", true, 31},
        {"-$10", true, -16},
        {"0032", true, 32},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"$7FFFFFFF", true, 2147483647},
        {"2147483648", false, 0},
        {"4294967299", false, 0},  // would wrap to 3
        {"$100000003", false, 0},
        {"$80000000", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {"-$", false, 0},
        {"#3", false, 0},
        {"3A", false, 0},
        {"$G", false, 0},
        {"+-3", false, 0},
        {"1.5", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(ParseNumber(c.text, value), c.number) << c.text;
        // The value is compared only for accepted text, so nothing is promised about it after a
        // refusal.
        if (c.number) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

using DriverTest = PlayerTest;

TEST_F(DriverTest, WordsThatAreTheIndexCommand) {
    // One leading dash or slash is dropped, and the directory and extension do not count, so X.VOC
    // is the index command and not a sample named X.
    for (const char* word : {"-X", "/X", "X", "x", "index", "INDEX", "X.VOC", "C:\\SOUNDS\\X"}) {
        LoadDirectory();
        ClearOutput();
        ProcessWord(word);
        EXPECT_EQ(Output(), kIndexOut) << word;
        EXPECT_TRUE(calls_.empty()) << word;
    }
}

TEST_F(DriverTest, WordsThatNameSamples) {
    struct Case {
        std::string word;
        std::string dir, name, ext;  // as the loader sees them
    };
    const std::string long_dir(69, 'D');
    // The name starts after the last backslash or colon, and the extension at the first dot after
    // that. The directory is cut to 67 characters, the name to 8 and the extension to 4 with its
    // dot. A slash inside a word separates nothing. Numbers outside 1 to 32, such as 0, 33 or $21
    // (33), are taken as sample names.
    const std::vector<Case> cases = {
        {"hello.voc", "", "HELLO", ".VOC"},
        {"C:\\SOUNDS\\HELLO.WAV", "C:\\SOUNDS\\", "HELLO", ".WAV"},
        {"C:HELLO", "C:", "HELLO", ""},
        {"VERYLONGNAME.VOC", "", "VERYLONG", ".VOC"},
        {"-VERYLONGNAME", "", "VERYLON", ""},  // cut to 8 first, then the dash goes
        {"NAME.ABCDEF", "", "NAME", ".ABC"},
        {"DIR.X\\NAME.V.W", "DIR.X\\", "NAME", ".V.W"},
        {long_dir + "\\N", std::string(67, 'D'), "N", ""},
        {"A/B", "", "A/B", ""},
        {"-Z", "", "Z", ""},
        {"--X", "", "-X", ""},
        {"/-S", "", "-S", ""},
        {"-STOP.VOC", "", "STOP", ".VOC"},  // STOP.VOC itself is the stop command
        {"#3", "", "#3", ""},
        {"33", "", "33", ""},
        {"0", "", "0", ""},
        {"-40", "", "40", ""},
        {"$21", "", "$21", ""},
        {"\x84X", "", "\x8EX", ""},
    };
    for (const Case& c : cases) {
        LoadDirectory();
        // Two cases share the name HELLO; with the first one still stored, the second would be
        // found and the loader not called.
        ClearDirectory();
        calls_.clear();
        ProcessWord(ShortString(c.word.c_str()));
        // After its dash is dropped this word is the stop command, so there is no loader call
        // whose parts could be compared.
        if (c.name == "STOP") {
            EXPECT_TRUE(calls_.empty()) << c.word;
            continue;
        }
        ASSERT_EQ(calls_.size(), 1u) << c.word;
        EXPECT_EQ(calls_[0].dir, c.dir) << c.word;
        EXPECT_EQ(calls_[0].name, c.name) << c.word;
        EXPECT_EQ(Str(ArgExt), c.ext) << c.word;
        EXPECT_EQ(Output(), "") << c.word;
    }
}

// LoadSample answers an empty name with a free slot, and a free slot has a rate of 0 and makes no
// sound, so neither a load nor a voice may show up.
TEST_F(DriverTest, EmptyNamePartLoadsNothing) {
    for (const char* word : {"C:", ".VOC", "C:\\SOUNDS\\", "-", "/"}) {
        LoadDirectory();
        ProcessWord(word);
        EXPECT_TRUE(calls_.empty()) << word;
        EXPECT_FALSE(GusVoiceActive(0)) << word;
    }
}

TEST_F(DriverTest, SlotNumbersPlayTheSlot) {
    // The leading dash marks a switch and is no minus sign, so -3 means slot 3. In /+3 the slash
    // is dropped first and the rest is read as a signed number.
    for (const char* word : {"3", "-3", "/3", "+3", "$3", "$03", "/+3"}) {
        LoadDirectory();
        ClearDirectory();
        // Voices still sounding from the round before would push the sample to a higher voice,
        // while the checks look at voice 0.
        ResetAllVoices();
        LoadSample("A");
        LoadSample("B");
        LoadSample("C");
        const std::size_t loads = calls_.size();
        ProcessWord(word);
        EXPECT_EQ(calls_.size(), loads) << word;
        ASSERT_TRUE(GusVoiceActive(0)) << word;
        // The end address tells which slot is playing, since each of the three samples has its own
        // stop.
        EXPECT_EQ(GusReadVoiceAddress(0, gus::EndAddressRead), SampleDirectory[2].stop) << word;
        EXPECT_FALSE(GusVoiceActive(1)) << word;
    }
}

TEST_F(DriverTest, FreeSlotNumberDoesNothing) {
    LoadDirectory();
    // $1F is 31, which lies within 1 to 32, so it is taken as a slot and never offered to the
    // loader as a name, even though that slot is free.
    ProcessWord("$1F");
    ProcessWord("1");
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(Output(), "");
    EXPECT_FALSE(GusVoiceActive(0));
}

TEST_F(DriverTest, SwitchesGovernTheWordsAfterThem) {
    LoadDirectory();
    LoadSample("A");
    ProcessWord("-L");
    ProcessWord("1");
    ProcessWord("B");
    EXPECT_FALSE(GusVoiceActive(0)) << "LOAD also silences slot numbers";
    EXPECT_EQ(calls_.size(), 2u);
    ProcessWord("-I");
    EXPECT_TRUE(PlayAfterLoad);
    ProcessWord("1");
    EXPECT_TRUE(GusVoiceActive(0));
    ProcessWord("-L");
    ProcessWord("-P");
    // A is already stored, so the load count stays at 2. Voice 0 is still busy with slot 1, which
    // moves this one to voice 1.
    ProcessWord("A");
    EXPECT_TRUE(GusVoiceActive(1)) << "a stored name plays again on the next voice";
    EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(DriverTest, StopClearAndInit) {
    LoadDirectory();
    script_ = {LoaderScript{true, 5000}};
    ProcessWord("A");
    ASSERT_TRUE(GusVoiceActive(0));
    ProcessWord("-S");
    EXPECT_FALSE(GusVoiceActive(0));
    EXPECT_EQ(SampleDirectory[0].freq, 22050) << "STOP keeps the directory";

    // A is still stored after STOP, so this plays it again and gives CLEAR a sounding voice to
    // silence. The switch goes off only afterwards.
    ProcessWord("A");
    ProcessWord("-L");
    ProcessWord("-C");
    EXPECT_FALSE(GusVoiceActive(0));
    EXPECT_EQ(SampleDirectory[0].freq, 0);
    EXPECT_EQ(CardEntry(1).freq, 0);
    EXPECT_FALSE(PlayAfterLoad) << "CLEAR leaves the switch";

    // CLEAR emptied the directory, so A is loaded anew into slot 1, giving INIT an entry to keep.
    ProcessWord("A");
    // Puts the card in a state the player does not use, 20 voices and a mixer value of 0, so that
    // the values below must have been set by INIT.
    GusReset(20);
    state_->mix_control = 0;
    ProcessWord("-I");
    EXPECT_EQ(ActiveVoices, 14);
    EXPECT_EQ(state_->mix_control, 0x08);
    EXPECT_EQ(CardEntry(1).freq, 22050) << "INIT keeps the directory";
}

TEST_F(DriverTest, IdleVoicesAreResetAndSoundingOnesLeftAlone) {
    LoadDirectory();
    RunVoice(2, 5000);
    // The pan is the trace to look for: 0 is set here, and a reset puts it back to 8.
    GusSetBalance(3, 0);  // programmed but not running
    ResetIdleVoices();
    EXPECT_TRUE(GusVoiceActive(2));
    EXPECT_EQ(state_->voices[3].pan, 8);
    ResetAllVoices();
    EXPECT_FALSE(GusVoiceActive(2));
}

// The other DriverTest cases call LoadDirectory first; here start-up is left to RunPlayer.
TEST_F(DriverTest, RunWithoutWordsListsTheIndex) {
    EXPECT_EQ(RunPlayer(kTexts, &ScriptedLoader), 0);
    EXPECT_EQ(Output(), kIndexOut);
}

}  // namespace
