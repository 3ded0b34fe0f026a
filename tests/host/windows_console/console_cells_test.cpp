// The screen in half-block cells and the palette in the console's 16 attributes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/windows_console/console_cells.h"

namespace {

using platform::DefaultPalette;
using platform::PictureCell;

TEST(NearestAttributes, ThePaletteInTheConsolesColours) {
  // The palette and the console's first colours share their order: each colour
  // is its own attribute, brown included.
  const auto nearest = platform::NearestAttributes(DefaultPalette, platform::kConsoleColours);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(nearest[i], i) << i;
  // A console whose table is the palette itself, in another order, is followed.
  std::array<platform::Rgb, 16> reversed{};
  for (int i = 0; i < 16; ++i) reversed[15 - i] = DefaultPalette[i];
  const auto followed = platform::NearestAttributes(DefaultPalette, reversed);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(followed[i], 15 - i) << i;
  // Of two as near, the lower.
  std::array<platform::Rgb, 16> twice{};
  twice.fill(platform::Rgb{0xFF, 0xFF, 0xFF});
  twice[3] = twice[9] = platform::Rgb{0, 0, 0};
  EXPECT_EQ(platform::NearestAttributes(DefaultPalette, twice)[0], 3);
}

TEST(UsableConsoleColours, ATableOfSixteenColoursElseTheFirstColours) {
  std::array<platform::Rgb, 16> table{};
  for (int i = 0; i < 16; ++i) table[i] = DefaultPalette[15 - i];
  EXPECT_EQ(platform::UsableConsoleColours(table), table);
  // All black, or two the same: no table to go by.
  EXPECT_EQ(platform::UsableConsoleColours({}), platform::kConsoleColours);
  table[3] = table[4];
  EXPECT_EQ(platform::UsableConsoleColours(table), platform::kConsoleColours);
}

TEST(CellAttribute, InkForegroundPaperBackground) {
  const auto nearest = platform::NearestAttributes(DefaultPalette, platform::kConsoleColours);
  EXPECT_EQ(platform::CellAttribute(PictureCell{platform::kUpperHalf, 14, 1}, nearest), 0x1E);
  EXPECT_EQ(platform::CellAttribute(PictureCell{U' ', 0, 0}, nearest), 0x00);
}

TEST(ScreenToCells, EachHalfTakesTheColourMostOfItHas) {
  platform::Screen screen{};
  // Top half of the screen red, bottom half green but for a white square whose
  // left part covers most of one cell's lower half.
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    for (int x = 0; x < platform::ScreenWidth; ++x) screen.At(x, y) = y < 240 ? 4 : 2;
  }
  for (int y = 440; y < 480; ++y) {
    for (int x = 0; x < 50; ++x) screen.At(x, y) = 15;
  }
  std::vector<PictureCell> cells;
  // 8 x 6 cells: each 80 pixels wide, each half 40 pixels high.
  platform::ScreenToCells(screen, 8, 6, cells);
  ASSERT_EQ(cells.size(), 48u);
  EXPECT_EQ(cells[0], (PictureCell{U' ', 4, 4}));
  EXPECT_EQ(cells[2 * 8], (PictureCell{U' ', 4, 4}));
  EXPECT_EQ(cells[3 * 8 + 1], (PictureCell{U' ', 2, 2}));
  EXPECT_EQ(cells[5 * 8 + 0], (PictureCell{platform::kUpperHalf, 2, 15}));  // 50 of 80 white
  EXPECT_EQ(cells[5 * 8 + 1], (PictureCell{U' ', 2, 2}));
}

TEST(ScreenToCells, SmallAndLargeCountsCoverTheScreen) {
  platform::Screen screen{};
  screen.At(639, 479) = 12;
  std::vector<PictureCell> cells;
  for (const auto& [columns, rows] : {std::pair{1, 1}, std::pair{16, 12}, std::pair{400, 200}}) {
    platform::ScreenToCells(screen, columns, rows, cells);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(columns * rows));
    // One lit pixel shows only in the last cell and only when it is a pixel's
    // whole half; it never spills into another.
    for (std::size_t i = 0; i + 1 < cells.size(); ++i) EXPECT_EQ(cells[i].paper, 0) << i;
  }
}

}  // namespace
