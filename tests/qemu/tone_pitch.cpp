// Finds the first sound in a WAV capture (16-bit PCM): its pitch, the strongest frequency of a DFT
// over half a second that starts 0.1 s after the sound does, refined to 0.05 Hz, and its length:
// how long that pitch sounds at half its level or more, told by a 40 ms window at the pitch alone.
// Whatever sounds at other pitches, before or right after it, does not count, so the length holds
// however little silence the capture keeps between two sounds. Prints both ("440.0 1.00"), or a
// line on standard error and status 1 when the file holds no sound.
//   tone_pitch FILE.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

double Power(const std::vector<double>& x, double rate, double hz) {
    // Goertzel's recurrence at one frequency.
    const double w = 2.0 * M_PI * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) {
        std::fprintf(stderr, "tone_pitch: %s is not a WAV file\n", argv[1]);
        return 1;
    }
    std::size_t at = 12;
    std::uint16_t channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const std::uint8_t* data = nullptr;
    std::size_t data_size = 0;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = Le32(&bytes[at + 4]);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            channels = Le16(&bytes[at + 10]);
            rate = Le32(&bytes[at + 12]);
            bits = Le16(&bytes[at + 22]);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = &bytes[at + 8];
            // QEMU fills in the sizes when it closes the file; take what is there.
            data_size = bytes.size() - (at + 8);
            break;
        }
        at += 8 + size + (size & 1);
    }
    if (data == nullptr || bits != 16 || channels == 0 || rate == 0) {
        std::fprintf(stderr, "tone_pitch: %s is not 16-bit PCM\n", argv[1]);
        return 1;
    }
    const std::size_t frames = data_size / (2u * channels);
    std::vector<double> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (std::uint16_t c = 0; c < channels; ++c)
            sum += static_cast<std::int16_t>(Le16(data + 2 * (f * channels + c)));
        mono[f] = sum / channels;
    }
    std::size_t onset = 0;
    while (onset < frames && std::fabs(mono[onset]) < 500) ++onset;
    const std::size_t from = onset + rate / 10, length = rate / 2;
    if (from + length > frames) {
        std::fprintf(stderr, "tone_pitch: no half second of sound in %s\n", argv[1]);
        return 1;
    }
    const std::vector<double> window(mono.begin() + static_cast<long>(from),
                                     mono.begin() + static_cast<long>(from + length));
    double best = 0, best_power = -1;
    for (double hz = 50; hz <= 5000; hz += 1) {
        const double power = Power(window, rate, hz);
        if (power > best_power) best_power = power, best = hz;
    }
    for (double hz = best - 1; hz <= best + 1; hz += 0.05) {
        const double power = Power(window, rate, hz);
        if (power > best_power) best_power = power, best = hz;
    }
    // The pitch's level in a 40 ms Hann window centred on a frame: a window half over the sound
    // reads half its level, so the sound's edges are where the level crosses half of what it is
    // inside, found to the millisecond.
    const long half = static_cast<long>(rate / 50), hop = static_cast<long>(rate / 1000);
    std::vector<double> hann(static_cast<std::size_t>(2 * half));
    double weight = 0;
    for (std::size_t i = 0; i < hann.size(); ++i)
        weight += hann[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / hann.size());
    const auto level = [&](long centre) {
        std::vector<double> x(hann.size(), 0.0);
        for (long i = 0; i < 2 * half; ++i) {
            const long f = centre - half + i;
            if (f >= 0 && f < static_cast<long>(frames))
                x[static_cast<std::size_t>(i)] =
                    mono[static_cast<std::size_t>(f)] * hann[static_cast<std::size_t>(i)];
        }
        return 2.0 * std::sqrt(std::max(Power(x, rate, best), 0.0)) / weight;
    };
    const double threshold = level(static_cast<long>(from + length / 2)) / 2;
    long start = static_cast<long>(from), end = start;
    while (start - hop >= 0 && level(start - hop) >= threshold) start -= hop;
    while (end < static_cast<long>(frames) && level(end) >= threshold) end += hop;
    std::printf("%.1f %.2f\n", best, static_cast<double>(end - start) / rate);
    return 0;
}
