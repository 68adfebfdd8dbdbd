// Runs a built program in a scratch folder and captures what it writes, for end-to-end tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
    int exit_code = -1;
};

struct RunOptions {
    std::string directory;                                 // working directory; empty: current
    std::vector<std::pair<std::string, std::string>> env;  // variables set for the program
    std::vector<std::string> unset;                        // variables removed from the environment
    std::string stdin_data;                                // fed to standard input
};

// Path of a program built in this tree ("tombix", "ultracard", ...).
std::string ProgramPath(const std::string& name);

// `program` as the runners take it: a path when it holds a '/', else a program built here.
std::string ResolveProgram(const std::string& program);

// For a forked child: moves to the options' directory, sets up its environment and executes
// `path` with `args`. Never returns; exit code 126 when the directory cannot be entered, 127 when
// the program cannot be executed.
[[noreturn]] void ExecChild(const std::string& path, const std::vector<std::string>& args,
                            const RunOptions& options);

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// A fresh scratch folder under the test temp directory, removed by the destructor.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

  private:
    std::string path_;
};

}  // namespace testsupport
