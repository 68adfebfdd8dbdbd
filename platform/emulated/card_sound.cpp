#include "card_sound.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "clock.h"
#include "console.h"
#include "renderer.h"

namespace platform::host {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr int kCardLockWaitMs = 10'000;

std::int64_t CardNow(const emulator::CardState& state) {
    std::int64_t now = RealtimeClock().NowNs() + state.clock_offset_ns;
    return std::max(now, state.last_time_ns);
}

void SleepNs(std::int64_t ns) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

bool EndsWithWav(const std::string& name) {
    if (name.size() < 5) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
}

// ---- WAV file ----

void Put16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* at, std::uint32_t v) {
    Put16(at, static_cast<std::uint16_t>(v));
    Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A recording's header: the RIFF and format chunks, then an INFO list naming the software that
// wrote it, then the data chunk. The list is what marks a file as a recording of the card, the
// one kind of non-empty file that a new recording may replace.
constexpr unsigned char kSoftwareList[] = {
    'L', 'I', 'S', 'T', 28,  0,   0,   0,   'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 16,  0,
    0,   0,   'u', 'l', 't', 'r', 'a', 's', 'o', 'u', 'n', 'd', ' ', 'c', 'a', 'r', 'd', 0};
static_assert(sizeof kSoftwareList == 36);
constexpr std::size_t kListAt = 36;
constexpr std::size_t kDataChunkAt = kListAt + sizeof kSoftwareList;
constexpr std::size_t kHeaderBytes = kDataChunkAt + 8;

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
    return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVEfmt ", 8) == 0 &&
           std::memcmp(header + kListAt, kSoftwareList, sizeof kSoftwareList) == 0 &&
           std::memcmp(header + kDataChunkAt, "data", 4) == 0;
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
        unsigned char h[kHeaderBytes] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                         'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
        Put32(h + 4, kHeaderBytes - 8);
        Put32(h + 24, rate_hz);
        Put32(h + 28, rate_hz * 4);
        Put16(h + 32, 4);   // bytes a frame
        Put16(h + 34, 16);  // bits a sample
        std::memcpy(h + kListAt, kSoftwareList, sizeof kSoftwareList);
        std::memcpy(h + kDataChunkAt, "data", 4);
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
        const auto at = static_cast<off_t>(kHeaderBytes + data_bytes_);
        ssize_t written = pwrite(fd_, le.data(), bytes, at);
        bool ok = written == static_cast<ssize_t>(bytes);
        if (!ok) {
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
        } else {
            data_bytes_ += bytes;
        }
        // The sizes follow every write, so the file is whole whenever the writer stops.
        unsigned char size[4];
        Put32(size, static_cast<std::uint32_t>(kHeaderBytes - 8 + data_bytes_));
        bool sized = pwrite(fd_, size, 4, 4) == 4;
        Put32(size, static_cast<std::uint32_t>(data_bytes_));
        sized = sized && pwrite(fd_, size, 4, kDataChunkAt + 4) == 4;
        if (!sized && ok) problem_ = std::strerror(errno);
        return ok && sized;
    }
    std::string Problem() const override { return problem_; }

  private:
    static constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - kHeaderBytes;
    int fd_;
    std::string path_;
    std::uint64_t data_bytes_ = 0;
    std::string problem_;
    bool regular_ = true;
};

// ---- the sound server, through its simple client library loaded at run time ----

// The few declarations of the library's simple API that are used here (its ABI has been stable
// for many years): sample format S16LE is 3, a playback stream is direction 1.
struct PaSampleSpec {
    int format;
    std::uint32_t rate;
    std::uint8_t channels;
};
struct PaBufferAttr {
    std::uint32_t maxlength, tlength, prebuf, minreq, fragsize;
};
struct PaSimple;
constexpr int kPaSampleS16le = 3;
constexpr int kPaStreamPlayback = 1;

struct PaLibrary {
    PaSimple* (*open)(const char*, const char*, int, const char*, const char*, const PaSampleSpec*,
                      const void*, const PaBufferAttr*, int*) = nullptr;
    int (*write)(PaSimple*, const void*, std::size_t, int*) = nullptr;
    int (*drain)(PaSimple*, int*) = nullptr;
    void (*free)(PaSimple*) = nullptr;
    const char* (*strerror)(int) = nullptr;
};

