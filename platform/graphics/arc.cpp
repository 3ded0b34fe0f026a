// Arc: midpoint circle and ellipse outlines, optionally cut to an angle range.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/graphics/raster.h"

namespace platform {
namespace {

// Calls plot(dx, dy) for the first-quadrant points of a circle (dx, dy >= 0, dy
// pointing down); the caller mirrors them. Each step moves one pixel, straight or
// diagonally, so the mirrored outline is closed.
template <typename Plot>
void CircleQuadrant(std::int64_t r, Plot plot) {
  std::int64_t x = 0;
  std::int64_t y = r;
  std::int64_t d = 1 - r;
  while (x <= y) {
    plot(x, y);
    plot(y, x);
    if (d < 0) {
      d += 2 * x + 3;
    } else {
      d += 2 * (x - y) + 5;
      --y;
    }
    ++x;
  }
}

// The same for an ellipse with radii a (x) and b (y), both at least 1. Decision
// values are kept four times too large so that they stay integers.
template <typename Plot>
void EllipseQuadrant(std::int64_t a, std::int64_t b, Plot plot) {
  const std::int64_t a2 = a * a;
  const std::int64_t b2 = b * b;
  std::int64_t x = 0;
  std::int64_t y = b;
  std::int64_t d = 4 * b2 - 4 * a2 * b + a2;
  while (b2 * x < a2 * y) {
    plot(x, y);
    if (d < 0) {
      d += 4 * b2 * (2 * x + 3);
    } else {
      d += 4 * b2 * (2 * x + 3) + 4 * a2 * (2 - 2 * y);
      --y;
    }
    ++x;
  }
  d = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
  while (y >= 0) {
    if (y == 0) {
      // A flat ellipse can reach its last row before x reaches a: the tip runs
      // along that row out to the extreme pixel.
      for (const std::int64_t last = std::max(x, a); x <= last; ++x) plot(x, 0);
      break;
    }
    plot(x, y);
    if (d > 0) {
      d += 4 * a2 * (3 - 2 * y);
    } else {
      d += 4 * b2 * (2 * x + 2) + 4 * a2 * (3 - 2 * y);
      ++x;
    }
    --y;
  }
}

// A whole circle that the clip leaves whole, such as a lamp's rim, mirrored
// straight into the rows with no clip test a pixel. Its extremes lie straight
// left, right, above and below.
Rect WholeCircle(Screen& screen, int cx, int cy, int r, std::uint8_t colour) {
  CircleQuadrant(r, [&](std::int64_t dx, std::int64_t dy) {
    const int x = static_cast<int>(dx);
    const int y = static_cast<int>(dy);
    screen.At(cx + x, cy + y) = colour;
    screen.At(cx - x, cy + y) = colour;
    screen.At(cx + x, cy - y) = colour;
    screen.At(cx - x, cy - y) = colour;
  });
  return {cx - r, cy - r, cx + r, cy + r};
}

}  // namespace

Rect DrawArc(Screen& screen, const Rect& clip, int cx, int cy, int start, int end, int x_radius,
             int y_radius, std::uint8_t colour) {
  const Rect visible = Intersect(clip, WholeScreen);
  // Radii past this cannot overflow the ellipse's 64-bit decision values, and
  // nothing that large fits on the screen's coordinate range anyway.
  constexpr int kMaxRadius = 32767;
  const std::int64_t a = std::clamp(x_radius, 0, kMaxRadius);
  const std::int64_t b = std::clamp(y_radius, 0, kMaxRadius);

  const bool full = end - start >= 360;
  if (full && a == b && visible.Contains(cx - static_cast<int>(a), cy - static_cast<int>(a)) &&
      visible.Contains(cx + static_cast<int>(a), cy + static_cast<int>(a))) {
    return WholeCircle(screen, cx, cy, static_cast<int>(a), colour);
  }
  double from = std::fmod(start, 360.0);
  if (from < 0) from += 360.0;
  double to = from + std::fmod(end - start + 360.0, 360.0);
  if (!full && to < from) to += 360.0;

  // What was drawn, as the extremes of the pixels set.
  int left = ScreenWidth;
  int top = ScreenHeight;
  int right = -1;
  int bottom = -1;
  auto set = [&](std::int64_t px, std::int64_t py) {
    if (px < visible.left || px > visible.right || py < visible.top || py > visible.bottom) return;
    const int x = static_cast<int>(px);
    const int y = static_cast<int>(py);
    screen.At(x, y) = colour;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  };
  auto in_range = [&](std::int64_t dx, std::int64_t dy) {
    // The point's angle on the ellipse's parameter circle, in degrees from 0 to 360.
    double t = std::atan2(static_cast<double>(-dy * a), static_cast<double>(dx * b)) * 180.0 /
               std::numbers::pi;
    if (t < 0) t += 360.0;
    return (t >= from && t <= to) || (t + 360.0 >= from && t + 360.0 <= to);
  };
  auto plot4 = [&](std::int64_t dx, std::int64_t dy) {
    if (full) {
      set(cx + dx, cy + dy);
      set(cx - dx, cy + dy);
      set(cx + dx, cy - dy);
      set(cx - dx, cy - dy);
      return;
    }
    for (const auto& [sx, sy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
      if (in_range(sx * dx, sy * dy)) set(cx + sx * dx, cy + sy * dy);
    }
  };

  if (a == b) {
    CircleQuadrant(a, plot4);
  } else if (a == 0 || b == 0) {
    for (std::int64_t d = 0; d <= std::max(a, b); ++d) plot4(a == 0 ? 0 : d, b == 0 ? 0 : d);
  } else {
    EllipseQuadrant(a, b, plot4);
  }
  if (right < left) return {};
  return {left, top, right, bottom};
}

}  // namespace platform
