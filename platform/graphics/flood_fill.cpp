// FloodFill: a scanline boundary fill. A bitmap records which pixels belong to the
// region, so the fill never depends on the colours it paints: pixels already in the
// fill colour are taken like any others and every fill terminates. Each pushed span
// is a maximal run of new region pixels, so the stack holds at most one span per
// run of the picture: bounded by the screen's size.
#include <algorithm>

#include "platform/graphics/raster.h"

namespace platform {
namespace {
constexpr int kWordsPerScreen = ScreenWidth * ScreenHeight / 64;
}

bool FloodFiller::Visited(int x, int y) const {
  const int bit = y * ScreenWidth + x;
  return (visited_[bit >> 6] >> (bit & 63)) & 1;
}

void FloodFiller::MarkRun(int left, int right, int y) {
  for (int bit = y * ScreenWidth + left, last = y * ScreenWidth + right; bit <= last; ++bit) {
    visited_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
}

// Takes the run of fillable pixels through (x, y), which must itself be fillable,
// into the region and onto the stack; returns the run's right end.
int FloodFiller::PushRun(const Screen& screen, const Rect& clip, int x, int y,
                         std::uint8_t border) {
  const std::uint8_t* row = screen.Row(y);
  int left = x;
  while (left > clip.left && row[left - 1] != border && !Visited(left - 1, y)) --left;
  int right = x;
  while (right < clip.right && row[right + 1] != border && !Visited(right + 1, y)) ++right;
  MarkRun(left, right, y);
  stack_.push_back({static_cast<std::int16_t>(left), static_cast<std::int16_t>(right),
                    static_cast<std::int16_t>(y)});
  return right;
}

Rect FloodFiller::Fill(Screen& screen, const Rect& clip_in, int x, int y, std::uint8_t border,
                       const FillStyle& fill) {
  const Rect clip = Intersect(clip_in, WholeScreen);
  if (!clip.Contains(x, y) || screen.At(x, y) == border) return {};
  visited_.assign(kWordsPerScreen, 0);
  stack_.clear();

  const bool solid = fill.Solid();
  Rect changed;
  PushRun(screen, clip, x, y, border);
  while (!stack_.empty()) {
    const Span span = stack_.back();
    stack_.pop_back();
    for (const int ny : {span.y - 1, span.y + 1}) {
      if (ny < clip.top || ny > clip.bottom) continue;
      const std::uint8_t* row = screen.Row(ny);
      for (int nx = span.left; nx <= span.right; ++nx) {
        if (row[nx] != border && !Visited(nx, ny)) nx = PushRun(screen, clip, nx, ny, border);
      }
    }
    // Painted pixels are in the bitmap, so no later border test sees their new colour.
    std::uint8_t* row = screen.Row(span.y);
    if (solid) {
      std::fill(row + span.left, row + span.right + 1, fill.colour);
    } else {
      for (int px = span.left; px <= span.right; ++px) row[px] = fill.ColourAt(px, span.y);
    }
    changed = Union(changed, Rect{span.left, span.y, span.right, span.y});
  }
  return changed;
}

}  // namespace platform
