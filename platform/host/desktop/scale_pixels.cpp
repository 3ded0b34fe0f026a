// Scaling by whole multiples: one scaled row is built, then copied scale - 1 times.
// At 1x a row goes eight pixels a load through a table of colour pairs; at larger
// scales a source pixel at a time, with the clip's partial blocks at the ends.
#include "platform/host/desktop/scale_pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace platform {

Placement FitWindow(int width, int height, int max_scale) {
  const int scale = std::min({width / ScreenWidth, height / ScreenHeight, std::max(1, max_scale)});
  if (scale >= 1) return Placement::Scaled(scale);
  // Steps of 4 x 3 keep the shape exact.
  const int step = std::max(1, std::min(width / 4, height / 3));
  return {1, Rect::FromSize(0, 0, 4 * step, 3 * step)};
}

Placement FitScreen(int target_width, int target_height, int max_scale) {
  const Placement fit = FitWindow(target_width, target_height, max_scale);
  const Size size = fit.picture.Extent();
  return {fit.scale,
          Rect::FromSize((target_width - size.width) / 2, (target_height - size.height) / 2, size)};
}

namespace {

// A target smaller than the screen: each target pixel takes the screen pixel that
// its own position maps to, so the mapping is the same for every rectangle drawn.
Rect ShrinkScreen(const Screen& screen, const Rect& rect, const TargetColours& colours,
                  const Placement& at, const PixelTarget& target) {
  // The target pixels whose screen pixel lies in `rect`: x maps to
  // x * ScreenWidth / width, so the first is the ceiling of left * width / ScreenWidth.
  const auto first = [](int screen_at, int size, int screen_size) {
    return (screen_at * size + screen_size - 1) / screen_size;
  };
  const Rect& picture = at.picture;
  const int width = picture.Width();
  const int height = picture.Height();
  const Rect wanted{picture.left + first(rect.left, width, ScreenWidth),
                    picture.top + first(rect.top, height, ScreenHeight),
                    picture.left + first(rect.right + 1, width, ScreenWidth) - 1,
                    picture.top + first(rect.bottom + 1, height, ScreenHeight) - 1};
  const Rect out = Intersect(wanted, Rect::FromSize(0, 0, target.size));
  if (out.Empty()) return {};
  const auto bpp = static_cast<std::size_t>(target.bytes_per_pixel);
  for (int ty = out.top; ty <= out.bottom; ++ty) {
    const std::uint8_t* src = screen.Row((ty - picture.top) * ScreenHeight / height);
    std::byte* dst = target.pixels + static_cast<std::ptrdiff_t>(ty) * target.pitch +
                     static_cast<std::ptrdiff_t>(out.left) * target.bytes_per_pixel;
    for (int tx = out.left; tx <= out.right; ++tx, dst += bpp) {
      std::memcpy(dst, &colours[src[(tx - picture.left) * ScreenWidth / width] & 0x0F], bpp);
    }
  }
  return out;
}

// One target row of 32-bit pixels: source pixels from sx on, the first covering
// `head` target pixels (a block cut by the clip), the rest `k` each, `width` in all.
void ScaleRow32(const std::uint8_t* src, int sx, int head, int k, int width,
                const TargetColours& colours, std::uint32_t* dst) {
  const int first = std::min(head, width);
  std::fill_n(dst, first, colours[src[sx++] & 0x0F]);
  dst += first;
  width -= first;
  if (k == 2) {
    for (; width >= 2; width -= 2, dst += 2) {
      const std::uint64_t c = colours[src[sx++] & 0x0F];
      const std::uint64_t pair = c | c << 32;
      std::memcpy(dst, &pair, sizeof pair);
    }
  } else {
    for (; width >= k; width -= k, dst += k) std::fill_n(dst, k, colours[src[sx++] & 0x0F]);
  }
  if (width > 0) std::fill_n(dst, width, colours[src[sx] & 0x0F]);
}

// Every pair of colours as two 32-bit pixels, first in the lower address, so that
// a 1x row is written two pixels at a time.
using ColourPairs = std::array<std::uint64_t, 256>;

ColourPairs PairsOf(const TargetColours& colours) {
  ColourPairs pairs;
  for (std::size_t second = 0; second < 16; ++second) {
    for (std::size_t first = 0; first < 16; ++first) {
      const std::uint32_t two[2] = {colours[first], colours[second]};
      std::memcpy(&pairs[second * 16 + first], two, sizeof two);
    }
  }
  return pairs;
}

void CopyRow32(const std::uint8_t* src, int width, const ColourPairs& pairs,
               const TargetColours& colours, std::uint32_t* dst) {
  int i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight source pixels a load: folding each byte's colour into the byte below
    // leaves the pair indices in the even bytes.
    for (; i + 8 <= width; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, src + i, sizeof w);
      w &= 0x0F0F0F0F0F0F0F0F;
      w |= w >> 4;
      const std::uint64_t eight[4] = {pairs[w & 0xFF], pairs[(w >> 16) & 0xFF],
                                      pairs[(w >> 32) & 0xFF], pairs[(w >> 48) & 0xFF]};
      std::memcpy(dst + i, eight, sizeof eight);
    }
  }
  for (; i + 2 <= width; i += 2) {
    const std::uint64_t two = pairs[(src[i] & 0x0F) | (src[i + 1] & 0x0F) << 4];
    std::memcpy(dst + i, &two, sizeof two);
  }
  if (i < width) dst[i] = colours[src[i] & 0x0F];
}

