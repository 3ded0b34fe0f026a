// The judge of terminal emulators' windows, on windows drawn here as a terminal
// would show the screen: it must pass a right picture and catch a colour that is
// not under its cell, what is not black around the picture, and an image that is
// not the screen at a whole scale.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "tests/e2e/terminal_emulator_look.h"

namespace e2e {
namespace {

// 80 x 24 cells of 8 x 17 pixels inside a 2-pixel border of the terminal's own
// white, as xterm shows them.
constexpr CellGrid kGrid{2, 2, 8, 17, 80, 24};

RgbImage BlankWindow(const CellGrid& grid) {
  const int width = 2 * grid.left + grid.columns * grid.width;
  const int height = 2 * grid.top + grid.rows * grid.height;
  RgbImage window{width, height,
                  std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), 0xFFFFFF)};
  for (int y = grid.top; y < height - grid.top; ++y) {
    for (int x = grid.left; x < width - grid.left; ++x) {
      window.pixels[static_cast<std::size_t>(y * width + x)] = kBlack;
    }
  }
  return window;
}

void FillCell(RgbImage& window, const CellGrid& grid, int column, int row, std::uint32_t colour) {
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x) {
      window.pixels[static_cast<std::size_t>((grid.top + row * grid.height + y) * window.width +
                                             grid.left + column * grid.width + x)] = colour;
    }
  }
}

// The screen with the yellow lamp lit in 68 x 24 cells from column 6, each cell
// one colour: that of the screen at its middle, as `shades` show it.
RgbImage CellWindow(const Shades& shades) {
  RgbImage window = BlankWindow(kGrid);
  const std::vector<std::uint8_t> screen = SignalHeadScreen(1);
  for (int row = 0; row < 24; ++row) {
    for (int i = 0; i < 68; ++i) {
      const int x = (2 * i + 1) * kScreenWidth / (2 * 68);
      const int y = (2 * row + 1) * kScreenHeight / (2 * 24);
      FillCell(window, kGrid, 6 + i, row,
               shades[screen[static_cast<std::size_t>(y * kScreenWidth + x)]]);
    }
  }
  return window;
}

CellVerdict JudgedCells(const RgbImage& window, const Shades& shades) {
  const Sighting sighting = See(window, {shades});
  EXPECT_TRUE(sighting.housing);
  if (!sighting.housing) return {};
  EXPECT_EQ(sighting.lit, 1);
  EXPECT_EQ(sighting.dark, 2);
  return JudgeCells(window, kGrid, shades, *sighting.housing, sighting.lit);
}

struct CellCase {
  const char* name;
  std::function<void(RgbImage&, const Shades&)> change;
  long stray_cells;
  long around_pixels;
  friend void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }
};

class CellJudgeTest : public testing::TestWithParam<CellCase> {};

