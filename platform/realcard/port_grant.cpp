/*
 * Opens the card's I/O ports for a list of bases, after checking them against the ranges that
 * drivers have claimed, and supplies the Linux calls this needs. GrantCardPorts makes the
 * decisions and reaches the kernel only through the PortSystem it is given: privilege first, then
 * the claims text, then one grant per window. A claimed base is skipped and the rest still go
 * ahead, whereas a refusal by the kernel ends the run with nothing reported as granted.
 * KernelPortSystem keeps the claims descriptor between its early opening and the later read.
 */
#include "port_grant.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace platform::realcard {
namespace {

std::string BaseText(std::uint16_t base) {
    return "base " + HexPort(base);
}

constexpr const char* kNoPermission =
    "no permission for the card's ports: run through sudo or give this program cap_sys_rawio "
    "and cap_sys_admin (see realcard(1)); no card";

// Turns the errno of a failed grant into one message. Only EPERM leads to the lockdown question;
// other values, such as ENOSYS from a build for another processor, are reported by their system
// text.
std::string Refusal(int error, PortSystem& system) {
    // Asked only with the privilege in hand: a refusal is the kernel's own.
    if (error == EPERM) {
        const std::string lockdown = system.LockdownMode();
        if (!lockdown.empty())
            return "the kernel is locked down (" + lockdown +
                   ") and refuses direct port access even to root; no card";
        return "the kernel refuses direct port access even to root (a locked-down kernel does; "
               "without securityfs at /sys/kernel/security it cannot say so); no card";
    }
    return std::string("cannot open the card's ports: ") + std::strerror(error) + "; no card";
}

}  // namespace

GrantResult GrantCardPorts(const std::vector<std::uint16_t>& bases, PortSystem& system) {
    GrantResult result;
    if (bases.empty()) {
        result.messages.push_back(
            "ULTRASND names no card base (for example ULTRASND=240,1,1,5,7); give --search to "
            "try every base from 200 to 2A0; no card");
        return result;
    }
    // Without the privilege, that is the one thing to say (the kernel would also hide the port
    // claims from such a run).
    if (!system.MayOpenPorts()) {
        result.messages.push_back(kNoPermission);
        return result;
    }
    std::string text;
    if (!system.ReadClaims(text)) {
        result.messages.push_back(
            "cannot read /proc/ioports to see which ports drivers hold; no card");
        return result;
    }
    // The claim pointers found below point into this list, so it has to outlive the loop over the
    // bases.
    const ClaimList claims = ParseIoports(text);
    if (claims.addresses_hidden) {
        result.messages.push_back(
            "/proc/ioports hides its addresses from this run (that needs cap_sys_admin too), so "
            "ports held by drivers cannot be seen; no card");
        return result;
    }
    for (const std::uint16_t base : bases) {
        const std::vector<PortRange> windows = CardWindows(base);
        const Claim* claim = nullptr;
        // Both windows are checked before either is opened, so a base with one claimed window is
        // left alone entirely rather than half granted.
        for (const PortRange& window : windows) {
            claim = FindClaim(claims, window);
            if (claim != nullptr) break;
        }
        if (claim != nullptr) {
            result.messages.push_back(
                BaseText(base) + " left alone: ports " + HexPort(claim->range.first, 4) + "-" +
                HexPort(claim->range.last, 4) + " are held by " + claim->holder);
            continue;
        }
        for (const PortRange& window : windows) {
            // A range includes its last port, hence the added one: 240-24F is 24F - 240 + 1 = 16
            // ports.
            const int error = system.GrantPorts(
                window.first, static_cast<std::uint16_t>(window.last - window.first + 1));
            if (error != 0) {
                // The same answer would come for every further base: one line says it all.
                result.messages.push_back(Refusal(error, system));
                // Windows recorded for earlier bases are dropped too, so a caller never sees a
                // partial list beside a message that says there is no card.
                result.granted.clear();
                return result;
            }
            result.granted.push_back(window);
        }
    }
    return result;
}

bool KernelPortSystem::MayOpenPorts() {
    // The header's pid stays 0, which asks about the calling thread. Version 3 returns the
    // capability sets in two 32-bit halves, so data needs both elements, and the index and mask
    // macros pick the right word and bit.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

int KernelPortSystem::GrantPorts(std::uint16_t first, std::uint16_t count) {
#if defined(__x86_64__) || defined(__i386__)
    return ioperm(first, count, 1) == 0 ? 0 : errno;
#else
    (void)first;
    (void)count;
    return ENOSYS;
#endif
}

namespace {
bool ReadAll(int fd, std::string& text) {
    text.clear();
    char buffer[4096];
    ssize_t got;
    // A read interrupted by a signal gives -1 with EINTR and is tried again; the append is skipped
    // for it. End of file leaves got at 0, which counts as success even when the text is empty.
    while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > (1u << 20)) break;
    }
    return got >= 0;
}

bool ReadSmallFile(const char* path, std::string& text) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadAll(fd, text);
    close(fd);
    return read;
}
}  // namespace

KernelPortSystem::~KernelPortSystem() {
    if (claims_fd_ >= 0) close(claims_fd_);
}

void KernelPortSystem::OpenClaims() {
    // Does nothing once the descriptor is open, so the launcher can call this while it still has
    // the capability and ReadClaims can call it again later. Close-on-exec keeps the descriptor
    // from the program that is started.
    if (claims_fd_ < 0) claims_fd_ = open("/proc/ioports", O_RDONLY | O_CLOEXEC);
}

bool KernelPortSystem::ReadClaims(std::string& text) {
    OpenClaims();
    return claims_fd_ >= 0 && ReadAll(claims_fd_, text);
}

std::string KernelPortSystem::LockdownMode() {
    // "none [integrity] confidentiality": the mode in brackets is the one in force.
    std::string text;
    // An unreadable file gives the same empty answer as an unlocked kernel, which is why Refusal
    // words its second message with care.
    if (!ReadSmallFile("/sys/kernel/security/lockdown", text)) return "";
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return "";
    // In the example above the brackets are at 5 and 15, so 9 characters from position 6 give
    // "integrity".
    std::string mode = text.substr(open + 1, close - open - 1);
    return mode == "none" ? "" : mode;
}

}  // namespace platform::realcard
