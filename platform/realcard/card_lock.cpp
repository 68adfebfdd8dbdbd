/*
 * Takes an exclusive flock on a folder by polling, and names the process in the way from the text
 * of /proc/locks. TakeCardLock tries the lock until it succeeds or time is up; HolderOf turns its
 * descriptor into a device and inode for LockHolder, which picks out the matching line with Field
 * and Number. The holder's process id serves messages alone, so failing to find it does not change
 * whether the lock is taken.
 */
#include "card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "hex_digit.h"

namespace platform::realcard {
namespace {

// Cuts the next field off the front of `line`, skipping runs of spaces, so that successive calls
// walk the columns. Past the last field it returns an empty view, which Number rejects.
std::string_view Field(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

std::optional<unsigned long> Number(std::string_view text, int radix) {
    // Sixteen hexadecimal digits just fill 64 bits, so with an unsigned long of that size the sum
    // below cannot overflow.
    if (text.empty() || text.size() > 16) return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        const int digit = card::HexDigit(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<unsigned long>(radix) + static_cast<unsigned long>(digit);
    }
    return value;
}

std::optional<long> HolderOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::nullopt;
    const int locks = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (locks < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Reads until end of file, an error or about 1 MiB; an interrupted read is tried again, and
    // whatever came before an error is still searched.
    while (text.size() < (1u << 20) &&
           ((got = read(locks, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(locks);
    return LockHolder(text, major(info.st_dev), minor(info.st_dev), info.st_ino);
}

// Monotonic, so that setting the system's clock neither stretches nor cuts the wait.
double Now_s() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

// "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF"; a waiter reads "1: -> FLOCK ...". The device
// is major:minor in hexadecimal, the inode decimal.
std::optional<long> LockHolder(std::string_view proc_locks, unsigned major_number,
                               unsigned minor_number, ino_t inode) {
    while (!proc_locks.empty()) {
        const std::size_t end = std::min(proc_locks.find('\n'), proc_locks.size());
        std::string_view line = proc_locks.substr(0, end);
        proc_locks.remove_prefix(std::min(end + 1, proc_locks.size()));
        Field(line);  // the entry's number
        std::string_view type = Field(line);
        if (type == "->") continue;
        if (type != "FLOCK") continue;
        Field(line);  // ADVISORY
        Field(line);  // READ or WRITE
        const auto pid = Number(Field(line), 10);
        const std::string_view file = Field(line);
        const std::size_t colon = file.find(':');
        const std::size_t second = file.find(':', colon + 1);
        if (!pid || colon == std::string_view::npos || second == std::string_view::npos) continue;
        const auto file_major = Number(file.substr(0, colon), 16);
        const auto file_minor = Number(file.substr(colon + 1, second - colon - 1), 16);
        const auto file_inode = Number(file.substr(second + 1), 10);
        // A number that did not parse is nullopt, which equals no value, so its line cannot match.
        // "08:01:1234" matches major 8, minor 1, inode 1234.
        if (file_major == major_number && file_minor == minor_number &&
            file_inode == static_cast<unsigned long>(inode))
            return static_cast<long>(*pid);
    }
    return std::nullopt;
}

int TakeCardLock(const std::string& folder, int wait_s,
                 const std::function<void(std::optional<long> holder)>& waiting,
                 std::string& error) {
    // Read-only is enough for flock. A link must not lead elsewhere, and nothing but a folder is
    // opened (a FIFO would hold the run in open()).
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open the card's lock " + folder + ": " + std::strerror(errno);
        return -1;
    }
    // The wait is bounded: a try every 50 ms, so that a run gives up in time rather than hang
    // on a holder that never lets go.
    const double deadline = Now_s() + wait_s;
    bool told = false;
    for (;;) {
        // The lock belongs to the open file description and lasts while a descriptor for it stays
        // open: the caller must not close fd early, and the open above leaves out O_CLOEXEC so
        // that execve keeps it.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = "cannot lock " + folder + ": " + std::strerror(errno);
            close(fd);
            return -1;
        }
        if (!told) {
            waiting(HolderOf(fd));
            told = true;
        }
        // Tested after the try, so a wait of 0 s still makes one attempt.
        if (Now_s() >= deadline) break;
        const timespec pause{0, 50'000'000};
        nanosleep(&pause, nullptr);
    }
    // Looked up again, since the lock may have changed hands during the wait.
    const std::optional<long> holder = HolderOf(fd);
    error = "gave up waiting for the card after " + std::to_string(wait_s) + " s; " +
            (holder ? "process " + std::to_string(*holder) : std::string("another process")) +
            " still holds it";
    close(fd);
    return -1;
}

}  // namespace platform::realcard
