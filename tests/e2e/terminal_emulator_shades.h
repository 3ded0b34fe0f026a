// The colours a terminal emulator shows for the screen's 16, in each way the
// program can send them: 24-bit cells show them exactly, 256-colour cells as the
// nearest of the 240 fixed colours, 16-colour cells as the emulator's own theme
// for the basic and bright colour codes, sixel images as the emulator turns the
// nearest percent of each into pixels. And a swatch, shown in the terminal after
// the program, that measures them there: one block of each of the 16 as the
// program would send it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tests/e2e/rgb_image.h"

namespace e2e {

// A colour for each of the screen's 16, by palette index.
using Shades = std::array<std::uint32_t, 16>;

inline constexpr Shades kPalette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A terminal's 16 colours for SGR 30-37 then 90-97 (and 40-47, 100-107), in the
// terminal's order: black, red, green, yellow, blue, magenta, cyan, white.
using Theme = std::array<std::uint32_t, 16>;

// How cells carry their colours.
enum class CellMode { kDirect, k256, k16 };

// The index among the 240 fixed colours of the 256 (16 to 255) nearest `colour`,
// and the colour of an index.
int Nearest256(std::uint32_t colour);
std::uint32_t Colour256(int index);

// The terminal's colour code (0-15, its order) for each palette colour.
int TerminalColour(int palette_index);

// What cells show for each palette colour; `theme` counts for k16 only.
Shades CellShades(CellMode mode, const Theme& theme);

// The palette colours in a theme, so that every colour is shown exactly.
Theme PaletteTheme();

// A channel of 0-255 at the nearest percent.
int Percent(int channel);

// Shell lines that clear the terminal and show the swatch at its top left: on the
// first row, 4 cells of each palette colour in turn, as a cell's background in
// `mode`; with `sixel`, from the third row, a sixel image of 16 x 12 pixels of
// each, its colour registers set to the nearest percent.
std::string SwatchScript(CellMode mode, bool sixel);

// Where the cells are in a window: the first cell's top left, a cell's size.
struct CellGrid {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int columns = 0;
  int rows = 0;
};

// The swatch's colours in `window`, read at the middle of each block.
Shades MeasuredCells(const RgbImage& window, const CellGrid& grid);
Shades MeasuredSixels(const RgbImage& window, const CellGrid& grid);

std::string Listed(const Shades& shades);

}  // namespace e2e
