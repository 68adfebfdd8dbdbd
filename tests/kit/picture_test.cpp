// The measure's picture: its points and curves, and its labels drawn legibly (each character
// as the font has it), where they belong, found by what the picture itself shows: the points at
// their figures on the grid, the dB figures beside their grid lines, the axes' figures under
// their places, the titles above the panels, the legend's names in the colours of their curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "font.h"
#include "measure.h"
#include "picture_reading.h"

namespace {

namespace font = measure::font;
using namespace picture_reading;

struct Place {
    int x, y;
};
// Every place where `text` is written in `colour`: each pixel the font draws in that colour,
// every other pixel of its characters, of the space between them and of a column on either side
// in another.
std::vector<Place> Find(const Picture& p, const std::string& text, Rgb colour) {
    std::vector<Place> found;
    const int width = font::Width(text.c_str());
    for (int y = 0; y + font::kGlyphHeight <= p.height; ++y) {
        for (int x = 0; x + width <= p.width; ++x) {
            bool match = true;
            for (int dx = -1; dx <= width && match; ++dx) {
                const int i = dx < 0 ? -1 : dx / font::kAdvance,
                          col = dx < 0 ? -1 : dx % font::kAdvance;
                const char* const* rows =
                    i >= 0 && i < static_cast<int>(text.size()) ? font::Glyph(text[i]) : nullptr;
                for (int row = 0; row < font::kGlyphHeight && match; ++row) {
                    const bool drawn = rows != nullptr && col >= 0 && col < font::kGlyphWidth &&
                                       rows[row][col] == '#';
                    match = (p.At(x + dx, y + row) == colour) == drawn;
                }
            }
            if (match) found.push_back({x, y});
        }
    }
    return found;
}

TEST(Picture, LabelsAreDrawnWhereTheyBelong) {
    measure::Results r;
    r.pans = r.volumes = true;
    for (int pan = 0; pan < 16; ++pan) {
        r.pan_left[pan] = 10 * std::log10((15 - pan) / 15.0 + 1e-9);
        r.pan_right[pan] = 10 * std::log10(pan / 15.0 + 1e-9);
    }
    r.ladder_db = {0, -3, -6, -9, -12, -15, -18, -24, -30, -36, -42, -48};
    const std::string path = ::testing::TempDir() + "/kit-labels.png";
    std::string error;
    ASSERT_TRUE(measure::DrawPicture(r, path, error)) << error;
    const Picture p = Read(path);
    std::remove(path.c_str());
    ASSERT_GT(p.width, 0);

    // Nine grid lines, 0 to -48 dB, and two panels whose axes start at their left.
    const std::vector<int> grid = GridRows(p);
    ASSERT_EQ(grid.size(), 9u);
    const std::vector<int> axes = AxisColumns(p);
    ASSERT_EQ(axes.size(), 2u);
    const int panel = 300, bottom = grid.back();
    // The one place of `text` in `colour` (below row `under`, the titles holding some names).
    auto one = [&](const std::string& text, Rgb colour, int under = -1) {
        std::vector<Place> found;
        for (const Place& at : Find(p, text, colour))
            if (at.y > under) found.push_back(at);
        EXPECT_EQ(found.size(), 1u) << "'" << text << "'";
        return found.empty() ? Place{-1000, -1000} : found[0];
    };
    auto centre = [](const Place& at, const std::string& text) {
        return at.x + font::Width(text.c_str()) / 2;
    };

    // The points where their figures put them, in dB from the grid and along each axis: the
    // pans (drawn so that the left side's pan 7 lies on the square-root law, here exactly) and
    // the ladder; the volume laws' curves between the ladder's points.
    auto y_of = [&](double db) {
        return grid.front() + (bottom - grid.front()) * std::max(db, -48.0) / -48;
    };
    auto volume_x = [&](double v) { return axes[1] + (v - 0x800) * (panel - 1) / 0x7FF; };
    auto near = [&](double x, double y, Rgb colour) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (p.At(static_cast<int>(x) + dx, static_cast<int>(y) + dy) == colour) return true;
        return false;
    };
    for (int pan = 0; pan < 16; ++pan) {
        const double x = axes[0] + pan * (panel - 1) / 15.0;
        EXPECT_TRUE(near(x, y_of(r.pan_left[pan]), {220, 0, 0})) << "left, pan " << pan;
        EXPECT_TRUE(near(x, y_of(r.pan_right[pan]), {0, 0, 220})) << "right, pan " << pan;
    }
    const unsigned ladder[] = {0xFFF, 0xF80, 0xF00, 0xE80, 0xE00, 0xD80,
                               0xD00, 0xC00, 0xB00, 0xA00, 0x900, 0x800};
    for (int k = 0; k < 12; ++k)
        EXPECT_TRUE(near(volume_x(ladder[k]), y_of(r.ladder_db[k]), kBlack)) << ladder[k];
    // 0B80h: 1.5 x 2^-5 against 0FFFh's 511/512, and 2^(-47Fh/256) for the pure exponential.
    EXPECT_TRUE(
        near(volume_x(0xB80), y_of(20 * std::log10(1.5 / 32 / (511 / 512.0))), {0, 160, 0}));
    EXPECT_TRUE(near(volume_x(0xB80), y_of(-0x47F * 6.0206 / 256), {230, 140, 0}));