TEST_P(CellJudgeTest, CountsWhatIsNotThere) {
  const CellCase& c = GetParam();
  for (const Shades& shades : {kPalette, CellShades(CellMode::k256, {})}) {
    RgbImage window = CellWindow(shades);
    c.change(window, shades);
    const CellVerdict verdict = JudgedCells(window, shades);
    EXPECT_EQ(verdict.stray_cells, c.stray_cells) << verdict.stray.Report("stray");
    EXPECT_EQ(verdict.around.pixels, c.around_pixels) << verdict.around.Report("around");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, CellJudgeTest,
    testing::Values(CellCase{"AsDrawn", [](RgbImage&, const Shades&) {}, 0, 0},
                    // Brown in the housing, where there is only dark grey.
                    CellCase{"ColourNotUnderItsCell",
                             [](RgbImage& w, const Shades& s) { FillCell(w, kGrid, 30, 16, s[6]); },
                             1, 0},
                    // Light grey is on the screen, but not inside the lit lamp.
                    CellCase{"ScreenColourElsewhere",
                             [](RgbImage& w, const Shades& s) { FillCell(w, kGrid, 33, 9, s[7]); },
                             1, 0},
                    // A row of a cell in a grey that is no shown shade of any palette colour.
                    CellCase{"UnshownShade",
                             [](RgbImage& w, const Shades&) {
                               for (int x = 0; x < 8; ++x)
                                 w.pixels[(2 + 3 * 17 + 5) * w.width + 2 + 29 * 8 + x] = 0x545454;
                             },
                             1, 0},
                    // The terminal's own white down the first column, left of the picture.
                    CellCase{"WhiteAroundThePicture",
                             [](RgbImage& w, const Shades& s) {
                               for (int row = 0; row < 24; ++row) FillCell(w, kGrid, 0, row, s[15]);
                             },
                             0, 24 * 8 * 17}));

RgbImage ImageWindow(const CellGrid& grid, int scale, int left, int top, const Shades& shades) {
  RgbImage window = BlankWindow(grid);
  const std::vector<std::uint8_t> screen = SignalHeadScreen(1);
  for (int y = 0; y < kScreenHeight * scale; ++y) {
    for (int x = 0; x < kScreenWidth * scale; ++x) {
      window.pixels[static_cast<std::size_t>((top + y) * window.width + left + x)] =
          shades[screen[static_cast<std::size_t>(y / scale * kScreenWidth + x / scale)]];
    }
  }
  return window;
}

// 100 x 32 cells: 800 x 544 pixels, room for the screen at scale 1.
constexpr CellGrid kLargeGrid{2, 2, 8, 17, 100, 32};

ImageVerdict JudgedImage(const RgbImage& window, const CellGrid& grid, const Shades& shades) {
  const Sighting sighting = See(window, {shades});
  EXPECT_TRUE(sighting.housing);
  if (!sighting.housing) return {};
  return JudgeImage(window, grid, shades, *sighting.housing, sighting.lit);
}

TEST(ImageJudge, PassesTheScreenAtAWholeScaleInTheShadesShown) {
  const Shades sixel = {0x000000, 0x0000AB, 0x00AB00, 0x00ABAB, 0xAB0000, 0xAB00AB,
                        0xAB5400, 0xABABAB, 0x545454, 0x5454FF, 0x54FF54, 0x54FFFF,
                        0xFF5454, 0xFF54FF, 0xFFFF54, 0xFFFFFF};
  for (const Shades& shades : {kPalette, sixel}) {
    const ImageVerdict verdict =
        JudgedImage(ImageWindow(kLargeGrid, 1, 82, 19, shades), kLargeGrid, shades);
    EXPECT_EQ(verdict.scale, 1);
    EXPECT_EQ(verdict.left, 82);
    EXPECT_EQ(verdict.top, 19);
    EXPECT_TRUE(verdict.faults.Empty()) << verdict.faults.Report();
    EXPECT_EQ(verdict.stray.pixels, 0) << verdict.stray.Report("stray");
    EXPECT_EQ(verdict.around.pixels, 0) << verdict.around.Report("around");
  }
  // At scale 2, 200 x 64 cells.
  const CellGrid huge{2, 2, 8, 17, 200, 64};
  const ImageVerdict verdict = JudgedImage(ImageWindow(huge, 2, 100, 50, kPalette), huge, kPalette);
  EXPECT_EQ(verdict.scale, 2);
  EXPECT_TRUE(verdict.faults.Empty()) << verdict.faults.Report();
}

TEST(ImageJudge, CatchesOtherShadesStripsAndDistortion) {
  // Sixel colours judged as exact ones: every grey, yellow and the rims stray.
  {
    const Shades rounded = {0x000000, 0x0000AB, 0x00AB00, 0x00ABAB, 0xAB0000, 0xAB00AB,
                            0xAB5400, 0xABABAB, 0x545454, 0x5454FF, 0x54FF54, 0x54FFFF,
                            0xFF5454, 0xFF54FF, 0xFFFF54, 0xFFFFFF};
    RgbImage window = ImageWindow(kLargeGrid, 1, 82, 19, rounded);
    const ImageVerdict verdict =
        JudgeImage(window, kLargeGrid, kPalette, *See(window, {rounded}).housing, 1);
    EXPECT_GT(verdict.stray.pixels, 156 * 347 / 2);
    EXPECT_EQ(verdict.stray.colours.count(0x545454), 1u);
    EXPECT_FALSE(verdict.faults.Empty());
  }
  // A strip of the terminal's white under the image, two rows of pixels.
  {
    RgbImage window = ImageWindow(kLargeGrid, 1, 82, 19, kPalette);
    for (int y = 19 + 480; y < 19 + 482; ++y) {
      for (int x = 82; x < 82 + 640; ++x) window.pixels[y * window.width + x] = 0xFFFFFF;
    }
    const ImageVerdict verdict = JudgedImage(window, kLargeGrid, kPalette);
    EXPECT_TRUE(verdict.faults.Empty()) << verdict.faults.Report();
    EXPECT_EQ(verdict.around.pixels, 2 * 640);
  }
  // Sheared: each row a pixel further right every 40 rows.
  {
    RgbImage straight = ImageWindow(kLargeGrid, 1, 82, 19, kPalette);
    RgbImage window = BlankWindow(kLargeGrid);
    for (int y = 19; y < 19 + 480; ++y) {
      const int shift = (y - 19) / 40;
      for (int x = 82; x < 82 + 640; ++x) {
        window.pixels[y * window.width + x + shift] = straight.pixels[y * window.width + x];
      }
    }
    EXPECT_FALSE(JudgedImage(window, kLargeGrid, kPalette).faults.Empty());
  }
  // Stretched across to 780 pixels: not a whole scale.
  {
    RgbImage window = BlankWindow(kLargeGrid);
    const std::vector<std::uint8_t> screen = SignalHeadScreen(1);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 780; ++x) {
        window.pixels[(20 + y) * window.width + 10 + x] =
            kPalette[screen[static_cast<std::size_t>(y * kScreenWidth + x * 640 / 780)]];
      }
    }
    const ImageVerdict verdict = JudgedImage(window, kLargeGrid, kPalette);
    EXPECT_NE(verdict.faults.Report().find("not 156 x 347 at a whole scale"), std::string::npos)
        << verdict.faults.Report();
  }
}

