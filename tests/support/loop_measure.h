// Measuring a looped note in a recording: the waveform fields of a patch file that the
// measurement needs, the pitch a note plays at, and the lag at which a recording repeats, to a
// fraction of a frame. Shared by the end-to-end tests on the emulated card and the DOS test's
// tool for DOSBox's capture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline std::uint32_t LittleEndian(const std::string& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size; i-- > 0;) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// A waveform's header fields that the measurement needs.
struct LoopedWave {
    std::uint32_t bytes, loop_start, loop_end;  // bytes
    std::uint8_t fractions, modes;
    std::uint16_t rate;
    std::uint32_t low, high, root;  // 1/1000 Hz
    std::uint16_t pivot, factor;
    bool Is16() const { return (modes & 1) != 0; }
    bool PingPong() const { return (modes & 0x08) != 0; }
    // Loop points in samples (16-bit points halved, as whole samples), a start above the end
    // swapped with its fraction, as patnel does.
    std::uint32_t Samples(std::uint32_t bytes_at) const { return Is16() ? bytes_at / 2 : bytes_at; }
    double LoopStart() const {
        return loop_start <= loop_end ? Samples(loop_start) + (fractions & 15) / 16.0
                                      : Samples(loop_end) + (fractions >> 4) / 16.0;
    }
    double LoopEnd() const {
        return loop_start <= loop_end ? Samples(loop_end) + (fractions >> 4) / 16.0
                                      : Samples(loop_start) + (fractions & 15) / 16.0;
    }
    double LoopLength() const { return LoopEnd() - LoopStart(); }
};

// The waveforms of a patch file's bytes, as far as their headers lie within it.
inline std::vector<LoopedWave> ReadLoopedWaves(const std::string& file) {
    std::vector<LoopedWave> waves;
    if (file.size() < 239) return waves;
    std::size_t at = 239;
    for (int i = 0; i < static_cast<std::uint8_t>(file[198]) && at + 96 <= file.size(); ++i) {
        LoopedWave w{};
        w.fractions = static_cast<std::uint8_t>(file[at + 7]);
        w.bytes = LittleEndian(file, at + 8, 4);
        w.loop_start = LittleEndian(file, at + 12, 4);
        w.loop_end = LittleEndian(file, at + 16, 4);
        w.rate = static_cast<std::uint16_t>(LittleEndian(file, at + 20, 2));
        w.low = LittleEndian(file, at + 22, 4);
        w.high = LittleEndian(file, at + 26, 4);
        w.root = LittleEndian(file, at + 30, 4);
        w.modes = static_cast<std::uint8_t>(file[at + 55]);
        w.pivot = static_cast<std::uint16_t>(LittleEndian(file, at + 56, 2));
        w.factor = static_cast<std::uint16_t>(LittleEndian(file, at + 58, 2));
        waves.push_back(w);
        at += 96 + w.bytes;
    }
    return waves;
}

// The pitch a note plays at after the waveform's keyboard scaling, in Hz.
inline double NoteHz(int note, const LoopedWave& w) {
    double cents = note * 100.0;
    if (!(w.pivot == 0 && w.factor == 0))
        cents = w.pivot * 100.0 + (cents - w.pivot * 100.0) * w.factor / 1024.0;
    return 440.0 * std::pow(2.0, (cents - 6900.0) / 1200.0);
}

// The rate the waveform plays the note at, in samples a second.
inline double PlayHz(int note, const LoopedWave& w) {
    return w.rate * NoteHz(note, w) / (w.root / 1000.0);
}

// The frequency control the card plays the note with at 14 voices: the nearest it has.
inline int NearestFc(int note, const LoopedWave& w) {
    return static_cast<int>(2 * std::round(PlayHz(note, w) * 512 * 14 / 617400.0));
}

// TiMidity++'s step at 44100 frames a second, in samples a frame: its increment, rounded to 12
// fraction bits.
inline double RendererStep(int note, const LoopedWave& w) {
    return std::round(PlayHz(note, w) / 44100 * 4096) / 4096;
}

