// A small bitmap font for the picture's labels: each character 5 pixels wide and 7 high, drawn
// with a column of space after it.
#pragma once

namespace measure::font {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kAdvance = kGlyphWidth + 1;

// The character's rows, top first, '#' for a pixel drawn and '.' for one left; nullptr for a
// character the font does not have. A space has rows of dots.
const char* const* Glyph(char c);

// How wide a text is drawn, in pixels.
constexpr int Width(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    return n > 0 ? n * kAdvance - 1 : 0;
}

}  // namespace measure::font
