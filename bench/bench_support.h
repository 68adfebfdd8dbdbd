// What the benchmarks of whole program runs share: a scratch folder holding the card file the
// programs use, a timed run of a program in it, and a store on a fresh card timed against cp of
// the same file.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "program_linking.h"

extern char** environ;

namespace bench {

// A file built in this tree, e.g. Built("programs/tombix").
inline std::string Built(const std::string& path) {
    return std::string(ULTRA_BINARY_DIR) + "/" + path;
}

// One benchmark program's scratch folder, made at start and removed at the end. The programs run
// in it against its card file "card" (ULTRASOUND_CARD), with ULTRASND unset.
class ProgramRuns {
  public:
    explicit ProgramRuns(const std::string& name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (name + "-bench-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        setenv("ULTRASOUND_CARD", File("card").c_str(), 1);
        unsetenv("ULTRASND");
    }
    ~ProgramRuns() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ProgramRuns(const ProgramRuns&) = delete;
    ProgramRuns& operator=(const ProgramRuns&) = delete;

    std::string File(const std::string& name) const { return dir_ + "/" + name; }

    // Runs a program in the folder, output thrown away; returns seconds taken.
    double RunTimed(const std::vector<std::string>& argv) const {
        std::vector<std::string> copies = argv;
        std::vector<char*> args;
        for (auto& a : copies) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        const auto begin = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
        int status = 0;
        waitpid(pid, &status, 0);
        const auto end = std::chrono::steady_clock::now();
        posix_spawn_file_actions_destroy(&actions);
        return std::chrono::duration<double>(end - begin).count();
    }

    // The card file as `ultracard new` makes it.
    void FreshCard() const {
        std::filesystem::remove(File("card"));
        RunTimed({Built("tools/ultracard"), "--card", File("card"), "new"});
    }

    // Each iteration stores `name` + `extension` with `program -L name` on a fresh card, timed,
    // then copies the same file with cp, timed apart. Counters: the program's and cp's seconds
    // per run and their ratio.
    void StoreAgainstCp(benchmark::State& state, const std::string& program,
                        const std::string& name, const std::string& extension) const {
        const std::string file = name + extension;
        const std::string copy = "COPY" + extension;
        state.SetLabel(ProgramLinking(Built("programs/" + program)));
        double stored = 0, cp = 0;
        for (auto _ : state) {
            state.PauseTiming();
            FreshCard();
            std::filesystem::remove(File(copy));
            state.ResumeTiming();
            stored += RunTimed({Built("programs/" + program), "-L", name});
            state.PauseTiming();
            cp += RunTimed({"/bin/cp", file, copy});
            state.ResumeTiming();
        }
        state.counters[program + "_s"] = stored / static_cast<double>(state.iterations());
        state.counters["cp_s"] = cp / static_cast<double>(state.iterations());
        state.counters["ratio_to_cp"] = stored / cp;
    }

  private:
    std::string dir_;
};

}  // namespace bench
