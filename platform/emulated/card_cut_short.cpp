// A card file cut short under a process that has it mapped: see EndWhenCardIsCutShort.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "card_file.h"
#include "cp437.h"

namespace platform::host {
namespace {

// Plain storage: the handler may only read it. All zero until a mapping is watched, so that it
// takes no room in the program's file, with the short fields first: watching the card (a short
// message, no note path) writes the first two kilobytes of an entry.
struct Watched {
    const char* from;
    const char* to;
    int fd;
    int exit_code;
    std::size_t message_size;
    std::size_t full_message_size;
    char message[1024];
    char full_message[1024];
    char note_path[4096];  // empty: the message goes to standard error
};
constexpr int kMostWatched = 4;
Watched watched[kMostWatched];
volatile sig_atomic_t watched_count = 0;

void CopyInto(char* into, std::size_t room, const std::string& text, std::size_t* size) {
    const std::size_t n = std::min(text.size(), room - 1);
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
    if (size != nullptr) *size = n;
}

void OnBusError(int signal, siginfo_t* info, void*) {
    const char* at = static_cast<const char*>(info->si_addr);
    for (int i = 0; i < watched_count; ++i) {
        const Watched& w = watched[i];
        if (at < w.from || at >= w.to) continue;
        // Cut short, or whole on a disk with no block left for the page.
        struct stat info {};
        const bool whole = fstat(w.fd, &info) == 0 && info.st_size >= w.to - w.from;
        const char* message = whole ? w.full_message : w.message;
        const std::size_t size = whole ? w.full_message_size : w.message_size;
        if (w.note_path[0] == '\0') {
            (void)!write(STDERR_FILENO, message, size);
        } else {
            const int fd =
                open(w.note_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                (void)!write(fd, message, size);
                close(fd);
            }
        }
        _exit(w.exit_code);
    }
    // Not a card's mapping: the error it is.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void EndWhenCardIsCutShort(const void* mapping, std::size_t size, int fd, const std::string& line,
                           const std::string& full_line, const std::string& note_path,
                           int exit_code) {
    if (watched_count == kMostWatched) return;
    Watched& w = watched[watched_count];
    w.from = static_cast<const char*>(mapping);
    w.to = w.from + size;
    w.fd = fd;
    CopyInto(w.message, sizeof w.message, ShownText(line) + "\n", &w.message_size);
    CopyInto(w.full_message, sizeof w.full_message, ShownText(full_line) + "\n",
             &w.full_message_size);
    CopyInto(w.note_path, sizeof w.note_path, note_path, nullptr);
    w.exit_code = exit_code;
    watched_count = watched_count + 1;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

}  // namespace platform::host
