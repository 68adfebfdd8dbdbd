// The background renderer: how a program run starts one when it leaves a voice sounding, the
// lock one renderer of a card holds, what it hands over to it, and what ends it early.
#pragma once

#include <cstdint>
#include <string>

#include "card_state.h"

namespace emulator {
class CardFollower;
}

namespace platform::host {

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
// Whether the renderer's lock `lock_fd` holds the room for its note (see NoteSoundProblem); on a
// disk already full it cannot be kept, and a renderer that fails there could not say so.
bool NoteRoomKept(int lock_fd);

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