template <typename F>
bool Bind(void* library, const char* name, F& into) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) return false;
    into = reinterpret_cast<F>(symbol);
    return true;
}

const PaLibrary* LoadPulse(std::string& error) {
    static PaLibrary library;
    static bool loaded = false;
    if (loaded) return &library;
    void* handle = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = "the sound server's client library (libpulse-simple.so.0) is not installed";
        return nullptr;
    }
    if (!Bind(handle, "pa_simple_new", library.open) ||
        !Bind(handle, "pa_simple_write", library.write) ||
        !Bind(handle, "pa_simple_drain", library.drain) ||
        !Bind(handle, "pa_simple_free", library.free) ||
        !Bind(handle, "pa_strerror", library.strerror)) {
        error = "the sound server's client library (libpulse-simple.so.0) lacks its simple API";
        return nullptr;
    }
    loaded = true;
    return &library;
}

// Calls into the client library run on a worker thread of their own, and the caller waits for
// each at most a few seconds: a sound server that takes the connection but never answers would
// otherwise hold the caller for good. A call that overruns is abandoned with its worker (which
// holds nothing of the caller's), and the sink is given up.
class ServerCalls {
  public:
    static constexpr std::chrono::seconds kLimit{5};

    ServerCalls() : shared_(std::make_shared<Shared>()) {
        std::thread([shared = shared_] { shared->Serve(); }).detach();
    }
    ~ServerCalls() {
        if (stuck_) return;
        std::lock_guard<std::mutex> hold(shared_->mutex);
        shared_->quit = true;
        shared_->wake.notify_all();
    }
    ServerCalls(const ServerCalls&) = delete;
    ServerCalls& operator=(const ServerCalls&) = delete;

    // Runs `call` on the worker; false when it has not returned within the limit.
    bool Run(std::function<void()> call) {
        if (stuck_) return false;
        std::unique_lock<std::mutex> hold(shared_->mutex);
        shared_->call = std::move(call);
        shared_->done = false;
        shared_->wake.notify_all();
        if (!shared_->wake.wait_for(hold, kLimit, [&] { return shared_->done; })) stuck_ = true;
        return !stuck_;
    }
    bool stuck() const { return stuck_; }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void()> call;
        bool done = false;
        bool quit = false;
        void Serve() {
            std::unique_lock<std::mutex> hold(mutex);
            for (;;) {
                wake.wait(hold, [&] { return quit || call; });
                if (quit) return;
                std::function<void()> now = std::move(call);
                call = nullptr;
                hold.unlock();
                now();
                hold.lock();
                done = true;
                wake.notify_all();
            }
        }
    };
    std::shared_ptr<Shared> shared_;
    bool stuck_ = false;
};

std::string NoAnswer() {
    return "the sound server did not answer within " + std::to_string(ServerCalls::kLimit.count()) +
           " s";
}

class DeviceSink final : public AudioSink {
  public:
    DeviceSink(const PaLibrary& library, PaSimple* stream, std::unique_ptr<ServerCalls> calls)
        : library_(library), stream_(stream), calls_(std::move(calls)) {}
    ~DeviceSink() override {
        // A stream still in a call that never returned is left to it.
        if (calls_->stuck()) return;
        const PaLibrary& library = library_;
        PaSimple* stream = stream_;
        calls_->Run([&library, stream] { library.free(stream); });
    }
    bool Write(const std::int16_t* frames, std::size_t count) override {
        if (count == 0) return true;
        auto bytes = std::make_shared<std::vector<std::int16_t>>(frames, frames + 2 * count);
        auto result = std::make_shared<int>(-1);
        const PaLibrary& library = library_;
        PaSimple* stream = stream_;
        if (!calls_->Run([&library, stream, bytes, result] {
                int error = 0;
                *result = library.write(stream, bytes->data(), bytes->size() * 2, &error);
            })) {
            problem_ = NoAnswer();
            return false;
        }
        return *result >= 0;
    }
    void Finish() override {
        const PaLibrary& library = library_;
        PaSimple* stream = stream_;
        calls_->Run([&library, stream] {
            int error = 0;
            library.drain(stream, &error);
        });
    }
    std::string Problem() const override { return problem_; }

