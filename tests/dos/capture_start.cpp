// Starts DOSBox's wave capture from inside DOSBox, for tests/dos/dosbox-run.sh. DOSBox 0.74 has
// no setting that starts it: only its key mapper's "record wave" key (Ctrl+F6) does. Loaded with
// LD_PRELOAD, this library hands that key press to DOSBox's event loop (SDL_PollEvent), sees
// DOSBox open its capture file (fopen64 of a .wav), and only then types the key Y, which the
// start of the run waits for (CHOICE) before RUN.BAT makes any sound. The mixer writes the capture
// per emulated millisecond, so all the run's sound is in it whatever the host's load.
//
// DOSBox swallows every event while it shows its start-up picture, before its mapper exists; the
// first SDL_GetModState call comes after the picture, so the key press is handed over only after
// it. Should no capture file open within 200 polls of the event loop (DOSBox polls it at least
// once per emulated millisecond, and opens the file at the next one after the press), the press
// is handed over again; after 20 presses the library gives up and hands DOSBox a quit event, so
// that the run ends at once without its sound. DOSBOX_CAPTURE_LOG names a file that gets a line
// for each of these steps.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The parts of SDL 1.2's events this library writes.
struct KeySym {
    std::uint8_t scancode;
    int sym;
    int mod;
    std::uint16_t unicode;
};
struct KeyboardEvent {
    std::uint8_t type;
    std::uint8_t which;
    std::uint8_t state;
    KeySym keysym;
};
union Event {  // SDL's union is larger: only a key event's bytes are ever written
    std::uint8_t type;
    KeyboardEvent key;
};
constexpr std::uint8_t kKeyDown = 2, kKeyUp = 3, kQuit = 12;
constexpr int kKeyY = 'y', kKeyF6 = 287, kKeyLeftCtrl = 306;
constexpr int kModLeftCtrl = 0x0040;

constexpr long kRetryAfter = 200;
constexpr int kMostPresses = 20;

enum class Stage { kStartingUp, kPressing, kCapturing, kDone };
Stage stage = Stage::kStartingUp;
long polls = 0;  // since the last press
int presses = 0;
KeyboardEvent queue[4];
int queued = 0, handed = 0;

void Log(const char* format, ...) {
    const char* path = std::getenv("DOSBOX_CAPTURE_LOG");
    if (path == nullptr || *path == '\0') return;
    char line[600];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const ssize_t written = write(fd, line, static_cast<std::size_t>(n));
    static_cast<void>(written);
    close(fd);
}

void Queue(std::uint8_t type, int sym, int mod) {
    KeyboardEvent& e = queue[queued++];
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.state = type == kKeyDown ? 1 : 0;
    e.keysym.sym = sym;
    e.keysym.mod = mod;
}

void PressRecordKey() {
    queued = handed = 0;
    Queue(kKeyDown, kKeyLeftCtrl, kModLeftCtrl);
    Queue(kKeyDown, kKeyF6, kModLeftCtrl);
    Queue(kKeyUp, kKeyF6, kModLeftCtrl);
    Queue(kKeyUp, kKeyLeftCtrl, 0);
    polls = 0;
    ++presses;
    Log("capture key pressed (%d)\n", presses);
}

bool EndsWith(const char* text, const char* end) {
    const std::size_t a = std::strlen(text), b = std::strlen(end);
    return a >= b && std::strcmp(text + a - b, end) == 0;
}

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int SDL_GetModState() {
    static const auto real = Next<int (*)()>("SDL_GetModState");
    if (stage == Stage::kStartingUp) {
        stage = Stage::kPressing;
        PressRecordKey();
    }
    return real();
}

extern "C" int SDL_PollEvent(Event* event) {
    static const auto real = Next<int (*)(Event*)>("SDL_PollEvent");
    if (stage == Stage::kPressing && handed == queued && ++polls >= kRetryAfter) {
        if (presses < kMostPresses) {
            PressRecordKey();
        } else {
            Log("no capture file after %d presses: DOSBox is told to quit\n", presses);
            stage = Stage::kDone;
            if (event != nullptr) event->type = kQuit;
            return 1;
        }
    }
    if (handed < queued) {
        // With no event to fill, SDL only says whether one is waiting.
        if (event != nullptr) event->key = queue[handed++];
        return 1;
    }
    if (stage == Stage::kCapturing) {
        stage = Stage::kDone;
        queued = handed = 0;
        Queue(kKeyDown, kKeyY, 0);
        Queue(kKeyUp, kKeyY, 0);
        Log("capture on: Y typed\n");
        if (event != nullptr) event->key = queue[handed++];
        return 1;
    }
    return real(event);
}

extern "C" std::FILE* fopen64(const char* path, const char* mode) {
    static const auto real = Next<std::FILE* (*)(const char*, const char*)>("fopen64");
    std::FILE* file = real(path, mode);
    if (stage == Stage::kPressing && file != nullptr && mode[0] == 'w' && EndsWith(path, ".wav")) {
        stage = Stage::kCapturing;
        Log("capture file %s opened\n", path);
    }
    return file;
}
