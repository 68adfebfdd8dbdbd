// The card tool's completion, loaded from the source tree by bash-completion as an interactive
// shell loads it: what each line offers on Tab.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e.h"
#include "process.h"

namespace {

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// One bash process runs every completion, and its whole output is compared at once, so a changed
// reply shows up as a difference in that text.
TEST(Completion, TheCardToolOffersWhatEachCommandTakes) {
    struct stat info {};
    // The skip returns from the test here, before any file is made. It covers only a missing
    // bash-completion; a completion script that fails to load still fails the test, through the
    // check on standard error.
    if (stat(kBashCompletion, &info) != 0)
        GTEST_SKIP() << "bash-completion is not installed (scripts/setup.sh installs it)";
    // This directory is also where the shell runs, so file name replies are exactly its entries,
    // bin and out.wav. Another entry made here would appear in the expected lines for record.
    testsupport::ScratchDir dir;
    dir.Write("out.wav", "");
    mkdir(dir.File("bin").c_str(), 0700);
    dir.Write("bin/tombix", "#!/bin/sh\n");
    // Bash offers a file from PATH as a command only if it is executable, so without this mode
    // "tombi" would have no reply.
    chmod(dir.File("bin/tombix").c_str(), 0755);
    // complete LINE: completes at the end of LINE as bash does; prints LINE, then the replies
    // sorted, on one line.
    const std::string script =
        "source " + std::string(kBashCompletion) + "\n" +
        "source '" ULTRA_SOURCE_DIR
        "/packaging/completion/ultracard'\n"
        // Outside a real completion bash refuses to change its options; nothing here needs them.
        "compopt() { :; }\n"
        "complete_line() {\n"
        "    COMP_LINE=$1 COMP_POINT=${#1}\n"
        "    read -r -a COMP_WORDS <<< \"$1\"\n"
        "    [[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
        "    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "    COMPREPLY=()\n"
        "    _ultracard ultracard \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "    local replies=\n"
        "    ((${#COMPREPLY[@]} == 0)) ||\n"
        "        replies=$(printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' ')\n"
        "    echo \"$1:${replies:+ ${replies% }}\"\n"
        "}\n"
        "for command in show map play off advance; do\n"
        "    complete_line \"ultracard $command \"\n"
        "    complete_line \"ultracard $command -\"\n"
        "done\n"
        "complete_line 'ultracard record '\n"
        "complete_line 'ultracard record -'\n"
        "complete_line 'ultracard record out.wav -- tombi'\n"
        "complete_line 'ultracard record out.wav -- tombix '\n";
    testsupport::RunOptions options;
    options.directory = dir.path();
    // The scratch bin makes tombix a command; /usr/bin supplies the sort and tr that the script
    // calls.
    options.env.emplace_back("PATH", dir.File("bin") + ":/usr/bin");
    const testsupport::RunResult run = testsupport::Run("/bin/bash", {"-c", script}, options);
    // Bash carries on after a failed source or an unknown function and reports it only here.
    EXPECT_EQ(run.err, "");
    // A blank before the colon means an empty next word is completed. "ultracard record " splits
    // into two words and gains an empty third, so COMP_CWORD is 2; "ultracard record out.wav --
    // tombi" has five words, and index 4, "tombi", is completed.
    EXPECT_EQ(run.out, testsupport::Lines({
                           "ultracard show :",
                           "ultracard show -: --help",
                           "ultracard map :",
                           "ultracard map -: --help",
                           "ultracard play :",
                           "ultracard play -: --help",
                           "ultracard off :",
                           "ultracard off -: --help",
                           "ultracard advance :",
                           "ultracard advance -: --help",
                           "ultracard record : bin out.wav",
                           "ultracard record -: - -- --help --seconds",
                           "ultracard record out.wav -- tombi: tombix",
                           "ultracard record out.wav -- tombix : bin out.wav",
                       }));
}

}  // namespace
