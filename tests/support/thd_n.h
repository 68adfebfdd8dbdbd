// THD+N of a recorded sine: everything in the signal that is not the sine itself (harmonics,
// noise, images, other tones), relative to the sine, in dB. The sine is found by least squares:
// an offset and a sine at the frequency near the one expected that leaves the least residue. The
// residue is taken over the whole band, up to half the recording's rate. Used by the end-to-end
// sound tests, the speed table and the emulator captures of the DOS and QEMU tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

struct ThdN {
    double hz = 0;         // the sine's frequency
    double amplitude = 0;  // its peak amplitude
    double db = 0;         // residue power / sine power, in dB
};

namespace thd_n_detail {

// The least-squares fit of c0 + c1 cos(wt) + c2 sin(wt) to x[0, n) at `hz`: the residue's power
// (and the sine's amplitude through `amplitude`).
inline double Residue(const double* x, std::size_t n, double rate, double hz, double* amplitude) {
    const double step = 2 * M_PI * hz / rate;
    const double c = std::cos(step), s = std::sin(step);
    // Sums for the normal equations, the cosine and sine made by rotation.
    double cr = 1, ci = 0;
    double n1 = 0, sc = 0, ss = 0, scc = 0, sss = 0, scs = 0, sx = 0, sxc = 0, sxs = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        n1 += 1;
        sc += cr;
        ss += ci;
        scc += cr * cr;
        sss += ci * ci;
        scs += cr * ci;
        sx += x[i];
        sxc += x[i] * cr;
        sxs += x[i] * ci;
        sxx += x[i] * x[i];
        const double nr = cr * c - ci * s;
        ci = cr * s + ci * c;
        cr = nr;
        if ((i & 1023) == 1023) {  // keep the rotation on the unit circle
            const double r = std::sqrt(cr * cr + ci * ci);
            cr /= r;
            ci /= r;
        }
    }
    // Solve the 3x3 system by Cramer's rule.
    const double a[3][3] = {{n1, sc, ss}, {sc, scc, scs}, {ss, scs, sss}};
    const double b[3] = {sx, sxc, sxs};
    auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) m[r][col] = col == k ? b[r] : a[r][col];
        coef[k] = det(m) / d;
    }
    if (amplitude != nullptr) *amplitude = std::hypot(coef[1], coef[2]);
    // Residue = sum x^2 - coef . b (least squares).
    const double residue = sxx - (coef[0] * b[0] + coef[1] * b[1] + coef[2] * b[2]);
    return residue > 0 ? residue / static_cast<double>(n) : 0;
}

}  // namespace thd_n_detail

// THD+N of x[from, to) at `rate` frames a second, for a sine within 3 % of `near_hz`.
inline ThdN MeasureThdN(const std::vector<double>& x, std::size_t from, std::size_t to, double rate,
                        double near_hz) {
    ThdN out;
    if (to <= from + 16 || to > x.size()) return out;
    const double* p = x.data() + from;
    const std::size_t n = to - from;
    using thd_n_detail::Residue;
    // A scan finer than the transform's resolution finds the valley; golden sections refine it.
    const double resolution = rate / static_cast<double>(n);
    double best = near_hz, least = 1e300;
    for (double hz = near_hz * 0.97; hz <= near_hz * 1.03; hz += resolution / 4) {
        const double r = Residue(p, n, rate, hz, nullptr);
        if (r < least) {
            least = r;
            best = hz;
        }
    }
    double lo = best - resolution / 4, hi = best + resolution / 4;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
    double r1 = Residue(p, n, rate, m1, nullptr), r2 = Residue(p, n, rate, m2, nullptr);
    for (int i = 0; i < 60; ++i) {
        if (r1 < r2) {
            hi = m2;
            m2 = m1;
            r2 = r1;
            m1 = hi - g * (hi - lo);
            r1 = Residue(p, n, rate, m1, nullptr);
        } else {
            lo = m1;
            m1 = m2;
            r1 = r2;
            m2 = lo + g * (hi - lo);
            r2 = Residue(p, n, rate, m2, nullptr);
        }
    }
    out.hz = (lo + hi) / 2;
    const double residue = Residue(p, n, rate, out.hz, &out.amplitude);
    const double sine_power = out.amplitude * out.amplitude / 2;
    out.db = sine_power > 0 ? 10 * std::log10(std::max(residue, 1e-30) / sine_power) : 0;
    return out;
}

}  // namespace testsupport
