#include "process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console.h"

namespace platform::host {

void PrepareProcess(std::string_view name) {
    SetProgramName(name);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is `fd`, as those below it are taken. A path-only
        // descriptor of the root folder can be had wherever the process runs, and it can be
        // neither read nor written. Children inherit it, and with it the same closed stream.
        const int held = open("/", O_PATH | O_DIRECTORY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform::host
