// The sample directory in card memory: check and rebuild, slot allocation, the loader contract.
#include <cstring>
#include <string>

#include "command_line.h"
#include "player_fixture.h"

namespace {

using testsupport::LoaderScript;
using testsupport::PlayerTest;

using DirectoryTest = PlayerTest;

// All bytes of the entry are compared, so a slot whose rate is 0 but which still holds an old name
// or address does not count as empty.
bool IsEmptyEntry(const SampleEntry& entry) {
    return std::memcmp(&entry, &EmptyEntry, sizeof entry) == 0;
}

TEST_F(DirectoryTest, EmptyEntryBytes) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&EmptyEntry);
    // Twelve bytes are spelled out, a four-letter signature and eight spaces; the language fills
    // the other 20 with zeros.
    const std::uint8_t expected[32] = {'V', 'E', 'X', 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(std::memcmp(bytes, expected, 32), 0);
}

TEST_F(DirectoryTest, ZeroCardIsRebuiltWithAResetAndTheMixer) {
    LoadDirectory();
    // Slots count from 1 and the array from 0, hence the slot - 1. The int() in the messages keeps
    // a uint8_t from printing as a character.
    for (std::uint8_t slot = 1; slot <= 32; ++slot) {
        EXPECT_TRUE(IsEmptyEntry(SampleDirectory[slot - 1])) << "slot " << int(slot);
        EXPECT_TRUE(IsEmptyEntry(CardEntry(slot))) << "card slot " << int(slot);
    }
    EXPECT_EQ(ActiveVoices, 14);
    EXPECT_EQ(state_->mix_control, 0x08);
    // The last address, not the size: 1024 * 1024 - 1.
    EXPECT_EQ(DramTop, 1048575);
    EXPECT_TRUE(PlayAfterLoad);
}

TEST_F(DirectoryTest, OneDamagedSignatureRebuildsTheWholeDirectory) {
    LoadDirectory();
    LoadSample("HELLO");
    SaveDirectory();
    // Slot 32 begins at 32 * 31 = 992, so byte 995 is the last letter of its signature. Damage in
    // the last slot shows that the check runs to the end of the directory.
    Memory()[32 * 31 + 3] = 'B';  // slot 32: "VEXB"
    // The voice must be running before the second LoadDirectory, or its silence afterwards would
    // prove no reset.
    RunVoice(0, 5000);
    LoadDirectory();
    EXPECT_TRUE(IsEmptyEntry(SampleDirectory[0]));
    EXPECT_TRUE(IsEmptyEntry(CardEntry(1)));
    EXPECT_TRUE(IsEmptyEntry(CardEntry(32)));
    EXPECT_FALSE(GusVoiceActive(0)) << "the rebuild resets the card";
}

TEST_F(DirectoryTest, ValidDirectoryIsTakenAsItIs) {
    LoadDirectory();
    ASSERT_EQ(LoadSample("HELLO"), 1);
    RunVoice(0, 5000);
    // With the array in main memory wiped, the rate and name expected below can only have come
    // back from the card. No SaveDirectory is called here, so LoadSample itself must have written
    // the entry.
    std::memset(SampleDirectory, 0, sizeof SampleDirectory);
    // Set to false so that the check at the end shows LoadDirectory turning it on again.
    PlayAfterLoad = false;
    LoadDirectory();
    EXPECT_EQ(SampleDirectory[0].freq, 22050);
    EXPECT_EQ(std::memcmp(SampleDirectory[0].name, "HELLO   ", 8), 0);
    EXPECT_TRUE(GusVoiceActive(0)) << "no reset";
    EXPECT_TRUE(PlayAfterLoad);
}

// A sample starts at the first multiple of 32 above the previous stop. Stops 2023 and 2047 both
// give 2048, while a stop of 2048 is itself in use and gives 2080.
TEST_F(DirectoryTest, StartAddressesFollowThePreviousStop) {
    LoadDirectory();
    struct Case {
        std::uint32_t previous_stop;
        std::uint32_t start;
    };
    const Case cases[] = {{2023, 2048}, {2047, 2048}, {2048, 2080}, {1024, 1056}};
    for (const Case& c : cases) {
        // Without the clear, "ONE" and "TWO" would be found by name from the second round on and
        // the loader would not be called. The stop is inclusive: a stop of 2023 needs 2023 - 1024
        // + 1 = 1000 bytes.
        ClearDirectory();
        // Slot 1 always starts at 1024; its size sets its stop.
        script_ = {LoaderScript{true, c.previous_stop - 1024 + 1}, LoaderScript{}};
        calls_.clear();
        EXPECT_EQ(LoadSample("ONE"), 1);
        EXPECT_EQ(LoadSample("TWO"), 2);
        ASSERT_EQ(calls_.size(), 2u);
        EXPECT_EQ(calls_[0].start, 1024u);
        EXPECT_EQ(calls_[1].start, c.start) << "after stop " << c.previous_stop;
        EXPECT_EQ(CardEntry(2).start, c.start);
    }
}

