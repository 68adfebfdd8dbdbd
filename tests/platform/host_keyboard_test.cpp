// The key wait reads the terminal itself: it waits for a key written to a pseudo-terminal, is not
// satisfied by redirected standard input, and does not wait at all without a terminal or while
// standard output goes elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "services.h"

namespace {

// How long a child is given before the test counts it as stuck: only a failing run waits this
// long, so it can be generous enough for any load.
constexpr int kFailAfterMs = 60'000;

// Exit codes of the waiting child.
constexpr int kRestored = 0;
constexpr int kSettingsChanged = 2;

// The child's part: announce, wait for a key, check the terminal is as it was, say done.
[[noreturn]] void WaitInChild() {
    termios before{};
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    const bool have_tty = tty >= 0 && tcgetattr(tty, &before) == 0;
    platform::WriteOut("waiting");
    platform::WaitKey();
    termios after{};
    bool same = true;
    if (have_tty) {
        tcgetattr(tty, &after);
        same = before.c_lflag == after.c_lflag && before.c_cc[VMIN] == after.c_cc[VMIN];
    }
    const char done[] = "|done";
    if (write(STDOUT_FILENO, done, sizeof done - 1) < 0) _exit(3);
    _exit(same ? kRestored : kSettingsChanged);
}

// Whether the child has ended within `ms`; its status in `status`.
bool EndsWithin(pid_t child, int ms, int& status) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(child, &status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads what the child wrote to the terminal until `marker` shows up or `ms` pass.
std::string ReadUntil(int master, const std::string& marker, int ms) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen.find(marker) == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char chunk[256];
            const ssize_t got = read(master, chunk, sizeof chunk);
            if (got <= 0) break;
            seen.append(chunk, static_cast<std::size_t>(got));
        }
    }
    return seen;
}

// `stdin_data` non-empty: the child's standard input is a pipe holding it.
void WaitsForAKeyOnTheTerminal(const std::string& stdin_data) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!stdin_data.empty()) {
            int fds[2];
            if (pipe(fds) != 0) _exit(4);
            if (write(fds[1], stdin_data.data(), stdin_data.size()) < 0) _exit(4);
            close(fds[1]);
            dup2(fds[0], STDIN_FILENO);
            close(fds[0]);
        }
        WaitInChild();
    }
    // Output written before the wait is out before the wait begins.
    const std::string before = ReadUntil(master, "waiting", kFailAfterMs);
    EXPECT_EQ(before, "waiting");
    int status = 0;
    EXPECT_FALSE(EndsWithin(child, 300, status)) << "returned without a key";

    ASSERT_EQ(write(master, "k", 1), 1);
    const bool ended = EndsWithin(child, kFailAfterMs, status);
    if (!ended) kill(child, SIGKILL), waitpid(child, &status, 0);
    ASSERT_TRUE(ended) << "the key did not end the wait";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kRestored);
    // No echo: the key does not appear between the prompt and what followed the wait.
    EXPECT_EQ(ReadUntil(master, "|done", kFailAfterMs), "|done");
    close(master);
}

TEST(WaitKey, WaitsForAKeyOnTheTerminal) {
    WaitsForAKeyOnTheTerminal("");
}

TEST(WaitKey, RedirectedInputDoesNotAnswer) {
    WaitsForAKeyOnTheTerminal("keys on stdin\n");
}

// Standard output into a pipe (tombix | less) or a file: the terminal is there, but nobody reads
// a page before the prompt, so there is no wait and the terminal stays as it was.
TEST(WaitKey, OutputElsewhereNoWait) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        WaitInChild();
    }
    close(out[1]);
    int status = 0;
    const bool ended = EndsWithin(child, kFailAfterMs, status);
    if (!ended) kill(child, SIGKILL), waitpid(child, &status, 0);
    ASSERT_TRUE(ended) << "waited for a key with standard output on a pipe";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kRestored);
    EXPECT_EQ(ReadUntil(out[0], "|done", kFailAfterMs), "waiting|done");
    close(out[0]);
    close(master);
}

TEST(WaitKey, NoTerminalNoWait) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();  // a new session has no controlling terminal
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        platform::WaitKey();
        _exit(0);
    }
    int status = 0;
    const bool ended = EndsWithin(child, kFailAfterMs, status);
    if (!ended) kill(child, SIGKILL), waitpid(child, &status, 0);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
