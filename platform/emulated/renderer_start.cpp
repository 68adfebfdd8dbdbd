// The notes a background renderer leaves, the lock it holds, and what a program run hands over
// to it.
#include "renderer_start.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "card_follower.h"

namespace platform::host {

namespace {

// The renderer's lock file keeps room for one note, taken when a renderer starts: a renderer that
// fails because the disk is full cannot make its note file, but can still write into room the
// file already has.
constexpr std::size_t kNoteRoom = 512;

std::string RendererLockPath(const std::string& card_path) {
    return card_path + ".renderer";
}

// The renderer's lock file, for its note; -1 when it is not a file of ours.
int OpenNoteRoom(const std::string& card_path) {
    const int fd =
        open(RendererLockPath(card_path).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                    info.st_size < static_cast<off_t>(kNoteRoom))) {
        close(fd);
        return -1;
    }
    return fd;
}

// One line, nothing for a terminal.
std::string NoteLine(const char* text, std::size_t size) {
    std::string line(text, size);
    line = line.substr(0, std::min(line.find('\n'), line.find('\0')));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return line;
}

// The note in the card's note file, which goes; empty when there is none.
std::string TakeNoteFile(const std::string& card_path) {
    const std::string path = card_path + kSoundProblemSuffix;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    char text[kNoteRoom];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    unlink(path.c_str());
    return NoteLine(text, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// The note in the renderer's lock file, whose room is made empty again; empty when there is none.
std::string TakeNoteFromRoom(const std::string& card_path) {
    const int room = OpenNoteRoom(card_path);
    if (room < 0) return {};
    char text[kNoteRoom];
    std::string line;
    const ssize_t got = pread(room, text, sizeof text, 0);
    if (got > 0 && text[0] != '\0') {
        line = NoteLine(text, static_cast<std::size_t>(got));
        const char none[kNoteRoom] = {};
        (void)!pwrite(room, none, sizeof none, 0);
    }
    close(room);
    return line;
}

}  // namespace

void NoteSoundProblem(const std::string& card_path, const std::string& line) {
    const std::string path = card_path + kSoundProblemSuffix;
    const std::string text = line + "\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        if (written) return;
        unlink(path.c_str());  // half a note says less than the one below
    }
    const int room = OpenNoteRoom(card_path);
    if (room < 0) return;
    const std::string kept = text.substr(0, kNoteRoom - 1);
    (void)!pwrite(room, kept.data(), kept.size(), 0);
    close(room);
}

std::string TakeSoundProblem(const std::string& card_path) {
    const std::string line = TakeNoteFile(card_path);
    // A note kept in the lock file's room is taken too, and its room made empty again.
    const std::string kept = TakeNoteFromRoom(card_path);
    return line.empty() ? kept : line;
}

int TakeRendererLock(const std::string& card_path, std::string* error) {
    const std::string path = RendererLockPath(card_path);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        // Nobody could render this card: said, where the caller can say it.
        if (error != nullptr)
            *error = "cannot take the renderer's lock " + path + ": " +
                     (fd < 0 ? (errno == ELOOP ? std::string("it is a symbolic link")
                                               : std::string(std::strerror(errno)))
                             : std::string("it is not a file of yours")) +
                     "; remove it";
        if (fd >= 0) close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    // Room for the note a renderer may have to leave (see NoteSoundProblem), taken while it can
    // be; a note already there stays.
    if (info.st_size < static_cast<off_t>(kNoteRoom)) (void)!posix_fallocate(fd, 0, kNoteRoom);
    return fd;
}

bool NoteRoomKept(int lock_fd) {
    struct stat info {};
    return fstat(lock_fd, &info) == 0 && info.st_size >= static_cast<off_t>(kNoteRoom);
}

namespace {
// What precedes the follower's bytes: they are taken over only by a renderer of the same build.
struct RendererStartTag {
    char magic[8] = {'U', 'L', 'T', 'R', 'A', 'F', 'O', 'L'};
    char version[24] = ULTRA_VERSION;
    std::uint64_t size = sizeof(emulator::CardFollower);
};
static_assert(sizeof(ULTRA_VERSION) <= sizeof RendererStartTag::version);
}  // namespace

int WriteRendererStart(const emulator::CardFollower& follower) {
    // A pipe rather than a file: a run's file size limit does not apply to it. What it holds
    // fits in a pipe's buffer, so nobody needs to read while it is written.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    const RendererStartTag tag;
    constexpr std::size_t kBytes = sizeof tag + sizeof follower;
    if (fcntl(ends[1], F_GETPIPE_SZ) < static_cast<int>(kBytes))
        fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kBytes));
    iovec parts[2] = {{const_cast<RendererStartTag*>(&tag), sizeof tag},
                      {const_cast<emulator::CardFollower*>(&follower), sizeof follower}};
    const bool written = writev(ends[1], parts, 2) == static_cast<ssize_t>(kBytes);
    close(ends[1]);
    if (!written) {
        close(ends[0]);
        return -1;
    }
    return ends[0];
}

namespace {
bool ReadWhole(int fd, void* into, std::size_t count) {
    auto* at = static_cast<unsigned char*>(into);
    while (count > 0) {
        const ssize_t got = read(fd, at, count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}
}  // namespace

bool ReadRendererStart(int fd, emulator::CardFollower& follower) {
    RendererStartTag tag;
    const RendererStartTag expected;
    if (!ReadWhole(fd, &tag, sizeof tag) || std::memcmp(&tag, &expected, sizeof tag) != 0)
        return false;
    emulator::CardFollower read;
    if (!ReadWhole(fd, &read, sizeof read) || !read.Plausible()) return false;
    follower = read;
    return true;
}

}  // namespace platform::host
