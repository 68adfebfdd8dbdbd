// A stand-in for the sound server's simple client library (libpulse-simple.so.0), for tests that
// play the card on "the sound device" where no sound server runs: a stream opens whatever the
// server, takes every write at once and appends its bytes to the file NULL_SOUND_FILE names (when
// it names one), so that a test can see what was played. Put its folder in LD_LIBRARY_PATH and
// set PULSE_SERVER to anything.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

extern "C" {

struct pa_simple {
    int fd;
};

pa_simple* pa_simple_new(const char*, const char*, int, const char*, const char*, const void*,
                         const void*, const void*, int* error) {
    static pa_simple stream{-1};
    const char* file = std::getenv("NULL_SOUND_FILE");
    if (stream.fd < 0 && file != nullptr && *file != '\0')
        stream.fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (error != nullptr) *error = 0;
    return &stream;
}

int pa_simple_write(pa_simple* stream, const void* data, std::size_t bytes, int* error) {
    if (error != nullptr) *error = 0;
    const char* at = static_cast<const char*>(data);
    while (stream->fd >= 0 && bytes > 0) {
        const ssize_t written = write(stream->fd, at, bytes);
        if (written <= 0) return -1;
        at += written;
        bytes -= static_cast<std::size_t>(written);
    }
    return 0;
}

int pa_simple_drain(pa_simple*, int* error) {
    if (error != nullptr) *error = 0;
    return 0;
}

void pa_simple_free(pa_simple*) {}

const char* pa_strerror(int) {
    return "no error";
}
}
