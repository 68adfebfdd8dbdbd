// Sample files on the host: the file the user typed is opened, whole, with the loader's
// extension, found regardless of case; only regular files are read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "process.h"
#include "services.h"

namespace {

using platform::ShortString;

// Runs the test inside a scratch folder, so that words are typed relative to it.
class HostFiles : public testing::Test {
  protected:
    void SetUp() override {
        old_directory_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_.path());
    }
    void TearDown() override { std::filesystem::current_path(old_directory_); }

    void Put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(
            std::filesystem::path(scratch_.File(path)).parent_path());
        scratch_.Write(path, bytes);
    }

    // Opens what the core would open for the one command-line word `word`; returns the whole
    // file, or "<not opened>".
    static std::string OpenAndRead(const std::string& word, const char* dos_path,
                                   std::uint16_t word_index = 0) {
        std::string typed = word;
        std::string program = "tombix";
        std::vector<char*> argv = {program.data(), typed.data()};
        platform::host::SetCommandLine(2, argv.data());
        const platform::FileHandle file = platform::FileOpen(ShortString(dos_path), word_index);
        if (file == platform::kNoFile) return "<not opened>";
        std::string contents(platform::FileSize(file), '\0');
        const std::uint16_t got =
            platform::FileRead(file, reinterpret_cast<std::uint8_t*>(contents.data()),
                               static_cast<std::uint16_t>(contents.size()));
        platform::FileClose(file);
        contents.resize(got);
        return contents;
    }

    testsupport::ScratchDir scratch_;
    std::filesystem::path old_directory_;
};

