// The signal work: markers, tones, levels, frequencies, distortion, envelopes. Spectra by FFTW;
// frequencies refined by the drift of the tone's phase; distortion as what a fitted sine leaves.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numeric>

#include "measure.h"
#include "programme.h"

namespace measure {
namespace {

namespace prog = kit::programme;

constexpr double kPi = 3.14159265358979323846;

double Db(double ratio) {
    return ratio > 0 ? 20 * std::log10(ratio) : -400;
}
double PowerDb(double power) {
    return power > 0 ? 10 * std::log10(power) : -400;
}

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
    // The middle, less `fraction` of the span at each end.
    Span Middle(double fraction) const {
        const auto cut = static_cast<std::size_t>(size() * fraction);
        return {begin + cut, end - cut};
    }
};

class Analysis {
  public:
    explicit Analysis(const Recording& r) : r_(r), rate_(r.rate_hz) {
        mono_.resize(r.left.size());
        for (std::size_t i = 0; i < mono_.size(); ++i) mono_[i] = 0.5 * (r.left[i] + r.right[i]);
        MakeEnvelope();
        noise_floor_ = NoiseFloor();
    }

    std::size_t Ms(double ms) const { return static_cast<std::size_t>(ms * rate_ / 1000); }
    double ToMs(double samples) const { return samples * 1000 / rate_; }

    // Mean power of both sides together over `s`, relative to a full-scale sine on one side (so
    // that a voice that keeps its power whatever the pan measures the same at every pan).
    double Power(Span s) const {
        double sum = 0;
        for (std::size_t i = s.begin; i < s.end; ++i)
            sum += r_.left[i] * r_.left[i] + r_.right[i] * r_.right[i];
        return s.size() ? 2 * sum / s.size() : 0;
    }
    // A side's level over `s`, in dB relative to a full-scale sine.
    double Level(const std::vector<double>& x, Span s) const {
        double sum = 0;
        for (std::size_t i = s.begin; i < s.end; ++i) sum += x[i] * x[i];
        return PowerDb(s.size() ? 2 * sum / s.size() : 0);
    }

    // ---- Where the sound is: the power of each 2 ms block.
    void MakeEnvelope() {
        block_ = std::max<std::size_t>(1, Ms(2));
        for (std::size_t at = 0; at + block_ <= mono_.size(); at += block_)
            envelope_.push_back(Power({at, at + block_}));
    }

