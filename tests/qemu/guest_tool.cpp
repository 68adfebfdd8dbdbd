// The helper the QEMU guest runs next to the programs (built static; the guest has no libraries):
//   guest_tool layers               the card library below the card search, on the card at 240
//   guest_tool wait-silent          waits until no voice of the card at 240 runs
//   guest_tool setcap FILE          gives FILE cap_sys_rawio and cap_sys_admin (+ep)
//   guest_tool setcap-rawio FILE    gives FILE cap_sys_rawio alone (+ep)
//   guest_tool as-user UID GID[,GID...] COMMAND...   runs COMMAND as that user
//   guest_tool trace UID GID[,GID...] COMMAND...      runs COMMAND (a launcher) as that user under
//                                   ptrace and shows the capabilities it holds at each step
// Executed under the name "kelpin" (next to a launcher) it is a probe: it shows who it runs as
// and what it holds, then tries what a program of the user's would.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/io.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "gus.h"
#include "realcard_bus.h"

namespace {

constexpr std::uint16_t kBase = 0x240;

double Seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool OpenCard() {
    if (ioperm(kBase, 16, 1) != 0 || ioperm(kBase + 0x100, 16, 1) != 0) {
        std::printf("ioperm: %s\n", std::strerror(errno));
        return false;
    }
    platform::realcard::AttachRealCard("240-24F,340-34F");
    GusSetPorts(kBase);
    SelectedVoice = 0xFF;  // as the library's start-up leaves it: no voice selected yet
    return true;
}

bool AnyVoiceRunning() {
    for (std::uint8_t voice = 0; voice < gus::CardVoices; ++voice)
        if (GusVoiceActive(voice)) return true;
    return false;
}

// Waits for the card to fall silent, for at most `limit_s` of the guest's time.
bool WaitSilent(double limit_s) {
    const double start = Seconds();
    while (AnyVoiceRunning()) {
        if (Seconds() - start > limit_s) return false;
        usleep(10000);
    }
    return true;
}

int Layers() {
    if (!OpenCard()) return 1;
    int faults = 0;
    GusReset(14);
    std::printf("active voices register after a reset to 14: %02X\n",
                GusReadByte(gus::ActiveVoicesRead));

    // Memory across a 64 KB boundary, and at both ends of the card.
    struct Stretch {
        std::uint32_t address;
        std::uint16_t count;
    };
    const Stretch stretches[] = {{0x0FF80, 0x100}, {0x00000, 16}, {0xFFFF0, 16}};
    for (const Stretch& stretch : stretches) {
        std::vector<std::uint8_t> out(stretch.count), in(stretch.count);
        for (std::uint16_t i = 0; i < stretch.count; ++i)
            out[i] = static_cast<std::uint8_t>((stretch.address + i) * 7 + 3);
        GusPoke(stretch.address, out.data(), stretch.count);
        GusPeek(stretch.address, in.data(), stretch.count);
        const bool same = in == out;
        faults += !same;
        std::printf("poke/peek %05X..%05X: %s\n", static_cast<unsigned>(stretch.address),
                    static_cast<unsigned>(stretch.address + stretch.count - 1),
                    same ? "same" : "DIFFERENT");
    }
    GusPokeByte(0x10000, 0x5A);
    GusPokeByte(0x0FFFF, 0xA5);
    std::printf("bytes at 0FFFF and 10000: %02X %02X\n", GusPeekByte(0x0FFFF),
                GusPeekByte(0x10000));

    // A voice over 8 KB of a square wave at 11025 Hz: it runs, then stops by itself at its end.
    constexpr std::uint32_t kStart = 0x20000;
    constexpr std::uint16_t kLength = 8192;
    std::vector<std::uint8_t> wave(kLength);
    for (std::uint16_t i = 0; i < kLength; ++i) wave[i] = (i / 25) % 2 ? 0x40 : 0xC0;
    GusPoke(kStart, wave.data(), kLength);
    GusSetBalance(0, gus::CentrePan);
    GusSetVolume(0, 0xF000 >> 4);
    GusVoiceMode(0, 0);
    GusSetFrequency(0, 11025);
    GusSetAddresses(0, kStart, kStart, kStart + kLength);
    GusVoiceStart(0);
    const bool running = GusVoiceActive(0);
    std::printf("voice 0 running after its start: %s\n", running ? "yes" : "no");
    const double started = Seconds();
    const bool stopped = WaitSilent(30.0);
    std::printf("voice 0 stopped by itself: %s\n", stopped ? "yes" : "no");
    const std::uint32_t at = GusReadVoiceAddress(0, gus::CurrentAddressRead);
    std::printf("voice 0 stopped at its end address: %s\n",
                at >= kStart + kLength - 1 && at <= kStart + kLength + 1 ? "yes" : "no");
    std::fprintf(stderr, "# voice ran %.2f s of the guest's time, current address %05X\n",
                 Seconds() - started, static_cast<unsigned>(at));
    return faults == 0 && running && stopped ? 0 : 1;
}

int WaitSilentCommand() {
    if (!OpenCard()) return 1;
    const bool silent = WaitSilent(60.0);
    std::printf("%s\n", silent ? "silent" : "still sounding");
    return silent ? 0 : 1;
}

// security.capability, revision 2: the permitted set, with the effective bit.
int SetCapabilities(const char* file, bool with_admin) {
    vfs_cap_data data{};
    data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    data.data[0].permitted = (1u << CAP_SYS_RAWIO) | (with_admin ? 1u << CAP_SYS_ADMIN : 0u);
    if (setxattr(file, "security.capability", &data, XATTR_CAPS_SZ_2, 0) != 0) {
        std::printf("setcap %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    return 0;
}

bool BecomeUser(char** argv) {
    const uid_t uid = static_cast<uid_t>(std::strtoul(argv[0], nullptr, 10));
    std::vector<gid_t> groups;
    for (char* at = argv[1]; *at != '\0';) {
        groups.push_back(static_cast<gid_t>(std::strtoul(at, &at, 10)));
        if (*at == ',') ++at;
    }
    if (groups.empty() || setgroups(groups.size(), groups.data()) != 0 ||
        setresgid(groups[0], groups[0], groups[0]) != 0 || setresuid(uid, uid, uid) != 0) {
        std::printf("as-user: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

int AsUser(char** argv) {
    if (!BecomeUser(argv)) return 1;
    execv(argv[2], argv + 2);
    std::printf("as-user: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 1;
}

// The capabilities of a traced process as their names ("sys_rawio sys_admin", "none").
std::string CapabilityNames(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* status = std::fopen(path, "r");
    if (status == nullptr) return "?";
    char line[256];
    unsigned long long effective = ~0ull, permitted = ~0ull;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        std::sscanf(line, "CapEff: %llx", &effective);
        std::sscanf(line, "CapPrm: %llx", &permitted);
    }
    std::fclose(status);
    const auto names = [](unsigned long long set) {
        std::string text;
        if (set & (1ull << CAP_SYS_RAWIO)) text += " sys_rawio";
        if (set & (1ull << CAP_SYS_ADMIN)) text += " sys_admin";
        set &= ~((1ull << CAP_SYS_RAWIO) | (1ull << CAP_SYS_ADMIN));
        if (set != 0) text += " others";
        return text.empty() ? std::string(" none") : text;
    };
    return "effective" + names(effective) + ", permitted" + names(permitted);
}

std::string TraceeString(pid_t pid, unsigned long long address) {
    std::string text;
    while (text.size() < 256) {
        errno = 0;
        const long word = ptrace(PTRACE_PEEKDATA, pid, address + text.size(), nullptr);
        if (errno != 0) break;
        const char* bytes = reinterpret_cast<const char*>(&word);
        for (std::size_t i = 0; i < sizeof word; ++i) {
            if (bytes[i] == '\0') return text;
            text += bytes[i];
        }
    }
    return text;
}

// Runs a launcher as the user under ptrace (the tracer is root, so its file capabilities still
// apply) and prints what it holds: when it opens /proc/ioports, which calls follow up to and
// including the one that gives up cap_sys_admin, what it holds then, when it opens ports and
// when it executes the program.
int Trace(char** argv) {
    const pid_t child = fork();
    if (child == 0) {
        if (!BecomeUser(argv)) _exit(1);
        raise(SIGSTOP);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    // Attached from here, not by the child's PTRACE_TRACEME: the tracer's own credentials (root's)
    // then decide whether the launcher's file capabilities still apply under tracing.
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    ptrace(PTRACE_SEIZE, child, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    kill(child, SIGCONT);
    enum { kBeforeExec, kBeforeOpen, kAfterOpen, kAfterDrop, kWatching } stage = kBeforeExec;
    std::string calls;
    bool ioperm_seen = false;
    int inject = 0;
    for (;;) {
        ptrace(stage == kBeforeExec ? PTRACE_CONT : PTRACE_SYSCALL, child, nullptr, inject);
        inject = 0;
        if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) {
            std::printf("the launcher ended before it executed the program\n");
            return 1;
        }
        const int event = status >> 16;
        if (event == PTRACE_EVENT_EXEC) {
            if (stage == kBeforeExec) stage = kBeforeOpen;
            continue;
        }
        if (event != 0) continue;  // a group stop: go on
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal on its way: SIGCONT from above, or one of the launcher's own.
            if (WSTOPSIG(status) != SIGSTOP && WSTOPSIG(status) != SIGCONT)
                inject = WSTOPSIG(status);
            continue;
        }
        if (stage == kBeforeExec) continue;
        __ptrace_syscall_info info{};
        ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const long call = static_cast<long>(info.entry.nr);
        if (stage == kBeforeOpen && call == SYS_openat &&
            TraceeString(child, info.entry.args[1]) == "/proc/ioports") {
            std::printf("open /proc/ioports holding %s\n", CapabilityNames(child).c_str());
            stage = kAfterOpen;
        } else if (stage == kAfterOpen) {
            calls += call == SYS_capget ? " capget" : call == SYS_capset ? " capset" : " other";
            if (call == SYS_capset) stage = kAfterDrop;
        } else if (stage == kAfterDrop) {
            std::printf("then%s, and the next call holds %s\n", calls.c_str(),
                        CapabilityNames(child).c_str());
            stage = kWatching;
        }
        if (stage == kWatching && call == SYS_ioperm && !ioperm_seen) {
            std::printf("ioperm holding %s\n", CapabilityNames(child).c_str());
            ioperm_seen = true;
        }
        if (stage == kWatching && call == SYS_execve) {
            std::printf("execve holding %s\n", CapabilityNames(child).c_str());
            std::fflush(stdout);
            ptrace(PTRACE_DETACH, child, nullptr, nullptr);
            waitpid(child, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        }
    }
}

// The probe: what the launcher left this process with, seen before it opens any file.
int Probe(int argc, char** argv) {
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    getresuid(&ruid, &euid, &suid);
    getresgid(&rgid, &egid, &sgid);
    gid_t groups[64];
    const int count = getgroups(64, groups);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    syscall(SYS_capget, &header, caps);
    std::printf("uid %u %u %u gid %u %u %u groups", ruid, euid, suid, rgid, egid, sgid);
    for (int i = 0; i < count; ++i) std::printf(" %u", groups[i]);
    std::printf(" caps %x %x %x nnp %d\n", caps[0].effective | caps[1].effective,
                caps[0].permitted | caps[1].permitted, caps[0].inheritable | caps[1].inheritable,
                prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0));
    const char* ports = std::getenv("ULTRASOUND_PORTS");
    std::printf("ports %s\n", ports != nullptr ? ports : "(unset)");
    std::fflush(stdout);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view what = argv[i];
        if (what == "open") {
            const int fd = open(argv[i + 1], O_RDONLY);
            std::printf("open %s: %s\n", argv[i + 1], fd >= 0 ? "opened" : std::strerror(errno));
            if (fd >= 0) close(fd);
        } else if (what == "in") {
            // Without the permission the launcher handed on, this instruction kills the probe.
            const auto port = static_cast<std::uint16_t>(std::strtoul(argv[i + 1], nullptr, 16));
            inb(port);
            std::printf("in %X: done\n", port);
        } else if (what == "fds") {
            // Standard descriptors as "open" unless they were filled in for a closed one
            // (/dev/null, or /dev/full, as the C library does for a privileged start); the
            // others by what they name.
            std::string line;
            for (int fd = 0; fd < 64; ++fd) {
                if (fcntl(fd, F_GETFD) == -1) continue;
                char link[64], target[256] = {};
                std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
                const ssize_t length = readlink(link, target, sizeof target - 1);
                std::string name = length > 0 ? std::string(target, length) : "?";
                if (fd <= 2 && name != "/dev/null" && name != "/dev/full") name = "open";
                line += (line.empty() ? "fd " : ", fd ") + std::to_string(fd) + " " + name;
            }
            std::printf("%s\n", line.c_str());
        } else if (what == "hold") {
            std::printf("holding the card\n");
            std::fflush(stdout);
            while (access(argv[i + 1], F_OK) != 0) usleep(20000);
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view self = argv[0];
    if (self.size() >= 6 && self.substr(self.size() - 6) == "kelpin") return Probe(argc, argv);
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "layers") return Layers();
    if (command == "wait-silent") return WaitSilentCommand();
    if (command == "setcap" && argc == 3) return SetCapabilities(argv[2], true);
    if (command == "setcap-rawio" && argc == 3) return SetCapabilities(argv[2], false);
    if (command == "as-user" && argc > 4) return AsUser(argv + 2);
    if (command == "trace" && argc > 4) return Trace(argv + 2);
    std::fprintf(stderr, "guest_tool: unknown command\n");
    return 2;
}
