// The picture: on the left the pan law (left side red, right side blue, by pan 0 to 15) against
// the square-root law (grey); on the right the volume ladder (black) against the exponent and
// mantissa law (green) and the pure exponential (orange). Both in dB, 0 at the top, -48 dB at
// the bottom, a grid line every 6 dB and a figure every 12; under each panel its axis, and a
// legend that names each curve in its own colour.
#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "font.h"
#include "measure.h"
#include "programme.h"

namespace measure {
namespace {

namespace prog = kit::programme;

// Two panels of kPanel pixels square side by side, with room for the figures of the dB axis on
// the left of each, the titles above and the axes' figures, names and legends below.
constexpr int kPanel = 300, kTop = 18, kAxisRoom = 30, kGap = 40, kRight = 16;
constexpr int kPanLeft = kAxisRoom, kLadderLeft = kPanLeft + kPanel + kGap;
constexpr int kWidth = kLadderLeft + kPanel + kRight, kHeight = kTop + kPanel + 42;
constexpr int kFiguresY = kTop + kPanel + 4, kAxisNameY = kFiguresY + 10,
              kLegendY = kAxisNameY + 14;

// libpng's failures, kept for our own line instead of printed by libpng: the system's reason when
// a write failed (a full disk), else libpng's own words.
struct PngFailure {
    int error = 0;
    std::string message;
};
[[noreturn]] void KeepPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->error = errno;
    failure->message = message;
    png_longjmp(png, 1);
}
// A warning is no failure: the picture is written, or the error says why not.
void IgnorePngWarning(png_structp, png_const_charp) {}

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
    // `text` with its top left corner at (x, y).
    void Text(int x, int y, const char* text, Rgb c) {
        for (; *text != '\0'; ++text, x += font::kAdvance) {
            const char* const* rows = font::Glyph(*text);
            if (rows == nullptr) continue;
            for (int row = 0; row < font::kGlyphHeight; ++row)
                for (int col = 0; col < font::kGlyphWidth; ++col)
                    if (rows[row][col] == '#') Put(x + col, y + row, c);
        }
    }
    void TextCentred(double x, int y, const char* text, Rgb c) {
        Text(static_cast<int>(std::lround(x)) - font::Width(text) / 2, y, text, c);
    }
    void Box(int x, int y, int width, int height, Rgb c) {
        for (int dy = 0; dy < height; ++dy)
            for (int dx = 0; dx < width; ++dx) Put(x + dx, y + dy, c);
    }
    bool Write(const std::string& path, std::string& error) const {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            error = std::strerror(errno);
            return false;
        }
        PngFailure failure;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, KeepPngError,
                                                  IgnorePngWarning);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        errno = 0;
        if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            error = failure.error != 0        ? std::strerror(failure.error)
                    : failure.message.empty() ? "the PNG could not be written"
                                              : "the PNG could not be written: " + failure.message;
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
constexpr Rgb kGridGrey{220, 220, 220}, kAxisGrey{120, 120, 120}, kText{0, 0, 0};
double Y(double db) {
    if (db < kBottomDb) db = kBottomDb;
    if (db > 0) db = 0;
    return kTop + (kPanel - 1) * (db / kBottomDb);
}
// A panel's grid and dB axis, its title above and its axis's name below.
void Panel(Canvas& c, int left, const char* title, const char* axis) {
    for (double db = 0; db >= kBottomDb; db -= 6)
        c.Line(left, Y(db), left + kPanel - 1, Y(db), kGridGrey);
    c.Line(left, kTop, left, kTop + kPanel - 1, kAxisGrey);
    static const char* const kDbFigures[] = {"0", "-12", "-24", "-36", "-48"};
    for (int k = 0; k < 5; ++k) {
        const int y = static_cast<int>(std::lround(Y(-12.0 * k))) - font::kGlyphHeight / 2;
        c.Text(left - 4 - font::Width(kDbFigures[k]), y, kDbFigures[k], kText);
    }
    c.Text(left, kTop - 13, title, kText);
    c.TextCentred(left + kPanel / 2.0, kAxisNameY, axis, kText);
}
// A figure under the panel's axis at `x`, with a tick.
void AxisFigure(Canvas& c, double x, const char* figure) {
    c.Line(x, kTop + kPanel, x, kTop + kPanel + 1, kAxisGrey);
    c.TextCentred(x, kFiguresY, figure, kText);
}
struct LegendEntry {
    const char* name;
    Rgb colour;
};
// The legend under a panel: for each curve a patch of its colour and its name in that colour.
void Legend(Canvas& c, int left, std::initializer_list<LegendEntry> entries) {
    int x = left;
    for (const LegendEntry& entry : entries) {
        c.Box(x, kLegendY + 1, 8, 5, entry.colour);
        c.Text(x + 11, kLegendY, entry.name, entry.colour);
        x += 11 + font::Width(entry.name) + 12;
    }
}

}  // namespace