// The screen shrunk by nearest pixels to `width` x `height` at `left`, `top`.
RgbImage ShrunkWindow(int width, int height, int left, int top) {
  RgbImage window = BlankWindow(kGrid);
  const std::vector<std::uint8_t> screen = SignalHeadScreen(1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      window.pixels[static_cast<std::size_t>((top + y) * window.width + left + x)] =
          kPalette[screen[static_cast<std::size_t>(y * kScreenHeight / height * kScreenWidth +
                                                   x * kScreenWidth / width)]];
    }
  }
  return window;
}

TEST(ImageJudge, TakesAScreenShrunkByNearestPixelsAndNothingElse) {
  // 80 x 24 cells of 8 x 17 pixels: 640 x 391 above the bottom row.
  {
    const ImageVerdict verdict = JudgedImage(ShrunkWindow(521, 391, 61, 2), kGrid, kPalette);
    EXPECT_EQ(verdict.scale, 0);
    EXPECT_NEAR(verdict.width, 521, 1);
    EXPECT_NEAR(verdict.height, 391, 1);
    EXPECT_TRUE(verdict.faults.Empty()) << verdict.faults.Report();
    EXPECT_EQ(verdict.around.pixels, 0) << verdict.around.Report("around");
  }
  // A blend at a rim, as a smooth scaler makes.
  {
    RgbImage window = ShrunkWindow(521, 391, 61, 2);
    window.pixels[static_cast<std::size_t>((2 + 57) * window.width + 61 + 229 * 521 / 640)] =
        0x7F7F7F;
    const ImageVerdict verdict = JudgedImage(window, kGrid, kPalette);
    EXPECT_EQ(verdict.stray.pixels, 1) << verdict.stray.Report("stray");
    EXPECT_FALSE(verdict.faults.Empty());
  }
  // Squashed: 521 x 371, not 4:3.
  EXPECT_FALSE(JudgedImage(ShrunkWindow(521, 371, 61, 12), kGrid, kPalette).faults.Empty());
}

