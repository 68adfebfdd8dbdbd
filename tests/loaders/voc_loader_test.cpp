// The voice file loader against an emulated card in memory: files built block by block, whole
// console output compared, card memory read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "voc_fixture.h"

namespace {

using testsupport::Ramp;
using testsupport::Signed;
using testsupport::VocBuilder;
using voctest::kUntouched;
using voctest::VocLoad;

TEST_F(VocLoad, RateFromTheTimeConstant) {
    const struct {
        std::uint8_t time_constant;
        std::uint16_t freq;
    } cases[] = {
        {166, 11111},
        {211, 22222},
        {156, 10000},
        {0, 3906},
        {233, 43478},
        {240, 62500},
        // Above 65535 Hz: refused, as the low 16 bits would play at a wrong pitch (66666 Hz as
        // 1130, 1000000 as 16960).
        {241, 0},
        {255, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "TC " << int{c.time_constant});
        const bool loaded = Load(VocBuilder{}.Sound(c.time_constant, "ab").Terminator().Bytes());
        EXPECT_EQ(loaded, c.freq != 0);
        EXPECT_EQ(output_, c.freq != 0 ? "" : "Error in .voc file: DRUM.VOC\n");
        if (!loaded) continue;
        EXPECT_EQ(Entry().freq, c.freq);
        EXPECT_EQ(Entry().bits, 8);
        EXPECT_EQ(Entry().channels, 1);
    }
}

TEST_F(VocLoad, OneSoundBlockLandsSignedFromStart) {
    const std::string data = Ramp(10000);
    ASSERT_TRUE(Load(VocBuilder{}.Sound(166, data).Terminator().Bytes()));
    EXPECT_EQ(Entry().stop, 1024u + 9999u);
    EXPECT_EQ(Memory(1024, 10000), Signed(data));
    EXPECT_EQ(Memory(1024 + 10000, 4), Untouched(4));
    EXPECT_EQ(Memory(1020, 4), Untouched(4));
    EXPECT_EQ(ArgName, ShortString("DRUM.VOC"));
    EXPECT_EQ(output_, "");
}

TEST_F(VocLoad, HeaderAndTerminatorOnlyIsAnEmptySample) {
    ASSERT_TRUE(Load(VocBuilder{}.Terminator().Bytes(), 2, 2048));
    EXPECT_EQ(Entry(2).stop, 2047u);
    EXPECT_EQ(Entry(2).freq, 0);
    EXPECT_EQ(Memory(2040, 16), Untouched(16));
}

// Sound, silence, continuation and a second rate back to back; text and markers leave nothing.
TEST_F(VocLoad, BlocksFollowEachOtherWithoutGaps) {
    const std::string a = Ramp(500, 0x10);
    const std::string b = Ramp(300, 0x90);
    const std::string c = Ramp(200, 0x33);
    const std::string file = VocBuilder{}
                                 .Sound(166, a)
                                 .Silence(1000)
                                 .Text(std::string(300, 'T'))
                                 .Marker(7)
                                 .Continuation(b)
                                 .Sound(211, c)
                                 .Terminator()
                                 .Bytes();
    ASSERT_TRUE(Load(file));
    const std::string expected = Signed(a) + std::string(1000, '\0') + Signed(b) + Signed(c);
    EXPECT_EQ(Memory(1024, expected.size()), expected);
    EXPECT_EQ(Entry().stop, 1024u + expected.size() - 1);
    EXPECT_EQ(Entry().freq, 22222);  // the last sound block's rate
    EXPECT_EQ(Memory(1024 + expected.size(), 1), Untouched(1));
}

// Silence and text longer than the transfer buffer.
TEST_F(VocLoad, LongSilenceAndLongText) {
    const std::string file = VocBuilder{}
                                 .Text(std::string(90000, 'T'))
                                 .Sound(166, "\x01")
                                 .Silence(65535)
                                 .Sound(166, "\xFF")
                                 .Terminator()
                                 .Bytes();
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Memory(1024, 65537), "\x81" + std::string(65535, '\0') + "\x7F");
    EXPECT_EQ(Entry().stop, 1024u + 65536u);
}

TEST_F(VocLoad, WalkStartsAtTheBlockOffset) {
    // The gap holds bytes that would read as block type 8 if the walk began at byte 26.
    const std::string data = Ramp(64);
    ASSERT_TRUE(Load(VocBuilder(40, '\x08').Sound(166, data).Terminator().Bytes()));
    EXPECT_EQ(Memory(1024, 64), Signed(data));
    EXPECT_EQ(output_, "");
}

