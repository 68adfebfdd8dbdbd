// Starting the card's renderer when a program run ends (or pauses) with voices sounding.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio_output.h"
#include "card_follower.h"
#include "clock.h"
#include "console.h"
#include "renderer_start.h"

namespace platform::host {
namespace {

// `path` from the root folder (empty stays empty).
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

bool Executable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// Where a program that does not lie beside the renderer looks for it, in turn.
constexpr const char* kRendererPlaces[] = {
    ULTRA_RENDERER_INSTALLED, "/usr/local/libexec/ultrasound", "/usr/libexec/ultrasound"};

// The renderer installed with this program: where it lies from the program's own folder (the
// same in the build tree as when installed, wherever the installation was moved); else, for other
// programs linking the emulated card, where this build installs it and where packages put it.
// Empty when there is none.
std::string RendererPath() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string folder(self, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') + 1);
        const std::string beside = folder + ULTRA_RENDERER_FROM_PROGRAM + "/" + kRendererName;
        if (Executable(beside)) return beside;
    }
    for (const char* place : kRendererPlaces) {
        const std::string installed = std::string(place) + "/" + kRendererName;
        if (Executable(installed)) return installed;
    }
    return {};
}

// A run that started a renderer before a pause may come to start one twice: it tells once.
void TellOnce(const std::string& line) {
    static bool told = false;
    if (!told) ErrorLine(line);
    told = true;
}

// The output ULTRASOUND_AUDIO chooses, in `setting`; false when the card is not to be heard
// there (why told, where the user should know it).
bool OutputToBeHeard(AudioSetting& setting) {
    std::string error;
    setting = AudioSettingFromEnvironment(error);
    if (!error.empty()) TellOnce(error);
    if (setting.output == AudioOutput::kOff) return false;
    // No sound server (a server machine, a test run): the card stays silent, and says nothing.
    if (setting.output == AudioOutput::kDevice && !SoundServerPresent()) return false;
    if (setting.output == AudioOutput::kFile && !CheckRecordingFile(setting.file, error)) {
        // Asked for by name: say so here if it cannot be written, the renderer has no terminal.
        TellOnce("cannot write " + setting.file + " (ULTRASOUND_AUDIO): " + error +
                 "; the card is not heard");
        return false;
    }
    return true;
}

// The renderer's lock for the card; -1 when a renderer follows the card already, or when the
// lock cannot be had at all (told).
int TakeLockForRenderer(const std::string& card_path) {
    std::string lock_error;
    const int lock = TakeRendererLock(card_path, &lock_error);
    if (lock < 0 && !lock_error.empty()) TellOnce(lock_error + "; the card is not heard");
    // The renderer has no terminal: what it could not note is said here, while there is one.
    if (lock >= 0 && !NoteRoomKept(lock))
        TellOnce(
            "no space left on the disk that holds the card for the renderer's note; if the "
            "card's sound fails, nothing will tell it");
    return lock;
}

// The renderer to start; empty (told) when there is none.
std::string RendererToStart() {
    const std::string renderer = RendererPath();
    if (renderer.empty())
        TellOnce(std::string("cannot find the card's renderer (") + kRendererName +
                 "); the card is not heard");
    return renderer;
}

// The renderer's descriptors: /dev/null as its standard files, its lock and where it starts
// from at their numbers, and none of the run's others. False when the lock cannot be kept.
bool HandOverDescriptors(int lock, const emulator::CardFollower& follower) {
    // A run started with standard files closed has the lock among descriptors 0 to 2: it is
    // moved clear of them first, or /dev/null would take its place and the lock would go
    // (Sound.ARunStartedWithoutStandardFilesStillLeavesOneRendererHoldingItsLock).
    const int held = fcntl(lock, F_DUPFD, kRendererStartFd + 1);
    if (held < 0) return false;
    // Without it (no pipe to be had), the renderer starts from the card as it finds it.
    const int start = WriteRendererStart(follower);
    const int start_held = start < 0 ? -1 : fcntl(start, F_DUPFD, kRendererStartFd + 1);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) {
        if (null >= 0) {
            dup2(null, fd);
        } else {
            close(fd);  // never the run's own pipes
        }
    }
    dup2(held, kRendererLockFd);
    if (start_held >= 0) {
        dup2(start_held, kRendererStartFd);
    } else {
        close(kRendererStartFd);
    }
    close_range(kRendererStartFd + 1, ~0u, 0);
    return true;
}

// In the process forked from the run: becomes the renderer. Never returns.
[[noreturn]] void BecomeRenderer(const emulator::CardState& state, int lock,
                                 const emulator::CardFollower& follower,
                                 const std::string& renderer, const std::string& card,
                                 const std::string& output) {
    // The renderer: a session of its own, no terminal, none of the run's files but its lock and
    // where it starts from. The run's mapping of the card goes too: it holds the run's open card
    // file, and with it the card's lock, for as long as it exists.
    munmap(const_cast<emulator::CardState*>(&state), sizeof state);
    setsid();
    if (!HandOverDescriptors(lock, follower)) _exit(0);
    if (chdir("/") != 0) _exit(0);
    // The renderer is a program of its own: a program run is linked for a quick start, with none
    // of the sound server's library, which the renderer loads.
    const char* argv[] = {renderer.c_str(), card.c_str(), output.c_str(), nullptr};
    execv(renderer.c_str(), const_cast<char* const*>(argv));
    NoteSoundProblem(
        card, "the card was not heard: cannot start " + renderer + ": " + std::strerror(errno));
    _exit(0);
}

}  // namespace

void StartBackgroundSound(const std::string& card_path, const emulator::CardState& state,
                          std::uint64_t run_start_frame) {
    static emulator::CardFollower follower;
    // From the run's first change on: the renderer starts after the run, what the run started
    // is heard from its first frame (a little late on a sound device, never cut short;
    // Sound.SoundGoesOnAfterTheRunThatStartedItHasEnded).
    follower.Start(state, CardNow(state), run_start_frame);
    if (follower.Silent()) return;
    AudioSetting setting;
    if (!OutputToBeHeard(setting)) return;
    // The renderer works from the root folder, so as not to keep the run's folder in use (it
    // could not be unmounted while the card plays): the names it uses are made absolute first
    // (CardEdges.TheRendererDoesNotKeepTheRunsFolder).
    const std::string card = Absolute(card_path);
    const std::string output =
        setting.output == AudioOutput::kDevice ? kDeviceOutput : Absolute(setting.file);
    const int lock = TakeLockForRenderer(card_path);
    if (lock < 0) return;
    const std::string renderer = RendererToStart();
    if (renderer.empty()) {
        close(lock);
        return;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) {  // the program run, which ends now (or could not start the renderer)
        close(lock);
        return;
    }
    BecomeRenderer(state, lock, follower, renderer, card, output);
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
