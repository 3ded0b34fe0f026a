// Fill style: whether a pattern is solid, which lets fills write whole rows.
#include <algorithm>

#include "platform/graphics/raster.h"

namespace platform {

bool FillStyle::Solid() const {
  return std::all_of(rows.begin(), rows.end(), [](std::uint8_t row) { return row == 0xFF; });
}

}  // namespace platform
