// How a program run hands the card's renderer the follower to go on from: through a pipe, taken
// over only whole and from the same build.
#include "renderer_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "card_follower.h"
#include "card_state.h"

namespace {

std::string Drain(int fd) {
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
    close(fd);
    return bytes;
}

int PipeHolding(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 16), static_cast<int>(bytes.size()));
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    return ends[0];
}

TEST(RendererStart, AFollowerIsTakenOverWholeOrNotAtAll) {
    auto card = std::make_unique<emulator::CardState>();
    emulator::PowerOn(*card, 0x220, 1024);
    card->active_field = 0xDF;  // 32 voices, so the follower differs from a new one
    emulator::CardFollower sent;
    sent.Start(*card, 5'000'000'000);
    const int fd = platform::host::WriteRendererStart(sent);
    ASSERT_GE(fd, 0);
    const std::string whole = Drain(fd);
    ASSERT_GT(whole.size(), sizeof sent);

    struct Case {
        const char* what;
        std::string bytes;
        bool taken;
    };
    std::string other_version = whole;
    other_version[8] ^= 1;  // the first byte of the version, after the eight-byte mark
    std::string garbled = whole;
    for (std::size_t i = whole.size() - sizeof sent; i < whole.size(); ++i) garbled[i] = '\xFF';
    const Case cases[] = {
        {"whole", whole, true},
        {"cut short", whole.substr(0, whole.size() - 1), false},
        {"only the tag", whole.substr(0, whole.size() - sizeof sent), false},
        {"nothing", "", false},
        {"from another build", other_version, false},
        {"not a follower", garbled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emulator::CardFollower taken;
        const std::uint32_t rate_before = taken.rate_hz();
        const int fd = PipeHolding(c.bytes);
        EXPECT_EQ(platform::host::ReadRendererStart(fd, taken), c.taken);
        close(fd);
        if (c.taken) {
            // The same follower: handed on again, it gives the same bytes.
            EXPECT_EQ(Drain(platform::host::WriteRendererStart(taken)), whole);
            EXPECT_EQ(taken.rate_hz(), 617400u / 32);
        } else {
            EXPECT_EQ(taken.rate_hz(), rate_before);
        }
    }
}

}  // namespace