// The same for 1 to 3 bytes a pixel, a pixel at a time.
void ScaleRowNarrow(const std::uint8_t* src, int sx, int head, int k, int width, int bpp,
                    const TargetColours& colours, std::byte* dst) {
  for (int i = 0; i < width; ++i, dst += bpp) {
    const int at = i < head ? sx : sx + 1 + (i - head) / k;
    std::memcpy(dst, &colours[src[at] & 0x0F], static_cast<std::size_t>(bpp));
  }
}

}  // namespace

Rect ScaleScreen(const Screen& screen, const Rect& rect, const TargetColours& colours,
                 const Placement& at, const PixelTarget& target) {
  if (rect.Empty()) return {};
  if (at.Shrunk()) return ShrinkScreen(screen, rect, colours, at, target);
  const int k = at.scale;
  const int bpp = target.bytes_per_pixel;
  // The target rectangle, clipped, and the screen pixels that cover it.
  const int left = at.picture.left;
  const int top = at.picture.top;
  const Rect wanted{left + rect.left * k, top + rect.top * k, left + (rect.right + 1) * k - 1,
                    top + (rect.bottom + 1) * k - 1};
  const Rect out = Intersect(wanted, Rect::FromSize(0, 0, target.size));
  if (out.Empty() || rect.Empty()) return {};

  // The first source column, and how many target pixels of it the clip leaves.
  const int sx = (out.left - left) / k;
  const int head = left + (sx + 1) * k - out.left;
  const std::size_t bytes = static_cast<std::size_t>(out.Width()) * static_cast<std::size_t>(bpp);
  const ColourPairs pairs = k == 1 && bpp == 4 ? PairsOf(colours) : ColourPairs{};
  for (int ty = out.top; ty <= out.bottom;) {
    const int sy = (ty - top) / k;
    std::byte* row = target.pixels + static_cast<std::ptrdiff_t>(ty) * target.pitch +
                     static_cast<std::ptrdiff_t>(out.left) * bpp;
    if (bpp == 4 && k == 1) {
      CopyRow32(screen.Row(sy) + sx, out.Width(), pairs, colours,
                reinterpret_cast<std::uint32_t*>(row));
    } else if (bpp == 4) {
      ScaleRow32(screen.Row(sy), sx, head, k, out.Width(), colours,
                 reinterpret_cast<std::uint32_t*>(row));
    } else {
      ScaleRowNarrow(screen.Row(sy), sx, head, k, out.Width(), bpp, colours, row);
    }
    // The rows of the same block are copies of this one.
    const int block_bottom = std::min(out.bottom, top + (sy + 1) * k - 1);
    for (int copy = ty + 1; copy <= block_bottom; ++copy) {
      std::memcpy(row + static_cast<std::ptrdiff_t>(copy - ty) * target.pitch, row, bytes);
    }
    ty = block_bottom + 1;
  }
  return out;
}

}  // namespace platform
