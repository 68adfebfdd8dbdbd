// The upload stream: chunks through the transfer buffer, bounded by DramTop.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player_fixture.h"
#include "process.h"

namespace {

using testsupport::PlayerTest;

// Pairs a patterned file with card memory: data_ keeps the bytes written to disk, so a test can
// tell which file offset landed at which card address. SampleFile, WriteAddress and DramTop are
// globals shared with the uploader, so each test sets WriteAddress before its first upload.
class UploadTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        LoadDirectory();
    }
    void TearDown() override {
        // SampleFile outlives the fixture object, so it is closed and reset here; otherwise the
        // next test would start with this one's handle.
        if (SampleFile != platform::kNoFile) platform::FileClose(SampleFile);
        SampleFile = platform::kNoFile;
        PlayerTest::TearDown();
    }
    // Opens a file of `size` bytes of a pattern as the sample file.
    void OpenFile(std::uint32_t size) {
        data_.resize(size);
        // i * 13 alone repeats every 256 bytes; i / 251 shifts it, so data displaced by 256 does
        // not match: byte 0 is 0, byte 256 is 3329 mod 256 = 1.
        for (std::uint32_t i = 0; i < size; ++i) data_[i] = static_cast<char>(i * 13 + i / 251);
        dir_.Write("DATA.BIN", data_);
        SampleFile = platform::FileOpen(dir_.File("DATA.BIN").c_str(), 0xFFFF);
        ASSERT_NE(SampleFile, platform::kNoFile);
    }
    bool CardHolds(std::uint32_t address, std::uint32_t from, std::uint32_t count) {
        return std::memcmp(Memory() + address, data_.data() + from, count) == 0;
    }
    // Block transfers made since the recorder was cleared: each begins with its own write of
    // register 0x44, as does every 64 KB boundary crossed.
    int HighAddressWrites() {
        int count = 0;
        for (const testsupport::Step& step : recorder_.Decode(kBase))
            if (step.kind == testsupport::Step::Kind::kW8 && step.target == 0x44) ++count;
        return count;
    }

    testsupport::ScratchDir dir_;
    std::string data_;
};

TEST_F(UploadTest, NothingForACountOfZeroOrLess) {
    OpenFile(1000);
    WriteAddress = 4096;
    recorder_.Clear();
    UploadData(0);
    UploadData(-5);
    EXPECT_EQ(WriteAddress, 4096u);
    EXPECT_EQ(platform::FilePosition(SampleFile), 0u);
    EXPECT_TRUE(recorder_.Accesses().empty());
}

TEST_F(UploadTest, ChunksOfTheBufferSize) {
    OpenFile(150000);
    WriteAddress = 0x10000;
    recorder_.Clear();
    UploadData(100000);
    EXPECT_EQ(WriteAddress, 0x10000u + 100000);
    EXPECT_EQ(platform::FilePosition(SampleFile), 100000u);
    EXPECT_TRUE(CardHolds(0x10000, 0, 100000));
    // The byte just past the stretch is still zero, so the last, shorter chunk did not overrun.
    EXPECT_EQ(Memory()[0x10000 + 100000], 0);
    // 40320 + 40320 + 19360, and the boundary at 0x20000.
    EXPECT_EQ(HighAddressWrites(), 3 + 1);
}

TEST_F(UploadTest, FileEndsBeforeTheStretch) {
    OpenFile(1500);
    platform::FileSeek(SampleFile, 1000);
    WriteAddress = 2048;
    UploadData(1000);
    // Only 500 of the 1000 bytes asked for remain after the seek, and the address advances by what
    // was read, to 2548.
    EXPECT_EQ(WriteAddress, 2048u + 500);
    EXPECT_EQ(platform::FilePosition(SampleFile), 1500u);
    EXPECT_TRUE(CardHolds(2048, 1000, 500));
}

TEST_F(UploadTest, FillingUpToDramTopThenDropping) {
    OpenFile(60000);
    WriteAddress = static_cast<std::uint32_t>(DramTop) - 1000;
    UploadData(1000);  // ends exactly at DramTop
    EXPECT_EQ(WriteAddress, static_cast<std::uint32_t>(DramTop));
    EXPECT_TRUE(CardHolds(WriteAddress - 1000, 0, 1000));
    recorder_.Clear();
    UploadData(50000);  // read and dropped
    EXPECT_EQ(WriteAddress, static_cast<std::uint32_t>(DramTop));
    // The dropped bytes still count as read, 1000 + 50000, so the file position stays in step with
    // the sample data even when none of it is stored.
    EXPECT_EQ(platform::FilePosition(SampleFile), 51000u);
    EXPECT_EQ(HighAddressWrites(), 0);
    EXPECT_EQ(Memory()[DramTop], 0) << "the last byte is never written";
}

TEST_F(UploadTest, ChunkLargerThanTheRoomLeft) {
    OpenFile(50000);
    WriteAddress = static_cast<std::uint32_t>(DramTop) - 1000;
    UploadData(40320);
    EXPECT_EQ(WriteAddress, static_cast<std::uint32_t>(DramTop));
    EXPECT_EQ(platform::FilePosition(SampleFile), 40320u);
    // The first 1000 bytes of the chunk are stored and the other 39320 are consumed without being
    // written.
    EXPECT_TRUE(CardHolds(static_cast<std::uint32_t>(DramTop) - 1000, 0, 1000));
    EXPECT_EQ(Memory()[DramTop], 0);
}

TEST_F(UploadTest, SmallCardBound) {
    // Restarts the same card with 256 KB; GusInit and LoadDirectory then run again so that DramTop
    // follows the new size, 256 * 1024 - 1 = 262143.
    emulator::PowerOn(*state_, kBase, 256);
    GusInit();
    LoadDirectory();
    EXPECT_EQ(DramTop, 262143);
    OpenFile(20000);
    WriteAddress = 262143 - 10000;
    UploadData(20000);
    EXPECT_EQ(WriteAddress, 262143u);
    EXPECT_TRUE(CardHolds(262143 - 10000, 0, 10000));
}

}  // namespace
