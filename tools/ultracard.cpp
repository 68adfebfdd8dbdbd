// ultracard: makes, shows, switches off and adjusts the emulated card that the programs use on
// the host. The card lives in a state file (see --help); the programs find it the same way.
// Here: the command table (names, help texts, the function of each) and the dispatch through it;
// the commands are in ultracard/.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "card_file.h"
#include "process_start.h"
#include "program_names.h"
#include "ultracard/card_commands.h"
#include "ultracard/command_support.h"
#include "ultracard/measure_command.h"
#include "ultracard/sound_commands.h"

namespace {

using namespace ultracard;

// What a command does, with the path of the card's state file and the words after the command.
using CommandRun = int (*)(const std::string& path, const std::vector<std::string>& args);

// A command that takes no words after it.
template <int (*run)(const std::string& path)>
int Alone(const std::string& path, const std::vector<std::string>& /*args*/) {
    return run(path);
}

// One command: its name, the words after it, what it does (the lines of the help text), and the
// function that does it.
struct CommandHelp {
    const char* name;
    const char* synopsis;
    const char* description;
    CommandRun run;
    bool takes_words = true;  // false: any word after the command is a usage error
};
// The descriptions are wrapped so that every line of the help fits in 80 columns.
constexpr CommandHelp kCommands[] = {
    {"new", "[--base HEX] [--memory KB]",
     "make a new card, replacing the one there:\n"
     "base port 200..2A0 in steps of 10 (default\n"
     "220), memory 256, 512, 768 or 1024 KB\n"
     "(default 1024); memory starts all zero",
     New},
    {"show", "", "print the card's state, room left and\nsounding voices", Alone<Show>, false},
    {"map", "",
     "draw card memory: the directory, each\n"
     "sample, the free space and the 256 KB\n"
     "banks (coloured on a terminal)",
     Alone<Map>, false},
    {"off", "", "switch the card off (remove its state file)", Alone<Off>, false},
    {"megaem", "on|off", "pretend a resident driver is loaded, or not", MegaEm},
    {"advance", "MS", "move the card's clock on by MS milliseconds", Advance},
    {"record", "FILE.wav|- [--seconds S] [-- COMMAND...]",
     "record the card's output (16-bit stereo at\n"
     "the card's first frame rate, at its pitch\n"
     "throughout) for S seconds of card time, or\n"
     "until the card falls silent (waiting up to\n"
     "10 s for it to sound); FILE - writes it to\n"
     "standard output; a card that never sounds\n"
     "(or is held in reset) gives silence and a\n"
     "line saying so, and without --seconds exit\n"
     "code 1; with COMMAND, runs it once the\n"
     "recording has begun and records until it\n"
     "has ended and the card is silent",
     Record},
    {"play", "", "play the card's output on the sound device\nuntil the card falls silent",
     Alone<Play>, false},
    {"measure", "REC.wav [--picture FILE.png]",
     "measure a recording of 'cardkit -P' (any\n"
     "rate): pan and volume laws, frame rate,\n"
     "FC bit 0, interpolation, loops, ramps,\n"
     "clipping, 16-bit voices; a picture of the\n"
     "pan law and volume ladder (REC.png)",
     Measure},
};

// The programs that use the card, those of programs/list in its order, as a sentence names them:
// "a, b `last` c".
std::string ProgramNames(const char* last) {
    std::string named;
    const std::size_t count = std::size(programs::kProgramNames);
    for (std::size_t k = 0; k < count; ++k)
        named.append(k == 0 ? "" : k + 1 == count ? last : ", ").append(programs::kProgramNames[k]);
    return named;
}

// A paragraph laid out in lines of at most 80 columns, broken at its blanks.
std::string Wrapped(const std::string& text) {
    constexpr std::size_t kWidth = 80;
    std::string out, line;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > kWidth)
            out.append(line).append("\n"), line.clear();
        line.append(line.empty() ? "" : " ").append(word);
        at = end + 1;
    }
    return out.append(line).append("\n");
}

constexpr const char* kUsageTail =
    "\n"
    "Options:\n"
    "  -c, --card=FILE  the card's state file (default: $ULTRASOUND_CARD, else\n"
    "                   $XDG_RUNTIME_DIR/ultrasound/card, else\n"
    "                   $XDG_STATE_HOME/ultrasound/card or\n"
    "                   ~/.local/state/ultrasound/card)\n"
    "  -h, --help       show this help and exit (ultracard COMMAND --help: that\n"
    "                   command's own)\n"
    "  -V, --version    show the version and exit\n"
    "Options take their value as --card=FILE or --card FILE, before the command;\n"
    "a command's own options (--base, --memory, --seconds) come after it, in the\n"
    "same forms.\n"
    "\n";
