// The index listing: its columns, the playing time, and the voices that play each entry.
#include <cstring>
#include <string>

#include "player_fixture.h"

namespace {

using testsupport::PlayerTest;

const std::string kHead =
    "\nTITLE\nCopyright (c) 1993-2026 The TOMBIX and RADNEL authors\n\n"
    "Nr  Name      Start   Stop    Freq   Bits        Time    Voices\n"
    "--  --------  ------  ------  -----  ----------  ------  ------------\n";

class IndexTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        LoadDirectory();
    }
    void Put(std::uint8_t slot, const char* name, std::uint32_t start, std::uint32_t stop,
             std::uint16_t freq, std::uint8_t bits, std::uint8_t channels) {
        SampleEntry& entry = SampleDirectory[slot - 1];
        std::memcpy(entry.name, name, 8);
        entry.start = start;
        entry.stop = stop;
        entry.freq = freq;
        entry.bits = bits;
        entry.channels = channels;
    }
    void StopAllVoices() {
        for (std::uint8_t v = 0; v < 32; ++v) GusVoiceReset(v);
    }
};

TEST_F(IndexTest, EmptyDirectory) {
    ShowIndex();
    EXPECT_EQ(Output(), kHead);
}

TEST_F(IndexTest, Columns) {
    Put(2, "NAME2   ", 0x00400, 0x0A3FF, 22050, 8, 1);            // 40959 frames: 1.86 s
    Put(5, "ST16    ", 0x10000, 0x10000 + 176400, 44100, 16, 2);  // 16-bit stereo: shift by 2
    Put(6, "THREE   ", 0x100400, 0x100400 + 30000, 10000, 8, 3);  // 3 channels shift by 1 only
    Put(7, "ZERO    ", 0, 1234567, 100, 0, 0);                    // wider time, Multi-0
    Put(8, "TEN     ", 0, 320, 100, 8, 10);                       // shift by 5, wider label
    Put(9, "MAX     ", 0, 229372, 65535, 8, 1);                   // 3.49998 s
    Put(12, "LOWER\x84  ", 0, 22500, 10000, 8, 4);                // shift by 2: 0.5625 s
    ShowIndex();
    EXPECT_EQ(Output(), kHead +
                            " 2  NAME2     00400h  0A3FFh  22050   8 Mono       1.9s  \n"
                            " 5  ST16      10000h  3B110h  44100  16 Stereo     1.0s  \n"
                            " 6  THREE     00400h  07930h  10000   8 Multi-3    1.5s  \n"
                            " 7  ZERO      00000h  2D687h    100   0 Multi-0  12345.7s  \n"
                            " 8  TEN       00000h  00140h    100   8 Multi-10    0.1s  \n"
                            " 9  MAX       00000h  37FFCh  65535   8 Mono       3.5s  \n"
                            "12  LOWER\u00E4    00000h  057E4h  10000   8 Multi-4    0.6s  \n");
}

// Entries are printed as they stand, whatever a directory from an earlier run holds: a channel
// count of 64 or more shifts the byte count right by 32 bits or more, which leaves nothing.
TEST_F(IndexTest, ShiftsOfThirtyTwoBitsOrMoreLeaveNoFrames) {
    Put(1, "WIDE    ", 0, 0xFFFFFFFF, 1, 8, 62);  // shift by 31: one frame left
    Put(2, "WIDER   ", 0, 0xFFFFFFFF, 1, 8, 64);  // shift by 32
    Put(3, "WIDEST  ", 0, 0xFFFFFFFF, 1, 255, 255);
    ShowIndex();
    EXPECT_EQ(Output(), kHead +
                            " 1  WIDE      00000h  FFFFFh      1   8 Multi-62    1.0s  \n"
                            " 2  WIDER     00000h  FFFFFh      1   8 Multi-64    0.0s  \n"
                            " 3  WIDEST    00000h  FFFFFh      1  255 Multi-255    0.0s  \n");
}

TEST_F(IndexTest, VoicesColumn) {
    struct Case {
        std::vector<std::uint8_t> voices;  // running, with an end address inside the entry
        std::string column;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{0}, "1"},
        {{0, 1, 2, 3}, "1,2,3,4"},
        {{0, 1, 2, 3, 4, 5, 6, 7}, "1,2,3,4,5..."},
        {{9, 10, 11, 12, 13}, "10,11,12...."},
        {{2, 8, 9, 10}, "3,9,10,11"},
        {{0, 1, 2, 3, 9, 10}, "1,2,3,4,10.."},
        {{0, 1, 2, 3, 4, 9, 10}, "1,2,3,4,5..."},
        {{13, 14, 20}, "14"},  // only the 14 active voices are looked at
    };
    Put(1, "A       ", 1000, 2000, 10000, 8, 1);
    for (const Case& c : cases) {
        StopAllVoices();
        for (std::uint8_t v : c.voices) RunVoice(v, 1500);
        ClearOutput();
        ShowIndex();
        EXPECT_EQ(Output(), kHead + " 1  A         003E8h  007D0h  10000   8 Mono       0.1s  " +
                                c.column + "\n")
            << c.column;
    }
}

TEST_F(IndexTest, VoicesBelongByTheirEndAddress) {
    Put(1, "A       ", 1000, 2000, 10000, 8, 1);
    Put(2, "B       ", 2016, 3000, 10000, 8, 1);
    RunVoice(0, 1000);  // the start itself belongs to no entry
    RunVoice(1, 1001);
    RunVoice(2, 2000);  // the stop belongs to the entry
    RunVoice(3, 2001);  // between the entries
    RunVoice(4, 3000);
    GusSetAddresses(5, 0, 0, 1500);  // stopped
    ShowIndex();
    EXPECT_EQ(Output(), kHead +
                            " 1  A         003E8h  007D0h  10000   8 Mono       0.1s  2,3\n"
                            " 2  B         007E0h  00BB8h  10000   8 Mono       0.1s  5\n");
}

TEST_F(IndexTest, SixteenEntriesWithoutEntry17DoNotPause) {
    // Entries 1..16 and 18..32: no key wait (a wait here would hang on a terminal or show in
    // the output).
    for (std::uint8_t slot = 1; slot <= 32; ++slot)
        if (slot != 17) Put(slot, "S       ", 0, 0, 1, 8, 1);
    ShowIndex();
    std::string expected = kHead;
    for (int slot = 1; slot <= 32; ++slot) {
        if (slot == 17) continue;
        char line[80];
        std::snprintf(line, sizeof line,
                      "%2d  S         00000h  00000h      1   8 Mono       0.0s  \n", slot);
        expected += line;
    }
    EXPECT_EQ(Output(), expected);
}

}  // namespace
