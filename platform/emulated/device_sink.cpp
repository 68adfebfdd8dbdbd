// The playback stream on the desktop's sound server, through its simple client library loaded at
// run time. Only the renderer and the card tool link this.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_output.h"

namespace platform::host {
namespace {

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

// A playback stream at `rate_hz`, opened through `calls`; null, with `error` set, when the server
// refuses it or does not answer.
PaSimple* OpenStream(const PaLibrary* library, std::uint32_t rate_hz, ServerCalls& calls,
                     std::string& error) {
    const PaSampleSpec sample_format{kPaSampleS16le, rate_hz, 2};
    // About 80 ms of buffer: the renderer keeps some 60 ms ahead and tops it up every 20 ms.
    const std::uint32_t bytes = rate_hz * 4 * 80 / 1000;
    const PaBufferAttr attr{UINT32_MAX, bytes, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    struct Opened {
        PaSimple* stream = nullptr;
        int code = 0;
    };
    auto opened = std::make_shared<Opened>();
    if (!calls.Run([library, sample_format, attr, opened] {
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
    return opened->stream;
}

}  // namespace

std::unique_ptr<AudioSink> OpenDeviceSink(std::uint32_t rate_hz, std::string& error) {
    // Asking the library without a server would have it start one; a desktop has one running.
    if (!SoundServerPresent()) {
        error = "no sound server is running (no PulseAudio or PipeWire socket)";
        return nullptr;
    }
    const PaLibrary* library = LoadPulse(error);
    if (library == nullptr) return nullptr;
    auto calls = std::make_unique<ServerCalls>();
    PaSimple* stream = OpenStream(library, rate_hz, *calls, error);
    if (stream == nullptr) return nullptr;
    return std::make_unique<DeviceSink>(*library, stream, std::move(calls));
}

}  // namespace platform::host
