#include "measure_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "command_support.h"
#include "measure.h"

namespace ultracard {

int Measure(const std::string& /*path*/, const std::vector<std::string>& args) {
    std::optional<std::string> picture;
    std::vector<std::string> operands;
    const int bad = ReadOptions("measure", args, {{"picture", &picture}}, operands);
    if (bad >= 0) return bad;
    if (operands.empty()) return UsageError("measure: name the WAV file to measure");
    if (operands.size() > 1) return UsageError("measure: unexpected '" + operands[1] + "'");
    const std::string& file = operands[0];
    if (!picture) {
        picture = file;
        const std::size_t dot = picture->rfind('.');
        if (dot != std::string::npos && picture->find('/', dot) == std::string::npos)
            picture->erase(dot);
        *picture += ".png";
    }
    // The picture never takes the recording's place (--picture rec.wav, or a recording named
    // rec.png).
    struct stat recorded {
    }, drawn{};
    if (::stat(file.c_str(), &recorded) == 0 && ::stat(picture->c_str(), &drawn) == 0 &&
        recorded.st_dev == drawn.st_dev && recorded.st_ino == drawn.st_ino)
        return Failure(Shown(*picture) +
                       ": that is the recording; name another picture with "
                       "--picture FILE.png");
    measure::Recording recording;
    std::string error;
    if (!measure::ReadWav(file, recording, error)) return Failure(Shown(file) + ": " + error);
    const measure::Results results = measure::Measure(recording);
    std::printf("%s: %u Hz, %.2f s\n", Shown(file).c_str(), recording.rate_hz,
                static_cast<double>(recording.left.size()) / recording.rate_hz);
    for (const std::string& line : measure::Describe(results)) std::printf("%s\n", line.c_str());
    // Without a marker tone it is no recording of the programme: nothing to draw, and a picture
    // of that name (holiday.png beside holiday.wav) is left as it is.
    if (results.segments == 0) return kExitFailure;
    // Drawn under a name of its own beside it and renamed onto it once whole, so that a full
    // disk never leaves half a picture where the user's file was.
    mode_t mode = 0666;  // less the umask, as any new file; an existing file keeps its own
    const bool replacing = ::stat(picture->c_str(), &drawn) == 0 && S_ISREG(drawn.st_mode);
    if (replacing) mode = drawn.st_mode & 0777;
    std::string part;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        part = *picture + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Failure(Shown(*picture) + ": " + std::strerror(errno));
    // The umask took its bits from the mode open was given: the replaced file's are put back.
    if (replacing) (void)::fchmod(fd, mode);
    ::close(fd);
    if (!measure::DrawPicture(results, part, error)) {
        ::unlink(part.c_str());
        return Failure(Shown(*picture) + ": " + error);
    }
    if (::rename(part.c_str(), picture->c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(part.c_str());
        return Failure(Shown(*picture) + ": " + std::strerror(rename_error));
    }
    std::printf(
        "picture: %s (pan law: left red, right blue, the square-root law grey; volume "
        "ladder black, exponent/mantissa green, pure exponential orange)\n",
        Shown(*picture).c_str());
    return 0;
}

}  // namespace ultracard
