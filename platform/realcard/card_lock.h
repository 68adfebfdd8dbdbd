// One program at a time on the card: an flock on the folder the launcher is installed in, held by
// the launcher and, through the descriptor it passes on, by the program it starts until that
// ends. Every user may open it to wait; no user can remove, replace or break it, since only root
// can change it and the folders above it; and a package upgrade that replaces the launcher's
// file (or a program's) leaves the folder, and so the lock, as it was.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::realcard {

// The process that holds an flock on the file (device major:minor, inode), from the text of
// /proc/locks; nullopt when none shows there. Waiting entries ("->") do not count.
std::optional<long> LockHolder(std::string_view proc_locks, unsigned major, unsigned minor,
                               ino_t inode);

// Takes the lock on the folder at `folder`, opened read-only, without following a link and
// without blocking. While another run holds it, waits at most `wait_s` seconds, calling `waiting`
// once first with the holder's process id (nullopt when /proc/locks does not tell). Returns the
// descriptor that holds it (kept open across execve), or -1 with `error` set.
int TakeCardLock(const std::string& folder, int wait_s,
                 const std::function<void(std::optional<long> holder)>& waiting,
                 std::string& error);

}  // namespace platform::realcard