    // The marker tones: runs of 100 ms and more in which the marker's frequency holds most of
    // the sound, within 8% (QEMU's card plays it 4% flat). Each spans its sound, from the block
    // before the first with sound to the sample where it ends.
    std::vector<Span> Markers() const {
        const double marker_hz = prog::kMasterRateHz / double{prog::kBaseVoices} * prog::kMarkerFc /
                                 1024 / prog::kSinePeriod;
        const std::size_t n = 1024;
        const std::size_t hop = std::max<std::size_t>(1, Ms(5));
        std::vector<double> in(n);
        std::vector<fftw_complex> out(n / 2 + 1);
        fftw_plan plan =
            fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), out.data(), FFTW_ESTIMATE);
        std::vector<bool> marked;
        for (std::size_t at = 0; at + n <= mono_.size(); at += hop) {
            for (std::size_t i = 0; i < n; ++i)
                in[i] = mono_[at + i] * (0.5 - 0.5 * std::cos(2 * kPi * i / n));
            fftw_execute(plan);
            double band = 0, total = 0;
            for (std::size_t k = 1; k <= n / 2; ++k) {
                const double p = out[k][0] * out[k][0] + out[k][1] * out[k][1];
                const double hz = static_cast<double>(k) * rate_ / n;
                total += p;
                if (std::fabs(hz - marker_hz) < 0.08 * marker_hz) band += p;
            }
            marked.push_back(total > 1e-3 && band > 0.8 * total);
        }
        fftw_destroy_plan(plan);
        std::vector<Span> markers;
        for (std::size_t i = 0; i < marked.size();) {
            if (!marked[i]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < marked.size() && marked[j]) ++j;
            if ((j - i) * hop >= Ms(100)) {
                Span s{i * hop, (j - 1) * hop + n};
                // The tone's ends: the blocks with sound between the silences around it, looked
                // for from inside the run. The run's first window may start in the silence before
                // or, when the window is short (a high sample rate), a few milliseconds into the
                // tone, whose start would then count as a tone of the segment before. A recording
                // converted to a low rate rings for a few milliseconds around a tone (the low-pass
                // of the conversion), below the sound but above the quiet of the segments: the
                // marker takes 10 ms more on each side (the programme leaves 100 ms around it).
                const std::size_t middle =
                    std::min((s.begin + (s.end - s.begin) / 2) / block_, envelope_.size() - 1);
                const double loud = envelope_[middle];
                const std::size_t ringing = Ms(10) / block_ + 1;
                std::size_t b = middle;
                const double edge = std::max(loud * 1e-6, 4 * noise_floor_);
                while (b > 0 && envelope_[b - 1] > edge) --b;
                s.begin = (b > ringing ? b - ringing : 0) * block_;
                b = middle;
                while (b < envelope_.size() && envelope_[b] > edge) ++b;
                s.end = std::min(b + ringing, envelope_.size()) * block_;
                markers.push_back(s);
            }
            i = j;
        }
        return markers;
    }

    // The noise of the recording's quiet: the power of its quietest blocks (a twentieth of them;
    // the programme is quiet between its tones and around its markers for more than that). An
    // 8-bit recording made with dither has noise some 45 dB below full scale there; others next
    // to none.
    double NoiseFloor() const {
        if (envelope_.empty()) return 0;
        std::vector<double> blocks = envelope_;
        std::nth_element(blocks.begin(), blocks.begin() + blocks.size() / 20, blocks.end());
        return blocks[blocks.size() / 20];
    }

    // The noise a recording of `bits` adds to each side at the least, as a level relative to a
    // full-scale sine: the rounding to its steps (each 1/128 of full scale at 8 bits), or the
    // noise of the recording's quiet where that is more (dither).
    double NoisePower() const {
        const double step = 1.0 / (1u << (r_.bits - 1));
        return std::max(2 * step * step / 12, noise_floor_ / 2);
    }

    // The tones of a segment: runs of sound no quieter than 70 dB below its loudest and clear of
    // the segment's noise, with less than 20 ms of quiet inside (a capture that drops a block of
    // sound under load does not split a tone; the programme leaves 40 ms between its tones).
    std::vector<Span> Tones(Span segment) const {
        const std::size_t first = segment.begin / block_ + 1;
        const std::size_t last = std::min(segment.end / block_, envelope_.size());
        double peak = 0;
        for (std::size_t b = first; b < last; ++b) peak = std::max(peak, envelope_[b]);
        const double threshold = std::max({peak * 1e-7, 1e-12, 4 * noise_floor_});
        std::vector<Span> tones;
        for (std::size_t b = first; b < last;) {
            if (envelope_[b] <= threshold) {
                ++b;
                continue;
            }
            std::size_t e = b;
            std::size_t quiet = 0;
            while (e < last && quiet * block_ < Ms(20)) {
                quiet = envelope_[e] > threshold ? 0 : quiet + 1;
                ++e;
            }
            e -= quiet;
            tones.push_back({b * block_, e * block_});
            b = e;
        }
        // The exact first and last sample with sound.
        for (Span& t : tones) {
            const double floor = std::sqrt(threshold) * 0.5;
            std::size_t b = t.begin > block_ ? t.begin - block_ : 0;
            while (b < t.end && std::fabs(mono_[b]) <= floor) ++b;
            std::size_t e = std::min(t.end + block_, mono_.size());
            while (e > b && std::fabs(mono_[e - 1]) <= floor) --e;
            t = {b, e};
        }
        return tones;
    }

    // ---- Frequency: the spectrum's peak, then the phase's drift over four quarters.
    double Frequency(const std::vector<double>& x, Span s) const {
        std::size_t n = 1;
        while (n < 4 * s.size()) n <<= 1;
        std::vector<double> in(n, 0.0);
        std::vector<fftw_complex> out(n / 2 + 1);
        for (std::size_t i = 0; i < s.size(); ++i)
            in[i] = x[s.begin + i] * (0.5 - 0.5 * std::cos(2 * kPi * i / s.size()));
        fftw_plan plan =
            fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), out.data(), FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        std::size_t peak = 1;
        double best = 0;
        for (std::size_t k = 1; k < n / 2; ++k) {
            const double m = std::hypot(out[k][0], out[k][1]);
            if (m > best) best = m, peak = k;
        }
        auto mag = [&](std::size_t k) {
            return std::log(std::hypot(out[k][0], out[k][1]) + 1e-30);
        };
        double shift = 0;
        if (peak > 1 && peak + 1 < n / 2) {
            const double a = mag(peak - 1), b = mag(peak), c = mag(peak + 1);
            shift = 0.5 * (a - c) / (a - 2 * b + c);
        }
        double hz = (peak + shift) * rate_ / n;
        for (int pass = 0; pass < 3; ++pass) hz += PhaseDrift(x, s, hz);
        return hz;
    }
    double PhaseDrift(const std::vector<double>& x, Span s, double hz) const {
        constexpr int kParts = 8;
        const std::size_t part = s.size() / kParts;
        if (part == 0) return 0;
        double phases[kParts];
        for (int p = 0; p < kParts; ++p) {
            std::complex<double> sum = 0;
            for (std::size_t i = 0; i < part; ++i) {
                const std::size_t at = s.begin + p * part + i;
                sum += x[at] * std::polar(1.0, -2 * kPi * hz * static_cast<double>(at) / rate_);
            }
            phases[p] = std::arg(sum);
        }
        // Unwrapped, then the least-squares slope.
        for (int p = 1; p < kParts; ++p) {
            while (phases[p] - phases[p - 1] > kPi) phases[p] -= 2 * kPi;
            while (phases[p] - phases[p - 1] < -kPi) phases[p] += 2 * kPi;
        }
        double mean_p = (kParts - 1) / 2.0, mean_phase = 0;
        for (double ph : phases) mean_phase += ph / kParts;
        double num = 0, den = 0;
        for (int p = 0; p < kParts; ++p) {
            num += (p - mean_p) * (phases[p] - mean_phase);
            den += (p - mean_p) * (p - mean_p);
        }
        const double per_part = num / den;
        return per_part / (2 * kPi) * rate_ / part;
    }

    // ---- THD+N: what is left of `s` after the best sine at `hz` (and a constant), against that
    // sine, in dB.
    double ThdN(const std::vector<double>& x, Span s, double hz) const {
        double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, xc = 0, xs = 0, x1 = 0;
        const double n = static_cast<double>(s.size());
        for (std::size_t i = s.begin; i < s.end; ++i) {
            const double w = 2 * kPi * hz * static_cast<double>(i) / rate_;
            const double c = std::cos(w), si = std::sin(w);
            cc += c * c, ss += si * si, cs += c * si, c1 += c, s1 += si;
            xc += x[i] * c, xs += x[i] * si, x1 += x[i];
        }
        // Normal equations of x = a cos + b sin + d.
        const double m[3][4] = {{cc, cs, c1, xc}, {cs, ss, s1, xs}, {c1, s1, n, x1}};
        double a[3][4];
        std::copy(&m[0][0], &m[0][0] + 12, &a[0][0]);
        for (int col = 0; col < 3; ++col) {
            for (int row = col + 1; row < 3; ++row) {
                const double f = a[row][col] / a[col][col];
                for (int k = col; k < 4; ++k) a[row][k] -= f * a[col][k];
            }
        }
        double v[3];
        for (int row = 2; row >= 0; --row) {
            double sum = a[row][3];
            for (int k = row + 1; k < 3; ++k) sum -= a[row][k] * v[k];
            v[row] = sum / a[row][row];
        }
        double residual = 0;
        for (std::size_t i = s.begin; i < s.end; ++i) {
            const double w = 2 * kPi * hz * static_cast<double>(i) / rate_;
            const double e = x[i] - (v[0] * std::cos(w) + v[1] * std::sin(w) + v[2]);
            residual += e * e;
        }
        const double sine_power = (v[0] * v[0] + v[1] * v[1]) / 2;
        return PowerDb(residual / n / sine_power);
    }

    // The level of a tone of `hz` over each period from `s` on, in dB (both sides together).
    std::vector<double> PeriodLevels(Span s, double hz, std::size_t& period) const {
        period = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(rate_ / hz)));
        std::vector<double> levels;
        for (std::size_t at = s.begin; at + period <= s.end; at += period)
            levels.push_back(PowerDb(Power({at, at + period})));
        return levels;
    }

    const std::vector<double>& left() const { return r_.left; }
    const std::vector<double>& right() const { return r_.right; }
    const std::vector<double>& mono() const { return mono_; }
    double rate() const { return rate_; }

  private:
    const Recording& r_;
    double rate_;
    std::vector<double> mono_;
    std::size_t block_ = 1;
    std::vector<double> envelope_;
    double noise_floor_ = 0;
};

