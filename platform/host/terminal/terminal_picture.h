// Where the screen's picture goes in a terminal, and the pure steps between the
// screen memory and the bytes sent: the 4:3 area of cells, the pixels handed to
// the cell renderer, the palette colours a rendered cell may take, the cell as the
// terminal can show it, and the cells that changed since the last frame. The
// terminal host does the I/O.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/palette.h"
#include "platform/base/rect.h"
#include "platform/base/screen.h"
#include "platform/host/terminal/terminal_capabilities.h"

namespace platform {

// Fewer rows than this cannot show three lamps that one tells apart.
inline constexpr int kFewestPictureRows = 12;
// The picture grows no further than this, however large a terminal says it is:
// what it costs to render grows with its cells, and more shows nothing more.
inline constexpr int kMostPictureColumns = 400;
inline constexpr int kMostPictureRows = 200;
// Nor an image past this whole scale of the screen.
inline constexpr int kMostImageScale = 4;
// A cell larger than this is no real terminal's; its size is taken as unknown.
inline constexpr Size kLargestCell{256, 512};

// The largest area of a `columns` x `rows` terminal, in cells counted from 0, at
// most kMostPictureColumns x kMostPictureRows, that shows the screen in its 4:3
// shape on cells of `cell` pixels (0 when the terminal does not say, and then
// taken as twice as high as wide), centred; empty when it would have fewer than
// kFewestPictureRows rows.
Rect FitCells(int columns, int rows, Size cell);

// An image of the screen for a terminal that shows pixels: the cells it covers,
// its size in pixels (whole cells) and where the screen stands inside it.
struct PixelPicture {
  Rect cells;   // in the terminal's cells
  Size image;   // in pixels
  Rect screen;  // in the image's pixels
};

// The screen at the largest whole scale, up to kMostImageScale, that fits
// `columns` x `rows` cells of `cell` pixels (shrunk to fit when the terminal has
// fewer pixels than the screen), centred. The bottom row stays free: an image touching it makes
// some terminals scroll. Empty cells when the terminal is too small.
PixelPicture FitPixels(int columns, int rows, Size cell);

// The screen as packed RGB, `width` x `height` pixels, the screen's pixels
// spread over `at` by nearest neighbour, black around it: no colour is blended.
void ScreenToRgb(const Screen& screen, const Palette& palette, int width, int height,
                 const Rect& at, std::vector<std::uint8_t>& rgb);

// Rows `first` to `last` of the screen, in columns `left` to `right`, as packed
// RGB of `width` x `height` pixels, each pixel the mean colour of the screen
// pixels under it (the nearest one where it is smaller than a screen pixel);
// `rgb` holds the whole picture and keeps its other pixels. Cells rendered from
// it have edges blended as a smooth scaler would, yet each cell's pixels depend
// only on the screen under that cell.
void AverageScreen(const Screen& screen, const Palette& palette, int width, int height, int first,
                   int last, std::vector<std::uint8_t>& rgb, int left = 0,
                   int right = std::numeric_limits<int>::max());

// The palette colours, a bit each, of the screen pixels under each cell of row
// `row` of a picture of `columns` x `rows` cells (the pixels AverageScreen takes
// for that cell's pixels).
void ColoursUnderRow(const Screen& screen, int columns, int rows, int row,
                     std::vector<std::uint16_t>& colours);

// The palette index nearest `rgb` among `present` (a bit each; none counts as all).
int NearestPresentColour(std::uint32_t rgb, std::uint16_t present, const Palette& palette);

// A character cell of the picture: a character, the palette colour of its
// strokes (ink) and of the rest (paper).
struct PictureCell {
  char32_t symbol = U' ';
  std::uint8_t ink = 0;
  std::uint8_t paper = 0;
  friend constexpr bool operator==(const PictureCell&, const PictureCell&) = default;
};

inline constexpr char32_t kFullBlock = U'\u2588';
inline constexpr char32_t kUpperHalf = U'\u2580';
inline constexpr char32_t kLowerHalf = U'\u2584';

// `cell` as a terminal with `colours` and `symbols` can show it, in one form for
// cells that look the same: one colour is a space on that paper, a lower half is
// the upper half with its colours swapped, and where the background cannot be a
// bright colour, the bright colour is the ink of the inverse symbol or of a full
// block. With spaces only, a cell is its paper (the ink of a full block), and a
// bright colour that the background cannot be is the nearest dark one that keeps
// the picture apart: light grey for dark grey and white, else its dark twin
// (yellow is brown). With 8 colours only, both of a cell's colours are so.
PictureCell ShownCell(PictureCell cell, CellColours colours, CellSymbols symbols);

// The index of the terminal's 256 colours, among the 240 that are the same in
// every terminal, nearest a palette colour.
int Nearest256Colour(const Rgb& colour);

// The bytes that bring the terminal from `shown` to `cells` (row by row, `area`'s
// columns a row) at `area`: only the cells that differ, after a move to the first
// of each run, with a colour sequence only where the colour changes. `shown`
// becomes `cells`; an empty `shown` counts as nothing shown.
std::string UpdateCells(const std::vector<PictureCell>& cells, std::vector<PictureCell>& shown,
                        const Rect& area, CellColours colours, const Palette& palette);

// The sequence that makes the background the screen's black.
std::string BlackBackground(CellColours colours);

// Spaces on black over every cell of a `columns` x `rows` terminal outside
// `area`, for a terminal whose erase leaves its own default background; in a
// terminal of more than the largest picture, only within half that size of it.
std::string BlackAround(int columns, int rows, const Rect& area, CellColours colours);

// The cursor move to a cell counted from 0.
std::string MoveTo(int column, int row);

}  // namespace platform