// Sound in continuation blocks only is stored, but nothing gives it a rate.
TEST_F(VocLoad, ContinuationOnlyKeepsTheSlotFree) {
    const std::string data = Ramp(100);
    ASSERT_TRUE(Load(VocBuilder{}.Continuation(data).Terminator().Bytes()));
    EXPECT_EQ(Memory(1024, 100), Signed(data));
    EXPECT_EQ(Entry().stop, 1123u);
    EXPECT_EQ(Entry().freq, 0);
    EXPECT_EQ(Entry().bits, 0);
    EXPECT_EQ(Entry().channels, 0);
}

TEST_F(VocLoad, RefusedFilesAndTheirMessages) {
    const std::string good_header = VocBuilder{}.Bytes();
    const std::string bad_header_line = "Error in .voc file: DRUM.VOC\n";
    const struct {
        const char* what;
        std::string file;
        std::string output;
    } cases[] = {
        {"a wave file", "RIFF\x24\0\0\0WAVEfmt ", bad_header_line},
        {"an empty file", "", bad_header_line},
        {"signature in lower case", "Creative voice File\x1A\x1A\0\x0A\x01\x29\x11\0",
         bad_header_line},
        {"no 0x1A after the signature", "Creative Voice File\x1B\x1A\0\x0A\x01\x29\x11\0",
         bad_header_line},
        {"header cut inside the block offset", std::string("Creative Voice File\x1A\x1A", 21),
         bad_header_line},
        {"packed sound", VocBuilder{}.Sound(166, "abcd", 1).Terminator().Bytes(),
         "Compression Type other then 8bits not supported.\n"},
        {"repeat start", VocBuilder{}.Sound(166, "ab").RepeatStart(3).Terminator().Bytes(),
         "Repeat not (yet) supported\n"},
        {"repeat end", VocBuilder{}.RepeatEnd().Terminator().Bytes(),
         "Repeat not (yet) supported\n"},
        {"block type 8", VocBuilder{}.Block(8, "xy").Terminator().Bytes(),
         "Invalid Block Type : 8\n"},
        {"block type 9", VocBuilder{}.Block(9, "xy").Terminator().Bytes(),
         "Invalid Block Type : 9\n"},
        {"block type 255", VocBuilder{}.Block(255, "").Terminator().Bytes(),
         "Invalid Block Type : 255\n"},
        {"ends after a sound block", VocBuilder{}.Sound(166, Ramp(100)).Bytes(), ""},
        {"ends inside a sound block",
         VocBuilder{}.Raw(std::string("\x01\xE8\x03\0\xA6\0", 6) + Ramp(100)).Bytes(), ""},
        {"ends inside a block header", VocBuilder{}.Raw(std::string("\x01\x10", 2)).Bytes(), ""},
        {"ends after a text block", VocBuilder{}.Text("hello").Bytes(), ""},
        {"block offset past the end", VocBuilder(500).Bytes().substr(0, 26), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Load(c.file));
        EXPECT_EQ(output_, c.output);
    }
}

// A file cut at any byte: the load fails (with the header line while the block offset is not
// complete, silently after), and nothing is written outside the place the whole file fills.
TEST_F(VocLoad, FileCutAtEveryByte) {
    const std::string a = Ramp(50, 0x10), b = Ramp(30, 0x90);
    const std::string whole = VocBuilder{}
                                  .Sound(166, a)
                                  .Silence(20)
                                  .Text("hello")
                                  .Marker(1)
                                  .Continuation(b)
                                  .Terminator()
                                  .Bytes();
    const std::string image = Signed(a) + std::string(20, '\0') + Signed(b);
    ASSERT_TRUE(Load(whole));
    ASSERT_EQ(Memory(1024, image.size()), image);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "cut at " << length);
        std::memset(card_.state->memory, kUntouched, 1024u * 1024u);
        EXPECT_FALSE(Load(whole.substr(0, length)));
        EXPECT_EQ(output_, length < 22 ? "Error in .voc file: DRUM.VOC\n" : "");
        EXPECT_EQ(Memory(0, 1024), Untouched(1024));
        EXPECT_EQ(Memory(1024 + image.size(), 4096), Untouched(4096));
    }
}