bool DrawPicture(const Results& r, const std::string& path, std::string& error) {
    Canvas c;
    constexpr Rgb kLeftRed{220, 0, 0}, kRightBlue{0, 0, 220}, kLawGrey{150, 150, 150};
    constexpr Rgb kLadderBlack{0, 0, 0}, kMantissaGreen{0, 160, 0}, kExponentialOrange{230, 140, 0};
    Panel(c, kPanLeft, "pan law, dB", "pan");
    Panel(c, kLadderLeft, "volume ladder, dB", "volume");
    auto pan_x = [&](double p) { return kPanLeft + p * (kPanel - 1) / 15; };
    for (const int pan : {0, 7, 15})
        AxisFigure(c, pan_x(pan), pan == 0 ? "0" : pan == 7 ? "7" : "15");
    Legend(c, kPanLeft, {{"left", kLeftRed}, {"right", kRightBlue}, {"square root", kLawGrey}});
    if (r.pans) {
        // The measured sides, moved so that pan 7 on the left lies on the ideal law.
        const double offset = r.pan_left[7] - 20 * std::log10(std::sqrt(8 / 15.0));
        for (int p = 0; p < 15; ++p) {
            c.Line(pan_x(p), Y(20 * std::log10(std::sqrt((15 - p) / 15.0) + 1e-9)), pan_x(p + 1),
                   Y(20 * std::log10(std::sqrt((14 - p) / 15.0) + 1e-9)), kLawGrey);
            c.Line(pan_x(p), Y(20 * std::log10(std::sqrt(p / 15.0) + 1e-9)), pan_x(p + 1),
                   Y(20 * std::log10(std::sqrt((p + 1) / 15.0) + 1e-9)), kLawGrey);
        }
        for (int p = 0; p < 16; ++p) {
            c.Dot(static_cast<int>(pan_x(p)), static_cast<int>(Y(r.pan_left[p] - offset)), kLeftRed,
                  2);
            c.Dot(static_cast<int>(pan_x(p)), static_cast<int>(Y(r.pan_right[p] - offset)),
                  kRightBlue, 2);
        }
    }
    // Volume from 800h (left) to FFFh (right).
    auto volume_x = [&](double v) {
        return kLadderLeft + (v - 0x800) * (kPanel - 1) / (0xFFF - 0x800);
    };
    static const struct {
        unsigned volume;
        const char* figure;
    } kVolumeFigures[] = {
        {0x800, "800h"}, {0xA00, "A00h"}, {0xC00, "C00h"}, {0xE00, "E00h"}, {0xFFF, "FFFh"}};
    for (const auto& figure : kVolumeFigures) AxisFigure(c, volume_x(figure.volume), figure.figure);
    Legend(c, kLadderLeft,
           {{"measured", kLadderBlack},
            {"exponent/mantissa", kMantissaGreen},
            {"pure exponential", kExponentialOrange}});
    for (unsigned v = 0x800; v < 0xFFF; v += 8) {
        auto mantissa = [](unsigned x) {
            return 20 * std::log10(ExponentMantissaGain(x) / ExponentMantissaGain(0xFFF));
        };
        auto exponential = [](unsigned x) { return 20 * std::log10(ExponentialGain(x)); };
        const unsigned w = std::min(v + 8, 0xFFFu);
        c.Line(volume_x(v), Y(mantissa(v)), volume_x(w), Y(mantissa(w)), kMantissaGreen);
        c.Line(volume_x(v), Y(exponential(v)), volume_x(w), Y(exponential(w)), kExponentialOrange);
    }
    if (r.volumes)
        for (std::size_t k = 0; k < r.ladder_db.size(); ++k)
            c.Dot(static_cast<int>(volume_x(prog::kLadder[k])), static_cast<int>(Y(r.ladder_db[k])),
                  kLadderBlack, 2);
    return c.Write(path, error);
}

}  // namespace measure
