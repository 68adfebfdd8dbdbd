/*
 * Works out which user a run should become, then makes the process that user. InvokerOfThisRun
 * collects the hints, ChooseDropTarget weighs them using the lookups in Accounts, and
 * DropPrivileges carries out the resulting DropTarget. The choice itself changes nothing in the
 * process, so it can be tried with made-up accounts. GiveUpAdminCapability is a separate, earlier
 * step that sheds one capability and leaves the others. When a function that changes the process
 * returns false, the steps it had already taken are not undone.
 */
#include "privileges.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::realcard {
namespace {

// Accepts plain decimal digits only: no sign, space or suffix. Null and empty give nullopt, so an
// unset variable can be passed straight in.
std::optional<std::uint32_t> Number(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        // Testing after every digit keeps the 64-bit value from overflowing however long the text
        // is. The largest id accepted is 4294967294; the next one is -1 as a uid_t, which
        // setresuid takes as "leave unchanged".
        if (value > 0xFFFFFFFEu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Reads errno, so call it directly after the call that failed.
std::string Failed(const char* what) {
    return std::string(what) + " failed: " + std::strerror(errno);
}

bool ClearCapabilities(std::string& error) {
    __user_cap_header_struct header{};
    // Version 3 of this interface splits the 64 capability bits over two 32-bit entries, hence the
    // array. Its zeroed entries are what clears all three sets.
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capset, &header, data) != 0) {
        error = Failed("clearing the capabilities");
        return false;
    }
    // Ambient capabilities go with the permitted ones, but say it outright.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // Overwrites `data` with what the kernel now holds, so the loop below tests the real outcome
    // rather than the request.
    if (syscall(SYS_capget, &header, data) != 0) {
        error = Failed("reading the capabilities");
        return false;
    }
    for (const auto& set : data) {
        if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0) {
            error = "a capability is still held after clearing them";
            return false;
        }
    }
    return true;
}

}  // namespace

