// Reading a recording: a RIFF WAVE file of 8- or 16-bit PCM, mono or stereo. A data chunk whose
// size is unknown (0 or larger than the file, as a stream leaves it) runs to the file's end.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "measure.h"

namespace measure {
namespace {

std::uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

bool ReadWav(const std::string& path, Recording& recording, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    std::uint16_t channels = 0, bits = 0;
    bool format = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = Le32(&bytes[at + 4]);
        const unsigned char* body = &bytes[at + 8];
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= bytes.size()) {
            if (Le16(body) != 1) {
                error = "not PCM";
                return false;
            }
            channels = Le16(body + 2);
            recording.rate_hz = Le32(body + 4);
            bits = Le16(body + 14);
            format = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (!format) break;
            if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) ||
                recording.rate_hz < 1000) {
                error = "not 8- or 16-bit PCM in one or two channels";
                return false;
            }
            std::size_t end = at + 8 + size;
            if (size == 0 || end > bytes.size()) end = bytes.size();
            const std::size_t frame_bytes = channels * (bits / 8u);
            const std::size_t frames = (end - (at + 8)) / frame_bytes;
            recording.left.resize(frames);
            recording.right.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                const unsigned char* p = body + f * frame_bytes;
                double value[2];
                for (int c = 0; c < channels; ++c) {
                    value[c] = bits == 16 ? static_cast<std::int16_t>(Le16(p + 2 * c)) / 32768.0
                                          : (p[c] - 128) / 128.0;
                }
                recording.left[f] = value[0];
                recording.right[f] = channels == 2 ? value[1] : value[0];
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    error = "no PCM data in it";
    return false;
}

}  // namespace measure