TEST_F(HostFiles, OpensTheFileAsTyped) {
    const std::string long_directory(70, 'd');
    Put("sounds/drum.voc", "lower drum");
    Put("Sounds2/MixedCase.VOC", "mixed");
    Put("averyveryverylongname.VOC", "long name");
    Put(long_directory + "/deep.VOC", "deep");
    Put("exact.VOC", "exact");
    Put("EXACT.voc", "other case");
    Put("dash.VOC", "dash");
    Put("wav.WAV", "wave");
    Put("dr\u00FCm.voc", "umlaut");
    Put("my.song.wav", "song");

    const struct {
        const char* word;
        const char* dos_path;  // as the core builds it: upper case, cut, with the extension
        const char* expected;
    } cases[] = {
        {"sounds/drum.voc", "SOUNDS/D.VOC", "lower drum"},       // "/" splits on the host
        {"SOUNDS/DRUM", "SOUNDS/D.VOC", "lower drum"},           // each component found by case
        {"sounds\\drum.wav", "SOUNDS\\DRUM.VOC", "lower drum"},  // "\" too; typed extension gone
        {"sounds2/mixedcase", "SOUNDS2/.VOC", "mixed"},
        {"averyveryverylongname.x", "AVERYVER.VOC", "long name"},  // the name is not cut to 8
        {"wav", "WAV.WAV", "wave"},                                // the loader's extension
        {"exact", "EXACT.VOC", "exact"},                           // an exact match comes first
        {"-dash", "DASH.VOC", "dash"},                             // the switch sign is dropped
        {"DR\u00DCM", "DR\x9AM.VOC", "umlaut"},                    // Latin letters fold too
        {"./sounds/drum.voc", "DRUM.VOC", "lower drum"},
        {"my.song.wav", "MY.WAV", "song"},  // only the last extension is the loader's
        {"my.song.voc", "MY.WAV", "song"},
        {"nothing", "NOTHING.VOC", "<not opened>"},
        {"sounds/drum/x", "X.VOC", "<not opened>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpenAndRead(c.word, c.dos_path), c.expected) << c.word;
    }
    EXPECT_EQ(OpenAndRead(long_directory + "/DEEP", "DDDD.VOC"), "deep");  // not cut to 67
}

// Without the word (an index beyond the command line) the core's own name is used, "\" read as
// the directory separator.
TEST_F(HostFiles, FallsBackToTheDosName) {
    Put("sounds/drum.voc", "lower drum");
    EXPECT_EQ(OpenAndRead("unrelated", "SOUNDS\\DRUM.VOC", 5), "lower drum");
    EXPECT_EQ(OpenAndRead("unrelated", "SOUNDS\\NONE.VOC", 5), "<not opened>");
}

TEST_F(HostFiles, OnlyRegularFilesAreOpened) {
    std::filesystem::create_directories(scratch_.File("dir.VOC"));
    ASSERT_EQ(mkfifo(scratch_.File("fifo.VOC").c_str(), 0600), 0);
    Put("target.bin", "via link");
    std::filesystem::create_symlink(scratch_.File("target.bin"), scratch_.File("link.VOC"));
    std::filesystem::create_symlink(scratch_.File("dir.VOC"), scratch_.File("dirlink.VOC"));

    EXPECT_EQ(OpenAndRead("dir", "DIR.VOC"), "<not opened>");
    EXPECT_EQ(OpenAndRead("fifo", "FIFO.VOC"), "<not opened>");  // and it does not hang
    EXPECT_EQ(OpenAndRead("link", "LINK.VOC"), "via link");
    EXPECT_EQ(OpenAndRead("dirlink", "DIRLINK.VOC"), "<not opened>");
}

TEST_F(HostFiles, ReadSeekPositionSize) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
    Put("data.VOC", bytes);
    std::string word = "data";
    std::string program = "tombix";
    std::vector<char*> argv = {program.data(), word.data()};
    platform::host::SetCommandLine(2, argv.data());

    const platform::FileHandle file = platform::FileOpen(ShortString("DATA.VOC"), 0);
    ASSERT_NE(file, platform::kNoFile);
    EXPECT_EQ(platform::FileSize(file), 100u);
    std::uint8_t buffer[64] = {};
    EXPECT_EQ(platform::FileRead(file, buffer, 60), 60);
    EXPECT_EQ(platform::FilePosition(file), 60u);
    EXPECT_EQ(platform::FileRead(file, buffer, 60), 40);  // short at the end
    EXPECT_EQ(buffer[0], 60);
    EXPECT_EQ(platform::FilePosition(file), 100u);
    EXPECT_EQ(platform::FileRead(file, buffer, 60), 0);
    platform::FileSeek(file, 10);
    EXPECT_EQ(platform::FileRead(file, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 10);
    platform::FileSeek(file, 500);  // past the end: nothing more to read
    EXPECT_EQ(platform::FilePosition(file), 500u);
    EXPECT_EQ(platform::FileRead(file, buffer, 1), 0);
    platform::FileClose(file);

    // A closed or unknown handle reads nothing and harms nothing.
    EXPECT_EQ(platform::FileRead(file, buffer, 1), 0);
    EXPECT_EQ(platform::FileSize(file), 0u);
    platform::FileClose(file);
    EXPECT_EQ(platform::FileRead(platform::kNoFile, buffer, 1), 0);
}

TEST_F(HostFiles, HandleTableFillsAndFrees) {
    Put("a.VOC", "a");
    std::string word = "a";
    std::string program = "tombix";
    std::vector<char*> argv = {program.data(), word.data()};
    platform::host::SetCommandLine(2, argv.data());

    std::vector<platform::FileHandle> handles;
    for (;;) {
        const platform::FileHandle file = platform::FileOpen(ShortString("A.VOC"), 0);
        if (file == platform::kNoFile) break;
        handles.push_back(file);
        ASSERT_LT(handles.size(), 1000u);
    }
    EXPECT_GE(handles.size(), 4u);
    platform::FileClose(handles.back());
    const platform::FileHandle again = platform::FileOpen(ShortString("A.VOC"), 0);
    EXPECT_EQ(again, handles.back());
    handles.back() = again;
    for (const platform::FileHandle file : handles) platform::FileClose(file);
}

}  // namespace
