// Where the picture goes in a terminal and the pixels and rows sent for it.
#include "platform/host/terminal_picture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using platform::CellArea;
using platform::CellSize;

// One terminal and the area the picture should take in it; an expected area of {} means that the
// terminal has no room for a picture.
struct FitCase {
  const char* name;
  int columns, rows;
  CellSize cell;
  // Left, top, columns and rows, counted in cells.
  CellArea expected;
};

// GoogleTest finds this by argument-dependent lookup and so prints the row's name in its messages
// instead of the bytes of the struct.
void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.name;
}

class FitCells : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitCells, KeepsTheScreensShapeCentred) {
  const FitCase& c = GetParam();
  const CellArea area = platform::FitCells(c.columns, c.rows, c.cell);
  EXPECT_EQ(area, c.expected) << area.left << "," << area.top << " " << area.columns << " x "
                              << area.rows;
}

// The picture is 4:3 and the tighter side decides. 24 rows are as high as 48 columns are wide, so
// the picture takes 48 * 4 / 3 = 64 columns and starts at (80 - 64) / 2 = 8. With 40 columns the
// width decides and gives 15 rows. The smallest sizes that fit, 12 rows and 32 columns, are paired
// with sizes one cell smaller that get no area.
INSTANTIATE_TEST_SUITE_P(Terminals, FitCells,
                         ::testing::Values(
                             // Cells of unknown size count as twice as high as wide.
                             FitCase{"Standard", 80, 24, {}, {8, 0, 64, 24}},
                             FitCase{"Large", 200, 60, {}, {20, 0, 160, 60}},
                             FitCase{"OddWidth", 81, 24, {}, {8, 0, 64, 24}},
                             FitCase{"KnownCells", 80, 24, {10, 20}, {8, 0, 64, 24}},
                             FitCase{"SquareCells", 80, 24, {10, 10}, {24, 0, 32, 24}},
                             FitCase{"Narrow", 40, 24, {}, {0, 4, 40, 15}},
                             FitCase{"FewestRows", 80, 12, {}, {24, 0, 32, 12}},
                             FitCase{"FewestColumns", 32, 24, {}, {0, 6, 32, 12}},
                             FitCase{"TooFewRows", 80, 11, {}, {}},
                             FitCase{"TooFewColumns", 31, 24, {}, {}},
                             FitCase{"NoSize", 0, 0, {}, {}},
                             // However large a terminal says it is, the picture stays
                             // at a size that can be rendered, centred.
                             FitCase{"Huge", 65535, 65535, {}, {32567, 32692, 400, 150}},
                             FitCase{"HugeCells", 80, 24, {65535, 65535}, {8, 0, 64, 24}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FitPixels, TakesTheLargestWholeScaleAndLeavesTheBottomRowFree) {
  // 1280 x 736 pixels to fill: scale 1.
  platform::PixelPicture p = platform::FitPixels(80, 24, {16, 32});
  // 640 / 16 = 40 columns and 480 / 32 = 15 rows, centred in the 23 rows above the free one: (23 -
  // 15) / 2 = 4.
  EXPECT_EQ(p.cells, (CellArea{20, 4, 40, 15}));
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  // Both corners are inclusive, and they count from the picture's own top left pixel, not the
  // terminal's.
  EXPECT_EQ(p.screen, (platform::Rect{0, 0, 639, 479}));

  // 2000 x 1180: scale 2.
  p = platform::FitPixels(200, 60, {10, 20});
  EXPECT_EQ(p.cells, (CellArea{36, 5, 128, 48}));
  EXPECT_EQ(p.screen, (platform::Rect{0, 0, 1279, 959}));
}

TEST(FitPixels, StopsAtTheLargestScaleHoweverManyPixelsTheTerminalHas) {
  const platform::PixelPicture p = platform::FitPixels(65535, 65535, {10, 20});
  EXPECT_EQ(p.width, 4 * 640);
  EXPECT_EQ(p.height, 4 * 480);
  // At scale 4 the picture needs 2560 / 10 = 256 columns and 1920 / 20 = 96 rows. It is centred in
  // 65534 rows, as the bottom one stays free.
  EXPECT_EQ(p.cells, (CellArea{(65535 - 256) / 2, (65534 - 96) / 2, 256, 96}));
  // A cell no terminal has counts as unknown.
  EXPECT_EQ(platform::FitPixels(200, 60, {65535, 65535}).width, 2 * 640);
}

TEST(FitPixels, ShrinksIntoWholeCellsWhenTheTerminalHasFewerPixels) {
  // 720 x 414 pixels: the screen shrinks to 552 x 414, in 62 x 23 cells of 9 x 18.
  const platform::PixelPicture p = platform::FitPixels(80, 24, {9, 18});
  // 552 / 9 is a little over 61, so the width is rounded up to 62 cells.
  EXPECT_EQ(p.cells, (CellArea{9, 0, 62, 23}));
  EXPECT_EQ(p.width, 558);
  EXPECT_EQ(p.height, 414);
  // The 62 cells are 558 pixels wide, 6 more than the screen needs, so 3 stay free on each side.
  EXPECT_EQ(p.screen, (platform::Rect{3, 0, 554, 413}));
  EXPECT_TRUE(platform::FitPixels(30, 8, {10, 20}).cells.Empty());
}

// The pixel as 0xRRGGBB, from rows of three bytes a pixel without padding. The index is not
// checked, so x and y must lie inside the picture.
std::uint32_t PixelAt(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return static_cast<std::uint32_t>(rgb[at]) << 16 | rgb[at + 1] << 8 | rgb[at + 2];
}

TEST(ScreenToRgb, SpreadsEachPixelWithoutBlendingAndBlacksTheRest) {
  platform::Screen screen;
  screen.At(0, 0) = 14;
  screen.At(1, 0) = 7;
  screen.At(639, 479) = 4;
  std::vector<std::uint8_t> rgb;
  // The target is twice the screen's size inside a border of one pixel: screen pixel (0, 0) lands
  // on columns and rows 1 to 2, and (1, 0) on columns 3 to 4. The buffer is passed empty, so the
  // call has to size it.
  platform::ScreenToRgb(screen, platform::DefaultPalette, 1282, 962, {1, 1, 1280, 960}, rgb);
  EXPECT_EQ(PixelAt(rgb, 1282, 0, 0), 0x000000u);
  EXPECT_EQ(PixelAt(rgb, 1282, 1, 1), 0xFFFF55u);
  EXPECT_EQ(PixelAt(rgb, 1282, 2, 2), 0xFFFF55u);
  EXPECT_EQ(PixelAt(rgb, 1282, 3, 1), 0xAAAAAAu);
  EXPECT_EQ(PixelAt(rgb, 1282, 1280, 960), 0xAA0000u);
  EXPECT_EQ(PixelAt(rgb, 1282, 1281, 961), 0x000000u);
}

TEST(AverageScreen, AveragesThePixelsUnderEachAndFillsOnlyTheRowsAsked) {
  platform::Screen screen;
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    // White starts at an odd column so that one pixel at half size straddles the edge: pixel 160
    // covers columns 320 and 321.
    for (int x = 321; x < platform::ScreenWidth; ++x) screen.At(x, y) = 15;
  }
  // A filler that is neither black, white nor their average shows which rows were written.
  std::vector<std::uint8_t> rgb(320 * 240 * 3, 0x11);
  platform::AverageScreen(screen, platform::DefaultPalette, 320, 240, 10, 19, rgb);
  EXPECT_EQ(PixelAt(rgb, 320, 0, 10), 0x000000u);
  EXPECT_EQ(PixelAt(rgb, 320, 160, 10), 0x808080u);  // half black, half white
  EXPECT_EQ(PixelAt(rgb, 320, 161, 19), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(rgb, 320, 0, 9), 0x111111u);  // rows not asked for are kept
  EXPECT_EQ(PixelAt(rgb, 320, 0, 20), 0x111111u);

  // Larger than the screen: each pixel is the screen pixel under it.
  platform::AverageScreen(screen, platform::DefaultPalette, 1280, 960, 0, 959, rgb);
  // At twice the screen's size, 641 / 2 = 320 is the last black column and 642 / 2 = 321 the first
  // white one.
  EXPECT_EQ(PixelAt(rgb, 1280, 641, 0), 0x000000u);
  EXPECT_EQ(PixelAt(rgb, 1280, 642, 959), 0xFFFFFFu);
}

TEST(NearestPaletteColour, SnapsBlendsToThePalette) {
  for (const platform::Rgb& c : platform::DefaultPalette) {
    const std::uint32_t packed = static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b;
    EXPECT_EQ(platform::NearestPaletteColour(packed, platform::DefaultPalette), packed);
  }
  EXPECT_EQ(platform::NearestPaletteColour(0x1A1A1A, platform::DefaultPalette), 0x000000u);
  EXPECT_EQ(platform::NearestPaletteColour(0xF3F360, platform::DefaultPalette), 0xFFFF55u);
  // This blend is 23, 23 and 24 away from light grey in its channels, but 62, 62 and 61 from
  // yellow.
  EXPECT_EQ(platform::NearestPaletteColour(0xC1C192, platform::DefaultPalette), 0xAAAAAAu);
}

}  // namespace
