// One program at a time on the card: a lock on a file that every user can open, held by the
// launcher and, through the descriptor it passes on, by the program it starts until that ends.
#pragma once

#include <functional>
#include <string>

namespace platform::realcard {

inline constexpr const char* kCardLockPath = "/run/lock/ultrasound-card.lock";
inline constexpr const char* kFallbackCardLockPath = "/tmp/ultrasound-card.lock";

// Takes the lock at `path`, waiting for it while another run holds it; `waiting` is called once
// before the wait. Returns the descriptor that holds it (kept open across execve), or -1 with
// `error` set.
int TakeCardLock(const std::string& path, const std::function<void()>& waiting, std::string& error);

}  // namespace platform::realcard
