// The picture: on the left the pan law (left side red, right side blue, by pan 0 to 15) against
// the square-root law (grey); on the right the volume ladder (black) against the exponent and
// mantissa law (green) and the pure exponential (orange). Both in dB, 0 at the top, -48 dB at
// the bottom, a grid line every 6 dB.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "measure.h"
#include "programme.h"

namespace measure {
namespace {

namespace prog = kit::programme;

constexpr int kWidth = 640, kHeight = 320, kPanel = 300, kMargin = 10;

struct Rgb {
    unsigned char r, g, b;
};

class Canvas {
  public:
    Canvas() : pixels_(kWidth * kHeight, Rgb{255, 255, 255}) {}
    void Dot(int x, int y, Rgb c, int size = 1) {
        for (int dx = -size; dx <= size; ++dx)
            for (int dy = -size; dy <= size; ++dy) Put(x + dx, y + dy, c);
    }
    void Line(double x0, double y0, double x1, double y1, Rgb c) {
        const int n = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int i = 0; i <= n; ++i)
            Put(static_cast<int>(std::lround(x0 + (x1 - x0) * i / n)),
                static_cast<int>(std::lround(y0 + (y1 - y0) * i / n)), c);
    }
    bool Write(const std::string& path, std::string& error) const {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            error = std::strerror(errno);
            return false;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            error = "the PNG could not be written";
            return false;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kHeight; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(&pixels_[y * kWidth]));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        if (std::fclose(file) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

  private:
    void Put(int x, int y, Rgb c) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) pixels_[y * kWidth + x] = c;
    }
    std::vector<Rgb> pixels_;
};

constexpr double kBottomDb = -48;
double Y(double db) {
    if (db < kBottomDb) db = kBottomDb;
    if (db > 0) db = 0;
    return kMargin + (kPanel - 1) * (db / kBottomDb);
}
void Grid(Canvas& c, int left) {
    for (double db = 0; db >= kBottomDb; db -= 6)
        c.Line(left, Y(db), left + kPanel - 1, Y(db), {220, 220, 220});
    c.Line(left, kMargin, left, kMargin + kPanel - 1, {120, 120, 120});
}

}  // namespace

bool DrawPicture(const Results& r, const std::string& path, std::string& error) {
    Canvas c;
    const int pan_left = kMargin, ladder_left = kWidth / 2 + kMargin;
    Grid(c, pan_left);
    Grid(c, ladder_left);
    auto pan_x = [&](double p) { return pan_left + p * (kPanel - 1) / 15; };
    if (r.pans) {
        // The measured sides, moved so that pan 7 on the left lies on the ideal law.
        const double offset = r.pan_left[7] - 20 * std::log10(std::sqrt(8 / 15.0));
        for (int p = 0; p < 15; ++p) {
            c.Line(pan_x(p), Y(20 * std::log10(std::sqrt((15 - p) / 15.0) + 1e-9)), pan_x(p + 1),
                   Y(20 * std::log10(std::sqrt((14 - p) / 15.0) + 1e-9)), {150, 150, 150});
            c.Line(pan_x(p), Y(20 * std::log10(std::sqrt(p / 15.0) + 1e-9)), pan_x(p + 1),
                   Y(20 * std::log10(std::sqrt((p + 1) / 15.0) + 1e-9)), {150, 150, 150});
        }
        for (int p = 0; p < 16; ++p) {
            c.Dot(static_cast<int>(pan_x(p)), static_cast<int>(Y(r.pan_left[p] - offset)),
                  {220, 0, 0}, 2);
            c.Dot(static_cast<int>(pan_x(p)), static_cast<int>(Y(r.pan_right[p] - offset)),
                  {0, 0, 220}, 2);
        }
    }
    // Volume from 800h (left) to FFFh (right).
    auto volume_x = [&](double v) {
        return ladder_left + (v - 0x800) * (kPanel - 1) / (0xFFF - 0x800);
    };
    for (unsigned v = 0x800; v < 0xFFF; v += 8) {
        auto mantissa = [](unsigned x) {
            return 20 * std::log10(ExponentMantissaGain(x) / ExponentMantissaGain(0xFFF));
        };
        auto exponential = [](unsigned x) { return 20 * std::log10(ExponentialGain(x)); };
        const unsigned w = std::min(v + 8, 0xFFFu);
        c.Line(volume_x(v), Y(mantissa(v)), volume_x(w), Y(mantissa(w)), {0, 160, 0});
        c.Line(volume_x(v), Y(exponential(v)), volume_x(w), Y(exponential(w)), {230, 140, 0});
    }
    if (r.volumes)
        for (std::size_t k = 0; k < r.ladder_db.size(); ++k)
            c.Dot(static_cast<int>(volume_x(prog::kLadder[k])), static_cast<int>(Y(r.ladder_db[k])),
                  {0, 0, 0}, 2);
    return c.Write(path, error);
}

}  // namespace measure
