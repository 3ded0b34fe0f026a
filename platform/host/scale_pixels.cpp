// Scaling by whole multiples: one scaled row is built, then copied scale - 1 times.
#include "platform/host/scale_pixels.h"

#include <algorithm>
#include <cstring>

namespace platform {

Placement FitScreen(int target_width, int target_height) {
  const int scale = std::max(1, std::min(target_width / ScreenWidth, target_height / ScreenHeight));
  return {scale, (target_width - ScreenWidth * scale) / 2,
          (target_height - ScreenHeight * scale) / 2};
}

Rect ScaleScreen(const Screen& screen, const Rect& rect, const TargetColours& colours,
                 const Placement& at, const PixelTarget& target) {
  const int k = at.scale;
  const int bpp = target.bytes_per_pixel;
  // The target rectangle, clipped, and the screen pixels that cover it.
  const Rect wanted{at.left + rect.left * k, at.top + rect.top * k,
                    at.left + (rect.right + 1) * k - 1, at.top + (rect.bottom + 1) * k - 1};
  const Rect out = Intersect(wanted, {0, 0, target.width - 1, target.height - 1});
  if (out.Empty() || rect.Empty()) return {};

  for (int ty = out.top; ty <= out.bottom;) {
    const int sy = (ty - at.top) / k;
    std::byte* row = target.pixels + static_cast<std::ptrdiff_t>(ty) * target.pitch;
    const std::uint8_t* src = screen.Row(sy);
    if (bpp == 4) {
      auto* dst = reinterpret_cast<std::uint32_t*>(row) + out.left;
      int tx = out.left;
      // A partial block at the left edge, then whole blocks, then the rest.
      while (tx <= out.right) {
        const int sx = (tx - at.left) / k;
        const int block_end = std::min(out.right, at.left + (sx + 1) * k - 1);
        const std::uint32_t c = colours[src[sx] & 0x0F];
        const int n = block_end - tx + 1;
        std::fill_n(dst, n, c);
        dst += n;
        tx += n;
      }
    } else {
      for (int tx = out.left; tx <= out.right; ++tx) {
        const std::uint32_t c = colours[src[(tx - at.left) / k] & 0x0F];
        std::memcpy(row + static_cast<std::ptrdiff_t>(tx) * bpp, &c, static_cast<std::size_t>(bpp));
      }
    }
    // The rows of the same block are copies of this one.
    const int block_bottom = std::min(out.bottom, at.top + (sy + 1) * k - 1);
    const std::size_t bytes = static_cast<std::size_t>(out.Width()) * static_cast<std::size_t>(bpp);
    const std::byte* first = row + static_cast<std::ptrdiff_t>(out.left) * bpp;
    for (int copy = ty + 1; copy <= block_bottom; ++copy) {
      std::memcpy(target.pixels + static_cast<std::ptrdiff_t>(copy) * target.pitch +
                      static_cast<std::ptrdiff_t>(out.left) * bpp,
                  first, bytes);
    }
    ty = block_bottom + 1;
  }
  return out;
}

}  // namespace platform
