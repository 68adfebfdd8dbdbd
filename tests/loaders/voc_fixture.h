// The voice file loader's test fixture: an emulated card in memory behind the port seam, the file
// on disk in a scratch folder, the console captured, and the checks every load must pass.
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
#include "gus.h"
#include "process.h"
#include "samplemanager.h"
#include "voc_builder.h"
#include "voc_layout.h"

namespace voctest {

constexpr std::uint8_t kUntouched = 0x55;  // card memory before the load

class VocLoad : public testing::Test {
  protected:
    void SetUp() override { UseCard(1024); }
    void TearDown() override {
        platform::host::CaptureOutput(nullptr);
        card_.Uninstall();
    }

    void UseCard(std::uint16_t memory_kb) {
        unsetenv("ULTRASND");
        emulator::PowerOn(*card_.state, 0x220, memory_kb);
        std::memset(card_.state->memory, kUntouched, memory_kb * 1024u);
        card_.Install();
        GusInit();
        ASSERT_EQ(DramSizeKB, memory_kb);
        DramTop = static_cast<std::int32_t>(DramSizeKB) * 1024 - 1;
    }

    // Loads `file` into `slot` from `start` as the core does for the typed word `typed`: the file
    // lies on disk as DRUM.VOC, ArgName is DRUM. Checks what every load must leave behind.
    bool Load(const std::string& file, std::uint8_t slot = 1, std::uint32_t start = 1024,
              const std::string& typed = "drum.wav") {
        scratch_.Write("DRUM.VOC", file);
        std::string word = scratch_.File(typed);
        std::string program = "tombix";
        std::vector<char*> argv = {program.data(), word.data()};
        platform::host::SetCommandLine(2, argv.data());
        CurrentWord = 0;
        ArgDir = ShortString();
        ArgName = ShortString("DRUM");

        SampleEntry& entry = SampleDirectory[slot - 1];
        entry = EmptyEntry;
        std::memcpy(entry.name, "DRUM    ", 8);
        entry.start = start;
        ConvertSign = true;  // the loader must leave both flags off, whatever it found
        SixteenBit = true;
        output_.clear();
        platform::host::CaptureOutput(&output_);

        const bool loaded = LoadVocFile(slot);

        platform::host::CaptureOutput(nullptr);
        EXPECT_FALSE(ConvertSign);
        EXPECT_FALSE(SixteenBit);
        EXPECT_TRUE(std::memcmp(entry.name, "DRUM    ", 8) == 0);
        EXPECT_EQ(entry.start, start);
        // The first handle is free again: the loader closed its file.
        const platform::FileHandle probe = platform::FileOpen(ShortString("DRUM.VOC"), 0);
        EXPECT_EQ(probe, 0) << "the loader left its file open";
        platform::FileClose(probe);
        return loaded;
    }

    const SampleEntry& Entry(std::uint8_t slot = 1) const { return SampleDirectory[slot - 1]; }
    std::string Memory(std::uint32_t from, std::uint32_t count) const {
        return std::string(reinterpret_cast<const char*>(card_.state->memory) + from, count);
    }
    static std::string Untouched(std::size_t count) { return std::string(count, kUntouched); }

    platform::host::MemoryCard card_{0x220, 1024};
    testsupport::ScratchDir scratch_;
    std::string output_;
};

}  // namespace voctest
