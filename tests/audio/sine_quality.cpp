// sine_quality: how cleanly a card emulator played a sine, from its audio capture.
//
//   sine_quality [--by-tone] CAPTURE LEFT_HZ RIGHT_HZ
//
// CAPTURE is a WAV file (16-bit PCM, one or two channels, as QEMU writes it) or raw audio as
// tests/dos/dosbox-run.sh leaves it (44100 frames a second, 16-bit signed little-endian, stereo).
// The capture is cut into sounding stretches where it falls silent for at least 0.3 s; each
// stretch is measured, from 0.1 s after its start (past the volume ramp) for at most 0.5 s and
// short of its last 0.05 s. With --by-tone, a stretch is where each channel holds its own tone
// (LEFT_HZ on the left, RIGHT_HZ on the right), whatever else sounds around it: two sounds that
// follow each other with little or no silence between them in the capture are still told apart
// when their tones differ. One line a stretch:
//
//   left <Hz> <THD+N dB> <level of RIGHT_HZ dB> right <Hz> <THD+N dB> <level of LEFT_HZ dB>
//   best <left THD+N dB> <right THD+N dB>
//
// for each channel: the sine found near the wanted frequency, its THD+N (everything else, relative
// to it), and the level of the other channel's tone in it, relative to its own sine: a channel
// that leaks into the other shows there. With one frequency for both channels the leak is not
// told apart and shows as 0 dB. "best" gives each side's THD+N over the cleanest 0.1 s of the
// stretch: an emulator whose sound output fell behind on a busy machine drops or repeats pieces
// of its output, and each such seam counts as distortion in the whole stretch's figure.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "thd_n.h"

namespace {

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Capture {
    double rate = 44100;
    std::vector<double> left, right;
};

bool Read(const char* path, Capture& c) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    std::size_t data = 0, size = b.size();
    unsigned channels = 2;
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0) {
        // Walk the chunks for "fmt " and "data".
        for (std::size_t at = 12; at + 8 <= b.size();) {
            const std::uint32_t length = U32(b, at + 4);
            if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
                channels = b[at + 10];
                c.rate = U32(b, at + 12);
                if (b[at + 22] != 16) return false;
            } else if (std::memcmp(&b[at], "data", 4) == 0) {
                data = at + 8;
                size = std::min<std::size_t>(b.size(), data + length);
                break;
            }
            at += 8 + length + (length & 1);
        }
        if (data == 0 || channels < 1 || channels > 2) return false;
    }
    const std::size_t frame = 2 * channels;
    for (std::size_t at = data; at + frame <= size; at += frame) {
        auto s = [&](std::size_t i) {
            return static_cast<double>(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
        };
        c.left.push_back(s(at));
        c.right.push_back(channels == 2 ? s(at + 2) : s(at));
    }
    return true;
}

// Amplitude of the component at `hz` in x[from, to) (a DFT at one frequency).
double Level(const std::vector<double>& x, std::size_t from, std::size_t to, double hz,
             double rate) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        re += x[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / rate);
        im += x[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

}  // namespace

int main(int argc, char** argv) {
    const bool by_tone = argc == 5 && std::strcmp(argv[1], "--by-tone") == 0;
    if (by_tone) ++argv;
    if (argc != 4 + by_tone) {
        std::fprintf(stderr, "usage: sine_quality [--by-tone] CAPTURE LEFT_HZ RIGHT_HZ\n");
        return 2;
    }
    Capture c;
    if (!Read(argv[1], c) || c.left.empty()) {
        std::fprintf(stderr, "sine_quality: %s is not a 16-bit capture\n", argv[1]);
        return 2;
    }
    const double hz[2] = {std::atof(argv[2]), std::atof(argv[3])};
    // Sounding blocks of 10 ms; a stretch ends at 0.3 s of silence.
    const auto block = static_cast<std::size_t>(c.rate / 100);
    const std::size_t blocks = c.left.size() / block;
    std::vector<double> hann(block);
    double weight = 0;
    for (std::size_t i = 0; i < block; ++i)
        weight += hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * (static_cast<double>(i) + 0.5) /
                                                 static_cast<double>(block));
    // Whether block k of `x` holds `hz` as most of its sound: the amplitude at `hz` (through a
    // Hann window, so that a tone a few hundred hertz away does not leak into it) at least half
    // the block's peak-equivalent level, and audible.
    auto holds = [&](const std::vector<double>& x, std::size_t k, double hz) {
        double re = 0, im = 0, sum = 0;
        for (std::size_t i = 0; i < block; ++i) {
            const double phase = 2 * M_PI * hz * static_cast<double>(i) / c.rate;
            const double v = x[k * block + i];
            re += v * hann[i] * std::cos(phase);
            im += v * hann[i] * std::sin(phase);
            sum += v * v;
        }
        const double amplitude = 2 * std::hypot(re, im) / weight;
        return amplitude >= 100 &&
               amplitude >= 0.5 * std::sqrt(2 * sum / static_cast<double>(block));
    };
    auto sounding = [&](std::size_t k) {
        if (by_tone) return holds(c.left, k, hz[0]) && holds(c.right, k, hz[1]);
        double sum = 0;
        for (std::size_t i = k * block; i < (k + 1) * block; ++i)
            sum += c.left[i] * c.left[i] + c.right[i] * c.right[i];
        return std::sqrt(sum / static_cast<double>(2 * block)) >= 100;
    };
    std::vector<std::pair<std::size_t, std::size_t>> stretches;  // blocks [first, last)
    std::size_t quiet = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        if (!sounding(k)) {
            ++quiet;
            continue;
        }
        if (stretches.empty() || quiet >= 30) stretches.push_back({k, k + 1});
        stretches.back().second = k + 1;
        quiet = 0;
    }
    if (stretches.empty()) std::printf("nothing heard\n");
    const std::vector<double>* channel[2] = {&c.left, &c.right};
    const char* names[2] = {"left", "right"};
    for (const auto& [first, last] : stretches) {
        const std::size_t from = (first + 10) * block;
        const std::size_t to = std::min(last > 5 ? (last - 5) * block : 0, from + 50 * block);
        if (to <= from + block) {
            std::printf("too short\n");
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            const testsupport::ThdN m =
                testsupport::MeasureThdN(*channel[k], from, to, c.rate, hz[k]);
            const double other = Level(*channel[k], from, to, hz[1 - k], c.rate);
            std::printf("%s%s %.2f %.1f %.1f", k == 0 ? "" : " ", names[k], m.hz, m.db,
                        20 * std::log10(std::max(other, 1e-9) / std::max(m.amplitude, 1e-9)));
        }
        std::printf(" best");
        const std::size_t window = 10 * block;
        for (int k = 0; k < 2; ++k) {
            double best = 1e9;
            for (std::size_t at = from; at + window <= to; at += window / 2)
                best = std::min(
                    best, testsupport::MeasureThdN(*channel[k], at, at + window, c.rate, hz[k]).db);
            std::printf(" %.1f", best);
        }
        std::printf("\n");
    }
    return 0;
}
