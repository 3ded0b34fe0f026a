// Where the screen's picture goes in a terminal, and the pure steps between the
// screen memory and the bytes sent: the 4:3 area of cells, the pixels handed to
// the cell renderer, the palette colour nearest a rendered one, and the rows that
// changed since the last frame. The terminal host does the I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/palette.h"
#include "platform/graphics/screen.h"

namespace platform {

// A character cell's size in pixels; 0 when the terminal does not say.
struct CellSize {
  int width = 0;
  int height = 0;
};

// A rectangle of character cells, counted from 0.
struct CellArea {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  constexpr bool Empty() const { return columns <= 0 || rows <= 0; }
  friend constexpr bool operator==(const CellArea&, const CellArea&) = default;
};

// Fewer rows than this cannot show three lamps that one tells apart.
inline constexpr int kFewestPictureRows = 12;
// The picture grows no further than this, however large a terminal says it is:
// what it costs to render grows with its cells, and more shows nothing more.
inline constexpr int kMostPictureColumns = 400;
inline constexpr int kMostPictureRows = 200;
// Nor an image past this whole scale of the screen.
inline constexpr int kMostImageScale = 4;
// A cell larger than this is no real terminal's; its size is taken as unknown.
inline constexpr CellSize kLargestCell{256, 512};

// The largest area of a `columns` x `rows` terminal, at most kMostPictureColumns
// x kMostPictureRows, that shows the screen in its 4:3 shape on cells of `cell`
// (taken as twice as high as wide when unknown), centred; empty when it would
// have fewer than kFewestPictureRows rows.
CellArea FitCells(int columns, int rows, CellSize cell);

// An image of the screen for a terminal that shows pixels: the cells it covers,
// its size in pixels (whole cells) and where the screen stands inside it.
struct PixelPicture {
  CellArea cells;
  int width = 0;
  int height = 0;
  Rect screen;  // in the image's pixels
};

// The screen at the largest whole scale, up to kMostImageScale, that fits
// `columns` x `rows` cells of `cell` pixels (shrunk to fit when the terminal has
// fewer pixels than the screen), centred. The bottom row stays free: an image touching it makes
// some terminals scroll. Empty cells when the terminal is too small.
PixelPicture FitPixels(int columns, int rows, CellSize cell);

// The screen as packed RGB, `width` x `height` pixels, the screen's pixels
// spread over `at` by nearest neighbour, black around it: no colour is blended.
void ScreenToRgb(const Screen& screen, const Palette& palette, int width, int height,
                 const Rect& at, std::vector<std::uint8_t>& rgb);

// Rows `first` to `last` of the screen as packed RGB of `width` x `height`
// pixels, each pixel the mean colour of the screen pixels under it (the nearest
// one where it is smaller than a screen pixel); `rgb` holds the whole picture and
// keeps its other rows. Cells rendered from it have edges blended as a smooth
// scaler would, yet each cell's pixels depend only on the screen under that cell.
void AverageScreen(const Screen& screen, const Palette& palette, int width, int height, int first,
                   int last, std::vector<std::uint8_t>& rgb);

// The palette colour nearest `rgb` (packed 0xRRGGBB).
std::uint32_t NearestPaletteColour(std::uint32_t rgb, const Palette& palette);

// The bytes that bring the terminal from `shown` to `rows` at `area`: each row
// that differs, after a move to its place. `shown` becomes `rows`.
std::string UpdateRows(const std::vector<std::string>& rows, std::vector<std::string>& shown,
                       const CellArea& area);

// The cursor move to a cell counted from 0.
std::string MoveTo(int column, int row);

}  // namespace platform
