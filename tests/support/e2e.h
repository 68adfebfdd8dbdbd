// Helpers of the end-to-end tests: a scratch folder with its own emulated card, program runs
// against it, a run on a pseudo-terminal, and Creative Voice File bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "voc_builder.h"  // VocBuilder for the files the tests store

namespace testsupport {

// A scratch folder whose card file "card" is made with `ultracard new` and the given options.
class CardDir {
  public:
    explicit CardDir(const std::vector<std::string>& new_options = {});
    const ScratchDir& dir() const { return dir_; }
    std::string CardFile() const { return dir_.File("card"); }

    // Runs a program in the folder against the card, with ULTRASND unset unless `ultrasnd` is
    // given.
    RunResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::string& ultrasnd = "") const;
    // `ultracard --card <card> args...`; fails the test when it does not end with 0.
    std::string Card(const std::vector<std::string>& args) const;
    RunOptions Options(const std::string& ultrasnd = "") const;
    // Starts `ultracard --card <card> words...` in the background, as Run would run it, with
    // standard input from /dev/null, standard output and error into the files `out` and `err`,
    // and `env` set besides; its process id.
    pid_t StartCardTool(const std::vector<std::string>& words, const std::string& out,
                        const std::string& err,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) const;

  private:
    ScratchDir dir_;
};

// Waits (at most a minute) for `done`; what it says then.
bool WaitFor(const std::function<bool()>& done);

// How `pid` ended, waiting for it at most a minute (and killing it after that): its exit status,
// or -1 when it did not exit by itself.
int EndOf(pid_t pid);

// `options` with the card's clock following real time again (its card leaps to the present),
// for a run that only needs some card time to pass, such as a short recording.
RunOptions RealClock(RunOptions options);

// Runs a program with a pseudo-terminal as its controlling terminal and standard input, its
// standard output on that terminal (passed byte for byte, no "\r" added) or on a pipe
// (`output`), and standard error on a pipe. Waits for `prompt` on standard output, checks that
// the program then sits waiting (still running, nothing more written) for `settle_ms`, runs
// `while_waiting` (if given), types one key on the terminal and collects the rest. With an empty
// `prompt`, no key is typed: the program must end by itself (one still running after 60 s is
// killed, and its exit code tells so).
enum class KeyWaitOutput { kTerminal, kPipe };
struct KeyWaitResult {
    std::string before_key;  // standard output up to the moment the key was typed
    bool waited = false;     // the prompt came and the program waited for the key
    std::string out;         // all of standard output
    std::string err;         // standard error
    int exit_code = -1;
};
KeyWaitResult RunWithKey(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options, const std::string& prompt, int settle_ms = 300,
                         const std::function<void()>& while_waiting = {},
                         KeyWaitOutput output = KeyWaitOutput::kTerminal);

// Runs a program with its standard output (and standard input) on a pseudo-terminal; returns
// what the terminal got, line ends as the terminal turns them ("\r\n"), and the exit code.
RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                        const RunOptions& options);

// Lines joined, each ended by "\n".
std::string Lines(const std::vector<std::string>& lines);

// The names in a folder but "." and "..", sorted.
std::vector<std::string> FolderEntries(const std::string& path);

}  // namespace testsupport
