/*
 * Runs a program as a child process, feeds it standard input through a pipe, gathers its two
 * output streams and returns them with its exit code. Run resolves the path before forking, so a
 * program that was not built throws in the caller, while ExecChild does the child's half and can
 * report trouble only by exit code. ScratchDir ties a uniquely named temporary folder to an
 * object's lifetime.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// The programs folder is tried before the tools folder, so it wins when both hold an executable of
// that name.
std::string ProgramPath(const std::string& name) {
    for (const char* folder : {"/programs/", "/tools/"}) {
        std::string path = std::string(ULTRA_BINARY_DIR) + folder + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    throw std::runtime_error("program not built: " + name);
}

std::string ResolveProgram(const std::string& program) {
    return program.find('/') == std::string::npos ? ProgramPath(program) : program;
}

void ExecChild(const std::string& path, const std::vector<std::string>& args,
               const RunOptions& options) {
    // After this step a relative `path` is looked up from the new directory. _exit skips the exit
    // handlers and buffered output that the fork copied from the test process.
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    // Removal comes first, so a variable named in both lists ends up set.
    for (const auto& name : options.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    std::string program = path;
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
    const std::string path = ResolveProgram(program);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // No controlling terminal: the programs must not wait for a key.
        setsid();
        ExecChild(path, args, options);
    }
    // The parent must drop its copies of the child's ends: while a write end stays open here,
    // reads never see end of file and the loop below cannot finish.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Feed stdin, then close it.
    const std::string& input = options.stdin_data;
    size_t written = 0;
    while (written < input.size()) {
        ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    close(in_pipe[1]);

    RunResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup also sets revents, so the last read returns 0 and closes that stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, which lets the other stream go on alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal 9 gives 137, as in a shell.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ultra-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
}

std::string ScratchDir::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