// ---- The pan laws a card may follow (the volume laws are in measure.h).
struct PanLaw {
    const char* name;
    double (*left)(int p);
    double (*right)(int p);
};
const PanLaw kPanLaws[] = {
    {"square root, 0 and 15 hard", [](int p) { return std::sqrt((15 - p) / 15.0); },
     [](int p) { return std::sqrt(p / 15.0); }},
    {"square root for 1 to 14; full on both sides at 0 and 15",
     [](int p) { return p == 0 || p == 15 ? 1.0 : std::sqrt((15 - p) / 15.0); },
     [](int p) { return p == 0 || p == 15 ? 1.0 : std::sqrt(p / 15.0); }},
    {"linear p/16", [](int p) { return (15 - p) / 16.0; }, [](int p) { return p / 16.0; }},
    {"linear, channels swapped", [](int p) { return p / 16.0; },
     [](int p) { return (15 - p) / 16.0; }},
    {"linear p/15", [](int p) { return (15 - p) / 15.0; }, [](int p) { return p / 15.0; }},
    {"constant power (sine and cosine)", [](int p) { return std::cos(p / 15.0 * kPi / 2); },
     [](int p) { return std::sin(p / 15.0 * kPi / 2); }},
    {"none: full on both sides at every pan", [](int) { return 1.0; }, [](int) { return 1.0; }},
};

