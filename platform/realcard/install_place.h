// Where the launcher trusts what it runs and reads: a folder that only root can change, every
// folder above it included. Only the installation (root) can put the launcher there, so a copy or a
// hard link of it in a user's folder does not lend the card's ports to the user's own programs.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::realcard {

// The running launcher's own file, from the kernel rather than from argv[0]; "" when it cannot be
// told (or the file is gone).
std::string OwnExecutable();

// The folder `path` lies in ("/" for a file at the top); "" for a path without a slash.
std::string FolderOf(const std::string& path);

// True when `folder` (absolute) and every folder above it are real folders (no symbolic links)
// owned by root or by `also_trusted`, that neither others nor a group other than root's may write.
// False with `error` naming the first one that fails.
bool OnlyRootChanges(const std::string& folder, std::string& error, uid_t also_trusted = 0);

// The same for a file and its folder: a regular file (not a link) owned and writable as above.
bool OnlyRootChangesFile(const std::string& path, std::string& error, uid_t also_trusted = 0);

// The administrator's setting for a launcher installed in `folder` (PREFIX/bin): PREFIX/etc/
// realcard.conf, and /etc/realcard.conf for /usr/bin and /bin, as the installation puts it.
std::string SettingPath(const std::string& folder);

}  // namespace platform::realcard
