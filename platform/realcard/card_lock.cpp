#include "card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::realcard {

int TakeCardLock(const std::string& path, const std::function<void()>& waiting,
                 std::string& error) {
    // Read-only is enough for flock, so a lock file made by one user serves every other. It is
    // never followed through a symbolic link, and never written.
    // An existing lock is opened without O_CREAT: in a sticky, world-writable folder such as
    // /run/lock, fs.protected_regular refuses O_CREAT on a file that another user made, even to
    // root. Only a missing lock is created (exclusively, so a race just opens the winner's).
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 3; ++attempt) {
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT)
            fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot open the card's lock " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "the card's lock " + path + " is not a regular file";
        close(fd);
        return -1;
    }
    // The creator's umask must not lock out the other users.
    if (info.st_uid == geteuid() && (info.st_mode & 0444) != 0444) fchmod(fd, 0644);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK) {
        error = "cannot lock " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    waiting();
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error = "cannot lock " + path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace platform::realcard
