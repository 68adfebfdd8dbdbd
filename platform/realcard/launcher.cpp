#include "launcher.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "card_lock.h"
#include "cp437.h"
#include "install_place.h"
#include "privileges.h"
#include "program_names.h"
#include "setting.h"

// The launcher holds privileges until it drops them: it is never built without these.
#if (!defined(__PIE__) && !defined(__PIC__)) || !defined(__SSP_STRONG__) || \
    !defined(__OPTIMIZE__) || !defined(_FORTIFY_SOURCE) || _FORTIFY_SOURCE < 2
#error \
    "the launcher is built position-independent, with -fstack-protector-strong, optimised and with _FORTIFY_SOURCE=2"
#endif

namespace platform::realcard {
namespace {

constexpr const char* kName = "realcard";

// The usage line, on one line whatever its length (as a message on standard error).
std::string Usage(std::span<const std::string_view> programs) {
    std::string usage = "usage: realcard [--search] ";
    for (std::size_t k = 0; k < programs.size(); ++k)
        usage.append(k == 0 ? "" : "|").append(programs[k]);
    return usage + " [ARGUMENTS...]";
}

void Say(const std::string& line) {
    std::string text = std::string(kName) + ": " + line + "\n";
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

// A run started with standard input, output or error closed would otherwise hand one of those
// numbers to the first file it opens, and the program would write its output into that file.
bool ReserveStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);
        if (null != fd) return false;
    }
    return true;
}

}  // namespace

std::string HelpText(std::span<const std::string_view> programs) {
    constexpr std::size_t kWidth = 80;
    // Pieces laid out in lines of at most kWidth columns: each piece goes on the line it follows
    // when it fits there, else it starts the next line, after `indent`.
    const auto lay_out = [&](const std::vector<std::string>& pieces, const std::string& indent) {
        std::string text, line;
        for (const std::string& piece : pieces) {
            const bool space = piece.front() == ' ';
            if (!line.empty() && line.size() + piece.size() > kWidth) {
                text += line + "\n";
                line = indent + piece.substr(space ? 1 : 0);
            } else {
                line += line.empty() && space ? piece.substr(1) : piece;
            }
        }
        return text + line + "\n";
    };
    const auto words = [](const std::string& text) {
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(' ', at + 1), text.size());
            pieces.push_back(text.substr(at, end - at));
            at = end;
        }
        return pieces;
    };
    // The usage line, broken after a "|" when the names do not fit on one line.
    const std::string lead = "usage: realcard [--search] ";
    std::vector<std::string> usage{lead};
    for (std::size_t k = 0; k < programs.size(); ++k)
        usage.emplace_back(std::string(programs[k]) + (k + 1 < programs.size() ? "|" : ""));
    usage.emplace_back(" [ARGUMENTS...]");
    std::string named;
    for (std::size_t k = 0; k < programs.size(); ++k)
        named.append(k == 0 ? "" : k + 1 == programs.size() ? " or " : ", ").append(programs[k]);
    return lay_out(usage, std::string(lead.size(), ' ')) +
           lay_out(words("Run " + named +
                         ", from this program's folder, on the sound card in this PC: opens the "
                         "card's ports at the base that ULTRASND names (240 in "
                         "ULTRASND=240,1,1,5,7), then runs the program with them as the user who "
                         "started realcard."),
                   "") +
           "\n"
           "  --search   without a base in ULTRASND, try every base from 200 to 2A0\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "The privilege it needs, and how to give it: see realcard(1).\n";
}