// How far the measured sides lie from a law, in dB rms, after the best common offset; a side the
// law silences must be silent (below -60 dB) and the other way round, else it counts 20 dB.
double PanLawError(const PanLaw& law, const std::array<double, 16>& l,
                   const std::array<double, 16>& r, double silent_db, double& offset) {
    std::vector<double> diffs;
    double penalty = 0;
    int count = 0;
    for (int p = 0; p < 16; ++p) {
        for (int side = 0; side < 2; ++side) {
            const double measured = side == 0 ? l[p] : r[p];
            const double gain = side == 0 ? law.left(p) : law.right(p);
            ++count;
            if (gain < 1e-6 || measured < silent_db) {
                if ((gain < 1e-6) != (measured < silent_db)) penalty += 400;
                continue;
            }
            diffs.push_back(measured - Db(gain));
        }
    }
    offset = diffs.empty() ? 0 : std::accumulate(diffs.begin(), diffs.end(), 0.0) / diffs.size();
    double sum = penalty;
    for (double d : diffs) sum += (d - offset) * (d - offset);
    return std::sqrt(sum / count);
}

// When a ramp reached its final level, in periods from the tone's start, from the level of each
// period and `reach`, the first period within 0.15 dB of the final level. A staircase's last step
// falls in period reach - 1 or reach: the power of the two against the step below and the final
// level says how much of them lies after it. A smooth ramp moves its volume evenly with time:
// the last periods below the final level are turned back into volumes by the card's volume law
// (`exponential` or exponent and mantissa, as the ladder found it), each taken at its middle, and
// the line through them followed up to the ramp's end volume `end`.
double RampEnd(const std::vector<double>& levels, std::size_t reach, double final_db,
               bool staircase, bool exponential, unsigned end) {
    if (reach < 2 || reach >= levels.size()) return static_cast<double>(reach);
    auto power = [](double db) { return std::pow(10.0, db / 10); };
    if (staircase) {
        const double below = power(levels[reach - 2]), top = power(final_db);
        if (top <= below) return static_cast<double>(reach);
        const double after =
            (power(levels[reach - 1]) + power(levels[reach]) - 2 * below) / (top - below);
        return static_cast<double>(reach + 1) - std::clamp(after, 0.0, 2.0);
    }
    auto volume = [&](double db) {
        const double gain = std::pow(10.0, (db - final_db) / 20);
        if (exponential) return end + 256 * std::log2(gain);
        const double g = gain * ExponentMantissaGain(end);
        const double e = std::floor(std::log2(g));
        return (e + 16) * 256 + (g / std::exp2(e) - 1) * 256;
    };
    const std::size_t last = reach - 1;  // the last period more than 0.15 dB below
    std::size_t from = last - 1;
    while (from > 0 && levels[from - 1] >= final_db - 1.5) --from;
    double n = 0, st = 0, sv = 0, stt = 0, stv = 0;
    for (std::size_t i = from; i <= last; ++i) {
        const double t = static_cast<double>(i) + 0.5, v = volume(levels[i]);
        n += 1, st += t, sv += v, stt += t * t, stv += t * v;
    }
    const double slope = (n * stv - st * sv) / (n * stt - st * st);
    if (!(slope > 1e-3)) return static_cast<double>(reach);
    const double at = (end - (sv - slope * st) / n) / slope;
    return std::clamp(at, static_cast<double>(last), static_cast<double>(reach) + 1.5);
}

double Cents(double hz, double reference) {
    return 1200 * std::log2(hz / reference);
}

}  // namespace

double ExponentMantissaGain(unsigned v) {
    return (1 + (v & 0xFF) / 256.0) * std::pow(2.0, static_cast<int>((v >> 8) & 0x0F) - 16);
}
double ExponentialGain(unsigned v) {
    return std::pow(2.0, (static_cast<double>(v) - 4095) / 256);
}