// Where the cell picture of CellWindow lies.
constexpr CellArea kCellArea{6, 0, 68, 24};

// Paints rows `from` to `to` (pixel rows of the cell, from its top) of cell
// `column`, `row` in `colour`, as a glyph drawn short of its cell leaves them.
void PaintRows(RgbImage& window, int column, int row, int from, int to, std::uint32_t colour) {
  for (int y = from; y < to; ++y) {
    for (int x = 0; x < kGrid.width; ++x) {
      window.pixels[static_cast<std::size_t>((kGrid.top + row * kGrid.height + y) * window.width +
                                             kGrid.left + column * kGrid.width + x)] = colour;
    }
  }
}

struct GlyphCase {
  const char* name;
  std::function<void(RgbImage&)> change;
  int seam_meetings;
  std::size_t letters;
  friend void PrintTo(const GlyphCase& c, std::ostream* out) { *out << c.name; }
};

class GlyphJudgeTest : public testing::TestWithParam<GlyphCase> {};

TEST_P(GlyphJudgeTest, FindsLinesAtCellRowsAndLetters) {
  const GlyphCase& c = GetParam();
  RgbImage window = CellWindow(kPalette);
  c.change(window);
  const SeamVerdict seams = JudgeSeams(window, kGrid, kCellArea);
  EXPECT_EQ(seams.meetings, c.seam_meetings) << seams.pixels.Report("seam pixels");
  EXPECT_EQ(LetterCells(window, kGrid).size(), c.letters);
}

INSTANTIATE_TEST_SUITE_P(
    Glyphs, GlyphJudgeTest,
    testing::Values(
        GlyphCase{"AsDrawn", [](RgbImage&) {}, 0, 0},
        // The housing's cells in column 30, rows 3 to 6, each with its last two
        // pixel rows black: a line where each meets the next, and where the last
        // meets the housing below.
        GlyphCase{"GlyphsShortOfTheirCells",
                  [](RgbImage& w) {
                    for (int row = 3; row <= 6; ++row) PaintRows(w, 30, row, 15, 17, kBlack);
                  },
                  4, 0},
        // A cell of the housing split into an upper and a lower half, as a half
        // block shows two colours: no line, no letter.
        GlyphCase{"HalfBlock", [](RgbImage& w) { PaintRows(w, 30, 16, 9, 17, kBlack); }, 0, 0},
        // A quadrant: the top right quarter in another colour.
        GlyphCase{
            "Quadrant",
            [](RgbImage& w) {
              for (int y = 0; y < 8; ++y) {
                for (int x = 4; x < 8; ++x) {
                  w.pixels[static_cast<std::size_t>((2 + 16 * 17 + y) * w.width + 2 + 30 * 8 + x)] =
                      kBlack;
                }
              }
            },
            0, 0},
        // A v in a cell of the housing.
        GlyphCase{
            "Letter",
            [](RgbImage& w) {
              for (int y = 4; y < 12; ++y) {
                for (const int x : {1 + (y - 4) / 3, 6 - (y - 4) / 3}) {
                  w.pixels[static_cast<std::size_t>((2 + 16 * 17 + y) * w.width + 2 + 30 * 8 + x)] =
                      kBlack;
                }
              }
            },
            0, 1}));

}  // namespace
}  // namespace e2e
