// The fixture of the wave loader tests: an emulated card in memory installed as the port bus, the
// library started against it, and one call of the loader on a file written to a scratch folder.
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
#include "process.h"
#include "samplemanager.h"
#include "wav_builder.h"
#include "wav_layout.h"

namespace testsupport {

// What one call of the loader left behind.
struct WavLoad {
    bool stored = false;
    std::string out;  // console output
    SampleEntry entry{};
};

// 8-bit data as the card holds it: every byte with its sign bit flipped.
inline std::string Flipped(std::string bytes) {
    for (char& c : bytes) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ 0x80);
    return bytes;
}

// `count` bytes of a pattern that differs with `seed`, so that channels are told apart.
inline std::string Pattern(std::size_t count, std::uint32_t seed) {
    std::string out(count, '\0');
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

inline std::string Zeros(std::size_t count) {
    return std::string(count, '\0');
}

constexpr std::uint8_t kUntouched = 0x55;  // card memory before the load
inline std::string Untouched(std::size_t count) {
    return std::string(count, kUntouched);
}

class WavLoaderTest : public ::testing::Test {
  protected:
    static constexpr std::uint16_t kBase = 0x240;

    void SetUp() override {
        unsetenv("ULTRASND");
        std::memset(card_.state->memory, kUntouched, sizeof card_.state->memory);
        card_.Install();
        GusInit();
        ASSERT_EQ(DramSizeKB, 1024);
        DramTop = static_cast<std::int32_t>(DramSizeKB) * 1024 - 1;
    }

    // Writes `bytes` as SONG.WAV, names it as the command line would and loads it into `slot`
    // with the given start. The checks that hold after every load are made here.
    WavLoad Load(const std::string& bytes, std::uint32_t start = 1024, std::uint8_t slot = 1) {
        scratch_.Write("SONG.WAV", bytes);
        return LoadNamed("SONG", start, slot);
    }

    WavLoad LoadNamed(const std::string& name, std::uint32_t start = 1024, std::uint8_t slot = 1) {
        std::string program = "radnel";
        std::string word = scratch_.path() + "/" + name;
        std::vector<char*> argv = {program.data(), word.data()};
        platform::host::SetCommandLine(2, argv.data());
        CurrentWord = 0;
        ArgDir = "";
        ArgName = ShortString(name.c_str());
        SampleDirectory[slot - 1] = EmptyEntry;
        SampleDirectory[slot - 1].start = start;
        // The loader must leave both flags off, whatever it found.
        ConvertSign = true;
        SixteenBit = true;

        const std::size_t descriptors = OpenDescriptorCount();
        WavLoad result;
        platform::host::CaptureOutput(&result.out);
        result.stored = LoadWavFile(slot);
        platform::host::CaptureOutput(nullptr);
        result.entry = SampleDirectory[slot - 1];

        EXPECT_FALSE(ConvertSign);
        EXPECT_FALSE(SixteenBit);
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "the file was left open";
        EXPECT_EQ(ArgName, ShortString((name + ".WAV").c_str()));
        return result;
    }

    // Card memory from `from`, `count` bytes, as the card holds them.
    std::string Memory(std::uint32_t from, std::size_t count) {
        const auto* bytes = reinterpret_cast<const char*>(card_.state->memory);
        return std::string(bytes + from, count);
    }

    platform::host::MemoryCard card_{kBase, 1024};
    ScratchDir scratch_;
};

}  // namespace testsupport
