// The launcher gives up every privilege before it starts the program: it becomes the user who
// invoked it, with that user's groups, and keeps no capability. The ports it opened stay open
// (the kernel keeps a process's port permissions across setresuid and execve).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::realcard {

struct DropTarget {
    uid_t uid = 0;
    gid_t gid = 0;
    // The user whose supplementary groups to take; empty: keep the groups the process has (a run
    // that was never anyone but the user already has that user's groups).
    std::string user;
    bool operator==(const DropTarget&) const = default;
};

// Who to become: the real user when that is not root (a capability or set-user-id file), sudo's
// user when root runs the launcher through sudo, otherwise root itself. nullopt: sudo's
// variables do not make sense, and nobody can be named safely.
std::optional<DropTarget> ChooseDropTarget(uid_t real_uid, gid_t real_gid, const char* sudo_uid,
                                           const char* sudo_gid, const char* sudo_user);

// Becomes `target` for good: groups, then group ids, then user ids, then clears every
// capability, and checks that none can come back. False with `error` set otherwise.
bool DropPrivileges(const DropTarget& target, std::string& error);

}  // namespace platform::realcard