// The pointers refer to the environment itself, not to copies, so they hold only while these
// variables are left unchanged.
Invoker InvokerOfThisRun() {
    Invoker invoker;
    invoker.sudo_uid = std::getenv("SUDO_UID");
    invoker.sudo_gid = std::getenv("SUDO_GID");
    invoker.sudo_user = std::getenv("SUDO_USER");
    invoker.doas_user = std::getenv("DOAS_USER");
    invoker.pkexec_uid = std::getenv("PKEXEC_UID");
    // The kernel keeps it; a process cannot set it for itself without CAP_AUDIT_CONTROL.
    const int fd = open("/proc/self/loginuid", O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened or read leaves login_uid unset, the same as a run outside any
    // login.
    if (fd >= 0) {
        // Room for the ten digits of the largest 32-bit id, the newline and the terminator; read
        // gets one byte less so that the terminator always fits.
        char text[16] = {};
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        if (got > 0) {
            text[got] = '\0';
            if (text[got - 1] == '\n') text[got - 1] = '\0';
            const auto uid = Number(text);  // 4294967295, "unset", is out of range
            if (uid) invoker.login_uid = *uid;
        }
    }
    return invoker;
}

Accounts SystemAccounts() {
    // getpwnam and getpwuid return static storage that a later call may overwrite, so the entry is
    // copied into an Account at once.
    const auto entry = [](const passwd* found) -> std::optional<Account> {
        if (found == nullptr) return std::nullopt;
        return Account{found->pw_uid, found->pw_gid, found->pw_name};
    };
    return Accounts{[entry](const std::string& name) { return entry(getpwnam(name.c_str())); },
                    [entry](uid_t uid) { return entry(getpwuid(uid)); }};
}

DropChoice ChooseDropTarget(uid_t real_uid, gid_t real_gid, const Invoker& invoker,
                            const Accounts& accounts) {
    DropChoice choice;
    // For an ordinary real user the variables are not looked at. The empty name tells
    // DropPrivileges to leave the groups alone.
    if (real_uid != 0) {
        choice.target = DropTarget{real_uid, real_gid, ""};
        return choice;
    }
    // Each word on who asked, most trusted first: what it is called, and the user it names.
    struct Claim {
        std::string source;
        Account account;
    };
    // The blocks below add to this list in order of trust, so front() is the most trusted word
    // present. A source that is present but names nobody ends the choice with an error instead of
    // giving way to the next.
    std::vector<Claim> claims;
    if (invoker.login_uid) {
        const auto account = accounts.by_uid(*invoker.login_uid);
        if (!account) {
            choice.error = "the login user id " + std::to_string(*invoker.login_uid) +
                           " names no user to run as";
            return choice;
        }
        claims.push_back({"the login user id", *account});
    }
    if (invoker.doas_user != nullptr) {
        const auto account =
            *invoker.doas_user == '\0' ? std::nullopt : accounts.by_name(invoker.doas_user);
        // A DOAS_USER that is set but empty lands here too; only an unset one counts as absent.
        if (!account) {
            choice.error = "DOAS_USER does not name a user to run as";
            return choice;
        }
        claims.push_back({"DOAS_USER", *account});
    }
    if (invoker.sudo_uid != nullptr || invoker.sudo_gid != nullptr ||
        invoker.sudo_user != nullptr) {
        // All three, and the name must be the number's: the user's groups come from the password
        // database, not from SUDO_GID.
        const auto uid = Number(invoker.sudo_uid);
        const auto account = uid ? accounts.by_uid(*uid) : std::nullopt;
        const auto named = invoker.sudo_user != nullptr && *invoker.sudo_user != '\0'
                               ? accounts.by_name(invoker.sudo_user)
                               : std::nullopt;
        // A missing variable fails here, since Number and the name lookup give nullopt for it.
        // SUDO_UID=1000 beside a SUDO_USER whose id is 1001 is refused. SUDO_GID must be a number,
        // but its value is not used.
        if (!account || !Number(invoker.sudo_gid) || !named || named->uid != account->uid) {
            choice.error = "SUDO_UID, SUDO_GID and SUDO_USER do not name a user to run as";
            return choice;
        }
        claims.push_back({"SUDO_UID", *account});
    }
    if (invoker.pkexec_uid != nullptr) {
        const auto uid = Number(invoker.pkexec_uid);
        const auto account = uid ? accounts.by_uid(*uid) : std::nullopt;
        if (!account) {
            choice.error = "PKEXEC_UID does not name a user to run as";
            return choice;
        }
        claims.push_back({"PKEXEC_UID", *account});
    }
    const auto who = [](const Account& account) {
        return account.name + " (" + std::to_string(account.uid) + ")";
    };
    for (const Claim& claim : claims) {
        // Comparing each id with the first is enough to show that all agree. A login id of 1000
        // with SUDO_UID=0 ends in the error below.
        if (claim.account.uid == claims.front().account.uid) continue;
        choice.error = claims.front().source + " names " + who(claims.front().account) + " but " +
                       claim.source + " names " + who(claim.account) +
                       ": who asked is not clear, so nothing is run";
        return choice;
    }
    if (claims.empty()) {
        choice.target = DropTarget{0, real_gid, ""};
        choice.stays_root = "no sudo, run0, doas, pkexec or login names the user who asked";
        return choice;
    }
    const Claim& first = claims.front();
    if (first.account.uid != 0) {
        choice.target = DropTarget{first.account.uid, first.account.gid, first.account.name};
        return choice;
    }
    // Here every claim names uid 0. If there is a login id, it supplied the first claim, so the
    // login is root's; otherwise only variables say so.
    if (!invoker.login_uid) {
        choice.error = first.source +
                       " names root, and no login tells so: a variable alone never keeps a run "
                       "root (root may run realcard itself)";
        return choice;
    }
    choice.target = DropTarget{0, real_gid, ""};
    choice.stays_root = "the login is root's";
    return choice;
}

bool GiveUpAdminCapability(std::string& error) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        error = Failed("reading the capabilities");
        return false;
    }
    // The sets were read first and only this bit is cleared, so the other capabilities survive the
    // capset. Once out of the permitted set, the process cannot raise it again.
    auto& set = data[CAP_TO_INDEX(CAP_SYS_ADMIN)];
    set.effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
    set.permitted &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
    set.inheritable &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
    if (syscall(SYS_capset, &header, data) != 0) {
        error = Failed("giving up cap_sys_admin");
        return false;
    }
    return true;
}

bool DropPrivileges(const DropTarget& target, std::string& error) {
    if (!target.user.empty()) {
        // sudo's user: the groups that user has, as a login would give them. A name that does
        // not belong to that id gets the primary group alone.
        const passwd* entry = getpwnam(target.user.c_str());
        const bool matches = entry != nullptr && entry->pw_uid == target.uid;
        // The groups come first because changing them takes a privilege that is lost once the user
        // id is no longer root's.
        if (matches ? initgroups(target.user.c_str(), target.gid) != 0
                    : setgroups(1, &target.gid) != 0) {
            error = Failed("setting the user's groups");
            return false;
        }
    }
    // Sets the real, effective and saved ids together, so no saved id remains to switch back to.
    if (setresgid(target.gid, target.gid, target.gid) != 0) {
        error = Failed("setting the group id");
        return false;
    }
    if (setresuid(target.uid, target.uid, target.uid) != 0) {
        error = Failed("setting the user id");
        return false;
    }
    // Here success is the failure: either call working means root is still within reach. A target
    // of uid 0 is exempt, as both calls would simply succeed.
    if (target.uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
        error = "root could be regained after dropping it";
        return false;
    }
    // Root stays root when root ran the launcher itself: it had every right to the ports anyway.
    if (target.uid != 0 && !ClearCapabilities(error)) return false;
    // Also applies to a run that stays root. It cannot be unset and is inherited across fork and
    // execve.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = Failed("setting no_new_privs");
        return false;
    }
    return true;
}

}  // namespace platform::realcard
