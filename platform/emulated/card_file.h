// The card that outlives each program run: its whole state kept in a file, mapped into the
// process and locked for the length of the run, so that two runs never interleave their port
// accesses. The file is made on first use, as a card fresh from power-on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "card_state.h"

namespace platform::host {

inline constexpr std::uint16_t kDefaultBasePort = 0x220;
inline constexpr std::uint16_t kDefaultMemoryKB = 1024;
inline constexpr int kDefaultLockWaitMs = 10'000;

// Where the card lives: $ULTRASOUND_CARD, else the user's own card at
// $XDG_RUNTIME_DIR/ultrasound/card or ~/.local/state/ultrasound/card (the folder is made, 0700).
// Empty, with `error` set, when there is no such place.
std::string CardPath(std::string& error);

// Takes the exclusive lock on `fd` within `wait_ms`, trying again every `retry_ms`; false when
// the lock stays taken or cannot be had.
bool LockWithin(int fd, int wait_ms, int retry_ms = 5);

struct CardFileOptions {
    bool create_if_missing = true;  // a missing file becomes a card fresh from power-on
    std::uint16_t base_port = kDefaultBasePort;  // for a card made here
    std::uint16_t memory_kb = kDefaultMemoryKB;
    int lock_wait_ms = kDefaultLockWaitMs;
    // How old the folder's change time must be before the card keeps a stamp of it: a file
    // system may keep times to the second or two, and an entry made within the same step would
    // leave the time as it was.
    std::int64_t folder_settle_ns = 2'000'000'000;
};

// What a card on a full disk is told with, after the card file's name.
inline constexpr const char* kNoSpaceForCard = "no space left on the disk that holds the card";

// Another program can cut a card file short while this process has it mapped (the card's lock
// does not stop that), and the next touch of the lost part would end the process with a bus
// error. Instead the process ends with `line` (a whole line, without its end) on standard error,
// or, with `note_path`, in that file, and with `exit_code`; what it wrote before stays as it is.
// A bus error on a card that is whole (its file `fd` still holds the whole mapping) comes from a
// disk that had no block for a page written: it is told with `full_line` instead. `mapping` is
// the card's mapping of `size` bytes. A bus error anywhere else is left as it is.
void EndWhenCardIsCutShort(const void* mapping, std::size_t size, int fd, const std::string& line,
                           const std::string& full_line, const std::string& note_path,
                           int exit_code);

class CardFile {
  public:
    // Opens the card at `path` and takes it for this process (an exclusive lock held until the
    // object goes). A symbolic link, a file that is not a card state or a card that stays busy
    // is refused and left as it is; `error` then holds one line naming the file, the problem and
    // what to do.
    static std::unique_ptr<CardFile> Open(const std::string& path, const CardFileOptions& options,
                                          std::string& error);
    // Makes a new card at `path`, replacing the card there (after waiting for its lock). Refuses
    // a symbolic link and anything that is not a regular file. A run killed while it makes a
    // card leaves no half-made one behind (or one that the next run removes). A folder that
    // other users can write gives a line in `warnings`.
    static bool Create(const std::string& path, std::uint16_t base_port, std::uint16_t memory_kb,
                       int lock_wait_ms, std::string& error,
                       std::vector<std::string>* warnings = nullptr);
    // Removes the card at `path` (after waiting for its lock). Only a card state is removed.
    static bool Remove(const std::string& path, int lock_wait_ms, std::string& error);

    ~CardFile();
    CardFile(const CardFile&) = delete;
    CardFile& operator=(const CardFile&) = delete;

    emulator::CardState& state() { return *state_; }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // Lets go of the card for a while: nothing may touch state() until Retake says so.
    void Release();
    // Takes the card again within `wait_ms`; false (the card stays let go) when it stays busy or
    // is no longer the card at the path (replaced, removed or cut short meanwhile).
    bool Retake(int wait_ms);
    // Lines to show the user about a card that is used all the same (it, or the folder it lies
    // in, can be written by other users); empty when there are none.
    const std::vector<std::string>& warnings() const { return warnings_; }

  private:
    CardFile(int fd, emulator::CardState* state, std::string path)
        : fd_(fd), state_(state), path_(std::move(path)) {}
    int fd_;
    emulator::CardState* state_;
    std::string path_;
    std::vector<std::string> warnings_;
};

}  // namespace platform::host
