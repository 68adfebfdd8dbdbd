#include "card_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "card_bus.h"
#include "card_sound.h"
#include "clock.h"
#include "console.h"
#include "host.h"

namespace platform::host {
namespace {

std::string Quoted(const std::string& path) {
    return "card file " + path;
}

std::string SystemError(const std::string& what, const std::string& path) {
    return "cannot " + what + " " + Quoted(path) + ": " + std::strerror(errno);
}

// Makes `dir` (and what leads to it) with mode 0700 where missing; it must end up a real
// directory of ours.
bool MakePrivateDirectory(const std::string& dir, std::string& error) {
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the card folder " + part + ": " + std::strerror(errno) +
                    "; set ULTRASOUND_CARD to a card file";
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        error = "the card folder " + dir +
                " is not a folder of yours; remove it or set ULTRASOUND_CARD to a card file";
        return false;
    }
    return true;
}

bool LockWithin(int fd, int wait_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string BusyError(const std::string& path, int wait_ms) {
    std::string waited = wait_ms % 1000 == 0 ? std::to_string(wait_ms / 1000) + " s"
                                             : std::to_string(wait_ms) + " ms";
    return Quoted(path) + " is in use by another program (waited " + waited +
           "); try again when it has finished";
}

// Makes a card fresh from power-on in a new private file next to `path`; returns its name, or
// empty with `error` set.
std::string MakeCardFile(const std::string& path, std::uint16_t base_port, std::uint16_t memory_kb,
                         std::string& error) {
    std::string temp = path + ".new-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);  // 0600, never an existing file
    if (fd < 0) {
        error = SystemError("create", path);
        return {};
    }
    // The blocks are taken now: a file that is only extended gets them when the mapping is first
    // written, and on a full disk that write ends the process with a bus error.
    errno = posix_fallocate(fd, 0, sizeof(emulator::CardState));
    bool ok = errno == 0;
    void* map =
        ok ? mmap(nullptr, sizeof(emulator::CardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
           : MAP_FAILED;
    if (map == MAP_FAILED) {
        error = SystemError("create", path);
        close(fd);
        unlink(temp.c_str());
        return {};
    }
    emulator::PowerOn(*static_cast<emulator::CardState*>(map), base_port, memory_kb);
    munmap(map, sizeof(emulator::CardState));
    close(fd);
    return temp;
}

// Opens an existing file without following a link; -1 with `error` set, or -1 and errno ENOENT
// when it is missing.
int OpenExisting(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) {
            error =
                Quoted(path) + " is a symbolic link; point ULTRASOUND_CARD at the card file itself";
        } else if (errno != ENOENT) {
            error = SystemError("open", path);
        }
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = Quoted(path) + " is not a regular file; point ULTRASOUND_CARD at a card file";
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (info.st_uid != geteuid()) {
        error = Quoted(path) + " belongs to another user; use a card file of your own";
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Checks that the locked file `fd` holds a card state; maps it when it does.
emulator::CardState* MapCard(int fd, const std::string& path, std::string& error) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = SystemError("read", path);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    emulator::StateProblem problem;
    void* map = MAP_FAILED;
    if (size == sizeof(emulator::CardState)) {
        map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            error = SystemError("map", path);
            return nullptr;
        }
        problem = emulator::CheckState(map, size);
    } else {
        emulator::CardHeader header{};
        ssize_t got = pread(fd, &header, sizeof header, 0);
        problem = emulator::CheckState(&header, got == static_cast<ssize_t>(sizeof header)
                                                    ? size
                                                    : static_cast<std::size_t>(0));
    }
    if (problem == emulator::StateProblem::kNone) return static_cast<emulator::CardState*>(map);
    if (map != MAP_FAILED) munmap(map, size);
    error = Quoted(path) + " is " + emulator::DescribeProblem(problem) +
            " and was left untouched; remove it or make a new card with 'ultracard new'";
    return nullptr;
}

}  // namespace

std::string CardPath(std::string& error) {
    const char* named = std::getenv("ULTRASOUND_CARD");
    if (named != nullptr && *named != '\0') return named;
    std::string dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* home = std::getenv("HOME");
    if (runtime != nullptr && *runtime == '/') {
        dir = std::string(runtime) + "/ultrasound";
    } else if (home != nullptr && *home == '/') {
        dir = std::string(home) + "/.local/state/ultrasound";
    } else {
        error =
            "no place for the card file (neither XDG_RUNTIME_DIR nor HOME is set); "
            "set ULTRASOUND_CARD to a card file";
        return {};
    }
    if (!MakePrivateDirectory(dir, error)) return {};
    return dir + "/card";
}

// Whether `fd` is still the file that `path` names (it may have been replaced or removed while
// the caller waited for its lock).
bool StillNamed(int fd, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::unique_ptr<CardFile> CardFile::Open(const std::string& path, const CardFileOptions& options,
                                         std::string& error) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.lock_wait_ms);
    int fd = -1;
    for (;;) {
        error.clear();
        fd = OpenExisting(path, error);
        if (fd < 0 && errno == ENOENT && error.empty()) {
            if (!options.create_if_missing) {
                error = Quoted(path) + " does not exist; make a card with 'ultracard new'";
                return nullptr;
            }
            std::string temp = MakeCardFile(path, options.base_port, options.memory_kb, error);
            if (temp.empty()) return nullptr;
            // Linking never replaces: if another run made the card meanwhile, that one is used.
            if (link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
                error = SystemError("create", path);
                unlink(temp.c_str());
                return nullptr;
            }
            unlink(temp.c_str());
            fd = OpenExisting(path, error);
        }
        if (fd < 0) {
            if (error.empty()) error = SystemError("open", path);
            return nullptr;
        }
        // Rounded up: rounded down, the wait could end before the deadline it reports.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!LockWithin(fd, static_cast<int>(std::max<std::int64_t>(left.count(), 0)))) {
            error = BusyError(path, options.lock_wait_ms);
            close(fd);
            return nullptr;
        }
        // A card replaced ('ultracard new') or removed ('ultracard off') while this run waited:
        // the run takes the one there now, as if it had come after.
        if (StillNamed(fd, path)) break;
        close(fd);
    }
    emulator::CardState* state = MapCard(fd, path, error);
    if (state == nullptr) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<CardFile>(new CardFile(fd, state, path));
}

