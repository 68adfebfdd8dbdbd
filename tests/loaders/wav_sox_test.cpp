// Wave files written by an independent tool (sox), made at test time: card memory must hold each
// channel's samples in order, converted for its width, as read from the file by a chunk walk of
// our own. sox writes its extensible format (a 40-byte format chunk) for more than two channels,
// which the loader refuses; "-t wavpcm" writes the plain form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "wav_fixture.h"

namespace testsupport {
namespace {

std::uint32_t Le(const std::string& bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The file read the proper way: every chunk walked, the format fields, the data chunk's body.
struct ParsedWav {
    std::uint32_t format_size = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate_hz = 0;
    std::uint16_t bits = 0;
    std::string data;
    std::size_t data_offset = 0;
};

ParsedWav Parse(const std::string& file) {
    ParsedWav wav;
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::string id = file.substr(at, 4);
        const std::uint32_t size = Le(file, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            wav.format_size = size;
            wav.channels = static_cast<std::uint16_t>(Le(file, body + 2, 2));
            wav.rate_hz = Le(file, body + 4, 4);
            wav.bits = static_cast<std::uint16_t>(Le(file, body + 14, 2));
        } else if (id == "data") {
            wav.data = file.substr(body, size);
            wav.data_offset = body;
        }
        at = body + size + size % 2;
    }
    return wav;
}

// What the card should hold from an even start, given the bytes from the first data byte to the
// end of the file: each channel's samples, 8-bit ones with their sign flipped, then its zero
// sample placed on an even address.
std::string ExpectedImage(const ParsedWav& wav, const std::string& stored) {
    const std::size_t unit = wav.bits / 8;
    const std::size_t frame = unit * wav.channels;
    const std::size_t per_channel = stored.size() / wav.channels;
    std::string image;
    for (std::size_t channel = 0; channel < wav.channels; ++channel) {
        std::string samples;
        for (std::size_t at = channel * unit; samples.size() < per_channel; at += frame)
            samples += stored.substr(at, std::min(unit, per_channel - samples.size()));
        image += wav.bits == 8 ? Flipped(samples) : samples;
        if (image.size() % 2 == 1) image.pop_back();
        image += Zeros(wav.bits == 8 ? 1 : 2);
    }
    return image;
}

struct SoxCase {
    int bits;
    int channels;
    bool plain;  // -t wavpcm
};

std::string CaseName(const SoxCase& c) {
    return std::to_string(c.bits) + "Bit" + std::to_string(c.channels) + "Channels" +
           (c.plain ? "Plain" : "Default");
}

void PrintTo(const SoxCase& c, std::ostream* out) {
    *out << CaseName(c);
}

std::vector<SoxCase> SoxCases() {
    std::vector<SoxCase> cases;
    for (int bits : {8, 16})
        for (int channels : {1, 2, 4, 8})
            for (bool plain : {false, true}) cases.push_back({bits, channels, plain});
    return cases;
}

class WavFromSox : public WavLoaderTest, public ::testing::WithParamInterface<SoxCase> {};

TEST_P(WavFromSox, StoresWhatTheFileHolds) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (apt-get install sox); files made by sox not tested";
    const SoxCase& c = GetParam();
    const int rate_hz = c.bits == 8 ? 11025 : 22050;
    const char* const tones[] = {"300", "500", "700", "900", "1100", "1300", "1500", "1700"};

    // 12345 frames: several transfer chunks for every frame size, and an odd channel length.
    std::string command = "sox -r " + std::to_string(rate_hz) + " -n -V1 -b " +
                          std::to_string(c.bits) + " -c " + std::to_string(c.channels) +
                          (c.plain ? " -t wavpcm '" : " '") + scratch_.File("SONG.WAV") +
                          "' synth 12345s";
    for (int channel = 0; channel < c.channels; ++channel)
        command += std::string(" sine ") + tones[channel];
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::string file = scratch_.Read("SONG.WAV");
    const ParsedWav wav = Parse(file);
    ASSERT_EQ(wav.channels, c.channels);
    ASSERT_EQ(wav.bits, c.bits);
    ASSERT_EQ(wav.data.size(), 12345u * c.channels * c.bits / 8);
    // Everything behind the data chunk's header is stored: here the data and, when its length is
    // odd, the chunk's pad byte.
    const std::string stored = file.substr(wav.data_offset);
    ASSERT_EQ(stored.size(), wav.data.size() + wav.data.size() % 2);
    const bool extensible = !c.plain && c.channels > 2;
    ASSERT_EQ(wav.format_size, extensible ? 40u : 16u);

    const WavLoad load = LoadNamed("SONG");

    if (extensible) {
        EXPECT_FALSE(load.stored);
        EXPECT_EQ(load.out, "Error in .wav file: SONG.WAV\n");
    } else if (c.bits == 16 && c.channels > 4) {
        EXPECT_FALSE(load.stored);
        EXPECT_EQ(load.out,
                  "16 bits multi-channel .wav files with 5 or more channels are not "
                  "supported...\n");
    } else {
        const std::string image = ExpectedImage(wav, stored);
        EXPECT_TRUE(load.stored);
        EXPECT_EQ(load.out, "");
        EXPECT_EQ(load.entry.stop, 1024 + image.size());
        EXPECT_EQ(load.entry.freq, rate_hz);
        EXPECT_EQ(load.entry.bits, c.bits);
        EXPECT_EQ(load.entry.channels, c.channels);
        EXPECT_TRUE(Memory(1024, image.size()) == image) << "card memory differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Sox, WavFromSox, ::testing::ValuesIn(SoxCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace testsupport
