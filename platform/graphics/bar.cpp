// Bar: a filled rectangle, both corners included, clipped.
#include <algorithm>

#include "platform/graphics/raster.h"

namespace platform {

// Sorts the corners, so they may come in either order, and cuts to the screen as well as the clip
// because FillRow does not check its ends against the row.
Rect FillBar(Screen& screen, const Rect& clip, int x1, int y1, int x2, int y2,
             const FillStyle& fill) {
  const Rect area = Intersect(
      Intersect({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}, clip),
      WholeScreen);
  if (area.Empty()) return {};
  for (int y = area.top; y <= area.bottom; ++y)
    FillRow(screen.Row(y), area.left, area.right, y, fill);
  return area;
}

}  // namespace platform
