// What the end-to-end tests read back of the card's sound: recordings the card tool or a
// renderer wrote, and whether a renderer still follows the card.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

inline bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// A recording of the card's output: 16-bit stereo after an 80-byte header (a list chunk naming
// the software comes before the data chunk).
struct Recording {
    static constexpr std::size_t kHeaderBytes = 80;
    bool whole = false;  // the header's sizes agree with the file
    std::uint32_t rate_hz = 0;
    std::vector<double> left, right;

    std::size_t Frames() const { return left.size(); }
    bool Heard(std::size_t f) const { return left[f] != 0 || right[f] != 0; }
    std::size_t FirstHeard() const {
        for (std::size_t f = 0; f < Frames(); ++f)
            if (Heard(f)) return f;
        return SIZE_MAX;
    }
    std::size_t LastHeard() const {
        for (std::size_t f = Frames(); f-- > 0;)
            if (Heard(f)) return f;
        return SIZE_MAX;
    }
    // The sounding part without its first and last 10 ms (where the ramp and the end are).
    std::pair<std::size_t, std::size_t> Inner() const {
        const std::size_t first = FirstHeard(), margin = rate_hz / 100;
        if (first == SIZE_MAX || LastHeard() - first < 4 * margin) return {0, 0};
        return {first + margin, LastHeard() - margin};
    }
    double HeardSeconds() const {
        const std::size_t first = FirstHeard();
        return first == SIZE_MAX ? 0 : double(LastHeard() - first + 1) / rate_hz;
    }
};

// Little-endian 32 bits at `at` of `bytes`.
inline std::uint32_t U32At(const std::string& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

inline Recording ReadRecording(const std::string& bytes) {
    Recording r;
    constexpr std::size_t kData = Recording::kHeaderBytes;
    if (bytes.size() < kData || bytes.compare(0, 4, "RIFF") != 0) return r;
    r.whole = U32At(bytes, 4) == bytes.size() - 8 && bytes.compare(72, 4, "data") == 0 &&
              U32At(bytes, kData - 4) == bytes.size() - kData && bytes.size() % 4 == 0;
    r.rate_hz = U32At(bytes, 60);  // the format chunk stands behind the software list
    auto s16 = [&](std::size_t i) {
        return double(
            std::int16_t(std::uint16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8)));
    };
    for (std::size_t at = kData; at + 4 <= bytes.size(); at += 4) {
        r.left.push_back(s16(at));
        r.right.push_back(s16(at + 2));
    }
    return r;
}

// Waits (at most 60 s, which only ends a test that has failed) until no renderer holds the
// card's renderer lock.
inline bool RendererEnded(const std::string& card) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = open((card + ".renderer").c_str(), O_RDONLY);
        if (fd < 0) return true;
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        if (free) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace testsupport
