// patch_sound: measures a patch note in an audio capture, within one sounding stretch of it.
//
//   patch_sound release CAPTURE FROM LENGTH RATE
//   patch_sound loop CAPTURE FROM LENGTH PATCH NOTE [REFERENCE HELD]
//
// CAPTURE is raw audio as tests/dos/dosbox-run.sh leaves it (44100 frames a second, 16-bit
// signed little-endian, two channels); FROM and LENGTH (seconds) give the stretch, as tones
// prints it.
//
// release: how the stretch ends. The level of each 10 ms block, the held level (the median of
// them), and the rate at which the level falls from 5 dB to 35 dB below it (a line fitted to the
// blocks in between), against what the ramp rate byte RATE (bits 7..6 the scale, 5..0 the
// increment; hexadecimal or decimal) gives at 14 voices: the increment once every 1, 8, 64 or 512
// frames of 44100 a second, 256 steps to a factor of two. One line:
//
//   held <dB> falls <dB/s> predicted <dB/s> over <s>
//
// A note cut at once falls within a block or two: far faster than any release.
//
// loop: the lag at which the stretch repeats, times the step of the frequency control the card
// plays NOTE of the patch's first waveform with (the nearest at 14 voices), against the patch's
// loop length; from two loops past the loop's start (at least 0.25 s in) to 50 ms before the
// stretch ends. The lag over as many laps as the stretch holds gives the loop length; the lag of
// each lap alone shows where the capture is not continuous (a lap off by more than 0.05 frame
// from their median). One line:
//
//   FC <fc> loop <samples> measured <samples> diff <samples> laps <n> median <samples> off <n>
//   pitch <cents> predicted <cents>
//
// where pitch is the measured pitch against the note's own (from the lag over all laps), and
// predicted what the frequency control's step gives. With REFERENCE, TiMidity++'s rendering of
// the note (mono, 44100 frames a second, the note held HELD seconds), the line goes on with
//
//   reference <cents> predicted <cents>
//
// the pitch against the rendering's (from the two repeat lags), and what the card's step and
// TiMidity++'s (its increment, rounded to 12 fraction bits) predict.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "loop_measure.h"

namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kBlock = 441;  // 10 ms

std::vector<double> Stretch(const char* path, double from_s, double length_s) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
    const auto from = static_cast<std::size_t>(from_s * kRate);
    const auto to = std::min(bytes.size() / 4, from + static_cast<std::size_t>(length_s * kRate));
    std::vector<double> x;
    for (std::size_t i = from; i < to; ++i) {
        const auto sample = [&](std::size_t at) {
            return static_cast<double>(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
        };
        x.push_back(sample(4 * i) + sample(4 * i + 2));
    }
    return x;
}

int Release(const std::vector<double>& x, int rate) {
    std::vector<double> level;
    for (std::size_t b = 0; (b + 1) * kBlock <= x.size(); ++b) {
        double sum = 0;
        for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) sum += x[i] * x[i];
        level.push_back(10 * std::log10(sum / kBlock + 1e-9));
    }
    if (level.size() < 10) {
        std::fprintf(stderr, "patch_sound: the stretch is too short\n");
        return 1;
    }
    std::vector<double> sorted = level;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double held = sorted[sorted.size() / 2];
    // The fall: after the last block within 1 dB of the held level.
    std::size_t last_held = 0;
    for (std::size_t b = 0; b < level.size(); ++b)
        if (level[b] >= held - 1) last_held = b;
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t b = last_held + 1; b < level.size(); ++b) {
        if (level[b] > held - 5 || level[b] < held - 35) continue;
        if (n == 0) first = b;
        last = b;
        const double t = static_cast<double>(b) * kBlock / kRate;
        n += 1, st += t, sl += level[b], stt += t * t, stl += t * level[b];
    }
    const int scale = rate >> 6, increment = rate & 0x3F;
    const double steps = increment / std::pow(8.0, scale) * kRate;
    const double predicted = steps * 20 * std::log10(2.0) / 256;
    // Fewer than two blocks in the fall: a cut, falling 30 dB within a block at least.
    const double falls = n >= 2 ? -(n * stl - st * sl) / (n * stt - st * st) : 3000;
    std::printf("held %.1f falls %.1f predicted %.1f over %.2f\n", held, falls, predicted,
                n >= 2 ? static_cast<double>(last - first + 1) * kBlock / kRate : 0.0);
    return 0;
}

