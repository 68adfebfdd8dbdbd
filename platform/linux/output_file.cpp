// Files the programs write: made under a name of their own beside the file the user named, and
// renamed onto it only when every byte is written, so that a full disk or a failed write never
// leaves half a file where the user's file was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "command_line.h"
#include "console.h"
#include "services.h"

namespace platform {
namespace {

struct OutputFile {
    int fd = -1;
    std::string path;       // the file as the user named it
    std::string temporary;  // where it is written until the close
    bool failed = false;
};
constexpr int kMaxOutputFiles = 2;
OutputFile output_files[kMaxOutputFiles];
// Output handles follow the sample files' handles, so that the two never meet.
constexpr FileHandle kFirstOutputHandle = 16;

OutputFile* Find(FileHandle file) {
    const int index = file - kFirstOutputHandle;
    if (index < 0 || index >= kMaxOutputFiles || output_files[index].fd < 0) return nullptr;
    return &output_files[index];
}

void Fail(OutputFile& out, int error) {
    if (!out.failed) host::ErrorLine(out.path + ": " + std::strerror(error));
    out.failed = true;
}

}  // namespace

FileHandle OutputFileCreate(std::uint16_t word_index) {
    const std::string* word = host::OriginalWord(word_index);
    if (word == nullptr || word->empty()) return kNoFile;
    int index = 0;
    while (index < kMaxOutputFiles && output_files[index].fd >= 0) ++index;
    if (index == kMaxOutputFiles) return kNoFile;
    OutputFile& out = output_files[index];
    out = OutputFile{};
    out.path = *word;
    struct stat info {};
    if (::stat(out.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        host::ErrorLine(out.path + ": " + std::strerror(EISDIR));
        return kNoFile;
    }
    // Mode 0666 less the umask, as any new file; an existing file keeps its own mode.
    mode_t mode = 0666;
    if (::stat(out.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) mode = info.st_mode & 07777;
    for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
        out.temporary =
            out.path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        out.fd =
            ::open(out.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (out.fd < 0 && errno != EEXIST) break;
    }
    if (out.fd < 0) {
        host::ErrorLine(out.path + ": " + std::strerror(errno));
        return kNoFile;
    }
    return static_cast<FileHandle>(kFirstOutputHandle + index);
}

bool OutputFileWrite(FileHandle file, const std::uint8_t* bytes, std::uint16_t count) {
    OutputFile* out = Find(file);
    if (out == nullptr || out->failed) return false;
    int error = 0;
    if (!host::WriteAll(out->fd, bytes, count, error)) {
        Fail(*out, error);
        return false;
    }
    return true;
}

bool OutputFileClose(FileHandle file) {
    OutputFile* out = Find(file);
    if (out == nullptr) return false;
    if (!out->failed && ::fsync(out->fd) != 0 && errno != EINVAL) Fail(*out, errno);
    if (::close(out->fd) != 0 && !out->failed) Fail(*out, errno);
    out->fd = -1;
    if (!out->failed && ::rename(out->temporary.c_str(), out->path.c_str()) != 0) Fail(*out, errno);
    if (out->failed) ::unlink(out->temporary.c_str());
    return !out->failed;
}

}  // namespace platform
