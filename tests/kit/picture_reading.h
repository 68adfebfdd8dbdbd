// Reading the measure's picture back in tests: its pixels, and where its panels lie as the
// picture itself shows them (the grid's rows, the axes' columns).
#pragma once

#include <png.h>

#include <map>
#include <string>
#include <vector>

namespace picture_reading {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kBlack{0, 0, 0}, kGridGrey{220, 220, 220}, kAxisGrey{120, 120, 120};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    Rgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {255, 255, 255};
        const unsigned char* p = &pixels[3 * (static_cast<std::size_t>(y) * width + x)];
        return {p[0], p[1], p[2]};
    }
};

inline Picture Read(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) return {};
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// The rows that hold a grid line across most of both panels, and the columns of the panels' axes.
inline std::vector<int> GridRows(const Picture& p) {
    std::vector<int> rows;
    for (int y = 0; y < p.height; ++y) {
        int grey = 0;
        for (int x = 0; x < p.width; ++x) grey += p.At(x, y) == kGridGrey;
        if (grey > 400) rows.push_back(y);
    }
    return rows;
}
inline std::vector<int> AxisColumns(const Picture& p) {
    std::vector<int> columns;
    for (int x = 0; x < p.width; ++x) {
        int grey = 0;
        for (int y = 0; y < p.height; ++y) grey += p.At(x, y) == kAxisGrey;
        if (grey > 250) columns.push_back(x);
    }
    return columns;
}

// How many pixels of each colour (0xRRGGBB) lie inside the panels: from the top grid line to the
// bottom one (and the 2 pixels of a point beyond), in the columns the -6 dB grid line crosses.
inline std::map<std::uint32_t, int> PanelColours(const Picture& p) {
    std::map<std::uint32_t, int> colours;
    const std::vector<int> grid = GridRows(p);
    if (grid.size() < 2) return colours;
    for (int x = 0; x < p.width; ++x) {
        if (p.At(x, grid[1]) == Rgb{255, 255, 255}) continue;
        for (int y = grid.front() - 2; y <= grid.back() + 2; ++y) {
            const Rgb c = p.At(x, y);
            ++colours[static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b)];
        }
    }
    return colours;
}

}  // namespace picture_reading
