// The boundary fill's run search against the reference fill, where it is easiest
// to get wrong: runs cut by a clip whose edges fall inside words, patterns that
// paint the border colour into the region while the fill goes on, and one filler
// reused across fills of different extents, whose scratch bitmap must come back
// clear after each.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "platform/graphics/raster.h"
#include "tests/support/reference_fill.h"

namespace {

using platform::FillStyle;
using platform::FloodFiller;
using platform::Rect;
using platform::Screen;
using platform::ScreenHeight;
using platform::ScreenWidth;
using testing_support::Index;
using testing_support::Mask;
using testing_support::Reach4;

constexpr std::array<std::uint8_t, 8> kSolid{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<std::uint8_t, 8> kHatch{0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88};

struct RunCase {
  const char* name;
  double walls;  // the share of border pixels, scattered at random
  Rect clip;
  std::array<std::uint8_t, 8> pattern;
  std::uint8_t colour;
  std::uint8_t border;
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

// Random colours, a share of them the border colour.
std::unique_ptr<Screen> Noise(double walls, std::uint8_t border, unsigned seed) {
  auto screen = std::make_unique<Screen>();
  std::mt19937 random(seed);
  std::bernoulli_distribution wall(walls);
  for (auto& pixel : screen->pixels) {
    const auto colour = static_cast<std::uint8_t>(random() % 15);
    pixel = wall(random) ? border : colour >= border ? colour + 1 : colour;
  }
  return screen;
}

class FloodFillRuns : public testing::TestWithParam<RunCase> {};

TEST_P(FloodFillRuns, MatchTheReferenceFillOverManyFills) {
  const RunCase& c = GetParam();
  FillStyle fill;
  fill.rows = c.pattern;
  fill.colour = c.colour;
  const Rect clip = platform::Intersect(c.clip, platform::WholeScreen);
  FloodFiller filler;  // shared by every fill below
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    auto screen = Noise(c.walls, c.border, static_cast<unsigned>(round));
    const int x = clip.left + static_cast<int>(random() % static_cast<unsigned>(clip.Width()));
    const int y = clip.top + static_cast<int>(random() % static_cast<unsigned>(clip.Height()));
    const auto before = std::make_unique<Screen>(*screen);
    const Mask region = Reach4(*screen, clip, x, y, c.border);

    const Rect changed = filler.Fill(*screen, c.clip, x, y, c.border, fill);

    Rect box;
    for (int py = 0; py < ScreenHeight; ++py) {
      for (int px = 0; px < ScreenWidth; ++px) {
        const bool in = region[Index(px, py)];
        if (in) box = platform::Union(box, Rect{px, py, px, py});
        ASSERT_EQ(screen->At(px, py), in ? fill.ColourAt(px, py) : before->At(px, py))
            << "pixel " << px << "," << py << " seeded at " << x << "," << y;
      }
    }
    EXPECT_EQ(changed, box);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloodFillRuns,
    testing::Values(
        // Long runs, mostly one region: the search crosses many words at a time.
        RunCase{"SparseWalls", 0.05, platform::WholeScreen, kSolid, 4, 7},
        RunCase{"SparseWallsOddClip", 0.05, {37, 21, 601, 450}, kSolid, 4, 7},
        // Near the percolation threshold: ragged regions, U-turns everywhere.
        RunCase{"CriticalWalls", 0.41, platform::WholeScreen, kSolid, 4, 7},
        RunCase{"CriticalWallsOddClip", 0.41, {63, 1, 129, 478}, kSolid, 4, 7},
        RunCase{"OneRowClip", 0.05, {0, 100, 639, 100}, kSolid, 4, 7},
        RunCase{"OneColumnClip", 0.05, {333, 0, 333, 479}, kSolid, 4, 7},
        RunCase{"ClipPastTheScreen", 0.2, {-50, -50, 700, 700}, kSolid, 4, 7},
        // The fill paints the border colour: solidly, or in a pattern's gaps.
        RunCase{"FillInTheBorderColour", 0.3, platform::WholeScreen, kSolid, 7, 7},
        RunCase{"PatternGapsInTheBorderColour", 0.3, {5, 5, 634, 474}, kHatch, 12, 0},
        RunCase{"PatternOnCriticalWalls", 0.41, platform::WholeScreen, kHatch, 12, 0}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
