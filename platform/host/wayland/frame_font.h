// The window frame's own bitmap font: 8 x 8 cells, one byte a row, the high bit
// leftmost, letters and digits drawn 5 x 7 with room for descenders, so that a
// title needs no font library. Pure.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

inline constexpr int kGlyphSize = 8;  // a cell's width and height, and the advance

using Glyph = std::array<std::uint8_t, kGlyphSize>;

// The glyph of `c`: letters, digits, space and - . : _; any other character is a
// hollow box, so that what the font lacks still shows that something is there.
Glyph FrameGlyph(char c);

}  // namespace platform
