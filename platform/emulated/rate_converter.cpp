#include "rate_converter.h"

namespace platform::host {

void RateConverter::Convert(const std::vector<std::int16_t>& in, std::uint32_t from_hz,
                            std::vector<std::int16_t>& out) {
    const std::size_t n = in.size() / 2;
    if (n == 0 || from_hz == 0) return;
    // A new rate: the distance to the next frame out is the same time in frames of the new rate.
    // (It is at most one step, below 2^35, so the product fits.)
    if (from_hz_ != 0 && from_hz != from_hz_) next_ = next_ * from_hz / from_hz_;
    from_hz_ = from_hz;
    // Frames in lie at 1, 2, ... n from the last one given before (at 0).
    if (from_hz == to_hz_ && next_ == kOne) {
        out.insert(out.end(), in.begin(), in.end());
    } else {
        const std::uint64_t step = (std::uint64_t{from_hz} << 32) / to_hz_;
        auto at = [&](std::size_t i, int side) {
            return i == 0 ? std::int32_t{last_[side]} : std::int32_t{in[2 * (i - 1) + side]};
        };
        for (; next_ <= n * kOne; next_ += step) {
            const auto i = static_cast<std::size_t>(next_ >> 32);
            const auto fraction = static_cast<std::int64_t>(next_ & (kOne - 1));
            for (int side = 0; side < 2; ++side) {
                const std::int32_t a = at(i, side);
                const std::int32_t b = fraction == 0 ? a : at(i + 1, side);
                out.push_back(static_cast<std::int16_t>(a + (((b - a) * fraction) >> 32)));
            }
        }
        next_ -= n * kOne;
    }
    last_[0] = in[2 * n - 2];
    last_[1] = in[2 * n - 1];
}

}  // namespace platform::host