// The samples of a mono 16-bit WAV file.
std::vector<double> Rendering(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream s;
    s << file.rdbuf();
    return testsupport::MonoWavSamples(s.str());
}

int Loop(const std::vector<double>& x, const char* patch, int note, const char* reference,
         double held_s) {
    std::ifstream file(patch, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::vector<testsupport::LoopedWave> waves = testsupport::ReadLoopedWaves(bytes.str());
    if (waves.empty()) {
        std::fprintf(stderr, "patch_sound: %s holds no waveform\n", patch);
        return 2;
    }
    const testsupport::LoopedWave& w = waves[0];
    const int fc = testsupport::NearestFc(note, w);
    const double step = testsupport::CardStep(fc);
    const int sides = w.PingPong() ? 2 : 1;
    const double loop = w.LoopLength();
    const double steady = testsupport::CardSteady(fc, w);
    const auto usable =
        static_cast<std::ptrdiff_t>(x.size()) - static_cast<std::ptrdiff_t>(0.05 * kRate);
    if (usable <= 0) return 1;
    const std::vector<double> y(x.begin(), x.begin() + usable);
    const double lag = testsupport::CardLag(y, fc, w);
    if (lag == 0) {
        std::fprintf(stderr, "patch_sound: the stretch holds less than a loop\n");
        return 1;
    }
    // Each lap alone.
    std::vector<double> laps;
    for (double at = steady;
         at + lag + testsupport::kRepeatWindow + 8 < static_cast<double>(y.size()); at += lag)
        laps.push_back(testsupport::RepeatLag(y, static_cast<std::size_t>(at),
                                              testsupport::kRepeatWindow, lag, 2));
    if (laps.empty()) {
        std::fprintf(stderr, "patch_sound: the stretch holds no whole lap\n");
        return 1;
    }
    std::vector<double> sorted = laps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const auto off = std::count_if(laps.begin(), laps.end(),
                                   [&](double l) { return std::abs(l - median) > 0.05; });
    const double exact_step = testsupport::PlayHz(note, w) / kRate;
    const double measured = lag * step / sides;
    std::printf(
        "FC %d loop %.4f measured %.4f diff %+.4f laps %zu median %.4f off %td pitch %+.4f "
        "predicted %+.4f",
        fc, loop, measured, measured - loop, laps.size(), median * step / sides, off,
        1200 * std::log2(sides * loop / lag / exact_step), 1200 * std::log2(step / exact_step));
    if (reference != nullptr) {
        std::vector<double> r = Rendering(reference);
        r.resize(std::min(r.size(), static_cast<std::size_t>(held_s * kRate)));
        const double its_lag = testsupport::RenderedLag(r, note, w);
        std::printf(" reference %+.4f predicted %+.4f", 1200 * std::log2(its_lag / lag),
                    1200 * std::log2(step / testsupport::RendererStep(note, w)));
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "release" && argc == 6)
        return Release(Stretch(argv[2], std::atof(argv[3]), std::atof(argv[4])),
                       static_cast<int>(std::strtol(argv[5], nullptr, 0)));
    if (mode == "loop" && (argc == 7 || argc == 9))
        return Loop(Stretch(argv[2], std::atof(argv[3]), std::atof(argv[4])), argv[5],
                    std::atoi(argv[6]), argc == 9 ? argv[7] : nullptr,
                    argc == 9 ? std::atof(argv[8]) : 0);
    std::fprintf(stderr,
                 "usage: patch_sound release CAPTURE FROM LENGTH RATE\n"
                 "       patch_sound loop CAPTURE FROM LENGTH PATCH NOTE [REFERENCE HELD]\n");
    return 2;
}
