#include "privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::realcard {
namespace {

std::optional<std::uint32_t> Number(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        if (value > 0xFFFFFFFEu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string Failed(const char* what) {
    return std::string(what) + " failed: " + std::strerror(errno);
}

bool ClearCapabilities(std::string& error) {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capset, &header, data) != 0) {
        error = Failed("clearing the capabilities");
        return false;
    }
    // Ambient capabilities go with the permitted ones, but say it outright.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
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

std::optional<DropTarget> ChooseDropTarget(uid_t real_uid, gid_t real_gid, const char* sudo_uid,
                                           const char* sudo_gid, const char* sudo_user) {
    if (real_uid != 0) return DropTarget{real_uid, real_gid, ""};
    if (sudo_uid == nullptr && sudo_gid == nullptr && sudo_user == nullptr)
        return DropTarget{0, real_gid, ""};
    const auto uid = Number(sudo_uid);
    const auto gid = Number(sudo_gid);
    if (!uid || !gid || sudo_user == nullptr || *sudo_user == '\0') return std::nullopt;
    return DropTarget{*uid, *gid, sudo_user};
}

bool DropPrivileges(const DropTarget& target, std::string& error) {
    if (!target.user.empty()) {
        // sudo's user: the groups that user has, as a login would give them. A name that does
        // not belong to that id gets the primary group alone.
        const passwd* entry = getpwnam(target.user.c_str());
        const bool matches = entry != nullptr && entry->pw_uid == target.uid;
        if (matches ? initgroups(target.user.c_str(), target.gid) != 0
                    : setgroups(1, &target.gid) != 0) {
            error = Failed("setting the user's groups");
            return false;
        }
    }
    if (setresgid(target.gid, target.gid, target.gid) != 0) {
        error = Failed("setting the group id");
        return false;
    }
    if (setresuid(target.uid, target.uid, target.uid) != 0) {
        error = Failed("setting the user id");
        return false;
    }
    if (target.uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
        error = "root could be regained after dropping it";
        return false;
    }
    // Root stays root when root ran the launcher itself: it had every right to the ports anyway.
    if (target.uid == 0) return true;
    return ClearCapabilities(error);
}

}  // namespace platform::realcard
