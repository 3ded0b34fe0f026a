// Fill style: whether a pattern is solid, and painting one row of a fill. A solid
// row is one memset; a patterned row repeats the eight pixels its pattern row
// gives, a word at a time.
#include <algorithm>
#include <cstring>

#include "platform/graphics/raster.h"

namespace platform {

bool FillStyle::Solid() const {
  return std::all_of(rows.begin(), rows.end(), [](std::uint8_t row) { return row == 0xFF; });
}

void FillRow(std::uint8_t* row, int left, int right, int y, const FillStyle& fill) {
  if (right < left) return;
  const std::uint8_t bits = fill.rows[y & 7];
  if (bits == 0xFF || bits == 0x00) {
    std::memset(row + left, bits == 0xFF ? fill.colour : 0,
                static_cast<std::size_t>(right - left + 1));
    return;
  }
  // The pattern's eight pixels, in screen order from a multiple of 8.
  std::uint8_t eight[8];
  for (int i = 0; i < 8; ++i) eight[i] = fill.ColourAt(i, y);
  int x = left;
  for (; x <= right && (x & 7) != 0; ++x) row[x] = eight[x & 7];
  for (; x + 7 <= right; x += 8) std::memcpy(row + x, eight, 8);
  for (; x <= right; ++x) row[x] = eight[x & 7];
}

}  // namespace platform