bool CardFile::Create(const std::string& path, std::uint16_t base_port, std::uint16_t memory_kb,
                      int lock_wait_ms, std::string& error) {
    error.clear();
    // A card in use is replaced only once its run is over.
    int old = OpenExisting(path, error);
    if (old < 0 && !error.empty()) return false;
    if (old >= 0 && !LockWithin(old, lock_wait_ms)) {
        error = BusyError(path, lock_wait_ms);
        close(old);
        return false;
    }
    std::string temp = MakeCardFile(path, base_port, memory_kb, error);
    bool ok = !temp.empty();
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        error = SystemError("replace", path);
        unlink(temp.c_str());
        ok = false;
    }
    if (old >= 0) close(old);
    return ok;
}

bool CardFile::Remove(const std::string& path, int lock_wait_ms, std::string& error) {
    CardFileOptions options;
    options.create_if_missing = false;
    options.lock_wait_ms = lock_wait_ms;
    std::unique_ptr<CardFile> card = Open(path, options, error);
    if (!card) return false;
    if (unlink(path.c_str()) != 0) {
        error = SystemError("remove", path);
        return false;
    }
    return true;
}

CardFile::~CardFile() {
    munmap(state_, sizeof(emulator::CardState));
    close(fd_);  // also releases the lock
}

void AttachCard() {
    std::string error;
    std::string path = CardPath(error);
    std::unique_ptr<CardFile> file;
    if (!path.empty()) file = CardFile::Open(path, CardFileOptions{}, error);
    if (!file) {
        ErrorLine("ultrasound: " + error + " (running without a card)");
        return;
    }
    // Kept for the whole run and never destroyed, so that nothing at exit can reach a card
    // that is gone; the mapping and the lock end with the process.
    static CardFile* attached = nullptr;
    static RealtimeClock* clock = nullptr;
    static CardBus* bus = nullptr;
    attached = file.release();
    clock = new RealtimeClock;
    bus = new CardBus(attached->state(), *clock);
    SetPortBus(bus);
    // What the run leaves sounding goes on being heard after it.
    StartBackgroundSoundAtExit(attached->path(), attached->state());
}

}  // namespace platform::host
