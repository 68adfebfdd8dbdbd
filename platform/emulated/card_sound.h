// The emulated card's sound on the host. A renderer follows the card file: now and then it
// takes the card's lock just long enough to copy the voices and the card's clock, renders the
// card's output from its copy, and sends it to the sound device or into a WAV file. It runs while
// any voice sounds, also after the program run that started the voice has ended, and stops by
// itself when the card falls silent.
//
// ULTRASOUND_AUDIO chooses where a program run's sound goes: "device" (the default: the desktop's
// sound server, when there is one), "off", or the name of a file ending in ".wav".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "card_state.h"

namespace emulator {
class CardFollower;
}

namespace platform::host {

// The card's present time: its clock, never before its last change.
std::int64_t CardNow(const emulator::CardState& state);

enum class AudioOutput { kDevice, kOff, kFile };
struct AudioSetting {
    AudioOutput output = AudioOutput::kDevice;
    std::string file;  // for kFile
};
// The setting in ULTRASOUND_AUDIO; `error` is set (and the output off) when it names none.
AudioSetting AudioSettingFromEnvironment(std::string& error);

// Where rendered frames go: interleaved left/right, signed 16-bit.
class AudioSink {
  public:
    virtual ~AudioSink() = default;
    virtual bool Write(const std::int16_t* frames, std::size_t count) = 0;
    // Waits for what was written to be heard (a device) or completes the file.
    virtual void Finish() {}
    // Why the last Write failed, in a few words.
    virtual std::string Problem() const { return {}; }
};
// A 16-bit stereo WAV file at `rate_hz`, its header kept up to date as frames come in. Only an
// empty file or an earlier recording is replaced: a symbolic link, a card's state file or any
// other file is refused with `error` set, and left as it is; a character device (/dev/null) is
// written to as it is. A write that fails (a full disk, a file size limit) fails the sink and
// leaves the file whole up to the last frame written.
std::unique_ptr<AudioSink> OpenWavSink(const std::string& path, std::uint32_t rate_hz,
                                       std::string& error);
// Whether `path` may be recorded into (as OpenWavSink would, made empty when missing); `error`
// says why not.
bool CheckRecordingFile(const std::string& path, std::string& error);
// Notes that `fd` is a card file, so that no recording made by this process goes into it.
void RememberCardFile(int fd);
// A playback stream on the desktop's sound server (PulseAudio or PipeWire), with the client
// library loaded at run time; empty with `error` set when there is no server or no library, or
// when the server does not answer within a few seconds (then a write that hangs fails too).
std::unique_ptr<AudioSink> OpenDeviceSink(std::uint32_t rate_hz, std::string& error);
// Whether a sound server is there to be asked, without asking it (no library loaded, nothing
// started): its socket exists, or PULSE_SERVER names one.
bool SoundServerPresent();

struct FollowOptions {
    bool device = false;       // render ahead of the card and keep pace with the device
    std::uint64_t max_ms = 0;  // stop after this much card time; 0: when the card falls silent
    std::int64_t wait_for_sound_ns = 0;  // how long a silent card is waited for before giving up
    int renderer_lock_fd = -1;           // released, with the card held, once the card is silent
    // Where rendering goes on from (the follower a program run handed over); null: the card as
    // the first look finds it.
    const emulator::CardFollower* start_from = nullptr;
    // A renderer in the background: what ends it early is noted next to the card (else it is
    // told on standard error).
    bool background = false;
};
struct FollowResult {
    bool ok = false;
    bool output_failed = false;  // the sink could not be made or written (else the card failed)
    std::uint64_t frames = 0;
    std::uint32_t rate_hz = 0;
    std::string error;
    bool heard = false;          // some frame was not silent
    bool held_in_reset = false;  // the card was held in reset at the last look
};
// Sink factory for FollowCard: called once the first look at the card has fixed the rate (and
// again when the rate changes, for a device).
using SinkMaker = std::unique_ptr<AudioSink> (*)(const std::string& target, std::uint32_t rate_hz,
                                                 std::string& error);
// Follows the card at `card_path` and renders it into what `make_sink` makes from `target`.
FollowResult FollowCard(const std::string& card_path, SinkMaker make_sink,
                        const std::string& target, const FollowOptions& options);

// A background renderer has no terminal: what stops it early (the sound file cannot be written,
// the sound server does not answer) is kept in one line next to the card (`card.sound-problem`),
// for `ultracard show` to tell once; where that file cannot be written (a full disk), in room the
// renderer's lock file keeps for it. Taking it removes it; empty when there is none.
inline constexpr const char* kSoundProblemSuffix = ".sound-problem";
void NoteSoundProblem(const std::string& card_path, const std::string& line);
std::string TakeSoundProblem(const std::string& card_path);

// The lock that one renderer of the card at `card_path` holds while it runs: a file next to the
// card. -1 when another renderer holds it; -1 with `error` set when it cannot be had at all (a
// symbolic link or another user's file in its place, a folder that cannot be written), which
// leaves the card silent.
int TakeRendererLock(const std::string& card_path, std::string* error = nullptr);

// The background renderer is a program of its own, `card-renderer CARD OUTPUT`, started by a
// program run with the renderer's lock open as descriptor 3 and, as descriptor 4, a pipe holding
// the follower to go on from. OUTPUT is kDeviceOutput or a WAV file's name; both names are
// absolute. It lies in the folder ULTRA_RENDERER_FROM_PROGRAM names from the programs' own.
inline constexpr const char* kRendererName = "card-renderer";
inline constexpr const char* kDeviceOutput = "device";
inline constexpr int kRendererLockFd = 3;
inline constexpr int kRendererStartFd = 4;
// The reading end of a pipe that holds `follower`, tagged with this build's version and layout;
// -1 when it cannot be made.
int WriteRendererStart(const emulator::CardFollower& follower);
// Reads that into `follower`; false (and `follower` untouched) unless it comes from a
// build with the same version and layout and holds a plausible follower.
bool ReadRendererStart(int fd, emulator::CardFollower& follower);
// The renderer's work: follows the card into OUTPUT from `start_from` (or from the card as it
// finds it) until the card falls silent, and notes next to the card why, if the sound could not
// be written.
void RenderInBackground(const std::string& card_path, const std::string& output, int lock_fd,
                        const emulator::CardFollower* start_from);

// Called at the end of a program run, with the card still held: when a voice sounds and no
// renderer follows the card yet, starts one in the background (a detached process with its own
// session and no terminal) as ULTRASOUND_AUDIO says. It renders from the first change the run
// made to a voice at or after `run_start_frame` (the card's frame when the run took the card).
void StartBackgroundSound(const std::string& card_path, const emulator::CardState& state,
                          std::uint64_t run_start_frame);
// Arranges for StartBackgroundSound to run when the program exits; called when the run takes
// the card.
void StartBackgroundSoundAtExit(const std::string& card_path, const emulator::CardState& state);
// A run that lets go of the card for a while (see host::SetPersonWaitHook) starts the renderer
// for what it has left sounding so far, as it would at its end, before it lets go; once it has the
// card back, only what it changes from then on is left to the renderer started at its end.
void StartBackgroundSoundBeforeLettingGo();
void TakeBackCard();
// The run ends without holding the card: it starts no renderer.
void CancelBackgroundSoundAtExit();

}  // namespace platform::host
