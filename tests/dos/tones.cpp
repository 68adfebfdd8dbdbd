// tones: the tones of an audio capture, one sounding stretch at a time.
//
//   tones CAPTURE
//
// CAPTURE is raw audio as tests/dos/dosbox-run.sh leaves it: 44100 frames a second, 16-bit
// signed little-endian, two channels. The capture is cut into sounding stretches where it falls
// silent for at least 0.3 s; for each stretch one line
//
//   <start s> <length s> <f1 Hz> <level1 dB> <f2 Hz> <level2 dB> <f3 Hz> <level3 dB>
//
// gives the three strongest tones of the mix of both channels between 20 Hz and 5 kHz (each at
// least 10% away from those before it), each level relative to the stretch's strongest tone, from
// half a second after its first 0.1 s (the volume ramp). The
// frequencies come from a discrete Fourier transform evaluated at any frequency, refined to
// 0.05 Hz around the coarse peak: counting zero crossings would be misled by the loud noise near
// 22 kHz that a 16-bit sample played byte by byte brings.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kBlock = 441;      // 10 ms
constexpr std::size_t kGapBlocks = 30;   // 300 ms of silence ends a stretch
constexpr double kSilence = 100.0;       // RMS of a block below this is silence
constexpr std::size_t kSkip = 4410;      // the ramp up at the start of a stretch
constexpr std::size_t kLongest = 22050;  // at most half a second is analysed
constexpr double kLow = 20.0, kHigh = 5000.0;
constexpr double kPi = 3.14159265358979323846;

struct Stretch {
    std::size_t from, to;  // frames
};

// Magnitude at `hz` of the transform of x (already windowed).
double Magnitude(const std::vector<double>& x, double hz) {
    const double step = 2 * kPi * hz / kRate;
    // Rotation by recurrence: exact enough over a second of samples in double precision.
    const double c = std::cos(step), s = std::sin(step);
    double re = 0, im = 0, cr = 1, ci = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        re += x[i] * cr;
        im -= x[i] * ci;
        const double nr = cr * c - ci * s;
        ci = cr * s + ci * c;
        cr = nr;
    }
    return std::sqrt(re * re + im * im);
}

struct Peak {
    double hz = 0, level = 0;
};

// The strongest tone at least 10% away from every tone in `found`: a scan at the transform's
// resolution (a window's main lobe is four points wide, so no tone falls between), then a finer
// search around the best point.
Peak Strongest(const std::vector<double>& x, const std::vector<Peak>& found) {
    const double coarse = kRate / static_cast<double>(x.size());
    const auto near_found = [&found](double hz) {
        for (const Peak& p : found)
            if (hz >= p.hz * 0.9 && hz <= p.hz * 1.1) return true;
        return false;
    };
    Peak best;
    for (double hz = kLow; hz <= kHigh; hz += coarse) {
        if (near_found(hz)) continue;
        const double m = Magnitude(x, hz);
        if (m > best.level) best = {hz, m};
    }
    for (double width = coarse; width > 0.05; width /= 4) {
        const double centre = best.hz;
        for (int k = -4; k <= 4; ++k) {
            const double hz = centre + k * width / 4;
            const double m = Magnitude(x, hz);
            if (m > best.level) best = {hz, m};
        }
    }
    return best;
}

std::vector<Stretch> Stretches(const std::vector<double>& mix) {
    std::vector<Stretch> out;
    std::size_t quiet = kGapBlocks;
    for (std::size_t b = 0; (b + 1) * kBlock <= mix.size(); ++b) {
        double sum = 0;
        for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) sum += mix[i] * mix[i];
        const bool sounding = std::sqrt(sum / kBlock) >= kSilence;
        if (sounding) {
            if (quiet >= kGapBlocks) out.push_back({b * kBlock, 0});
            out.back().to = (b + 1) * kBlock;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tones CAPTURE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "tones: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    std::vector<double> mix(bytes.size() / 4);
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const auto sample = [&](std::size_t at) {
            return static_cast<double>(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
        };
        mix[i] = (sample(4 * i) + sample(4 * i + 2)) / 2;
    }
    for (const Stretch& s : Stretches(mix)) {
        std::printf("%.2f %.2f", static_cast<double>(s.from) / kRate,
                    static_cast<double>(s.to - s.from) / kRate);
        std::size_t from = s.from + kSkip;
        if (from + kSkip > s.to) from = s.from;  // a short stretch: all of it
        const std::size_t to = s.to - from > kLongest ? from + kLongest : s.to;
        std::vector<double> x(mix.begin() + static_cast<std::ptrdiff_t>(from),
                              mix.begin() + static_cast<std::ptrdiff_t>(to));
        for (std::size_t i = 0; i < x.size(); ++i)  // Hann window
            x[i] *= 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) /
                                         static_cast<double>(x.size()));
        std::vector<Peak> peaks;
        for (int k = 0; k < 3; ++k) peaks.push_back(Strongest(x, peaks));
        for (const Peak& p : peaks) {
            const double db = p.level > 0 && peaks[0].level > 0
                                  ? 20 * std::log10(p.level / peaks[0].level)
                                  : -999;
            std::printf(" %.2f %.1f", p.hz, db);
        }
        std::printf("\n");
    }
    return 0;
}
