// The key wait reads the controlling terminal itself, not standard input, as the PC's keyboard
// service reads the keyboard: redirected input cannot answer it. Without a terminal there is no
// one to press a key, and the wait returns at once; so it does when standard output is not a
// terminal (a file, a pipe into grep or a pager), where nobody reads the page before the prompt
// and a key meant for the pager would go to the wait.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console.h"
#include "person_wait.h"
#include "services.h"

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
constexpr int kEndSignalCount = sizeof(kEndSignals) / sizeof(kEndSignals[0]);

// What a signal handler needs to give the terminal back before the program ends.
volatile sig_atomic_t terminal_fd = -1;
termios saved_settings{};
struct sigaction saved_actions[kEndSignalCount];

host::PersonWaitHook person_wait_hook = nullptr;

void RestoreAndResignal(int signal_number) {
    if (terminal_fd >= 0) ::tcsetattr(terminal_fd, TCSANOW, &saved_settings);
    for (int i = 0; i < kEndSignalCount; ++i)
        if (kEndSignals[i] == signal_number) ::sigaction(signal_number, &saved_actions[i], nullptr);
    ::raise(signal_number);
}

}  // namespace

void host::SetPersonWaitHook(PersonWaitHook hook) {
    person_wait_hook = hook;
}

void WaitKey() {
    host::ConsoleFlush();
    if (::isatty(STDOUT_FILENO) == 0) return;
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        return;
    }
    saved_settings = settings;
    terminal_fd = fd;
    struct sigaction action {};
    action.sa_handler = RestoreAndResignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kEndSignalCount; ++i)
        ::sigaction(kEndSignals[i], &action, &saved_actions[i]);

    termios raw = settings;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);

    if (person_wait_hook != nullptr) person_wait_hook(true);
    unsigned char key = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &key, 1);
        if (got == 1 || (got < 0 && errno != EINTR) || got == 0) break;
    }
    // A key such as an arrow sends several bytes at once; they are all one key press.
    raw.c_cc[VMIN] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
    unsigned char rest[16];
    while (::read(fd, rest, sizeof rest) > 0) {
    }

    ::tcsetattr(fd, TCSANOW, &saved_settings);
    for (int i = 0; i < kEndSignalCount; ++i)
        ::sigaction(kEndSignals[i], &saved_actions[i], nullptr);
    terminal_fd = -1;
    ::close(fd);
    if (person_wait_hook != nullptr) person_wait_hook(false);
}

}  // namespace platform
