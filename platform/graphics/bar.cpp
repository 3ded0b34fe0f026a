// Bar: a filled rectangle, both corners included, clipped.
#include <algorithm>
#include <cstring>

#include "platform/graphics/raster.h"

namespace platform {

Rect FillBar(Screen& screen, const Rect& clip, int x1, int y1, int x2, int y2,
             const FillStyle& fill) {
  const Rect area = Intersect(
      Intersect({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}, clip),
      WholeScreen);
  if (area.Empty()) return {};
  const bool solid = fill.Solid();
  for (int y = area.top; y <= area.bottom; ++y) {
    std::uint8_t* row = screen.Row(y);
    if (solid) {
      std::memset(row + area.left, fill.colour, static_cast<std::size_t>(area.Width()));
    } else {
      for (int x = area.left; x <= area.right; ++x) row[x] = fill.ColourAt(x, y);
    }
  }
  return area;
}

}  // namespace platform