// The samples of a mono 16-bit WAV file's bytes: those after its data chunk's header.
inline std::vector<double> MonoWavSamples(const std::string& bytes) {
    std::vector<double> out;
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos) return out;
    for (std::size_t at = data + 8; at + 2 <= bytes.size(); at += 2)
        out.push_back(static_cast<std::int16_t>(LittleEndian(bytes, at, 2)));
    return out;
}

// Mean squared difference of the signal with itself `lag` frames on, over `count` frames from
// `from`.
inline double Msd(const std::vector<double>& x, std::size_t from, std::size_t count,
                  std::size_t lag) {
    double sum = 0;
    for (std::size_t t = from; t < from + count; ++t) {
        const double d = x[t + lag] - x[t];
        sum += d * d;
    }
    return sum / static_cast<double>(count);
}

// The lag near `guess` (within `reach` frames) at which the signal repeats best, to a fraction of
// a frame (the parabola through the best whole lag and its neighbours).
inline double RepeatLag(const std::vector<double>& x, std::size_t from, std::size_t count,
                        double guess, double reach) {
    const auto lo = static_cast<std::size_t>(std::max(1.0, std::floor(guess - reach)));
    const auto hi = static_cast<std::size_t>(std::ceil(guess + reach));
    std::size_t best = lo;
    double best_value = 1e300;
    for (std::size_t lag = lo; lag <= hi && from + count + lag + 1 < x.size(); ++lag) {
        const double v = Msd(x, from, count, lag);
        if (v < best_value) best_value = v, best = lag;
    }
    const double a = Msd(x, from, count, best - 1), b = best_value,
                 c = Msd(x, from, count, best + 1);
    const double denominator = a - 2 * b + c;
    return best + (denominator > 0 ? 0.5 * (a - c) / denominator : 0.0);
}

inline constexpr std::size_t kRepeatWindow = 4096;

// The repeat lag of a loop of about `period` frames, from `steady` frames on: measured over one
// lap, then over ever more laps, each guess from the lap before, so that a neighbouring lap is
// never taken for it; the lag over as many laps as the recording holds, divided by their number.
// 0 when the recording holds less than a lap.
inline double PeriodOf(const std::vector<double>& x, double steady, double period, double reach) {
    const double room = static_cast<double>(x.size()) - steady - kRepeatWindow - 8;
    if (room < period) return 0;
    const auto from = static_cast<std::size_t>(steady);
    double lap = RepeatLag(x, from, kRepeatWindow, period, reach);
    for (double laps = 2; laps * lap < room; laps = std::min(laps * 2, std::floor(room / lap))) {
        lap = RepeatLag(x, from, kRepeatWindow, laps * lap, 2) / laps;
        if (laps == std::floor(room / lap)) break;
    }
    return lap;
}

// The card's step with frequency control `fc`, in samples a frame.
inline double CardStep(int fc) {
    return (fc >> 1) / 512.0;
}

// The frame of a recording of the card (44100 frames a second) playing the waveform with
// frequency control `fc` from which it repeats steadily: two loops past the loop's start, at
// least 0.25 s in.
inline double CardSteady(int fc, const LoopedWave& w) {
    return std::max(0.25 * 44100, (w.LoopStart() + 2 * w.LoopLength()) / CardStep(fc));
}

// The lag at which such a recording repeats, from CardSteady on; 0 when it holds less than a
// loop. The card's lag is known to the frame: a loop of another length would not repeat there.
inline double CardLag(const std::vector<double>& x, int fc, const LoopedWave& w) {
    return PeriodOf(x, CardSteady(fc, w), (w.PingPong() ? 2 : 1) * w.LoopLength() / CardStep(fc),
                    2);
}

// The lag at which TiMidity++'s rendering of the note (at 44100 frames a second, only while the
// note is held: a lag measured across its end comes out short) repeats; 0 when it holds less
// than a loop.
inline double RenderedLag(const std::vector<double>& y, int note, const LoopedWave& w) {
    const double step = RendererStep(note, w), loop = w.LoopLength();
    const double period = (w.PingPong() ? 2 : 1) * loop / step;
    return PeriodOf(y, std::max(0.25 * 44100, (w.LoopStart() + 2 * loop) / step), period,
                    std::max(2.0, period * 0.002));
}

}  // namespace testsupport