// Block lengths that are zero, too small to hold the sound block's own two bytes, or far larger
// than the file: no data from outside the file, no wrap of the count, and the walk ends.
TEST_F(VocLoad, ZeroAndHugeBlockLengths) {
    const std::string tail = std::string("\x01\x02", 2) + Ramp(10);  // would read as a block
    const struct {
        const char* what;
        std::string file;
        bool stored;
        std::string image;
    } cases[] = {
        {"sound of length 0", VocBuilder{}.Raw(std::string("\x01\0\0\0\xA6\0\0", 7)).Bytes(), true,
         ""},
        {"sound of length 1", VocBuilder{}.Raw(std::string("\x01\x01\0\0\xA6\0\0", 7)).Bytes(),
         true, ""},
        {"sound of length 2", VocBuilder{}.Raw(std::string("\x01\x02\0\0\xA6\0\0", 7)).Bytes(),
         true, ""},
        {"continuation of length 0", VocBuilder{}.Continuation("").Terminator().Bytes(), true, ""},
        {"silence of length 0", VocBuilder{}.Silence(0).Terminator().Bytes(), true, ""},
        {"text of length 0", VocBuilder{}.Text("").Terminator().Bytes(), true, ""},
        {"sound longer than the file",
         VocBuilder{}.Raw(std::string("\x01\xFF\xFF\xFF\xA6\0", 6) + tail).Bytes(), false,
         Signed(tail)},
        {"continuation longer than the file",
         VocBuilder{}.Raw(std::string("\x02\xFF\xFF\xFF", 4) + tail).Bytes(), false, Signed(tail)},
        {"text longer than the file",
         VocBuilder{}.Raw(std::string("\x05\xFF\xFF\xFF", 4) + tail).Bytes(), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(card_.state->memory, kUntouched, 1024u * 1024u);
        EXPECT_EQ(Load(c.file), c.stored);
        EXPECT_EQ(output_, "");
        EXPECT_EQ(Memory(1024, c.image.size()), c.image);
        EXPECT_EQ(Memory(1024 + c.image.size(), 4096), Untouched(4096));
        if (c.stored) {
            EXPECT_EQ(Entry().stop, 1023u + c.image.size());
        }
    }
}

// The rate and format are set before the pack type is looked at; no data is stored.
TEST_F(VocLoad, PackedSoundSetsTheFormatBeforeTheRefusal) {
    EXPECT_FALSE(Load(VocBuilder{}.Sound(211, Ramp(50), 3).Terminator().Bytes()));
    EXPECT_EQ(Entry().freq, 22222);
    EXPECT_EQ(Entry().bits, 8);
    EXPECT_EQ(Entry().channels, 1);
    EXPECT_EQ(Memory(1024, 50), Untouched(50));
}

// The card fills inside a long block: the sample ends just below the card's last byte, the rest
// of the file is read past, and the terminator still makes the load a success.
TEST_F(VocLoad, CardFillsInsideALongBlock) {
    UseCard(256);
    const std::uint32_t top = 256 * 1024 - 1;
    const std::string data = Ramp(300000);
    const std::string file =
        VocBuilder{}.Sound(166, data).Silence(500).Sound(211, Ramp(1000)).Terminator().Bytes();
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Entry().stop, top - 1);
    EXPECT_EQ(Entry().freq, 22222);
    EXPECT_EQ(Memory(1024, top - 1024), Signed(data.substr(0, top - 1024)));
    EXPECT_EQ(Memory(top, 1), Untouched(1));  // the last byte of the card is never written
    EXPECT_EQ(WriteAddress, top);

    // The next slot starts beyond the card: refused before the file is opened (a damaged file
    // would print its message if it were read).
    EXPECT_FALSE(Load("not a voice file", 2, ((Entry().stop >> 5) + 1) << 5));
    EXPECT_EQ(output_, "");
}

TEST_F(VocLoad, SilenceStopsAtTheTopOfTheCard) {
    const std::uint32_t top = static_cast<std::uint32_t>(DramTop);
    ASSERT_TRUE(
        Load(VocBuilder{}.Silence(60000).Sound(166, "abc").Terminator().Bytes(), 1, top - 100));
    EXPECT_EQ(Memory(top - 100, 100), std::string(100, '\0'));
    EXPECT_EQ(Memory(top, 1), Untouched(1));
    EXPECT_EQ(Entry().stop, top - 1);
}

// A start that only a damaged directory entry gives (inside the directory, or so high that the
// card's 20 address bits would land in the directory) is refused before the file is opened.
TEST_F(VocLoad, StartOutsideTheSampleAreaIsRefused) {
    const std::string file = VocBuilder{}.Sound(166, Ramp(100)).Terminator().Bytes();
    for (const std::uint32_t start : {0u, 992u, 0x80000000u, 0xFFF00000u}) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        EXPECT_FALSE(Load(file, 2, start));
        EXPECT_EQ(Memory(0, 4096), Untouched(4096));
    }
    EXPECT_FALSE(Load("not a voice file", 2, 0));
    EXPECT_EQ(output_, "");
}

TEST_F(VocLoad, NoCardFailsWithoutOpeningTheFile) {
    platform::host::SetPortBus(nullptr);
    GusInit();
    DramTop = static_cast<std::int32_t>(DramSizeKB) * 1024 - 1;
    ASSERT_EQ(DramTop, -1);
    EXPECT_FALSE(Load("not a voice file"));
    EXPECT_EQ(output_, "");
    EXPECT_FALSE(Load(VocBuilder{}.Sound(166, "ab").Terminator().Bytes()));
}

}  // namespace