Results Measure(const Recording& recording) {
    Results res;
    if (recording.left.size() < recording.rate_hz / 10) {
        res.problems.push_back("the recording is shorter than a tenth of a second");
        return res;
    }
    Analysis an(recording);
    const std::vector<Span> markers = an.Markers();
    res.segments =
        std::min<std::size_t>(markers.size(), static_cast<std::size_t>(prog::Segment::kCount));
    if (markers.empty()) {
        res.problems.push_back("no marker tone found: not a recording of the programme");
        return res;
    }
    auto segment = [&](prog::Segment which) -> Span {
        const auto i = static_cast<std::size_t>(which);
        if (i >= markers.size()) return {};
        const std::size_t end =
            i + 1 < markers.size() ? markers[i + 1].begin : recording.left.size();
        return {markers[i].end, end};
    };
    auto tones = [&](prog::Segment which, std::size_t expected, bool at_least = false) {
        const Span s = segment(which);
        std::vector<Span> found = s.size() ? an.Tones(s) : std::vector<Span>{};
        const bool ok = at_least ? found.size() >= expected : found.size() == expected;
        if (!ok && s.size())
            res.problems.push_back(std::string(prog::kSegmentNames[static_cast<int>(which)]) +
                                   ": " + std::to_string(found.size()) + " tones found, " +
                                   std::to_string(expected) + " expected");
        if (!ok) found.clear();
        return found;
    };
    auto missing = [&](prog::Segment which) {
        if (static_cast<std::size_t>(which) >= markers.size())
            res.problems.push_back(std::string(prog::kSegmentNames[static_cast<int>(which)]) +
                                   ": not in the recording");
    };
    for (int s = 0; s < static_cast<int>(prog::Segment::kCount); ++s)
        missing(static_cast<prog::Segment>(s));

    // Frequency control first: its tone at 0400h gives the frame rate as recorded.
    if (auto t = tones(prog::Segment::kFrequencies, 4); !t.empty()) {
        for (int k = 0; k < 4; ++k) res.fc_hz[k] = an.Frequency(an.mono(), t[k].Middle(0.1));
        for (int k = 0; k < 4; ++k) res.fc_cents[k] = Cents(res.fc_hz[k], res.fc_hz[0]);
        res.frame_rate_hz = res.fc_hz[0] * prog::kSinePeriod;
        res.frequencies = true;
        const double step_cents = Cents(1025, 1024);
        if (std::fabs(res.fc_cents[1]) < 0.3 && std::fabs(res.fc_cents[2]) < 0.3 &&
            std::fabs(res.fc_cents[3]) < 0.3)
            res.fc_bit0 = "unused, and so is bit 1 (0400h to 0403h play alike)";
        else if (std::fabs(res.fc_cents[1]) < 0.3 &&
                 std::fabs(res.fc_cents[3] - res.fc_cents[2]) < 0.3)
            res.fc_bit0 = "unused (0401h plays as 0400h, 0403h as 0402h)";
        else if (std::fabs(res.fc_cents[1] - step_cents) < 0.3 &&
                 std::fabs(res.fc_cents[3] - 3 * step_cents) < 0.3)
            res.fc_bit0 = "used (each step 1/1024 higher)";
        else
            res.fc_bit0 = "neither unused nor used throughout";
    }
    const double frame_rate =
        res.frequencies ? res.frame_rate_hz : prog::kMasterRateHz / double{prog::kBaseVoices};

    if (auto t = tones(prog::Segment::kPans, 32); !t.empty()) {
        for (int p = 0; p < 16; ++p) {
            const Span loud = t[p].Middle(0.2), quiet = t[16 + p].Middle(0.2);
            res.pan_left[p] = an.Level(an.left(), loud);
            res.pan_right[p] = an.Level(an.right(), loud);
            res.quiet_left[p] = an.Level(an.left(), quiet);
            res.quiet_right[p] = an.Level(an.right(), quiet);
        }
        res.pans = true;
        double best = 1e9, offset = 0;
        // A side is silent below the recording's own noise (an 8-bit one's, dithered, is near
        // -45 dB), else below -60 dB.
        const double silent_db = std::max(-60.0, PowerDb(an.NoisePower()) + 6);
        for (const PanLaw& law : kPanLaws) {
            double o = 0;
            const double e = PanLawError(law, res.pan_left, res.pan_right, silent_db, o);
            if (e < best) best = e, offset = o, res.pan_law = law.name;
        }
        res.pan_law_error_db = best;
        (void)offset;
    }

    // An 8-bit recording resolves steps of 1/128 of full scale: the ladder's quietest steps, at
    // a few hundredths of full scale, may be lost in its rounding or its dither. The law is
    // then told from the steps heard, and the steps lost are named.
    std::vector<Span> ladder;
    if (recording.bits == 8 && segment(prog::Segment::kVolumes).size()) {
        ladder = an.Tones(segment(prog::Segment::kVolumes));
        if (ladder.size() >= 5 && ladder.size() < std::size(prog::kLadder)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "volume ladder: its steps from %03Xh down: below what an 8-bit recording "
                          "resolves (%zu of %zu steps heard)",
                          prog::kLadder[ladder.size()], ladder.size(), std::size(prog::kLadder));
            res.problems.push_back(text);
        } else {
            ladder.clear();
        }
    }
    if (ladder.empty()) ladder = tones(prog::Segment::kVolumes, std::size(prog::kLadder));
    if (const auto& t = ladder; !t.empty()) {
        const double top = PowerDb(an.Power(t[0].Middle(0.2)));
        for (const Span& s : t) res.ladder_db.push_back(PowerDb(an.Power(s.Middle(0.2))) - top);
        res.voice_level_db = top;
        double e_mantissa = 0, e_exponential = 0;
        for (std::size_t k = 0; k < t.size(); ++k) {
            const unsigned v = prog::kLadder[k];
            const double m = Db(ExponentMantissaGain(v) / ExponentMantissaGain(0xFFF));
            const double x = Db(ExponentialGain(v) / ExponentialGain(0xFFF));
            e_mantissa += (res.ladder_db[k] - m) * (res.ladder_db[k] - m);
            e_exponential += (res.ladder_db[k] - x) * (res.ladder_db[k] - x);
        }
        res.volumes = true;
        res.volume_law = e_mantissa < e_exponential ? "exponent/mantissa" : "pure exponential";
    }

    // The THD+N that the recording's own noise gives a tone heard over `s` on the left, in dB:
    // what no figure of the card below it can be told from (an 8-bit recording's, near -40 dB).
    auto own_thdn = [&](Span s) { return PowerDb(an.NoisePower()) - an.Level(an.left(), s); };
    // A figure that the recording's own noise (THD+N `own` dB, heard at `where`) hides: it is
    // dropped and the reason said instead.
    auto hidden = [&](const char* figure, const char* where, double own, const char* what,
                      bool& measured, std::string& word) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s: the recording's own noise (THD+N %.1f dB at %s, %d-bit) hides %s",
                      figure, own, where, recording.bits, what);
        res.problems.push_back(text);
        measured = false;
        word.clear();
    };
    if (auto t = tones(prog::Segment::kInterpolation, 4); !t.empty()) {
        double own = -400;
        for (int k = 0; k < 4; ++k) {
            const Span s = t[k].Middle(0.1);
            res.interpolation_thdn_db[k] = an.ThdN(an.left(), s, an.Frequency(an.left(), s));
            own = std::max(own, own_thdn(s));
        }
        res.interpolation = true;
        // An 8-bit sine of 64 samples read without interpolation at a step that is no whole number
        // comes out near -31 dB; with linear interpolation near -50 dB. Between the two (-33 to
        // -40 dB) the steps are taken coarsely.
        auto linear = [&](int k) { return res.interpolation_thdn_db[k] < -40; };
        auto none = [&](int k) { return res.interpolation_thdn_db[k] > -33; };
        const bool below = linear(0) && linear(1), above = linear(2) && linear(3);
        res.interpolation_word = below && above                ? "always"
                                 : below && none(2) && none(3) ? "only below one sample a frame"
                                 : above && none(0) && none(1) ? "only above one sample a frame"
                                 : none(0) && none(1) && none(2) && none(3)
                                     ? "never"
                                     : "coarse: between none and linear";
        // Linear interpolation is told by THD+N under -40 dB, none by over -33 dB: a recording
        // whose own noise comes within 3 dB of a bound cannot tell what lies beyond it.
        if (own > -36 || (own > -43 && res.interpolation_word != "never"))
            hidden("interpolation", "these tones", own,
                   "linear interpolation (under -40 dB) from coarse steps", res.interpolation,
                   res.interpolation_word);
    }

    if (auto t = tones(prog::Segment::kVoiceCounts, 4); !t.empty()) {
        bool stays = true;
        double worst = 0;
        for (int k = 0; k < 4; ++k) {
            res.voices_hz[k] = an.Frequency(an.mono(), t[k].Middle(0.1));
            const double expected =
                frame_rate * prog::kBaseVoices / prog::kVoiceCountSteps[k] / prog::kSinePeriod;
            worst = std::max(worst, std::fabs(res.voices_hz[k] / expected - 1));
            stays = stays && std::fabs(res.voices_hz[k] / res.voices_hz[0] - 1) < 0.002;
        }
        res.voice_counts = true;
        char off[64];
        std::snprintf(off, sizeof off, "near 617400/N frames a second, off by up to %.1f%%",
                      100 * worst);
        res.frame_rate_word = worst < 0.002 ? "the pitch follows 617400/N frames a second"
                              : stays ? "the recording does not follow the voice count: 617400/N "
                                        "frames taken at one rate"
                              : worst < 0.02 ? off
                                             : "neither 617400/N nor fixed";
    }

    if (auto t = tones(prog::Segment::kRamps, prog::kRampCount); !t.empty()) {
        res.ramps = true;
        const bool exponential = res.volumes && res.volume_law == "pure exponential";
        int staircases = 0;
        for (int k = 0; k < prog::kRampCount; ++k) {
            const prog::RampStep& ramp = prog::kRamps[k];
            res.ramp_ideal_ms[k] = ramp.frames() * 1000.0 / frame_rate;
            // A ramp that starts below the recording's own noise (or, at 8 bits, its rounding)
            // is heard from some way up only: its time would be short.
            const double start_db =
                (res.volumes ? res.voice_level_db : -6.0) +
                Db(ExponentMantissaGain(ramp.from) / ExponentMantissaGain(prog::kFullVolume));
            const double noise_db = PowerDb(an.NoisePower());
            if (start_db < noise_db + 10) {
                res.ramp_ms[k] = -1;
                char text[200];
                std::snprintf(text, sizeof text,
                              "the volume ramp at rate %02Xh from %03Xh: its start (%.0f dB) lies "
                              "below the recording's own noise (%.0f dB, %d-bit)",
                              ramp.rate, ramp.from, start_db, noise_db, recording.bits);
                res.problems.push_back(text);
                continue;
            }
            const double hz =
                an.Frequency(an.mono(), {t[k].end - an.Ms(100), t[k].end - an.Ms(10)});
            std::size_t period = 1;
            const std::vector<double> levels = an.PeriodLevels(t[k], hz, period);
            if (levels.size() < 10) {
                // No tone whose periods can be followed (no pitch found in it): not a ramp that
                // was still rising.
                res.ramp_ms[k] = -1;
                char text[128];
                std::snprintf(text, sizeof text,
                              "the volume ramp at rate %02Xh from %03Xh: too few periods of its "
                              "tone to follow its level",
                              ramp.rate, ramp.from);
                res.problems.push_back(text);
                continue;
            }
            // The level held at the end, and the first period that reaches it. A ramp that is
            // still rising 50 ms before its tone ends has no time of its own to measure.
            const double final_db = levels[levels.size() - 5];
            std::size_t reach = 0;
            while (reach < levels.size() && levels[reach] < final_db - 0.15) ++reach;
            const std::size_t held = an.Ms(50) / period + 1;
            if (reach + 5 + held > levels.size()) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "the volume ramp at rate %02Xh from %03Xh: still rising when its "
                              "tone of %.0f ms ends",
                              ramp.rate, ramp.from, an.ToMs(static_cast<double>(t[k].size())));
                res.problems.push_back(text);
                continue;
            }
            // Steps: rises of more than 0.6 dB within one period or two running (a step that
            // falls inside a period shows half in it and half in the next), each of them more
            // than 0.15 dB and three times the median rise (a smooth ramp rises alike in every
            // period; a staircase is flat between its steps). A step lies where its rise does,
            // within its periods by their shares of it. The tone's first 3 ms are left out: a
            // recording converted to another rate fades the tone in over its first samples.
            std::vector<double> rises;
            const std::size_t onset = an.Ms(3) / period + 1;
            for (std::size_t i = 1; i <= reach && i < levels.size(); ++i)
                rises.push_back(i > onset ? levels[i] - levels[i - 1] : 0.0);
            std::vector<double> sorted = rises;
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
            const double least = std::max(0.15, 3 * median);
            std::vector<double> steps_at;
            for (std::size_t i = 0; i < rises.size();) {
                if (rises[i] <= least) {
                    ++i;
                    continue;
                }
                const bool two = i + 1 < rises.size() && rises[i + 1] > least;
                const double rise = rises[i] + (two ? rises[i + 1] : 0);
                if (rise > 0.6) steps_at.push_back(i + (two ? rises[i + 1] / rise : 0.0));
                i += two ? 2 : 1;
            }
            const int jumps = static_cast<int>(steps_at.size());
            res.ramp_steps[k] = jumps;
            // The steps' length: the mean of the spaces between them that lie near their median
            // (a quiet start in a noisy recording may add a rise or hide a step).
            std::vector<double> spaces;
            for (std::size_t i = 1; i < steps_at.size(); ++i)
                spaces.push_back(steps_at[i] - steps_at[i - 1]);
            double space = 0;
            if (!spaces.empty()) {
                std::vector<double> order = spaces;
                std::nth_element(order.begin(), order.begin() + order.size() / 2, order.end());
                const double middle = order[order.size() / 2];
                double sum = 0;
                int count = 0;
                for (const double d : spaces)
                    if (d > 0.75 * middle && d < 1.25 * middle) sum += d, ++count;
                space = sum / count;
            }
            res.ramp_step_frames[k] = an.ToMs(space * period) * frame_rate / 1000;
            // A staircase takes its steps whole: as many as the ramp's increments.
            const bool staircase = jumps >= 5 && jumps > 0.8 * ramp.steps();
            if (staircase)
                ++staircases;
            else
                res.ramp_steps[k] = 0;
            res.ramp_ms[k] = an.ToMs(
                RampEnd(levels, reach, final_db, staircase, exponential, ramp.to * 16u) * period);
        }
        res.ramp_word = staircases > 0 ? "staircase" : "smooth";
    }

    if (auto t = tones(prog::Segment::kInPhase, std::size(prog::kInPhaseCounts)); !t.empty()) {
        res.in_phase = true;
        bool wraps = false, saturates = false;
        for (std::size_t k = 0; k < t.size(); ++k) {
            const Span s = t[k].Middle(0.15);
            res.phase_level_db[k] = PowerDb(an.Power(s));
            res.phase_thdn_db[k] = an.ThdN(an.left(), s, an.Frequency(an.left(), s));
            if (prog::kInPhaseCounts[k] != 8) continue;
            std::size_t flat = 0;
            for (std::size_t i = s.begin + 1; i < s.end; ++i) {
                if (std::fabs(an.left()[i] - an.left()[i - 1]) > 1.0) wraps = true;
                if (std::fabs(an.left()[i]) > 0.999) ++flat;
            }
            saturates = flat > s.size() / 20;
        }
        // One voice against what the pan law found gives at pan 7 with nothing taken off.
        double whole = 0;
        for (const PanLaw& law : kPanLaws)
            if (res.pan_law == law.name)
                whole = PowerDb(law.left(prog::kMiddlePan) * law.left(prog::kMiddlePan) +
                                law.right(prog::kMiddlePan) * law.right(prog::kMiddlePan));
        const double one = res.phase_level_db[0] - whole;
        const char* scale = std::fabs(one + 6) < 1.5 ? "halved"
                            : std::fabs(one) < 1.5   ? "full"
                                                     : "scaled";
        const double thdn8 = res.phase_thdn_db[3];
        std::string clip = wraps                                             ? "wraps around"
                           : saturates                                       ? "saturated"
                           : thdn8 < -30 && res.phase_level_db[3] - one < 12 ? "auto-gain"
                           : thdn8 < -30                                     ? "no clipping"
                                                                             : "distorted";
        res.mix_word = std::string(scale) + " and " + clip;
        // A mix that saturates and one that wraps around differ in their steep edges and the
        // harmonics they make, which a recording at a low rate has cut away (below 16000 Hz the
        // one reads as the other).
        if (recording.rate_hz < 16000 && (wraps || saturates)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "voices in phase: whether the mix saturates or wraps around (recorded at "
                          "%u Hz; it takes 16000 Hz or more)",
                          recording.rate_hz);
            res.problems.push_back(text);
            res.mix_word = std::string(scale) + ", its clipping not measured";
        }
    }

    if (auto t = tones(prog::Segment::kLoops, 2); !t.empty()) {
        res.loops = true;
        res.forward_lap = frame_rate / an.Frequency(an.mono(), t[0].Middle(0.1));
        res.pingpong_lap = frame_rate / an.Frequency(an.mono(), t[1].Middle(0.1)) / 2;
        const double carried = prog::kLoopBytes + prog::kLoopEndSixteenths / 16.0;
        res.loop_word = std::fabs(res.forward_lap - carried) < 0.05 ? "overshoot carried"
                        : std::fabs(res.forward_lap - std::ceil(carried)) < 0.05
                            ? "restarts at the loop start"
                            : "neither carried nor restarted";
    }

    if (auto t = tones(prog::Segment::kRollover, 1); !t.empty()) {
        res.rollover = true;
        res.rollover_ms = an.ToMs(static_cast<double>(t[0].size()));
        res.rollover_word = res.rollover_ms > prog::kLongStepMs * 0.8
                                ? "the loop wins: the tone goes on"
                                : "rollover wins: the voice runs on past the loop's end";
    }

    if (auto t = tones(prog::Segment::kSixteenBit, 1, true); !t.empty()) {
        res.sixteen = true;
        const Span s = t[0].Middle(0.1);
        res.sixteen_thdn_db = an.ThdN(an.left(), s, an.Frequency(an.left(), s));
        // 8-bit data of the same sine comes out near -50 dB: a recording whose own noise is not
        // well below that cannot tell them apart.
        res.sixteen_word = res.sixteen_thdn_db < -55 ? "heard at 16 bits" : "not heard at 16 bits";
        if (const double own = own_thdn(s); own > -58)
            hidden("16-bit voices", "the tone", own, "16-bit data from 8-bit (near -50 dB)",
                   res.sixteen, res.sixteen_word);
        if (t.size() >= 2) {
            const Span across = t[1];
            const std::size_t half = across.size() / 2;
            res.bank_before_hz =
                an.Frequency(an.mono(), Span{across.begin, across.begin + half}.Middle(0.1));
            res.bank_after_hz =
                an.Frequency(an.mono(), Span{across.begin + half, across.end}.Middle(0.1));
            res.bank_rule = true;
            const double a_hz = frame_rate / prog::kBankRulePeriodA;
            res.bank_word =
                std::fabs(res.bank_after_hz / a_hz - 1) < 0.01
                    ? "kept: past its bank's sample 1FFFFh a 16-bit voice plays the bank's start"
                    : "not kept: the voice goes on elsewhere";
        }
    }
    return res;
}

}  // namespace measure