  private:
    const PaLibrary& library_;
    PaSimple* stream_;
    std::unique_ptr<ServerCalls> calls_;
    std::string problem_;
};

// ---- the card file, looked at now and then ----

bool LockWithin(int fd, int wait_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class WatchedCard {
  public:
    ~WatchedCard() {
        if (state_ != nullptr) munmap(const_cast<emulator::CardState*>(state_), sizeof *state_);
        if (fd_ >= 0) close(fd_);
    }

    bool Open(const std::string& path, std::string& error) {
        path_ = path;
        fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size != static_cast<off_t>(sizeof(emulator::CardState))) {
            error = "card file " + path + " cannot be followed; make a card with 'ultracard new'";
            return false;
        }
        device_ = info.st_dev;
        inode_ = info.st_ino;
        RememberCardFile(fd_);
        void* map = mmap(nullptr, sizeof(emulator::CardState), PROT_READ, MAP_SHARED, fd_, 0);
        if (map == MAP_FAILED) {
            error = "cannot map card file " + path + ": " + std::strerror(errno);
            return false;
        }
        state_ = static_cast<const emulator::CardState*>(map);
        if (emulator::CheckState(state_, sizeof *state_) != emulator::StateProblem::kNone) {
            error = "card file " + path + " is not a card state; make a card with 'ultracard new'";
            return false;
        }
        return true;
    }

    // Runs `look` with the card held. False, without running it, when the card is gone: removed,
    // replaced by a new one, or held by another program for too long.
    template <typename Fn>
    bool Look(Fn&& look) {
        if (!LockWithin(fd_, kCardLockWaitMs)) return false;
        struct stat info {};
        const bool same =
            stat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
        if (same) look(*state_, CardNow(*state_));
        flock(fd_, LOCK_UN);
        return same;
    }

    emulator::CardMemory Memory() const {
        return {state_->memory, std::uint32_t{state_->memory_kb} * 1024};
    }

  private:
    std::string path_;
    int fd_ = -1;
    const emulator::CardState* state_ = nullptr;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

std::unique_ptr<AudioSink> MakeDevice(const std::string&, std::uint32_t rate_hz,
                                      std::string& error) {
    return OpenDeviceSink(rate_hz, error);
}
std::unique_ptr<AudioSink> MakeFile(const std::string& path, std::uint32_t rate_hz,
                                    std::string& error) {
    return OpenWavSink(path, rate_hz, error);
}

// The background renderer's start: the card as the program run left it.
const emulator::CardFollower* g_start_from = nullptr;

// `path` from the root folder (empty stays empty).
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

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

void NoteSoundProblem(const std::string& card_path, const std::string& line) {
    const int fd = open((card_path + kSoundProblemSuffix).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

std::string TakeSoundProblem(const std::string& card_path) {
    const std::string path = card_path + kSoundProblemSuffix;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    char text[512];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    unlink(path.c_str());
    std::string line(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    line = line.substr(0, line.find('\n'));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';  // one line, nothing for a terminal
    return line;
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

std::unique_ptr<AudioSink> OpenDeviceSink(std::uint32_t rate_hz, std::string& error) {
    // Asking the library without a server would have it start one; a desktop has one running.
    if (!SoundServerPresent()) {
        error = "no sound server is running (no PulseAudio or PipeWire socket)";
        return nullptr;
    }
    const PaLibrary* library = LoadPulse(error);
    if (library == nullptr) return nullptr;
    const PaSampleSpec sample_format{kPaSampleS16le, rate_hz, 2};
    // About 80 ms of buffer: the renderer keeps some 60 ms ahead and tops it up every 20 ms.
    const std::uint32_t bytes = rate_hz * 4 * 80 / 1000;
    const PaBufferAttr attr{UINT32_MAX, bytes, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    struct Opened {
        PaSimple* stream = nullptr;
        int code = 0;
    };
    auto opened = std::make_shared<Opened>();
    auto calls = std::make_unique<ServerCalls>();
    if (!calls->Run([library, sample_format, attr, opened] {
            opened->stream =
                library->open(nullptr, "ultrasound card", kPaStreamPlayback, nullptr, "card output",
                              &sample_format, nullptr, &attr, &opened->code);
        })) {
        error = NoAnswer();
        return nullptr;
    }
    if (opened->stream == nullptr) {
        error =
            std::string("the sound server refused a stream: ") + library->strerror(opened->code);
        return nullptr;
    }
    return std::make_unique<DeviceSink>(*library, opened->stream, std::move(calls));
}

int TakeRendererLock(const std::string& card_path) {
    const std::string path = card_path + ".renderer";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

FollowResult FollowCard(const std::string& card_path, SinkMaker make_sink,
                        const std::string& target, const FollowOptions& options) {
    FollowResult result;
    WatchedCard card;
    if (!card.Open(card_path, result.error)) return result;
    emulator::CardFollower follower;
    std::int64_t started_ns = 0;
    if (!card.Look([&](const emulator::CardState& state, std::int64_t now) {
            started_ns = now;
            if (g_start_from != nullptr) {
                follower = *g_start_from;
            } else {
                follower.Start(state, now);
            }
        })) {
        result.error = "card file " + card_path + " is busy or gone";
        return result;
    }
    result.rate_hz = follower.rate_hz();
    std::unique_ptr<AudioSink> sink = make_sink(target, result.rate_hz, result.error);
    if (!sink) {
        result.output_failed = true;
        return result;
    }

    const std::int64_t period_ns = (options.device ? 20 : 10) * kMs;
    const std::uint64_t first = follower.rendered_frame();
    const std::uint64_t max_frames = options.max_ms * result.rate_hz / 1000;
    bool heard = !follower.Silent();
    std::vector<std::int16_t> out;
    result.ok = true;
    for (;;) {
        std::uint64_t now_frame = 0;
        bool done = false;
        bool last = false;
        const bool present = card.Look([&](const emulator::CardState& state, std::int64_t now) {
            now_frame = follower.Sync(state, now);
            // A card held in reset has no frames; its time still ends a timed recording.
            if (options.max_ms != 0 &&
                now - started_ns >= static_cast<std::int64_t>(options.max_ms + 100) * kMs)
                last = true;
            // Silent, and nothing happened since the last look that is still to be rendered.
            const bool silent = follower.Silent() && !follower.Changed();
            if (options.max_ms == 0 && silent &&
                (heard || now - started_ns >= options.wait_for_sound_ns))
                done = true;
            // Let the next program run start a renderer while this one still holds the card, so
            // that no voice started from now on goes unheard.
            if (done && options.renderer_lock_fd >= 0) close(options.renderer_lock_fd);
        });
        if (!present || done) break;
        std::uint64_t until = now_frame;
        if (options.device) {
            // Far behind (the card's clock was moved on): jump rather than play catch-up.
            if (now_frame > follower.rendered_frame() + follower.rate_hz())
                follower.SkipTo(now_frame);
            until = now_frame + follower.rate_hz() * 60 / 1000;
            if (follower.rate_hz() != result.rate_hz) {
                sink->Finish();
                sink.reset();
                result.rate_hz = follower.rate_hz();
                sink = make_sink(target, result.rate_hz, result.error);
                if (!sink) {
                    result.ok = false;
                    result.output_failed = true;
                    break;
                }
            }
        }
        if (options.max_ms != 0) until = std::min(until, first + max_frames);
        out.clear();
        follower.RenderTo(until, card.Memory(), out);
        heard = heard || std::any_of(out.begin(), out.end(), [](std::int16_t v) { return v != 0; });
        if (!sink->Write(out.data(), out.size() / 2)) {
            result.ok = false;
            result.output_failed = true;
            const std::string problem = sink->Problem();
            result.error = "cannot write the card's output to " +
                           (target.empty() ? "the sound device" : target) +
                           (problem.empty() ? "" : ": " + problem);
            break;
        }
        if (last || (options.max_ms != 0 && follower.rendered_frame() >= first + max_frames)) break;
        SleepNs(period_ns);
    }
    if (sink) sink->Finish();
    result.frames = follower.rendered_frame() - first;
    return result;
}

void StartBackgroundSound(const std::string& card_path, const emulator::CardState& state,
                          std::uint64_t run_start_frame) {
    static emulator::CardFollower follower;
    // From the run's first change on: the renderer starts after the run, what the run started
    // is heard from its first frame (a little late on a sound device, never cut short).
    follower.Start(state, CardNow(state), run_start_frame);
    if (follower.Silent()) return;
    // A run that started a renderer before a pause may come here twice: it tells once.
    static bool told = false;
    std::string error;
    const AudioSetting setting = AudioSettingFromEnvironment(error);
    if (!error.empty() && !told) ErrorLine(error);
    told = told || !error.empty();
    if (setting.output == AudioOutput::kOff) return;
    // No sound server (a server machine, a test run): the card stays silent, and says nothing.
    if (setting.output == AudioOutput::kDevice && !SoundServerPresent()) return;
    if (setting.output == AudioOutput::kFile && !CheckRecordingFile(setting.file, error)) {
        // Asked for by name: say so here if it cannot be written, the renderer has no terminal.
        if (!told)
            ErrorLine("cannot write " + setting.file + " (ULTRASOUND_AUDIO): " + error +
                      "; the card is not heard");
        told = true;
        return;
    }
    // The renderer works from the root folder, so as not to keep the run's folder in use (it
    // could not be unmounted while the card plays): the names it uses are made absolute first.
    const std::string card = Absolute(card_path);
    const std::string file = Absolute(setting.file);
    const int lock = TakeRendererLock(card_path);
    if (lock < 0) return;  // a renderer follows the card already
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) {  // the program run, which ends now (or could not start the renderer)
        close(lock);
        return;
    }
    // The renderer: a session of its own, no terminal, none of the run's files but its lock.
    // The run's mapping of the card goes too: it holds the run's open card file, and with it the
    // card's lock, for as long as it exists.
    munmap(const_cast<emulator::CardState*>(&state), sizeof state);
    setsid();
    // A run started with standard files closed has the lock among descriptors 0 to 2: it is
    // moved clear of them first, or /dev/null would take its place and the lock would go.
    const int kept = 3;
    const int held = fcntl(lock, F_DUPFD, kept + 1);
    if (held < 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) {
        if (null >= 0) {
            dup2(null, fd);
        } else {
            close(fd);  // never the run's own pipes
        }
    }
    dup2(held, kept);
    close_range(kept + 1, ~0u, 0);
    if (chdir("/") != 0) _exit(0);
    FollowOptions options;
    options.device = setting.output == AudioOutput::kDevice;
    options.renderer_lock_fd = kept;
    g_start_from = &follower;
    const FollowResult result =
        FollowCard(card, options.device ? MakeDevice : MakeFile, file, options);
    if (result.output_failed) NoteSoundProblem(card, "the card was not heard: " + result.error);
    _exit(0);
}

namespace {
// The program run's card, for the renderer it starts.
struct RunSound {
    std::string path;
    const emulator::CardState* card = nullptr;
    std::uint64_t start_frame = 0;  // the card's frame when the run took the card
    bool cancelled = false;
};
RunSound g_run;
}  // namespace

void StartBackgroundSoundAtExit(const std::string& card_path, const emulator::CardState& state) {
    g_run.path = card_path;
    g_run.card = &state;
    g_run.start_frame = emulator::CardFrameAt(state, CardNow(state));
    g_run.cancelled = false;
    std::atexit([] {
        if (!g_run.cancelled) StartBackgroundSound(g_run.path, *g_run.card, g_run.start_frame);
    });
}

void StartBackgroundSoundBeforeLettingGo() {
    if (g_run.card == nullptr || g_run.cancelled) return;
    StartBackgroundSound(g_run.path, *g_run.card, g_run.start_frame);
}

void TakeBackCard() {
    if (g_run.card == nullptr) return;
    g_run.start_frame = emulator::CardFrameAt(*g_run.card, CardNow(*g_run.card));
}

void CancelBackgroundSoundAtExit() {
    g_run.cancelled = true;
}

}  // namespace platform::host
