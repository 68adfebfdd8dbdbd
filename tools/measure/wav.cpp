// Reading a recording: a RIFF WAVE file of 8- or 16-bit PCM, mono or stereo. A data chunk whose
// size is unknown (0 or larger than the file, as a stream leaves it) runs to the file's end. The
// file is walked chunk by chunk and its samples read in pieces, so that only the data chunk is
// read and nothing but the recording's own samples is held; a recording longer than the
// programme can need is refused before any of it is read.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "measure.h"
#include "wav_layout.h"

namespace measure {
namespace {

using loaders::IsTag;
using loaders::Read;
using namespace loaders::wav;

constexpr loaders::Field kSample16{0, 2};
constexpr std::size_t kPieceBytes = 64 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file as the walk over its chunks reads it: a regular file is sought in; a pipe or a
// device cannot be, so it is read on to each place (what lies between is read and dropped).
struct Walk {
    std::FILE* file;
    bool seekable;
    std::uint64_t position;
    // Moves on to byte `to` (in a pipe, never back); false at the end or on an error.
    bool MoveTo(std::uint64_t to) {
        if (seekable) {
            if (::fseeko(file, static_cast<off_t>(to), SEEK_SET) != 0) return false;
            position = to;
            return true;
        }
        unsigned char dropped[4096];
        while (position < to) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof dropped, to - position));
            if (!Take(dropped, n)) return false;
        }
        return position == to;
    }
    // The next `count` bytes; false when fewer came.
    bool Take(unsigned char* bytes, std::size_t count) {
        const std::size_t got = std::fread(bytes, 1, count, file);
        position += got;
        return got == count;
    }
};

}  // namespace

bool ReadWav(const std::string& path, Recording& recording, std::string& error) {
    const std::unique_ptr<std::FILE, FileCloser> owned(std::fopen(path.c_str(), "rb"));
    std::FILE* file = owned.get();
    struct stat status {};
    if (file == nullptr || ::fstat(::fileno(file), &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // A pipe or a device has no size: its data runs to wherever its end is (one piece at a time).
    const bool sized = S_ISREG(status.st_mode);
    const auto file_size = static_cast<std::uint64_t>(status.st_size);
    unsigned char header[kRiffHeaderSize];
    if (std::fread(header, 1, sizeof header, file) != sizeof header || !IsTag(header, kRiffTag) ||
        !IsTag(header + kWaveTagAt, kWaveTag)) {
        error = "not a WAV file";
        return false;
    }
    std::uint16_t channels = 0, bits = 0;
    bool format = false;
    std::uint64_t at = kRiffHeaderSize;
    Walk walk{file, sized, kRiffHeaderSize};
    unsigned char chunk[kChunkHeaderSize + kPlainFormatSize];
    while (walk.MoveTo(at) && walk.Take(chunk, kChunkHeaderSize)) {
        const std::uint32_t size = Read(chunk, kChunkSize);
        if (IsTag(chunk, kFormatTag) && size >= kPlainFormatSize &&
            walk.Take(chunk + kChunkHeaderSize, kPlainFormatSize)) {
            if (Read(chunk, kFormatTagField) != kPlainPcm) {
                error = "not PCM";
                return false;
            }
            channels = static_cast<std::uint16_t>(Read(chunk, kChannelCount));
            recording.rate_hz = Read(chunk, kSampleRate);
            bits = static_cast<std::uint16_t>(Read(chunk, kBitsPerSample));
            recording.bits = bits;
            format = true;
        } else if (IsTag(chunk, kDataTag)) {
            if (!format) break;
            if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) {
                error = "not 8- or 16-bit PCM in one or two channels";
                return false;
            }
            if (recording.rate_hz < 1000) {
                error = "recorded at " + std::to_string(recording.rate_hz) +
                        " Hz; the programme's tones need 1000 Hz or more";
                return false;
            }
            const std::uint64_t begin = at + kChunkHeaderSize;
            std::uint64_t end = begin + size;
            if (sized && (size == 0 || end > file_size)) end = file_size;
            const std::size_t frame_bytes = channels * (bits / 8u);
            const std::uint64_t limit_frames =
                std::uint64_t{kLongestRecordingS} * recording.rate_hz;
            if (sized && (end - begin) / frame_bytes > limit_frames) {
                error = std::to_string((end - begin) / frame_bytes / recording.rate_hz) +
                        " s long; a recording of the programme needs less than " +
                        std::to_string(kLongestRecordingS) +
                        " s (cut it to the programme and its marker tones)";
                return false;
            }
            if (sized) {
                recording.left.reserve(static_cast<std::size_t>((end - begin) / frame_bytes));
                recording.right.reserve(recording.left.capacity());
            }
            if (!walk.MoveTo(begin)) {
                error = std::strerror(errno);
                return false;
            }
            std::vector<unsigned char> piece(kPieceBytes - kPieceBytes % frame_bytes);
            std::uint64_t left_bytes = sized ? end - begin : ~std::uint64_t{0};
            while (left_bytes >= frame_bytes) {
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(piece.size(), left_bytes - left_bytes % frame_bytes));
                const std::size_t got = std::fread(piece.data(), 1, want, file);
                for (std::size_t f = 0; f + frame_bytes <= got; f += frame_bytes) {
                    const unsigned char* p = &piece[f];
                    double value[2];
                    for (int c = 0; c < channels; ++c) {
                        value[c] =
                            bits == 16
                                ? static_cast<std::int16_t>(Read(p + 2 * c, kSample16)) / 32768.0
                                : (p[c] - 128) / 128.0;
                    }
                    recording.left.push_back(value[0]);
                    recording.right.push_back(channels == 2 ? value[1] : value[0]);
                }
                if (recording.left.size() > limit_frames) {
                    error = "longer than " + std::to_string(kLongestRecordingS) +
                            " s; a recording of the programme needs less (cut it to the "
                            "programme and its marker tones)";
                    recording.left = {};
                    recording.right = {};
                    return false;
                }
                if (got < want) break;
                left_bytes -= got;
            }
            if (std::ferror(file)) {
                error = std::strerror(errno);
                return false;
            }
            return true;
        }
        at += kChunkHeaderSize + std::uint64_t{size} + (size & 1);
    }
    error = "no PCM data in it";
    return false;
}

}  // namespace measure
