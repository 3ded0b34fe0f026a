// Raster operations over screen memory: pure functions of their inputs that set
// pixels inside a clip rectangle and return the rectangle they changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/base/screen.h"

namespace platform {

// An 8 x 8 pattern, one byte a row, the high bit leftmost, anchored to the screen's
// origin: a set bit takes the fill colour, a clear bit the background colour 0.
struct FillStyle {
  std::array<std::uint8_t, 8> rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint8_t colour = 15;

  bool Solid() const;
  std::uint8_t ColourAt(int x, int y) const {
    return (rows[y & 7] >> (7 - (x & 7))) & 1 ? colour : 0;
  }
};

// Paints row[left..right] of screen row `y` in the fill; nothing when right < left.
void FillRow(std::uint8_t* row, int left, int right, int y, const FillStyle& fill);

// The rectangle with corners (x1, y1) and (x2, y2), both included, in any order.
Rect FillBar(Screen& screen, const Rect& clip, int x1, int y1, int x2, int y2,
             const FillStyle& fill);

// The elliptical arc centred at (cx, cy) from `start` to `end` degrees,
// counter-clockwise from three o'clock; a span of 360 degrees or more is the whole
// outline. Successive pixels touch at least at a corner.
Rect DrawArc(Screen& screen, const Rect& clip, int cx, int cy, int start, int end, int x_radius,
             int y_radius, std::uint8_t colour);

// Boundary fill: recolours every pixel reachable from the seed through pixels that
// share an edge and are not of the border colour. Iterative; its scratch memory is
// bounded by the screen's size and kept between fills.
class FloodFiller {
 public:
  Rect Fill(Screen& screen, const Rect& clip, int x, int y, std::uint8_t border,
            const FillStyle& fill);

  // A run of region pixels in row y, taken from a run in row y - dy (none when dy
  // is 0) that spanned parent_left to parent_right.
  struct Span {
    std::int16_t left, right, y, dy, parent_left, parent_right;
  };

 private:
  std::vector<std::uint64_t> visited_;  // one bit a pixel, all clear between fills
  std::vector<Span> stack_;
};

}  // namespace platform
