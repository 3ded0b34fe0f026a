// Cells by the most common colour under each half: no blending, and a cell that
// straddles an edge takes the side that covers more of it.
#include "platform/host/windows_console/console_cells.h"

#include <algorithm>

namespace platform {
namespace {

// Reduces a 16-colour screen to character cells by counting pixels, and matches colours to a
// console's table by distance. ScreenToCells cuts the screen into two halves per cell and asks
// MostCommon for the colour of each; the cells keep palette indices, which the table from
// NearestAttributes turns into console attributes.
std::uint8_t MostCommon(const Screen& screen, int left, int right, int top, int bottom) {
  std::array<int, 16> counts{};
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = screen.Row(y);
    for (int x = left; x < right; ++x) ++counts[row[x] & 15];
  }
  return static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

}  // namespace

std::array<Rgb, 16> UsableConsoleColours(const std::array<Rgb, 16>& reported) {
  for (std::size_t i = 0; i < reported.size(); ++i) {
    for (std::size_t j = i + 1; j < reported.size(); ++j) {
      // One equal pair rejects the whole table, since two attributes would then look the same.
      if (reported[i] == reported[j]) return kConsoleColours;
    }
  }
  return reported;
}

std::array<std::uint8_t, 16> NearestAttributes(const Palette& palette,
                                               const std::array<Rgb, 16>& table) {
  std::array<std::uint8_t, 16> nearest{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    long best = -1;
    for (std::size_t j = 0; j < table.size(); ++j) {
      const long dr = palette[i].r - table[j].r;
      const long dg = palette[i].g - table[j].g;
      const long db = palette[i].b - table[j].b;
      const long distance = dr * dr + dg * dg + db * db;
      // Squared distance orders colours as the true distance would. With kConsoleColours, {0x70,
      // 0, 0} is 12544 from black but 256 from entry 4, so it gets 4.
      if (best < 0 || distance < best) {
        best = distance;
        nearest[i] = static_cast<std::uint8_t>(j);
      }
    }
  }
  return nearest;
}

void ScreenToCells(const Screen& screen, int columns, int rows, std::vector<PictureCell>& cells) {
  // Each count is clamped by itself, as two negative ones would multiply to a positive size.
  cells.assign(static_cast<std::size_t>(std::max(columns, 0) * std::max(rows, 0)), PictureCell{});
  const int halves = rows * 2;
  for (int row = 0; row < rows; ++row) {
    // Each half at least one pixel, however many cells.
    auto y = [&](int half) { return half * ScreenHeight / halves; };
    const int top = y(row * 2), middle = std::max(y(row * 2 + 1), top + 1);
    const int bottom = std::max(y(row * 2 + 2), middle + 1);
    for (int column = 0; column < columns; ++column) {
      const int left = column * ScreenWidth / columns;
      // With more columns than pixels, left and the next edge can coincide; the range is then
      // widened to one pixel.
      const int right = std::max((column + 1) * ScreenWidth / columns, left + 1);
      PictureCell cell{kUpperHalf, MostCommon(screen, left, right, top, middle),
                       MostCommon(screen, left, right, middle, std::min(bottom, ScreenHeight))};
      // Halves of one colour need no block: a space shows the paper alone.
      if (cell.ink == cell.paper) cell = PictureCell{U' ', cell.paper, cell.paper};
      cells[static_cast<std::size_t>(row * columns + column)] = cell;
    }
  }
}

}  // namespace platform
