// A whole circle that the clip leaves whole is drawn by a path of its own. It must
// set the same pixels as the clipped path does for the same circle: drawn once
// whole and once with one column cut off, the two agree everywhere else.
#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/raster.h"

namespace {

using platform::DrawArc;
using platform::Rect;
using platform::Screen;

class WholeCircle : public testing::TestWithParam<int> {};

TEST_P(WholeCircle, MatchesTheClippedPath) {
  const int r = GetParam();
  constexpr int cx = 320;
  constexpr int cy = 240;
  auto whole = std::make_unique<Screen>();
  auto cut = std::make_unique<Screen>();
  EXPECT_EQ(DrawArc(*whole, platform::WholeScreen, cx, cy, 0, 360, r, r, 7),
            (Rect{cx - r, cy - r, cx + r, cy + r}));
  // Leaving out the leftmost column sends the circle down the clipped path.
  const Rect clip{cx - r + 1, 0, platform::ScreenWidth - 1, platform::ScreenHeight - 1};
  const Rect changed = DrawArc(*cut, clip, cx, cy, 0, 360, r, r, 7);
  Rect expected;
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    for (int x = 0; x < platform::ScreenWidth; ++x) {
      const bool want = clip.Contains(x, y) && whole->At(x, y) == 7;
      ASSERT_EQ(cut->At(x, y) == 7, want) << x << "," << y;
      if (want) expected = platform::Union(expected, Rect{x, y, x, y});
    }
  }
  EXPECT_EQ(changed, expected);
}

INSTANTIATE_TEST_SUITE_P(Radii, WholeCircle,
                         testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 13, 21, 34, 49, 50, 51, 89, 144,
                                         233, 239));

}  // namespace
