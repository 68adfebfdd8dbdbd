// How many files the process has open: a run that leaves one open shows up as a higher count.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace testsupport {

inline std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace testsupport
