#include "card_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "audio_output.h"
#include "clock.h"
#include "renderer_start.h"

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

std::string NoSpaceError(const std::string& path) {
    return Quoted(path) + ": " + kNoSpaceForCard;
}

std::string BusyError(const std::string& path, int wait_ms) {
    std::string waited = wait_ms % 1000 == 0 ? std::to_string(wait_ms / 1000) + " s"
                                             : std::to_string(wait_ms) + " ms";
    return Quoted(path) + " is in use by another program (waited " + waited +
           "); try again when it has finished";
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t NanosecondsOf(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return NanosecondsOf(now);
}

// A card being made has, when it needs a name before it is in place, one that no user would
// give a file: the card's name hidden behind a dot, then ".making-" and six random characters.
constexpr const char* kNewCardInfix = ".making-";
constexpr std::size_t kNewCardSuffix = 6;
// What a card being made holds in place of the card's mark until it is filled; written before
// anything else, so that a file left half made is known as one of ours.
constexpr unsigned char kMakingMark[sizeof emulator::kCardMagic] = {'G', 'F', '1', 'M',
                                                                    'A', 'K', 'E', 0x1A};

std::string NewCardPrefix(const std::string& path) {
    return FolderOf(path) + "/." + NameOf(path) + kNewCardInfix;
}

// A name next to `path` for a card being made: its letters from the system's random source,
// each name's from the next step of a generator seeded there (a name that is taken is tried
// again with the next).
std::string NewCardName(const std::string& path) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint64_t random = 0;
    if (random == 0 && getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = static_cast<std::uint64_t>(MonotonicNs()) ^ static_cast<std::uint64_t>(getpid())
                                                                 << 40;
    random |= 1;
    std::string name = NewCardPrefix(path);
    for (std::size_t i = 0; i < kNewCardSuffix; ++i) {
        // xorshift64*: never 0 once it is not.
        random ^= random >> 12;
        random ^= random << 25;
        random ^= random >> 27;
        name += kLetters[((random * 0x2545'F491'4F6C'DD1Du) >> 32) % 62];
    }
    return name;
}

// Whether the file `fd` (of `size` bytes) is a card that a run of ours was making: empty (made,
// not yet marked), marked as a card being made, or a whole card not yet put in place.
bool CardInTheMaking(int fd, off_t size) {
    if (size == 0) return true;
    if (size > static_cast<off_t>(sizeof(emulator::CardState))) return false;
    unsigned char head[sizeof emulator::kCardMagic] = {};
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    if (std::memcmp(head, kMakingMark, sizeof head) == 0) return true;
    return size == static_cast<off_t>(sizeof(emulator::CardState)) &&
           std::memcmp(head, emulator::kCardMagic, sizeof head) == 0;
}

// Removes the file `name` in the folder `dir` when it is a card left half made: once this run
// holds it locked and the name still leads to it. True when the name is one that this run leaves
// for good (gone before it was looked at, the user's file, another user's); false when it was
// removed or may yet be one to remove (its maker still has it, it could not be looked at).
bool ClearIfStale(int dir, const char* name) {
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ELOOP;
    bool left = false;
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) != 0) {
    } else if (!S_ISREG(held.st_mode) || held.st_uid != geteuid() ||
               !CardInTheMaking(fd, held.st_size)) {
        left = true;
    } else if (flock(fd, LOCK_EX | LOCK_NB) == 0 &&
               fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        unlinkat(dir, name, 0);
    }
    close(fd);
    return left;
}

// The card's stamp of its folder. A card left half made gets into the folder only as a new entry
// there, and every new, renamed or removed entry sets the folder's change time (st_ctim, which
// nothing can set back) to the time then. So a folder looked through at some moment, found to
// hold nothing to remove, and found later with the change time it had before that moment, has
// gained nothing since: the card keeps that change time (the low 48 bits of its nanoseconds,
// mixed with the folder's inode, so that a card copied elsewhere does not take another folder
// for it), and a run that finds the folder so reads it no more. The change time counts only
// once the system's clock is the options' folder_settle_ns past it.
constexpr std::uint64_t kStampBits = 0xFFFF'FFFF'FFFF;

std::uint64_t FolderStamp(const struct stat& folder) {
    const auto changed = static_cast<std::uint64_t>(NanosecondsOf(folder.st_ctim));
    const std::uint64_t inode = static_cast<std::uint64_t>(folder.st_ino) * 0x9E37'79B9'7F4A'7C15u;
    return (changed ^ inode ^ (inode >> 48)) & kStampBits;
}

bool FolderAsStamped(const emulator::CardState& card, const struct stat& folder) {
    std::uint64_t kept = 0;
    for (int i = 5; i >= 0; --i) kept = kept << 8 | card.folder_stamp[i];
    return card.folder_checked == 1 && kept == FolderStamp(folder);
}

void KeepFolderStamp(emulator::CardState& card, std::uint64_t stamp) {
    for (int i = 0; i < 6; ++i) card.folder_stamp[i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    card.folder_checked = 1;
}

// Cards being made are locked by their maker from before they have a name until they are in
// place. One that is named and not locked was left by a run that was killed while it made it:
// removed here, once this run holds it locked and its name still leads to it. Any other file,
// whatever its name, is the user's and stays. The folder is read straight into a buffer on the
// stack, names compared in place. With `card` given (the card at `path`, which this run holds),
// a folder that held nothing to remove, and whose change time had settled, is stamped in it (a
// removal changes the folder: a stamp of it from before could never match).
void ClearStaleNewCards(const std::string& path, emulator::CardState* card = nullptr,
                        std::int64_t settle_ns = 0) {
    const std::string folder = FolderOf(path);
    const std::string prefix = NewCardPrefix(path).substr(folder.size() + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    // The change time first, then the clock, then the entries: any entry made after the clock
    // was read moves the change time on; any made before is in the listing.
    struct stat before {};
    timespec now{};
    bool settled = card != nullptr && fstat(dir, &before) == 0 &&
                   clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                   NanosecondsOf(now) - NanosecondsOf(before.st_ctim) >= settle_ns;
    alignas(dirent64) char entries[4096];
    ssize_t got = 0;
    while ((got = getdents64(dir, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            if (std::strlen(entry->d_name) == prefix.size() + kNewCardSuffix &&
                std::memcmp(entry->d_name, prefix.data(), prefix.size()) == 0 &&
                !ClearIfStale(dir, entry->d_name))
                settled = false;
            at += entry->d_reclen;
        }
    }
    if (settled && got == 0) KeepFolderStamp(*card, FolderStamp(before));
    close(dir);
}

// A card being made: its file, locked, and the name it has so far (empty: none yet).
struct NewCard {
    int fd = -1;
    std::string name;
};

// A card file without a name, locked, where the file system allows one (else its descriptor is
// -1). It is named later through /proc (see NameCard).
NewCard UnnamedCardFile(const std::string& path) {
    NewCard made;
    if (access("/proc/self/fd", X_OK) == 0)
        made.fd = open(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (made.fd >= 0) flock(made.fd, LOCK_EX);
    return made;
}

// A card file named .card.making-XXXXXX, locked; its descriptor is -1 (errno set) when none can
// be had.
NewCard NamedCardFile(const std::string& path) {
    NewCard made;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = NewCardPrefix(path) + "XXXXXX";
        made.fd = mkostemp(name.data(), O_CLOEXEC);  // 0600, never an existing file
        if (made.fd < 0) return made;
        // Another run may take it for a leftover before this one has it locked: then it is gone
        // and another name is taken.
        flock(made.fd, LOCK_EX);
        struct stat held {};
        struct stat named {};
        if (fstat(made.fd, &held) == 0 && lstat(name.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            made.name = name;
            return made;
        }
        close(made.fd);
    }
    made.fd = -1;
    errno = EEXIST;
    return made;
}

// A new private file for a card next to `path`, locked. Where the file system allows, it has no
// name until the card is complete, so that a run killed meanwhile leaves nothing behind; else it
// is .card.making-XXXXXX, which ClearStaleNewCards removes once its maker is gone.
NewCard NewCardFile(const std::string& path) {
    NewCard made = UnnamedCardFile(path);
    return made.fd >= 0 ? made : NamedCardFile(path);
}

// Gives the unnamed card `made` the name `name`; false (errno set) when that fails, EEXIST
// when the name is taken.
bool NameCard(const NewCard& made, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(made.fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void DropNewCard(NewCard& made) {
    if (!made.name.empty()) unlink(made.name.c_str());
    if (made.fd >= 0) close(made.fd);
    made = NewCard{};
}

// Writes the making mark, before anything else; false (errno set) when it does not go in whole.
bool MarkAsBeingMade(int fd) {
    const ssize_t marked = pwrite(fd, kMakingMark, sizeof kMakingMark, 0);
    if (marked == static_cast<ssize_t>(sizeof kMakingMark)) return true;
    if (marked >= 0) errno = ENOSPC;
    return false;
}

// The whole card's room in `fd`, mapped; MAP_FAILED (errno set) when it cannot be had.
void* MapRoomForCard(int fd) {
    // The blocks are taken now: a file that is only extended gets them when the mapping is first
    // written, and on a full disk that write ends the process with a bus error.
    errno = posix_fallocate(fd, 0, sizeof(emulator::CardState));
    if (errno != 0) return MAP_FAILED;
    return mmap(nullptr, sizeof(emulator::CardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

// Fills the mapped card `map` as fresh from power-on: behind the making mark, which the card's
// own mark replaces last.
void FillFreshCard(void* map, std::uint16_t base_port, std::uint16_t memory_kb) {
    auto fresh = std::make_unique<emulator::CardState>();
    emulator::PowerOn(*fresh, base_port, memory_kb);
    auto* bytes = static_cast<unsigned char*>(map);
    const auto* from = reinterpret_cast<const unsigned char*>(fresh.get());
    std::memcpy(bytes + sizeof kMakingMark, from + sizeof kMakingMark,
                sizeof(emulator::CardState) - sizeof kMakingMark);
    std::memcpy(bytes, from, sizeof kMakingMark);
}

// Makes a card fresh from power-on in a new locked private file next to `path` (see
// NewCardFile); its descriptor is -1, with `error` set, when that fails.
NewCard MakeCardFile(const std::string& path, std::uint16_t base_port, std::uint16_t memory_kb,
                     std::string& error) {
    NewCard made = NewCardFile(path);
    if (made.fd < 0) {
        error = SystemError("create", path);
        return made;
    }
    void* map = MarkAsBeingMade(made.fd) ? MapRoomForCard(made.fd) : MAP_FAILED;
    if (map == MAP_FAILED) {
        error = SystemError("create", path);
        DropNewCard(made);
        return made;
    }
    FillFreshCard(map, base_port, memory_kb);
    munmap(map, sizeof(emulator::CardState));
    return made;
}

// Puts the card `made` in place of the one at `path`, renamed from a name of its own; false with
// `error` set when that fails.
bool PutInPlace(NewCard& made, const std::string& path, std::string& error) {
    // Replacing takes a name to rename from; the new card stays locked until it is in place.
    for (int attempt = 0; made.name.empty() && attempt < 100; ++attempt) {
        const std::string name = NewCardName(path);
        if (NameCard(made, name))
            made.name = name;
        else if (errno != EEXIST)
            break;
    }
    if (made.name.empty() || rename(made.name.c_str(), path.c_str()) != 0) {
        error = SystemError("replace", path);
        return false;
    }
    made.name.clear();  // it is the card now
    return true;
}

// In a folder that others can write, without the sticky bit that keeps them to their own files,
// another user can put a card of theirs in place of the card at `path`: a line in `warnings`.
void WarnOfOpenFolder(const std::string& path, std::vector<std::string>& warnings) {
    const std::string folder = FolderOf(path);
    struct stat around {};
    if (stat(folder.c_str(), &around) == 0 && (around.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        (around.st_mode & S_ISVTX) == 0) {
        warnings.push_back("warning: the card folder " + folder +
                           " can be written by other users, who can put another card in place "
                           "of this one; 'chmod go-w " +
                           folder + "' keeps them out");
    }
}

// A line in `warnings` for each way other users can change the card at `path` (whose file
// `info` describes): through the file itself, or through the folder it lies in.
void WarnOfOtherUsers(const std::string& path, const struct stat& info,
                      std::vector<std::string>& warnings) {
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        warnings.push_back("warning: " + Quoted(path) +
                           " can be written by other users, who can change what it plays; "
                           "'chmod 600 " +
                           path + "' makes it yours alone");
    }
    WarnOfOpenFolder(path, warnings);
}

// Opens an existing file without following a link; -1 with `error` set, or -1 and errno ENOENT
// when it is missing. A file that other users may write, or one in a folder that they may write,
// is used, with a line for each in `warnings`.
int OpenExisting(const std::string& path, std::string& error,
                 std::vector<std::string>* warnings = nullptr) {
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
    if (warnings != nullptr) WarnOfOtherUsers(path, info, *warnings);
    return fd;
}

// A card file with holes (copied sparse, restored from a backup) takes blocks when its mapping is
// written; on a full disk that write ends the process with a bus error. The blocks are taken here
// instead, so that a full disk is told when the card is opened, before anything is written. A
// card that `info` shows holding a block for every byte has none to take (a copy-on-write file
// system, which takes new blocks on every write whatever was taken before, is left to the
// bus-error watch, EndWhenCardIsCutShort). False (errno set) when they cannot be had; a file
// system that cannot take blocks in advance is left to the watch too.
bool TakeBlocks(int fd, const struct stat& info) {
    if (static_cast<std::uint64_t>(info.st_blocks) * 512 >= sizeof(emulator::CardState))
        return true;
    if (fallocate(fd, 0, 0, sizeof(emulator::CardState)) == 0) return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;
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
    if (problem == emulator::StateProblem::kNone) {
        if (TakeBlocks(fd, info)) return static_cast<emulator::CardState*>(map);
        error = errno == ENOSPC ? NoSpaceError(path) : SystemError("use", path);
        munmap(map, size);
        return nullptr;
    }
    if (map != MAP_FAILED) munmap(map, size);
    error = Quoted(path) + " is " + emulator::DescribeProblem(problem) +
            " and was left untouched; remove it or make a new card with 'ultracard new'";
    return nullptr;
}

// Makes the card at `path`, which was missing, and opens it as OpenExisting does; a card another
// run made meanwhile is the one opened. -1 with `error` set when that fails.
int MakeAndOpen(const std::string& path, const CardFileOptions& options, std::string& error,
                std::vector<std::string>& warnings) {
    NewCard made = MakeCardFile(path, options.base_port, options.memory_kb, error);
    if (made.fd < 0) return -1;
    // Linking never replaces: if another run made the card meanwhile, that one is used.
    const bool named =
        made.name.empty() ? NameCard(made, path) : link(made.name.c_str(), path.c_str()) == 0;
    if (!named && errno != EEXIST) {
        error = SystemError("create", path);
        DropNewCard(made);
        return -1;
    }
    DropNewCard(made);
    return OpenExisting(path, error, &warnings);
}

// Opens the card at `path` (see OpenExisting), made first when it is missing and `options` allow
// it; -1 with `error` set when it cannot be had.
int OpenOrMake(const std::string& path, const CardFileOptions& options, std::string& error,
               std::vector<std::string>& warnings) {
    int fd = OpenExisting(path, error, &warnings);
    if (fd < 0 && errno == ENOENT && error.empty()) {
        if (!options.create_if_missing) {
            error = Quoted(path) + " does not exist; make a card with 'ultracard new'";
            return -1;
        }
        fd = MakeAndOpen(path, options, error, warnings);
    }
    if (fd < 0 && error.empty()) error = SystemError("open", path);
    return fd;
}

// Takes the lock on `fd` by the time `deadline_ns` (on MonotonicNs) says, setting it `wait_ms`
// from now when it is 0: a lock had at once never asks the time.
bool LockBy(int fd, std::int64_t& deadline_ns, int wait_ms) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (deadline_ns == 0) deadline_ns = MonotonicNs() + std::int64_t{wait_ms} * 1'000'000;
    // Rounded up: rounded down, the wait could end before the deadline it reports.
    const std::int64_t left = deadline_ns - MonotonicNs();
    return LockWithin(fd,
                      static_cast<int>(std::max<std::int64_t>((left + 999'999) / 1'000'000, 0)));
}

}  // namespace

bool LockWithin(int fd, int wait_ms, int retry_ms) {
    std::int64_t deadline_ns = 0;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const std::int64_t now = MonotonicNs();
        if (deadline_ns == 0) deadline_ns = now + std::int64_t{wait_ms} * 1'000'000;
        if (now >= deadline_ns) return false;
        const timespec pause{retry_ms / 1000, retry_ms % 1000 * 1'000'000L};
        nanosleep(&pause, nullptr);
    }
    return true;
}

std::string CardPath(std::string& error) {
    const char* named = std::getenv("ULTRASOUND_CARD");
    if (named != nullptr && *named != '\0') return named;
    std::string dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (runtime != nullptr && *runtime == '/') {
        dir = std::string(runtime) + "/ultrasound";
    } else if (state != nullptr && *state == '/') {
        dir = std::string(state) + "/ultrasound";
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
    std::int64_t deadline_ns = 0;  // set at the first wait for the lock
    int fd = -1;
    std::vector<std::string> warnings;
    for (;;) {
        error.clear();
        warnings.clear();
        fd = OpenOrMake(path, options, error, warnings);
        if (fd < 0) return nullptr;
        if (!LockBy(fd, deadline_ns, options.lock_wait_ms)) {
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
    struct stat folder {};
    if (stat(FolderOf(path).c_str(), &folder) != 0 || !FolderAsStamped(*state, folder))
        ClearStaleNewCards(path, state, options.folder_settle_ns);
    RememberCardFile(fd);
    auto card = std::unique_ptr<CardFile>(new CardFile(fd, state, path));
    card->warnings_ = warnings;
    return card;
}

bool CardFile::Create(const std::string& path, std::uint16_t base_port, std::uint16_t memory_kb,
                      int lock_wait_ms, std::string& error, std::vector<std::string>* warnings) {
    error.clear();
    // A card in use is replaced only once its run is over.
    int old = OpenExisting(path, error);
    if (old < 0 && !error.empty()) return false;
    if (old >= 0 && !LockWithin(old, lock_wait_ms)) {
        error = BusyError(path, lock_wait_ms);
        close(old);
        return false;
    }
    ClearStaleNewCards(path);
    NewCard made = MakeCardFile(path, base_port, memory_kb, error);
    const bool ok = made.fd >= 0 && PutInPlace(made, path, error);
    DropNewCard(made);
    if (old >= 0) close(old);
    // The new card is the user's alone; the folder it lies in may not be.
    if (ok && warnings != nullptr) WarnOfOpenFolder(path, *warnings);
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
    TakeSoundProblem(path);  // told of a card that is gone
    return true;
}

void CardFile::Release() {
    flock(fd_, LOCK_UN);
}

bool CardFile::Retake(int wait_ms) {
    if (!LockWithin(fd_, wait_ms)) return false;
    // A card cut short meanwhile cannot be read through the mapping any more.
    struct stat info {};
    if (StillNamed(fd_, path_) && fstat(fd_, &info) == 0 &&
        info.st_size == static_cast<off_t>(sizeof(emulator::CardState)))
        return true;
    flock(fd_, LOCK_UN);
    return false;
}

CardFile::~CardFile() {
    munmap(state_, sizeof(emulator::CardState));
    close(fd_);  // also releases the lock
}

}  // namespace platform::host