int LauncherMain(int argc, char** argv, const LauncherSetup& setup) {
    if (!ReserveStandardDescriptors()) return 127;  // nowhere to say it
    // cap_sys_admin serves this one open and nothing else.
    setup.system->OpenClaims();
    std::string error;
    if (!GiveUpAdminCapability(error)) {
        Say(error);
        return 1;
    }

    // As the other programs: help and version, once the capability it does not need is gone.
    if (argc > 1 &&
        (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version")) {
        const std::string text = std::string_view(argv[1]) == "--help"
                                     ? HelpText(programs::kProgramNames)
                                     : std::string(kName) + " " ULTRA_VERSION "\n";
        fwrite(text.data(), 1, text.size(), stdout);
        if (fflush(stdout) == 0) return 0;
        Say(std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    int at = 1;
    bool search = false;
    if (at < argc && std::string_view(argv[at]) == "--search") {
        search = true;
        ++at;
    }
    // Only the programs of the list (program_names.h), from the launcher's own folder: the
    // launcher is not a way to hand the card's ports to any program.
    bool known = false;
    if (at < argc)
        for (const std::string_view program : programs::kProgramNames)
            known = known || program == argv[at];
    if (!known) {
        const std::string_view word = at < argc ? argv[at] : "";
        // An option of its own in the wrong place is told as such, not as unknown.
        if (word == "--search")
            Say("'--search' is taken once, before the program's name");
        else if (word == "--help")
            Say("'--help' is taken only as the first word");
        else if (word == "--version")
            Say("'--version' is taken only as the first word");
        else if (word.size() > 1 && word[0] == '-')
            Say("unknown option '" + host::ShownText(argv[at]) + "'");
        Say(Usage(programs::kProgramNames));
        return 2;
    }
    const std::string self = OwnExecutable();
    const std::string folder = FolderOf(self);
    if (folder.empty()) {
        Say("cannot find the folder this program is in");
        return 1;
    }
    const std::string path = (folder == "/" ? "" : folder) + "/" + argv[at];
    // A run that has its privilege from the launcher's file (a capability or set-user-ID; the
    // kernel marks it secure) takes its programs and setting only from where root alone could
    // have put them: a copy or hard link of the launcher elsewhere lends the ports to nobody's
    // programs. Root, directly or through sudo, runs the launcher it chose.
    const bool privileged_by_file = getauxval(AT_SECURE) != 0;
    if (privileged_by_file && !OnlyRootChangesFile(path, error)) {
        Say("runs programs only from where the installation put them: " + error);
        return 1;
    }

    // The privileged part: the setting, ULTRASND, /proc/ioports and ioperm, nothing of the user's.
    Setting setting;
    const bool setting_read = ReadSetting(SettingPath(folder), setting, error);
    if (!setting_read) {
        Say(error + "; no card");
        setting = Setting{};  // nothing of a setting that failed halfway counts
    }
    const DropChoice choice =
        ChooseDropTarget(getuid(), getgid(), InvokerOfThisRun(), SystemAccounts());
    if (!choice.target) {
        Say(choice.error);
        return 1;
    }
    GrantResult grant;
    if (setting_read) {
        const BasePlan plan =
            PlanBases(std::getenv("ULTRASND"), search, setting, choice.target->uid == 0);
        for (const std::string& message : plan.messages) Say(message);
        grant = GrantCardPorts(plan.bases, *setup.system);
        for (const std::string& message : grant.messages) Say(message);
    }

    if (!choice.stays_root.empty())
        Say(std::string("running ") + argv[at] + " as root: " + choice.stays_root);
    if (!DropPrivileges(*choice.target, error)) {
        Say(error);
        return 1;
    }

    // From here on the run is the user's own.
    if (TakeCardLock(
            folder, setting.wait_s,
            [](std::optional<long> holder) {
                Say("another program is using the card" +
                    (holder ? " (process " + std::to_string(*holder) + ")" : std::string()) +
                    "; waiting for it");
            },
            error) < 0) {
        Say(error);
        return 1;
    }
    if (setenv(kPortsVariable, FormatRanges(grant.granted).c_str(), 1) != 0) {
        Say(std::string("cannot pass on the ports: ") + std::strerror(errno));
        return 1;
    }
    std::vector<char*> arguments(argv + at, argv + argc);
    arguments.push_back(nullptr);
    execv(path.c_str(), arguments.data());
    Say("cannot run " + path + ": " + std::strerror(errno));
    return 1;
}

}  // namespace platform::realcard
