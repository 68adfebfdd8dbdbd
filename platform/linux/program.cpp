// The start of a host program run: its name for the host's messages, the command line, and the
// words that the host's conventions reserve (--help, --version), before the program proper.
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "console.h"
#include "process_start.h"
#include "program_info.h"
#include "services.h"

namespace platform::host {
namespace {
// The lines that follow the program's own help, while --help shows it.
const char* const* help_after = nullptr;
}  // namespace

void EndHelp() {
    if (help_after == nullptr) return;
    for (const char* const* line = help_after; *line != nullptr; ++line) {
        ConsoleWriteUtf8(*line);
        WriteLineEnd();
    }
    help_after = nullptr;
}

bool StartProgram(int argc, char** argv, const ProgramInfo& info) {
    PrepareProcess(info.name);
    SetCommandLine(argc, argv);
    if (TypedWordCount() > 0xFFFF) {
        // The count of words is 16 bits wide; more would wrap round and be read as a few.
        ErrorLine("too many command-line words (" + std::to_string(TypedWordCount()) +
                  "; at most 65535)");
        std::exit(EndOfOutput(kExitRefused));
    }
    if (info.no_card_word != nullptr && TypedWordCount() > 0 &&
        *OriginalWord(0) == info.no_card_word) {
        ExpandFolders(info.folder_extension != nullptr ? info.folder_extension : "");
        return false;
    }
    // Only these two words as a whole change meaning: the first of them decides.
    for (std::size_t i = 0; i < TypedWordCount(); ++i) {
        const std::string& word = *OriginalWord(static_cast<std::uint16_t>(i));
        if (word == "--version") {
            ConsoleWriteUtf8(std::string(info.name) + " " ULTRA_VERSION "\n");
            Exit(0);
        }
        if (word != "--help") continue;
        if (info.help_word != nullptr) {
            // The program shows its own help text; it needs no card for that.
            char* words[] = {argv[0], const_cast<char*>(info.help_word)};
            SetCommandLine(2, words);
            help_after = info.help_lines;
            return false;
        }
        WriteOut(info.usage);
        WriteLineEnd();
        for (const char* const* line = info.help_lines; *line != nullptr; ++line) {
            ConsoleWriteUtf8(*line);
            WriteLineEnd();
        }
        Exit(0);
    }
    // -h is the help of many a program, but not of these, and keeps what it does here (a sample
    // name to a player, a start address to the dump): a hint at the word that is the help.
    for (std::size_t i = 0; i < TypedWordCount(); ++i) {
        const std::string& word = *OriginalWord(static_cast<std::uint16_t>(i));
        if (word == "-h" || word == "-H")
            ErrorLine(word + " is not an option of " + info.name + "; '" + info.name +
                      " --help' shows the help");
    }
    return true;
}

}  // namespace platform::host
