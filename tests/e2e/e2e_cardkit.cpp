// The card kit as a built program on the emulated card: its programme holds the card for half a
// minute of polling, yet lets other programs at it (a recording of it goes on meanwhile).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e.h"

namespace {

using testsupport::CardDir;
using testsupport::RunResult;

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CardKit, TheProgrammeLetsOthersAtTheCardWhileItPlays) {
    CardDir card;
    const testsupport::RunOptions options = testsupport::RealClock(card.Options());
    const std::string out = card.dir().File("kit.out");
    const pid_t kit = fork();
    ASSERT_GE(kit, 0);
    if (kit == 0) {
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        testsupport::ExecChild(testsupport::ProgramPath("cardkit"), {"-P"}, options);
    }
    // The wait only ends a test that failed: the programme says "Playing:" at once.
    for (int i = 0; i < 1000 && Read(out).find("Playing:") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // While it plays, the card tool gets the card (within its wait for the card's lock) and finds
    // the programme's voices: the clock voice (the first) at least.
    const RunResult show =
        testsupport::Run("ultracard", {"--card", card.CardFile(), "show"}, options);
    kill(kit, SIGKILL);
    waitpid(kit, nullptr, 0);
    EXPECT_NE(Read(out).find("Playing:"), std::string::npos) << Read(out);
    EXPECT_EQ(show.exit_code, 0) << show.err;
    EXPECT_NE(show.out.find("voice 1: current "), std::string::npos) << show.out;
}

}  // namespace
