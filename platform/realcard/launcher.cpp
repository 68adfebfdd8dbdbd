#include "launcher.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "card_lock.h"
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
constexpr const char* kUsage =
    "usage: realcard [--search] " ULTRA_PROGRAM_NAMES_BAR " [ARGUMENTS...]";
// The help as it is printed, a line of source for each line of text.
// clang-format off
constexpr const char* kHelp =
    "Run " ULTRA_PROGRAM_NAMES_OR ",\n"
    "from this program's folder, on the sound card in this PC: opens the card's\n"
    "ports at the base that ULTRASND names (240 in ULTRASND=240,1,1,5,7), then\n"
    "runs the program with them as the user who started realcard.\n"
    "\n"
    "  --search   without a base in ULTRASND, try every base from 200 to 2A0\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The privilege it needs, and how to give it: see realcard(1).\n";
// clang-format on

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
                                     ? std::string(kUsage) + "\n" + kHelp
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
        for (const std::string_view program : kProgramNames) known = known || program == argv[at];
    if (!known) {
        Say(kUsage);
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