constexpr const char* kEnvironment =
    "Environment: ULTRASOUND_AUDIO=device|off|FILE.wav says where the sound that\n"
    "a program run leaves playing goes (default: the sound device, when a sound\n"
    "server runs).\n";

// The command and its synopsis, as the help texts show it.
std::string Synopsis(const CommandHelp& command) {
    std::string text = command.name;
    if (*command.synopsis != '\0') text.append(" ").append(command.synopsis);
    return text;
}

// The lines of the command's description.
std::vector<std::string> DescriptionLines(const CommandHelp& command) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* c = command.description;; ++c) {
        if (*c == '\n' || *c == '\0') {
            lines.push_back(line);
            line.clear();
            if (*c == '\0') break;
        } else {
            line += *c;
        }
    }
    return lines;
}

// Where the descriptions start in the help; a command whose synopsis reaches it has its
// description from the next line on.
constexpr std::size_t kDescriptionColumn = 35;

std::string Usage() {
    std::string out =
        "Usage: ultracard [--card FILE] COMMAND [ARGS]\n" +
        Wrapped("Manage the emulated sound card that " + ProgramNames(" and ") + " use here.") +
        "\nCommands:\n";
    const std::size_t column = kDescriptionColumn;
    for (const CommandHelp& command : kCommands) {
        std::string head(2, ' ');
        head.append(Synopsis(command));
        if (head.size() + 2 > column) out.append(head).append("\n"), head.clear();
        for (const std::string& line : DescriptionLines(command)) {
            head.resize(column, ' ');
            out.append(head).append(line).append("\n");
            head.clear();
        }
    }
    return out.append(kUsageTail)
        .append(Wrapped(
            "A missing card file is a card fresh from power-on: every command but off makes it, "
            "and so does a run of " +
            ProgramNames(" or ") + "."))
        .append(kEnvironment);
}

std::string CommandUsage(const CommandHelp& command) {
    std::string out = "Usage: ultracard [--card FILE] ";
    out.append(Synopsis(command)).append("\n");
    for (const std::string& line : DescriptionLines(command))
        out.append("  ").append(line).append("\n");
    return out;
}

const CommandHelp* FindCommand(const std::string& name) {
    for (const CommandHelp& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

int Run(int argc, char** argv) {
    static const option kOptions[] = {
        {"card", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    std::string path;
    opterr = 0;
    for (;;) {
        // "+": the options end at the command; ":": a missing value is told apart.
        const int got = getopt_long(argc, argv, "+:c:hV", kOptions, nullptr);
        if (got == -1) break;
        const std::string word = argv[optind - 1];
        switch (got) {
            case 'h':
                std::fputs(Usage().c_str(), stdout);
                return 0;
            case 'V':
                std::puts("ultracard " ULTRA_VERSION);
                return 0;
            case 'c':
                path = optarg;
                if (path.empty()) return UsageError("--card needs a file name");
                break;
            case ':':
                return UsageError(
                    (optopt == 'c' ? std::string("--card") : word.substr(0, word.find('='))) +
                    " needs a file name");
            default:
                return UsageError("unknown option '" +
                                  (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                               : word.substr(0, word.find('='))) +
                                  "'");
        }
    }
    if (optind == argc) return UsageError("no command given");
    const std::string command = argv[optind];
    const std::vector<std::string> rest(argv + optind + 1, argv + argc);
    const CommandHelp* help = FindCommand(command);
    if (help == nullptr) return UsageError("unknown command '" + command + "'");
    // "ultracard COMMAND --help" wherever the word stands among the command's own (those after
    // "--" are another program's).
    for (const std::string& word : rest) {
        if (word == "--") break;
        if (word == "--help" || word == "-h") {
            std::fputs(CommandUsage(*help).c_str(), stdout);
            return 0;
        }
    }
    if (!help->takes_words && !rest.empty()) return UsageError(command + ": takes no arguments");
    if (path.empty()) {
        std::string error;
        path = platform::host::CardPath(error);
        if (path.empty()) return Failure(error);
    }
    return help->run(path, rest);
}

}  // namespace

int main(int argc, char** argv) {
    platform::host::PrepareProcess("ultracard");
    const int code = Run(argc, argv);
    // Output that could not be written (a full disk, a closed pipe) is a failure of the run.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "ultracard: standard output: %s\n", std::strerror(errno));
        return code == 0 ? kExitFailure : code;
    }
    return code;
}
