// Reading a recording: a RIFF WAVE file of 8- or 16-bit PCM, mono or stereo. A data chunk whose
// size is unknown (0 or larger than the file, as a stream leaves it) runs to the file's end.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "measure.h"
#include "wav_layout.h"

namespace measure {
namespace {

using loaders::IsTag;
using loaders::Read;
using namespace loaders::wav;

constexpr loaders::Field kSample16{0, 2};

}  // namespace

bool ReadWav(const std::string& path, Recording& recording, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    if (bytes.size() < kRiffHeaderSize || !IsTag(bytes.data(), kRiffTag) ||
        !IsTag(bytes.data() + kWaveTagAt, kWaveTag)) {
        error = "not a WAV file";
        return false;
    }
    std::uint16_t channels = 0, bits = 0;
    bool format = false;
    std::size_t at = kRiffHeaderSize;
    while (at + kChunkHeaderSize <= bytes.size()) {
        const unsigned char* chunk = &bytes[at];
        const std::uint32_t size = Read(chunk, kChunkSize);
        const unsigned char* body = chunk + kChunkHeaderSize;
        if (IsTag(chunk, kFormatTag) && size >= kPlainFormatSize &&
            at + kChunkHeaderSize + kPlainFormatSize <= bytes.size()) {
            if (Read(chunk, kFormatTagField) != kPlainPcm) {
                error = "not PCM";
                return false;
            }
            channels = static_cast<std::uint16_t>(Read(chunk, kChannelCount));
            recording.rate_hz = Read(chunk, kSampleRate);
            bits = static_cast<std::uint16_t>(Read(chunk, kBitsPerSample));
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
            std::size_t end = at + kChunkHeaderSize + size;
            if (size == 0 || end > bytes.size()) end = bytes.size();
            const std::size_t frame_bytes = channels * (bits / 8u);
            const std::size_t frames = (end - (at + kChunkHeaderSize)) / frame_bytes;
            recording.left.resize(frames);
            recording.right.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                const unsigned char* p = body + f * frame_bytes;
                double value[2];
                for (int c = 0; c < channels; ++c) {
                    value[c] = bits == 16
                                   ? static_cast<std::int16_t>(Read(p + 2 * c, kSample16)) / 32768.0
                                   : (p[c] - 128) / 128.0;
                }
                recording.left[f] = value[0];
                recording.right[f] = channels == 2 ? value[1] : value[0];
            }
            return true;
        }
        at += kChunkHeaderSize + size + (size & 1);
    }
    error = "no PCM data in it";
    return false;
}

}  // namespace measure
