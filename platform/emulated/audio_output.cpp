// The sound settings and recordings into WAV files. What needs the sound server's library or
// follows the card is elsewhere (device_sink.cpp, card_follow.cpp), so that a program run, which
// only starts a renderer, links none of it.
#include "audio_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "card_state.h"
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

bool SoundServerPresent() {
    const char* server = std::getenv("PULSE_SERVER");
    if (server != nullptr && *server != '\0') return true;
    std::string runtime;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    runtime = dir != nullptr && *dir == '/' ? dir : "/run/user/" + std::to_string(getuid());
    struct stat info {};
    return stat((runtime + "/pulse/native").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace platform::host
