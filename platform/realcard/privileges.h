// The launcher gives up every privilege before it starts the program: it becomes the user who
// invoked it, with that user's groups, and keeps no capability. The ports it opened stay open
// (the kernel keeps a process's port permissions across setresuid and execve).
#pragma once

#include <sys/types.h>

#include <functional>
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

// What tells, in a run that root started, who asked for it: the kernel's login user id
// (/proc/self/loginuid, kept by the kernel for whoever logged in; su and sudo leave it as it was)
// and the variables that sudo and run0 (SUDO_UID, SUDO_GID, SUDO_USER), doas (DOAS_USER) and pkexec
// (PKEXEC_UID) set. The variables are also the user's word: sudo's SETENV lets the user set them,
// doas's keepenv passes on the user's own beside DOAS_USER.
struct Invoker {
    const char* sudo_uid = nullptr;
    const char* sudo_gid = nullptr;
    const char* sudo_user = nullptr;
    const char* doas_user = nullptr;
    const char* pkexec_uid = nullptr;
    std::optional<uid_t> login_uid;  // unset for a run outside any login
};
Invoker InvokerOfThisRun();

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};
struct Accounts {
    std::function<std::optional<Account>(const std::string& name)> by_name;
    std::function<std::optional<Account>(uid_t uid)> by_uid;
};
Accounts SystemAccounts();  // the password database

struct DropChoice {
    std::optional<DropTarget> target;  // nullopt: nobody can be named safely; `error` says why
    std::string error;
    std::string stays_root;  // for a run that stays root: why ("" otherwise)
};

// Who to become: the real user when that is not root (a capability or set-user-id file). When
// root runs the launcher, the user whom the login user id, DOAS_USER, the SUDO_ variables and
// PKEXEC_UID name, in that order of trust; each that is there must name the same user, who then
// gets the group and groups the password database gives. A run stays root only when nothing
// names anyone, or when the login is root's: a variable alone never keeps a run root.
DropChoice ChooseDropTarget(uid_t real_uid, gid_t real_gid, const Invoker& invoker,
                            const Accounts& accounts);

// Keeps only what opening ports needs: CAP_SYS_ADMIN, which lets /proc/ioports show its
// addresses, is given up right after that file is open. False with `error` set otherwise.
bool GiveUpAdminCapability(std::string& error);

// Becomes `target` for good: groups, then group ids, then user ids, then clears every
// capability, checks that none can come back, and sets no_new_privs so that nothing the program
// executes gains any. False with `error` set otherwise.
bool DropPrivileges(const DropTarget& target, std::string& error);

}  // namespace platform::realcard
