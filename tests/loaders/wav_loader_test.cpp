// The wave loader on files built in code: where each channel lands in card memory, how it is
// converted and closed, what the directory entry says, and which files are refused with which
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "wav_fixture.h"

namespace testsupport {
namespace {

// Every `step`-th byte of `bytes` from `first` on.
std::string EveryNth(const std::string& bytes, std::size_t first, std::size_t step) {
    std::string out;
    for (std::size_t i = first; i < bytes.size(); i += step) out += bytes[i];
    return out;
}

std::string Le32(std::uint32_t value) {
    std::string out;
    WavBuilder::Put32(out, value);
    return out;
}

struct StoreCase {
    std::string name;
    std::string file;
    std::uint32_t start;
    std::string image;  // card memory from start to stop
    std::uint16_t freq;
    std::uint8_t bits;
    std::uint8_t channels;
};

void PrintTo(const StoreCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<StoreCase> StoreCases() {
    std::vector<StoreCase> cases;
    {
        const std::string data = Pattern(20000, 1);
        cases.push_back({"Mono8Bit", WavBuilder{}.Format(1, 11025, 8).Data(data).Bytes(), 1024,
                         Flipped(data) + Zeros(1), 11025, 8, 1});
    }
    {
        // An odd length: the closing zero lands on the last data byte.
        const std::string data = Pattern(20001, 1);
        cases.push_back({"Mono8BitOddLength", WavBuilder{}.Format(1, 11025, 8).Data(data).Bytes(),
                         1024, Flipped(data.substr(0, 20000)) + Zeros(1), 11025, 8, 1});
    }
    {
        const std::string data = Pattern(40000, 2);
        cases.push_back({"Mono16Bit", WavBuilder{}.Format(1, 22050, 16).Data(data).Bytes(), 1024,
                         data + Zeros(2), 22050, 16, 1});
    }
    {
        const std::string left = Pattern(1000, 3), right = Pattern(1000, 4);
        cases.push_back(
            {"Stereo8Bit",
             WavBuilder{}.Format(2, 22050, 8).Data(Interleave({left, right}, 1)).Bytes(), 1024,
             Flipped(left) + Zeros(1) + Flipped(right.substr(0, 999)) + Zeros(1), 22050, 8, 2});
    }
    {
        // 30000 frames: three transfer chunks per pass.
        const std::string left = Pattern(60000, 5), right = Pattern(60000, 6);
        cases.push_back(
            {"Stereo16Bit",
             WavBuilder{}.Format(2, 44100, 16).Data(Interleave({left, right}, 2)).Bytes(), 1056,
             left + Zeros(2) + right + Zeros(2), 44100, 16, 2});
    }
    {
        std::vector<std::string> channels;
        std::string image;
        for (std::uint32_t c = 0; c < 4; ++c) {
            channels.push_back(Pattern(24002, 10 + c));
            image += channels.back() + Zeros(2);
        }
        cases.push_back({"FourChannels16Bit",
                         WavBuilder{}.Format(4, 8000, 16).Data(Interleave(channels, 2)).Bytes(),
                         1024, image, 8000, 16, 4});
    }
    {
        // 10001 frames of 8 bytes (two chunks). Channel 1 ends on an even address and loses its
        // last byte to its zero; every later channel starts on an odd address and keeps all.
        std::vector<std::string> channels;
        std::string image;
        for (std::uint32_t c = 0; c < 8; ++c) {
            channels.push_back(Pattern(10001, 20 + c));
            const bool loses_last = c == 0;
            image += Flipped(loses_last ? channels.back().substr(0, 10000) : channels.back());
            image += Zeros(1);
        }
        cases.push_back({"EightChannels8Bit",
                         WavBuilder{}.Format(8, 11025, 8).Data(Interleave(channels, 1)).Bytes(),
                         1024, image, 11025, 8, 8});
    }
    {
        // 14441 frames of 6 bytes and 4 bytes more (three chunks, the last cut inside a frame):
        // each channel's share is 28883 bytes, whole samples and a half one, which the closing
        // zero on the even address takes over.
        std::vector<std::string> channels;
        std::string image;
        for (std::uint32_t c = 0; c < 3; ++c) {
            channels.push_back(Pattern(28882, 50 + c));
            image += channels.back() + Zeros(2);
        }
        cases.push_back({"ThreeChannels16BitHalfFrameAtEnd",
                         WavBuilder{}
                             .Format(3, 22050, 16)
                             .Data(Interleave(channels, 2) + Pattern(4, 53))
                             .Bytes(),
                         1024, image, 22050, 16, 3});
    }
    {
        // 6000 frames of 7 bytes and 3 bytes more (two chunks): a share of 6000 bytes each.
        // Channel 0 ends on an even address and keeps its last byte; every later channel starts
        // on an odd one and loses its last byte to its zero.
        std::vector<std::string> channels;
        std::string image;
        for (std::uint32_t c = 0; c < 7; ++c) {
            channels.push_back(Pattern(6000, 60 + c));
            image += Flipped(c == 0 ? channels.back() : channels.back().substr(0, 5999));
            image += Zeros(1);
        }
        cases.push_back({"SevenChannels8Bit",
                         WavBuilder{}
                             .Format(7, 11025, 8)
                             .Data(Interleave(channels, 1) + Pattern(3, 67))
                             .Bytes(),
                         1024, image, 11025, 8, 7});
    }
    {
        // A 20-byte chunk before the format chunk moves it to offset 40 and the data to 72.
        const std::string data = Pattern(100, 7);
        cases.push_back(
            {"ChunkBeforeFormat",
             WavBuilder{}.Chunk("LIST", Pattern(20, 8)).Format(1, 11025, 8).Data(data).Bytes(),
             1024, Flipped(data) + Zeros(1), 11025, 8, 1});
    }
    {
        // The latest place the format chunk may start: offset 239.
        const std::string data = Pattern(10, 9);
        cases.push_back(
            {"FormatAtOffset239",
             WavBuilder{}.Chunk("JUNK", Pattern(219, 8)).Format(1, 11025, 8).Data(data).Bytes(),
             1024, Flipped(data) + Zeros(1), 11025, 8, 1});
    }
    {
        // Whatever follows the data chunk is sample data too, shared out among the channels.
        const std::string left = Pattern(100, 11), right = Pattern(100, 12);
        const std::string trailer = "LIST" + Le32(12) + "abcdefghijkl";
        const std::string tail = Interleave({left, right}, 1) + trailer;
        cases.push_back({"ChunkAfterData",
                         WavBuilder{}
                             .Format(2, 22050, 8)
                             .Data(Interleave({left, right}, 1))
                             .Raw(trailer)
                             .Bytes(),
                         1024,
                         Flipped(EveryNth(tail, 0, 2)) + Zeros(1) +
                             Flipped(EveryNth(tail, 1, 2).substr(0, 109)) + Zeros(1),
                         22050, 8, 2});
    }
    {
        // The last chunk of a pass holds one byte: too short to give every channel one.
        const std::string data = Pattern(40321, 13);
        const std::string first = data.substr(0, 40320);
        cases.push_back({"StereoLastChunkOneByte",
                         WavBuilder{}.Format(2, 22050, 8).Data(data).Bytes(), 1024,
                         Flipped(EveryNth(first, 0, 2)) + Zeros(1) +
                             Flipped(EveryNth(first, 1, 2).substr(0, 20159)) + Zeros(1),
                         22050, 8, 2});
    }
    {
        // Any tag is stored as raw bytes; a width other than 8 and 16 is converted like 8 bits
        // but closed with two zero bytes.
        const std::string data = Pattern(101, 14);
        cases.push_back({"CompressedFourBit",
                         WavBuilder{}.Format(1, 8000, 4, 0, 2).Data(data).Bytes(), 1024,
                         Flipped(data.substr(0, 100)) + Zeros(2), 8000, 4, 1});
    }
    {
        // The highest rate that the entry holds; one more is refused (RateAbove65535).
        const std::string data = Pattern(10, 15);
        cases.push_back({"Rate65535", WavBuilder{}.Format(1, 65535, 8).Data(data).Bytes(), 1024,
                         Flipped(data) + Zeros(1), 65535, 8, 1});
    }
    cases.push_back({"NoChannels", WavBuilder{}.Format(0, 22050, 8).Data(Pattern(100, 16)).Bytes(),
                     1024, "", 22050, 8, 0});
    {
        // 1023 bytes up to the top of the card: room 1021, a share of 510 per channel.
        const std::string left = Pattern(1000, 17), right = Pattern(1000, 18);
        cases.push_back(
            {"TooLittleRoom8Bit",
             WavBuilder{}.Format(2, 22050, 8).Data(Interleave({left, right}, 1)).Bytes(),
             1048576 - 1024,
             Flipped(left.substr(0, 510)) + Zeros(1) + Flipped(right.substr(0, 509)) + Zeros(1),
             22050, 8, 2});
    }
    {
        // 65535 bytes up to the top: room 65531, a share of 32765 per channel, reached in the
        // second chunk of each pass.
        const std::string left = Pattern(60000, 19), right = Pattern(60000, 20);
        cases.push_back(
            {"TooLittleRoom16Bit",
             WavBuilder{}.Format(2, 22050, 16).Data(Interleave({left, right}, 2)).Bytes(),
             1048576 - 65536, left.substr(0, 32764) + Zeros(2) + right.substr(0, 32764) + Zeros(2),
             22050, 16, 2});
    }
    return cases;
}

class WavStore : public WavLoaderTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(WavStore, LaysOutEveryChannelAndFillsTheEntry) {
    const StoreCase& c = GetParam();
    const WavLoad load = Load(c.file, c.start);

    EXPECT_TRUE(load.stored);
    EXPECT_EQ(load.out, "");
    EXPECT_EQ(load.entry.start, c.start);
    EXPECT_EQ(load.entry.stop, c.start + c.image.size());
    EXPECT_EQ(load.entry.freq, c.freq);
    EXPECT_EQ(load.entry.bits, c.bits);
    EXPECT_EQ(load.entry.channels, c.channels);
    EXPECT_TRUE(Memory(c.start, c.image.size()) == c.image) << "card memory differs";
    // Nothing below the sample, nothing behind it, and never the byte at the top of the card.
    const std::uint32_t stop = c.start + static_cast<std::uint32_t>(c.image.size());
    const std::uint32_t behind = std::min<std::uint32_t>(64, 1048576 - stop);
    EXPECT_EQ(Memory(c.start - 32, 32), Untouched(32));
    EXPECT_EQ(Memory(stop, behind), Untouched(behind));
}

INSTANTIATE_TEST_SUITE_P(Files, WavStore, ::testing::ValuesIn(StoreCases()),
                         [](const auto& info) { return info.param.name; });

struct RefusedCase {
    std::string name;
    std::string file;
    std::string out;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<RefusedCase> RefusedCases() {
    const std::string data = Pattern(100, 30);
    const std::string good = WavBuilder{}.Format(1, 11025, 8).Data(data).Bytes();
    const std::string file_error = "Error in .wav file: SONG.WAV\n";
    std::string not_riff = good, not_wave = good;
    not_riff.replace(0, 4, "RIFX");
    not_wave.replace(8, 4, "AVI ");
    return {
        {"NotRiff", not_riff, file_error},
        {"NotWave", not_wave, file_error},
        {"EmptyFile", "", file_error},
        {"HeaderOnly", good.substr(0, 12), file_error},
        {"NoFormatChunk", WavBuilder{}.Data(data).Bytes(), file_error},
        {"FormatOf18Bytes", WavBuilder{}.Format(1, 11025, 8, 2).Data(data).Bytes(), file_error},
        {"ChunkBetweenFormatAndData",
         WavBuilder{}.Format(1, 11025, 8).Chunk("fact", Le32(100)).Data(data).Bytes(), file_error},
        {"FormatAtOffset240",
         WavBuilder{}.Chunk("JUNK", Pattern(220, 8)).Format(1, 11025, 8).Data(data).Bytes(),
         file_error},
        {"NineChannels8Bit", WavBuilder{}.Format(9, 11025, 8).Data(data).Bytes(),
         "8 bits multi-channel .wav files with 9 or more channels are not supported...\n"},
        {"FiveChannels16Bit", WavBuilder{}.Format(5, 11025, 16).Data(data).Bytes(),
         "16 bits multi-channel .wav files with 5 or more channels are not supported...\n"},
        {"ThreeChannels32Bit", WavBuilder{}.Format(3, 11025, 32).Data(data).Bytes(),
         "32 bits multi-channel .wav files with 3 or more channels are not supported...\n"},
        {"OneChannel64Bit", WavBuilder{}.Format(1, 11025, 64).Data(data).Bytes(),
         "64 bits multi-channel .wav files with 1 or more channels are not supported...\n"},
        // Its low 16 bits would play 73536 Hz as 8000 Hz.
        {"RateAbove65535", WavBuilder{}.Format(1, 73536, 8).Data(data).Bytes(), file_error},
        {"Rate65536", WavBuilder{}.Format(2, 65536, 16).Data(data).Bytes(), file_error},
    };
}

class WavRefused : public WavLoaderTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WavRefused, PrintsItsLineAndStoresNothing) {
    const RefusedCase& c = GetParam();
    const WavLoad load = Load(c.file);

    EXPECT_FALSE(load.stored);
    EXPECT_EQ(load.out, c.out);
    EXPECT_EQ(load.entry.stop, 0u);
    EXPECT_TRUE(Memory(1024, 4096) == Untouched(4096)) << "card memory was written";
}

INSTANTIATE_TEST_SUITE_P(Files, WavRefused, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return info.param.name; });

// A file cut at any byte: refused with the header line until the data chunk's tag is complete,
// stored after that with what there is (every channel the same share of whole bytes), and never
// a byte written outside the sample's own place.
TEST_F(WavLoaderTest, FileCutAtEveryByte) {
    std::vector<std::string> channels;
    for (std::uint32_t c = 0; c < 3; ++c) channels.push_back(Pattern(14, 40 + c));
    const std::string whole =
        WavBuilder{}.Format(3, 22050, 16).Data(Interleave(channels, 2)).Bytes();
    ASSERT_EQ(whole.size(), 44u + 42u);
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "cut at " << length);
        std::memset(card_.state->memory, kUntouched, 1024u * 1024u);
        const WavLoad load = Load(whole.substr(0, length), 2048);
        EXPECT_EQ(load.stored, length >= 40);
        EXPECT_EQ(load.out, length >= 40 ? "" : "Error in .wav file: SONG.WAV\n");
        std::uint32_t stop = 2048;
        if (length >= 40) {
            // Each channel: its share of the data bytes, then two zero bytes on an even address.
            const std::uint32_t share =
                length > 44 ? static_cast<std::uint32_t>(length - 44) / 3 : 0;
            for (int c = 0; c < 3; ++c) stop = ((stop + share) & ~1u) + 2;
            EXPECT_EQ(load.entry.stop, stop);
            EXPECT_EQ(load.entry.channels, 3);
            EXPECT_EQ(load.entry.bits, 16);
        }
        EXPECT_EQ(Memory(0, 2048), Untouched(2048));
        EXPECT_EQ(Memory(stop, 4096), Untouched(4096));
    }
}

TEST_F(WavLoaderTest, AFileThatCannotBeOpenedFailsWithoutALine) {
    const WavLoad load = LoadNamed("NOSUCH");
    EXPECT_FALSE(load.stored);
    EXPECT_EQ(load.out, "");
}

// Without room for the start the file is not even opened: a damaged file would print its line.
TEST_F(WavLoaderTest, NoRoomForTheStartFailsBeforeOpening) {
    struct Row {
        const char* name;
        std::int32_t dram_top;
        std::uint32_t start;
    };
    // Starts that only a damaged directory entry gives: inside the directory, or beyond 31 bits
    // (the card would take the low 20 bits and write over the directory).
    for (const Row& row : {Row{"no card", -1, 1024}, Row{"start at the top", 1048575, 1048575},
                           Row{"start inside the directory", 1048575, 0},
                           Row{"start beyond 31 bits", 1048575, 0x80000000u}}) {
        SCOPED_TRACE(row.name);
        DramTop = row.dram_top;
        const WavLoad load = Load("RIFX", row.start);
        EXPECT_FALSE(load.stored);
        EXPECT_EQ(load.out, "");
    }
}

}  // namespace
}  // namespace testsupport
