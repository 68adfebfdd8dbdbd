// The fixture of the patch tests: an emulated card in memory installed as the port bus, the
// patch player's front end on it, and patch files written to a scratch folder and named on the
// command line, one word at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card_bus.h"
#include "command_line.h"
#include "console.h"
#include "descriptors.h"
#include "gus.h"
#include "pat_builder.h"
#include "pat_layout.h"
#include "patch_player.h"
#include "process.h"
#include "sample_files.h"
#include "samplemanager.h"

namespace testsupport {

class PatchTest : public ::testing::Test {
  protected:
    static constexpr std::uint16_t kBase = 0x240;
    static constexpr std::uint8_t kUntouched = 0x55;
    static constexpr PlayerTexts kTexts = {"TITLE", "USAGE"};

    void SetUp() override {
        unsetenv("ULTRASND");
        unsetenv("ULTRASOUND_16BIT");
        std::memset(card_.state->memory, kUntouched, sizeof card_.state->memory);
        card_.Install();
        GusInit();
        ASSERT_EQ(DramSizeKB, 1024);
        ProgramTexts = &kTexts;
        ProgramLoader = LoadPatFile;
        ProgramExtension = &kPatchPlayer;
        NativeSixteenBit = true;
        kPatchPlayer.start();
        LoadDirectory();
    }

    // Runs the words as a run of the player takes them, one after another (each run begins
    // playing what it stores, and without a note), and returns what the console took.
    std::string Run(const std::vector<std::string>& words) {
        PlayAfterLoad = true;
        kPatchPlayer.start();
        std::vector<std::string> typed = {"patnel"};
        typed.insert(typed.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& w : typed) argv.push_back(w.data());
        platform::host::SetCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string out;
        const std::size_t descriptors = OpenDescriptorCount();
        platform::host::CaptureOutput(&out);
        for (CurrentWord = 0; CurrentWord < platform::WordCount(); ++CurrentWord) {
            ShortString word;
            platform::GetWord(CurrentWord, word);
            ProcessWord(word);
        }
        platform::host::ConsoleFlush();
        platform::host::CaptureOutput(nullptr);
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "a file was left open";
        EXPECT_FALSE(ConvertSign);
        EXPECT_FALSE(SixteenBit);
        return out;
    }

    // Writes `bytes` as NAME.PAT in the scratch folder and returns the word that names it.
    std::string Write(const std::string& name, const std::string& bytes) {
        scratch_.Write(name + ".PAT", bytes);
        return scratch_.path() + "/" + name;
    }

    std::string Memory(std::uint32_t from, std::size_t count) const {
        return std::string(reinterpret_cast<const char*>(card_.state->memory) + from, count);
    }
    std::string AllMemory() const { return Memory(0, 1024 * 1024); }
    SampleEntry CardEntry(std::uint8_t slot) const {
        SampleEntry entry;
        std::memcpy(&entry, card_.state->memory + 32 * (slot - 1), sizeof entry);
        return entry;
    }
    std::string Name(std::uint8_t slot) const {
        const SampleEntry entry = CardEntry(slot);
        return std::string(reinterpret_cast<const char*>(entry.name), 8);
    }
    const emulator::VoiceState& Voice(std::uint8_t v) const { return card_.state->voices[v]; }

    platform::host::MemoryCard card_{kBase, 1024};
    ScratchDir scratch_;
};

// `count` bytes of a pattern that differs with `seed`.
inline std::string PatPattern(std::size_t count, std::uint32_t seed) {
    std::string out(count, '\0');
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// The data with the sign bit of every `unit`-th byte from `first` on flipped.
inline std::string SignFlipped(std::string bytes, std::size_t unit, std::size_t first) {
    for (std::size_t i = first; i < bytes.size(); i += unit)
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i]) ^ 0x80);
    return bytes;
}

}  // namespace testsupport