    // Above each panel its title, from its axis.
    for (const auto& [title, axis] :
         {std::pair{"pan law, dB", axes[0]}, std::pair{"volume ladder, dB", axes[1]}}) {
        const Place at = one(title, kBlack);
        EXPECT_EQ(at.x, axis) << title;
        EXPECT_LT(at.y + font::kGlyphHeight, grid.front()) << title;
    }
    // Left of each axis, the figures of every other grid line, each beside its line.
    for (int k = 0; k < 5; ++k) {
        const std::string figure = k == 0 ? "0" : std::to_string(-12 * k);
        const std::vector<Place> found = Find(p, figure, kBlack);
        for (const int axis : axes) {
            int beside = 0;
            for (const Place& at : found) {
                const int right = at.x + font::Width(figure.c_str()) - 1;
                if (right < axis - 8 || right >= axis || at.y > bottom) continue;
                ++beside;
                EXPECT_NEAR(at.y + font::kGlyphHeight / 2, grid[2 * k], 1) << figure;
            }
            EXPECT_EQ(beside, 1) << figure << " beside the axis at " << axis;
        }
    }
    // Under the panels, the figures of pans 0, 7 and 15 and of volumes 800h to FFFh at their
    // places, then the axes' names under their middles.
    const struct {
        const char* text;
        double x;
    } figures[] = {
        {"7", axes[0] + 7 * (panel - 1) / 15.0},
        {"15", axes[0] + panel - 1.0},
        {"800h", axes[1] + 0.0},
        {"C00h", axes[1] + (0xC00 - 0x800) * (panel - 1) / double{0xFFF - 0x800}},
        {"FFFh", axes[1] + panel - 1.0},
    };
    int figures_y = 0;
    for (const auto& figure : figures) {
        const Place at = one(figure.text, kBlack);
        EXPECT_NEAR(centre(at, figure.text), figure.x, 2) << figure.text;
        EXPECT_GT(at.y, bottom) << figure.text;
        figures_y = at.y;
    }
    for (const auto& [name, axis] : {std::pair{"pan", axes[0]}, std::pair{"volume", axes[1]}}) {
        const Place at = one(name, kBlack, bottom);
        EXPECT_NEAR(centre(at, name), axis + panel / 2, 3) << name;
        EXPECT_GT(at.y, figures_y + font::kGlyphHeight) << name;
    }
    // The legends: each curve's name in its colour, after a patch of it, under the axes' names.
    const struct {
        const char* name;
        Rgb colour;
        int axis;
    } legend[] = {
        {"left", {220, 0, 0}, axes[0]},
        {"right", {0, 0, 220}, axes[0]},
        {"square root", {150, 150, 150}, axes[0]},
        {"measured", kBlack, axes[1]},
        {"exponent/mantissa", {0, 160, 0}, axes[1]},
        {"pure exponential", {230, 140, 0}, axes[1]},
    };
    for (const auto& entry : legend) {
        const Place at = one(entry.name, entry.colour);
        EXPECT_GT(at.y, figures_y + 2 * font::kGlyphHeight) << entry.name;
        EXPECT_GE(at.x, entry.axis) << entry.name;
        EXPECT_LT(at.x, entry.axis + panel) << entry.name;
        EXPECT_TRUE(p.At(at.x - 5, at.y + 3) == entry.colour) << entry.name;
    }
}

}  // namespace
