/*
 * Decides whether root, or one extra owner, is alone in being able to change a folder or file, and
 * derives the paths of an installation. Guarded holds the owner and mode test; the folder walk
 * applies it at each level from / down, and the file check runs that walk first, then tests the
 * file itself. The first failure ends a check, with its reason in error.
 */
#include "install_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::realcard {
namespace {

// Owned by root (or the extra owner), and writable by nobody else.
bool Guarded(const std::string& path, const struct stat& info, uid_t also_trusted,
             std::string& error) {
    if (info.st_uid != 0 && info.st_uid != also_trusted) {
        error = path + " does not belong to root";
        return false;
    }
    // Group write is accepted for gid 0 only: mode 0775 passes with root's group and fails with
    // another, while 0777 fails with either.
    if ((info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0)) {
        error = path + " may be changed by users other than root";
        return false;
    }
    return true;
}

}  // namespace

std::string OwnExecutable() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the text is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string text(path, static_cast<std::size_t>(length));
    if (text[0] != '/' || text.ends_with(" (deleted)")) return "";
    return text;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool OnlyRootChanges(const std::string& folder, std::string& error, uid_t also_trusted) {
    if (folder.empty() || folder[0] != '/') {
        error = "\"" + folder + "\" is not an absolute path";
        return false;
    }
    // From the root down, so that the first folder that fails is the one named.
    std::vector<std::string> parts{"/"};
    // Cuts at each slash and at the end: /usr/bin gives /, /usr and /usr/bin. Doubled or trailing
    // slashes add no entry.
    for (std::size_t at = 1; at <= folder.size(); ++at)
        if ((at == folder.size() || folder[at] == '/') && folder[at - 1] != '/')
            parts.push_back(folder.substr(0, at));
    for (const std::string& path : parts) {
        struct stat info {};
        // lstat describes a link itself, not its target, so a symbolic link fails the folder test
        // below.
        if (lstat(path.c_str(), &info) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISDIR(info.st_mode)) {
            error = path + " is not a folder";
            return false;
        }
        if (!Guarded(path, info, also_trusted, error)) return false;
    }
    return true;
}

bool OnlyRootChangesFile(const std::string& path, std::string& error, uid_t also_trusted) {
    // A path without a slash yields an empty folder, which is refused here as not absolute.
    if (!OnlyRootChanges(FolderOf(path), error, also_trusted)) return false;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    return Guarded(path, info, also_trusted, error);
}

std::string SettingPath(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : folder.substr(0, slash);
    // /usr/bin leaves /usr and /bin leaves nothing, so both use /etc; /opt/x/bin leaves /opt/x and
    // gives /opt/x/etc/realcard.conf.
    if (prefix.empty() || prefix == "/usr") return "/etc/realcard.conf";
    return prefix + "/etc/realcard.conf";
}

}  // namespace platform::realcard
