// The card's output as a WAV stream on a descriptor, for 'ultracard record -'.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio_output.h"
#include "console.h"
#include "wav_header.h"

namespace platform::host {
namespace {

// Sends stereo frames to a descriptor as they arrive, with the WAV header ahead of the first. A
// failed write returns false and leaves its error in the caller's int, which must outlive the
// sink. The descriptor stays open.
class WavStreamSink final : public AudioSink {
  public:
    WavStreamSink(int fd, std::uint32_t rate_hz, int& write_error)
        : fd_(fd), rate_hz_(rate_hz), write_error_(write_error) {}

    bool Write(const std::int16_t* frames, std::size_t count) override {
        if (!header_written_) {
            // Set before the write, so a failed header is not tried again.
            header_written_ = true;
            unsigned char h[wav::kStreamHeaderBytes] = {};
            wav::PutStreamHeader(h, rate_hz_);
            if (!WriteAll(fd_, h, sizeof h, write_error_)) return false;
        }
        // A frame is two 16-bit samples: 3 frames make 6 samples, 12 bytes.
        std::vector<unsigned char> bytes(count * 4);
        for (std::size_t i = 0; i < 2 * count; ++i)
            wav::Put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(frames[i]));
        return WriteAll(fd_, bytes.data(), bytes.size(), write_error_);
    }
    void Finish() override {
        // Without frames, this empty write still sends the header; the null pointer is never read.
        if (!header_written_) Write(nullptr, 0);
    }

  private:
    int fd_;
    std::uint32_t rate_hz_;
    int& write_error_;
    bool header_written_ = false;
};

}  // namespace

std::unique_ptr<AudioSink> OpenWavStreamSink(int fd, std::uint32_t rate_hz, int& write_error) {
    return std::make_unique<WavStreamSink>(fd, rate_hz, write_error);
}

}  // namespace platform::host
