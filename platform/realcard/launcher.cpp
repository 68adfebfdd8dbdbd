#include "launcher.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "card_lock.h"
#include "privileges.h"

namespace platform::realcard {
namespace {

constexpr const char* kName = "realcard";
constexpr const char* kUsage = "usage: realcard [--search] tombix|radnel|kelpin [ARGUMENTS...]";
// Only these, from the launcher's own folder: the launcher is not a way to hand the card's
// ports to any program.
constexpr std::string_view kPrograms[] = {"tombix", "radnel", "kelpin"};
constexpr const char* kHelp =
    "Run tombix, radnel or kelpin, from this program's folder, on the sound card in\n"
    "this PC: opens the card's ports at the base that ULTRASND names (240 in\n"
    "ULTRASND=240,1,1,5,7), then runs the program with them as the user who started\n"
    "realcard.\n"
    "\n"
    "  --search   without a base in ULTRASND, try every base from 200 to 2A0\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The privilege it needs, and how to give it: see realcard(1).\n";

void Say(const std::string& line) {
    std::string text = std::string(kName) + ": " + line + "\n";
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

// The folder this launcher was executed from, from the kernel rather than from argv[0].
std::string OwnFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string_view text(path, static_cast<std::size_t>(length));
    const std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? "" : std::string(text.substr(0, slash));
}

}  // namespace

int LauncherMain(int argc, char** argv, const LauncherSetup& setup) {
    // As the other programs: help and version, before anything else is looked at.
    if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version")) {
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
    bool known = false;
    if (at < argc)
        for (const std::string_view program : kPrograms) known = known || program == argv[at];
    if (!known) {
        Say(kUsage);
        return 2;
    }
    const std::string folder = OwnFolder();
    if (folder.empty()) {
        Say("cannot find the folder this program is in");
        return 1;
    }

    // The privileged part: ULTRASND, /proc/ioports and ioperm, nothing of the user's.
    const GrantResult grant =
        GrantCardPorts(BasesToOpen(std::getenv("ULTRASND"), search), *setup.system);
    for (const std::string& message : grant.messages) Say(message);

    const std::optional<DropTarget> target =
        ChooseDropTarget(getuid(), getgid(), std::getenv("SUDO_UID"), std::getenv("SUDO_GID"),
                         std::getenv("SUDO_USER"));
    if (!target) {
        Say("SUDO_UID, SUDO_GID and SUDO_USER do not name a user to run as");
        return 1;
    }
    std::string error;
    if (!DropPrivileges(*target, error)) {
        Say(error);
        return 1;
    }

    // From here on the run is the user's own.
    const std::string& lock_path =
        access(setup.lock_path.substr(0, setup.lock_path.rfind('/')).c_str(), F_OK) == 0
            ? setup.lock_path
            : setup.fallback_lock_path;
    if (TakeCardLock(
            lock_path, [] { Say("another program is using the card; waiting for it"); }, error) <
        0) {
        Say(error);
        return 1;
    }
    if (setenv(kPortsVariable, FormatRanges(grant.granted).c_str(), 1) != 0) {
        Say(std::string("cannot pass on the ports: ") + std::strerror(errno));
        return 1;
    }
    const std::string path = folder + "/" + argv[at];
    std::vector<char*> arguments(argv + at, argv + argc);
    arguments.push_back(nullptr);
    execv(path.c_str(), arguments.data());
    Say("cannot run " + path + ": " + std::strerror(errno));
    return 1;
}

}  // namespace platform::realcard