TEST_F(DirectoryTest, NamesAreFoundWithoutLoadingAgain) {
    LoadDirectory();
    EXPECT_EQ(LoadSample("AB"), 1);
    EXPECT_EQ(LoadSample("HELLO"), 2);
    EXPECT_EQ(LoadSample("AB"), 1);
    EXPECT_EQ(LoadSample("VERYLONGNAME"), 3);
    EXPECT_EQ(LoadSample("VERYLONG"), 3) << "names match by their first 8 characters";
    EXPECT_EQ(calls_.size(), 3u);
    EXPECT_EQ(std::memcmp(CardEntry(1).name, "AB      ", 8), 0);
    EXPECT_EQ(std::memcmp(CardEntry(3).name, "VERYLONG", 8), 0);
}

TEST_F(DirectoryTest, FailedLoadLeavesItsSlotFreeAndUnsaved) {
    LoadDirectory();
    // Each loader call takes the next script entry, so "C" gets the failing one and "D" the one
    // after it.
    script_ = {LoaderScript{}, LoaderScript{}, LoaderScript{false}, LoaderScript{}};
    LoadSample("A");
    LoadSample("B");
    const SampleEntry card_before = CardEntry(3);
    EXPECT_EQ(LoadSample("C"), 0);
    EXPECT_TRUE(IsEmptyEntry(SampleDirectory[2]));
    const SampleEntry card_after = CardEntry(3);
    EXPECT_EQ(std::memcmp(&card_after, &card_before, 32), 0);
    EXPECT_EQ(LoadSample("D"), 3);
    EXPECT_EQ(SampleDirectory[2].start, NextSampleStart(SampleDirectory[1].stop));
    EXPECT_EQ(calls_.back().start, SampleDirectory[2].start);
}

// A load that succeeds with a rate of 0 (a wave file of rate 0, a voice file without a sound
// block) would leave a slot that reads as free: it is not kept, and the directory is not written.
TEST_F(DirectoryTest, ALoadWithoutARateIsNotKept) {
    LoadDirectory();
    script_ = {LoaderScript{}, LoaderScript{true, 100, 0}, LoaderScript{}};
    LoadSample("A");
    // 1024 bytes are the whole directory, 32 slots of 32 bytes.
    std::uint8_t card_before[1024];
    std::memcpy(card_before, Memory(), sizeof card_before);
    // Cleared after "A" is stored, so that only writes made by the "NORATE" load are counted.
    recorder_.Clear();
    testing::internal::CaptureStderr();  // the line is the players' tests' concern
    EXPECT_EQ(LoadSample("NORATE"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(IsEmptyEntry(SampleDirectory[1]));
    EXPECT_EQ(std::memcmp(Memory(), card_before, sizeof card_before), 0);
    EXPECT_EQ(recorder_.Decode(kBase).size(), 0u) << "nothing written to the card";
    EXPECT_TRUE(platform::host::AnySampleNotStored());
    EXPECT_EQ(LoadSample("NORATE"), 2) << "loaded again, into the same slot";
    EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(DirectoryTest, FullDirectory) {
    LoadDirectory();
    for (int i = 0; i < 32; ++i) {
        // Names run from "A0" to "D1"; i = 13 gives "B3", which therefore sits in slot 14.
        char name[3] = {static_cast<char>('A' + i / 10), static_cast<char>('0' + i % 10), 0};
        ASSERT_EQ(LoadSample(name), i + 1);
    }
    SampleEntry before[32];
    std::memcpy(before, SampleDirectory, sizeof before);
    const std::size_t loads = calls_.size();
    EXPECT_EQ(LoadSample("NEW"), 0);
    EXPECT_EQ(LoadSample(""), 0) << "an empty name finds no free slot";
    EXPECT_EQ(LoadSample("B3"), 14) << "a stored name is still found";
    EXPECT_EQ(calls_.size(), loads);
    EXPECT_EQ(std::memcmp(before, SampleDirectory, sizeof before), 0);
    EXPECT_TRUE(Output().empty());
}

TEST_F(DirectoryTest, EmptyNameReturnsTheFirstFreeSlotWithoutALoad) {
    LoadDirectory();
    LoadSample("A");
    // The 2 does not mean a sample was stored: the loader was not called and the slot's rate is
    // still 0, so it remains free.
    EXPECT_EQ(LoadSample(""), 2);
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_EQ(SampleDirectory[1].freq, 0);
}

TEST_F(DirectoryTest, ClearKeepsTheSampleData) {
    LoadDirectory();
    LoadSample("A");
    // The first byte after the directory, which takes up 0 to 1023.
    Memory()[1024] = 0x5A;
    ClearDirectory();
    EXPECT_TRUE(IsEmptyEntry(CardEntry(1)));
    EXPECT_EQ(Memory()[1024], 0x5A);
}

TEST_F(DirectoryTest, NoCardMeansEveryLoadFails) {
    emulator::PowerOn(*state_, 0x200, 1024);
    // The card is powered on at 200 but the variable names 230, so GusInit finds none and leaves
    // BasePort at 0. The variable is removed again so that later tests in this process do not
    // inherit it.
    setenv("ULTRASND", "230", 1);
    GusInit();
    unsetenv("ULTRASND");
    ASSERT_EQ(BasePort, 0);
    LoadDirectory();
    EXPECT_EQ(DramTop, -1);
}

}  // namespace
