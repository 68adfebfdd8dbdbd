/*
 * Runs programs as child processes for tests and gathers what they print and how they end. CardDir
 * builds the arguments and environment that tie a run to its own card file, and its constructor
 * goes through the same Card call that tests use later. Plain runs are handed to testsupport::Run,
 * background ones are forked here and are meant to be reaped with EndOf, which polls through
 * WaitFor. The two terminal runners fork onto a pseudo-terminal and read its master side until the
 * program's output closes, and then reap the child for its exit code.
 */
#include "e2e.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {

CardDir::CardDir(const std::vector<std::string>& new_options) {
    std::vector<std::string> args = {"new"};
    args.insert(args.end(), new_options.begin(), new_options.end());
    Card(args);
}

RunOptions CardDir::Options(const std::string& ultrasnd) const {
    RunOptions options;
    options.directory = dir_.path();
    // No sound from test runs: what they leave playing is not sent to the sound device.
    // The card's clock stands still but for `ultracard advance`: nothing a test sees depends on
    // how long its runs take.
    options.env = {{"ULTRASOUND_CARD", CardFile()},
                   {"ULTRASOUND_AUDIO", "off"},
                   {"ULTRASOUND_CLOCK", "manual"}};
    // An empty string stands for "not given", so a test cannot use it to set ULTRASND to an empty
    // value; the variable is unset so that one from the caller's own environment does not reach
    // the program.
    if (ultrasnd.empty()) {
        options.unset = {"ULTRASND"};
    } else {
        options.env.emplace_back("ULTRASND", ultrasnd);
    }
    return options;
}

pid_t CardDir::StartCardTool(const std::vector<std::string>& words, const std::string& out,
                             const std::string& err,
                             const std::vector<std::pair<std::string, std::string>>& env) const {
    std::vector<std::string> args = {"--card", CardFile()};
    args.insert(args.end(), words.begin(), words.end());
    RunOptions options = Options();
    options.env.insert(options.env.end(), env.begin(), env.end());
    // The path and options are made before the fork, leaving the child just its redirections and
    // the exec.
    const std::string program = ProgramPath("ultracard");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDWR), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ExecChild(program, args, options);
    }
    return pid;
}

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // `done` is asked once more after the loop, even when it has just said yes, so it must bear
    // being called again after success.
    return done();
}

int EndOf(pid_t pid) {
    int status = 0;
    bool ended = false;
    // `ended` latches: once waitpid has reaped the child, a second call would fail, and WaitFor
    // does call again after success.
    WaitFor([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; });
    // The blocking waitpid after the kill reaps the child, so no zombie is left; `ended` stays
    // false and the result is -1.
    if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunOptions RealClock(RunOptions options) {
    // Dropping the entry is not enough, as the variable could still be inherited, so it is also
    // put on the unset list.
    std::erase_if(options.env, [](const auto& v) { return v.first == "ULTRASOUND_CLOCK"; });
    options.unset.push_back("ULTRASOUND_CLOCK");
    return options;
}

RunResult CardDir::Run(const std::string& program, const std::vector<std::string>& args,
                       const std::string& ultrasnd) const {
    return testsupport::Run(program, args, Options(ultrasnd));
}

std::string CardDir::Card(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"--card", CardFile()};
    full.insert(full.end(), args.begin(), args.end());
    RunResult result = testsupport::Run("ultracard", full, Options());
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value:
    // the test is marked failed but carries on with the output.
    EXPECT_EQ(result.exit_code, 0) << "ultracard failed: " << result.err;
    return result.out;
}

namespace {

// Reads what is there on `fd` within `timeout_ms`; false at end of file.
bool ReadSome(int fd, std::string& into, int timeout_ms) {
    pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    // A timeout or an interrupted poll counts as still open, so callers need a deadline of their
    // own.
    if (ready <= 0) return true;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A terminal's master reports the end as an error (EIO), not as 0 bytes, so both count as the
    // end.
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

}  // namespace

RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                        const RunOptions& options) {
    const std::string path = ResolveProgram(program);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) ExecChild(path, args, options);
    RunResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program has ended and closed the terminal
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    // Reaped only after the output is drained: a program with much to print would block on a full
    // terminal, and waiting first would never return.
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

KeyWaitResult RunWithKey(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options, const std::string& prompt, int settle_ms,
                         const std::function<void()>& while_waiting, KeyWaitOutput output) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    const std::string path = ResolveProgram(program);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (output == KeyWaitOutput::kPipe) dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Descriptors 1 and 2 hold their own copies by now; a spare write end left open here would
        // keep the parent from seeing end of file.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // The terminal passes the program's bytes as they are ("\n" not turned into "\r\n").
        termios settings{};
        tcgetattr(0, &settings);
        settings.c_oflag &= static_cast<tcflag_t>(~OPOST);
        tcsetattr(0, TCSANOW, &settings);
        ExecChild(path, args, options);
    }
    // The parent's write ends must go too, or reading the pipes would never reach their end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Standard output comes from the terminal or the pipe; the other one is drained alongside.
    const int out_fd = output == KeyWaitOutput::kTerminal ? master : out_pipe[0];
    const int other_fd = output == KeyWaitOutput::kTerminal ? out_pipe[0] : master;
    std::string other;
    KeyWaitResult result;
    // Just the end of standard output ends the run; the other two are emptied without waiting, so
    // that the program does not block on a full pipe.
    const auto read_a_while = [&](int ms) {
        const bool open = ReadSome(out_fd, result.out, ms);
        ReadSome(other_fd, other, 0);
        ReadSome(err_pipe[0], result.err, 0);
        return open;
    };
    // Only ends a run that has gone wrong: the program normally ends long before.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool open = true;
    const bool typed = !prompt.empty();
    while (open && (!typed || result.out.find(prompt) == std::string::npos) &&
           std::chrono::steady_clock::now() < deadline) {
        open = read_a_while(50);
    }
    if (typed && open && result.out.find(prompt) != std::string::npos) {
        // The program must now sit still: no more output, not ended.
        const std::size_t seen = result.out.size();
        // Output counts from the size at which the prompt was seen: with 20 bytes then, a 21st
        // within the settle time makes `waited` false.
        const auto settle_end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
        while (open && std::chrono::steady_clock::now() < settle_end) open = read_a_while(20);
        int status = 0;
        result.waited = open && result.out.size() == seen && waitpid(pid, &status, WNOHANG) == 0;
    }
    if (while_waiting && result.waited) {
        while_waiting();
        // The callback may take long, so the program gets a fresh minute after it.
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    }
    result.before_key = result.out;
    const char key = ' ';
    // The key is typed even when the prompt never came or the program did not sit still, which
    // lets a program that reads it later still end.
    if (typed && write(master, &key, 1) != 1) result.waited = false;
    while (open && std::chrono::steady_clock::now() < deadline) open = read_a_while(50);
    if (open) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Whatever the program wrote to standard error is in the pipe by now (a renderer it started
    // holds none of its descriptors, but the pipe is not waited on for its end all the same).
    for (std::size_t had = result.err.size() + 1; had != result.err.size();) {
        had = result.err.size();
        ReadSome(err_pipe[0], result.err, 0);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(master);
    // A signal shows as 128 plus its number, so a run killed at the deadline gives 128 + 9 = 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    while (const dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (dir != nullptr) closedir(dir);
    // readdir promises no order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
