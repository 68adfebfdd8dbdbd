// The card's frame rate moves with the number of active voices (docs/card-notes.md, 8); a WAV
// file has one rate. RateConverter turns the card's stereo frames, at whatever rate each stretch
// of them was played, into frames at the file's rate, so that the file plays at the card's pitch
// throughout: each frame out lies between two frames in, at its time, and is interpolated
// linearly between them. At the file's own rate the frames go through as they are.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::host {

class RateConverter {
  public:
    explicit RateConverter(std::uint32_t to_hz) : to_hz_(to_hz) {}
    // Appends to `out` the frames at the file's rate that `in` (stereo frames at `from_hz`,
    // following those given before) brings.
    void Convert(const std::vector<std::int16_t>& in, std::uint32_t from_hz,
                 std::vector<std::int16_t>& out);

  private:
    static constexpr std::uint64_t kOne = 1ull << 32;
    std::uint32_t to_hz_;
    std::uint32_t from_hz_ = 0;      // the rate of the frames given last
    std::int16_t last_[2] = {0, 0};  // the last frame given
    // Where the next frame out lies, counted in frames in from the last one given (1/2^32 units).
    std::uint64_t next_ = kOne;
};

}  // namespace platform::host
