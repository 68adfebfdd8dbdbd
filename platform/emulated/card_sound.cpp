// The sound settings, recordings into WAV files, the notes a renderer leaves and its lock. What
// needs the sound server's library or follows the card is elsewhere (device_sink.cpp,
// card_follow.cpp), so that a program run, which only starts a renderer, links none of it.
#include "card_sound.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "card_time.h"
#include "clock.h"
#include "renderer.h"
#include "wav_header.h"

namespace platform::host {
namespace {

bool EndsWithWav(const std::string& name) {
    if (name.size() < 5) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
}

// ---- WAV file ----

using wav::kDataChunkAt;
using wav::kFormatAt;
using wav::kHeaderBytes;
using wav::kListAt;
using wav::kOldListAt;
using wav::kSoftwareList;
using wav::Put16;
using wav::Put32;

// The card files this process has opened: a recording never goes into one of them.
std::vector<std::pair<dev_t, ino_t>>& CardIdentities() {
    static std::vector<std::pair<dev_t, ino_t>> identities;
    return identities;
}

bool IsCardState(int fd) {
    unsigned char magic[sizeof emulator::kCardMagic] = {};
    return pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
           std::memcmp(magic, emulator::kCardMagic, sizeof magic) == 0;
}

bool IsRecording(int fd) {
    unsigned char header[kHeaderBytes] = {};
    if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
    const bool list_first =
        std::memcmp(header + kListAt, kSoftwareList, sizeof kSoftwareList) == 0 &&
        std::memcmp(header + kFormatAt, "fmt ", 4) == 0;
    const bool format_first =
        std::memcmp(header + 12, "fmt ", 4) == 0 &&
        std::memcmp(header + kOldListAt, kSoftwareList, sizeof kSoftwareList) == 0;
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0 &&
           (list_first || format_first) && std::memcmp(header + kDataChunkAt, "data", 4) == 0;
}

// Opens `path` to record into, without replacing anything but an empty file or an earlier
// recording: never through a symbolic link, never a card's state file, never any other file.
// -1 with `reason` set when it may not be used.
int OpenRecordingFile(const std::string& path, std::string& reason) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = errno == ELOOP ? "it is a symbolic link; name the file itself"
                                : std::string(std::strerror(errno));
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISCHR(info.st_mode)) {
        return fd;  // a device such as /dev/null: written to, never replaced
    } else if (!S_ISREG(info.st_mode)) {
        reason = "it is not a regular file";
    } else if (IsCardState(fd) ||
               std::find(CardIdentities().begin(), CardIdentities().end(),
                         std::make_pair(info.st_dev, info.st_ino)) != CardIdentities().end()) {
        reason = "it is the card's state file; name another file";
    } else if (info.st_size != 0 && !IsRecording(fd)) {
        reason =
            "it is not a recording of the card and was left as it is; remove it or name "
            "another file";
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

class WavSink final : public AudioSink {
  public:
    WavSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~WavSink() override { close(fd_); }

    bool WriteHeader(std::uint32_t rate_hz) {
        unsigned char h[kHeaderBytes] = {};
        wav::PutRecordingHeader(h, rate_hz);
        struct stat info {};
        regular_ = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
        return (!regular_ || ftruncate(fd_, 0) == 0) &&
               pwrite(fd_, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
    }

    bool Write(const std::int16_t* frames, std::size_t count) override {
        const std::size_t bytes = count * 4;
        if (bytes == 0) return true;
        if (data_bytes_ + bytes > kMaxData) {
            problem_ = "a WAV file holds at most 4 GB";
            return false;
        }
        std::vector<unsigned char> le(bytes);
        for (std::size_t i = 0; i < 2 * count; ++i)
            Put16(le.data() + 2 * i, static_cast<std::uint16_t>(frames[i]));
        const bool ok = WriteData(le);
        // The sizes follow every write, so the file is whole whenever the writer stops.
        const bool sized = WriteSizes();
        if (!sized && ok) problem_ = std::strerror(errno);
        return ok && sized;
    }
    std::string Problem() const override { return problem_; }

  private:
    // Puts `le` after the data so far; false, with problem_ set, when not all of it goes in.
    bool WriteData(const std::vector<unsigned char>& le) {
        const std::size_t bytes = le.size();
        const auto at = static_cast<off_t>(kHeaderBytes + data_bytes_);
        const ssize_t written = pwrite(fd_, le.data(), bytes, at);
        if (written == static_cast<ssize_t>(bytes)) {
            data_bytes_ += bytes;
            return true;
        }
        // A full disk or a file size limit. A short write is tried on to learn why; the file
        // keeps the whole frames that went in, and its header says so.
        if (written >= 0) {
            const auto more = static_cast<std::size_t>(written);
            if (pwrite(fd_, le.data() + more, bytes - more, at + written) >= 0) errno = ENOSPC;
        }
        problem_ = std::strerror(errno);
        const std::size_t kept = written > 0 ? static_cast<std::size_t>(written) / 4 * 4 : 0;
        if (regular_) (void)!ftruncate(fd_, at + static_cast<off_t>(kept));
        data_bytes_ += kept;
        return false;
    }

    // The RIFF and data chunk sizes, as the data now stands; false (errno set) when they cannot
    // be written.
    bool WriteSizes() {
        unsigned char size[4];
        Put32(size, static_cast<std::uint32_t>(kHeaderBytes - 8 + data_bytes_));
        const bool sized = pwrite(fd_, size, 4, 4) == 4;
        Put32(size, static_cast<std::uint32_t>(data_bytes_));
        return sized && pwrite(fd_, size, 4, kDataChunkAt + 4) == 4;
    }

    static constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - kHeaderBytes;
    int fd_;
    std::string path_;
    std::uint64_t data_bytes_ = 0;
    std::string problem_;
    bool regular_ = true;
};

}  // namespace

std::int64_t CardNow(const emulator::CardState& state) {
    return emulator::CardTimeAt(state, RealtimeClock().NowNs());
}

AudioSetting AudioSettingFromEnvironment(std::string& error) {
    AudioSetting setting;
    const char* value = std::getenv("ULTRASOUND_AUDIO");
    const std::string text = value == nullptr ? "" : value;
    if (text.empty() || text == "device") return setting;
    if (text == "off") {
        setting.output = AudioOutput::kOff;
    } else if (EndsWithWav(text)) {
        setting.output = AudioOutput::kFile;
        setting.file = text;
    } else {
        setting.output = AudioOutput::kOff;
        error = "ULTRASOUND_AUDIO=" + text +
                " is not 'device', 'off' or a file name ending in .wav; the card is not heard";
    }
    return setting;
}

std::unique_ptr<AudioSink> OpenWavSink(const std::string& path, std::uint32_t rate_hz,
                                       std::string& error) {
    // A file grown past the process's size limit is a write error to report, not the end of it.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string reason;
    const int fd = OpenRecordingFile(path, reason);
    if (fd < 0) {
        error = "cannot write " + path + ": " + reason;
        return nullptr;
    }
    auto sink = std::make_unique<WavSink>(fd, path);
    if (!sink->WriteHeader(rate_hz)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return sink;
}

bool CheckRecordingFile(const std::string& path, std::string& error) {
    const int fd = OpenRecordingFile(path, error);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void RememberCardFile(int fd) {
    struct stat info {};
    if (fstat(fd, &info) == 0) CardIdentities().emplace_back(info.st_dev, info.st_ino);
}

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

bool SoundServerPresent() {
    const char* server = std::getenv("PULSE_SERVER");
    if (server != nullptr && *server != '\0') return true;
    std::string runtime;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    runtime = dir != nullptr && *dir == '/' ? dir : "/run/user/" + std::to_string(getuid());
    struct stat info {};
    return stat((runtime + "/pulse/native").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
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
