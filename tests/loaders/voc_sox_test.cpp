// Voice files written by an independent tool (sox), made at test time: the card must hold the
// file's sample data, found here by a walk of our own, with the sign bit flipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "voc_builder.h"
#include "voc_fixture.h"

namespace {

using voctest::VocLoad;

struct SoxVoice {
    std::string data;  // the sound of every type 1 and 2 block, in order
    int last_time_constant = -1;
};

std::uint32_t Little(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

// A plain walk over the blocks, each skipped by its own length.
SoxVoice Parse(const std::string& file) {
    SoxVoice voice;
    std::size_t at = Little(file, 20, 2);
    while (at < file.size() && file[at] != '\0') {
        const auto type = static_cast<std::uint8_t>(file[at]);
        const std::uint32_t length = Little(file, at + 1, 3);
        const std::size_t body = at + 4;
        if (type == 1) {
            voice.last_time_constant = static_cast<std::uint8_t>(file.at(body));
            voice.data += file.substr(body + 2, length - 2);
        } else if (type == 2) {
            voice.data += file.substr(body, length);
        }
        at = body + length;
    }
    return voice;
}

TEST_F(VocLoad, FilesMadeBySox) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (apt-get install sox); files made by sox not tested";
    const struct {
        int rate_hz;
        const char* seconds;
    } cases[] = {{22050, "0.3"}, {8000, "10"}, {44100, "1.5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.seconds << " s");
        const std::string made = scratch_.File("made.voc");
        const std::string command = "sox -n -r " + std::to_string(c.rate_hz) +
                                    " -c 1 -b 8 -e unsigned-integer '" + made + "' synth " +
                                    c.seconds + " sine 440";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string file = scratch_.Read("made.voc");
        const SoxVoice voice = Parse(file);
        ASSERT_GT(voice.data.size(), 1000u);
        ASSERT_GE(voice.last_time_constant, 0);

        ASSERT_TRUE(Load(file));
        EXPECT_EQ(output_, "");
        EXPECT_EQ(Entry().stop, 1024 + voice.data.size() - 1);
        EXPECT_EQ(Entry().freq, 1000000 / (256 - voice.last_time_constant));
        EXPECT_EQ(Memory(1024, voice.data.size()), testsupport::Signed(voice.data));
    }
}

}  // namespace
