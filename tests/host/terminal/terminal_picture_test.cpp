// Where the picture goes in a terminal and the pixels and rows sent for it.
#include "platform/host/terminal/terminal_picture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using platform::Rect;
using platform::Size;

struct FitCase {
  const char* name;
  int columns, rows;
  Size cell;
  Rect expected;
};

void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.name;
}

class FitCells : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitCells, KeepsTheScreensShapeCentred) {
  const FitCase& c = GetParam();
  const Rect area = platform::FitCells(c.columns, c.rows, c.cell);
  EXPECT_EQ(area, c.expected) << area.left << "," << area.top << " " << area.Width() << " x "
                              << area.Height();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FitCells,
    ::testing::Values(
        // Cells of unknown size count as twice as high as wide.
        FitCase{"Standard", 80, 24, {}, Rect::FromSize(8, 0, 64, 24)},
        FitCase{"Large", 200, 60, {}, Rect::FromSize(20, 0, 160, 60)},
        FitCase{"OddWidth", 81, 24, {}, Rect::FromSize(8, 0, 64, 24)},
        FitCase{"KnownCells", 80, 24, {10, 20}, Rect::FromSize(8, 0, 64, 24)},
        FitCase{"SquareCells", 80, 24, {10, 10}, Rect::FromSize(24, 0, 32, 24)},
        FitCase{"Narrow", 40, 24, {}, Rect::FromSize(0, 4, 40, 15)},
        FitCase{"FewestRows", 80, 12, {}, Rect::FromSize(24, 0, 32, 12)},
        FitCase{"FewestColumns", 32, 24, {}, Rect::FromSize(0, 6, 32, 12)},
        // Columns that are no whole number: the nearest, 8/3
        // of the rows for cells twice as high as wide.
        FitCase{"Rows25", 80, 25, {}, Rect::FromSize(6, 0, 67, 25)},     // 66.67
        FitCase{"Rows43", 132, 43, {}, Rect::FromSize(8, 0, 115, 43)},   // 114.67
        FitCase{"Rows26", 80, 26, {}, Rect::FromSize(5, 0, 69, 26)},     // 69.33
        FitCase{"Rows50", 160, 50, {}, Rect::FromSize(13, 0, 133, 50)},  // 133.33
        // Rows from the columns (16.88 rounded down to fit), then
        // the columns from those rows: 42.67.
        FitCase{"NarrowRounded", 45, 24, {}, Rect::FromSize(1, 4, 43, 16)},
        // 4 x 30 x 15 / (3 x 7) = 85.71 columns of 7 x 15 pixels.
        FitCase{"KnownCellsRounded", 100, 30, {7, 15}, Rect::FromSize(7, 0, 86, 30)},
        FitCase{"TooFewRows", 80, 11, {}, {}}, FitCase{"TooFewColumns", 31, 24, {}, {}},
        FitCase{"NoSize", 0, 0, {}, {}},
        // However large a terminal says it is, the picture stays
        // at a size that can be rendered, centred.
        FitCase{"Huge", 65535, 65535, {}, Rect::FromSize(32567, 32692, 400, 150)},
        FitCase{"HugeCells", 80, 24, {65535, 65535}, Rect::FromSize(8, 0, 64, 24)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FitPixels, TakesTheLargestWholeScaleAndLeavesTheBottomRowFree) {
  // 1280 x 736 pixels to fill: scale 1.
  platform::PixelPicture p = platform::FitPixels(80, 24, {16, 32});
  EXPECT_EQ(p.cells, Rect::FromSize(20, 4, 40, 15));
  EXPECT_EQ(p.image.width, 640);
  EXPECT_EQ(p.image.height, 480);
  EXPECT_EQ(p.screen, (platform::Rect{0, 0, 639, 479}));

  // 2000 x 1180: scale 2.
  p = platform::FitPixels(200, 60, {10, 20});
  EXPECT_EQ(p.cells, Rect::FromSize(36, 5, 128, 48));
  EXPECT_EQ(p.screen, (platform::Rect{0, 0, 1279, 959}));
}

TEST(FitPixels, StopsAtTheLargestScaleHoweverManyPixelsTheTerminalHas) {
  const platform::PixelPicture p = platform::FitPixels(65535, 65535, {10, 20});
  EXPECT_EQ(p.image.width, 4 * 640);
  EXPECT_EQ(p.image.height, 4 * 480);
  EXPECT_EQ(p.cells, Rect::FromSize((65535 - 256) / 2, (65534 - 96) / 2, 256, 96));
  // A cell no terminal has counts as unknown.
  EXPECT_EQ(platform::FitPixels(200, 60, {65535, 65535}).image.width, 2 * 640);
}

TEST(FitPixels, ShrinksIntoWholeCellsWhenTheTerminalHasFewerPixels) {
  // 720 x 414 pixels: the screen shrinks to 552 x 414, in 62 x 23 cells of 9 x 18.
  const platform::PixelPicture p = platform::FitPixels(80, 24, {9, 18});
  EXPECT_EQ(p.cells, Rect::FromSize(9, 0, 62, 23));
  EXPECT_EQ(p.image.width, 558);
  EXPECT_EQ(p.image.height, 414);
  EXPECT_EQ(p.screen, (platform::Rect{3, 0, 554, 413}));
  EXPECT_TRUE(platform::FitPixels(30, 8, {10, 20}).cells.Empty());
}

// Shrunk, the screen keeps its shape to the pixel: its width is 4:3 of its
// height, rounded down, whichever of the terminal's sides is the shorter.
TEST(FitPixels, ShrinksToTheScreensShape) {
  const struct {
    int columns, rows;
    Size cell;
  } cases[] = {{80, 24, {10, 20}}, {97, 24, {9, 17}},  {80, 24, {9, 18}},
               {61, 60, {10, 8}},  {63, 40, {10, 12}}, {70, 30, {9, 19}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    const platform::PixelPicture p = platform::FitPixels(c.columns, c.rows, c.cell);
    ASSERT_FALSE(p.cells.Empty());
    ASSERT_LT(p.screen.Width(), 640);
    EXPECT_EQ(p.screen.Width(), p.screen.Height() * 4 / 3);
    EXPECT_LE(p.cells.right + 1, c.columns);
    EXPECT_LE(p.cells.bottom + 1, c.rows - 1);
  }
}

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
    for (int x = 321; x < platform::ScreenWidth; ++x) screen.At(x, y) = 15;
  }
  std::vector<std::uint8_t> rgb(320 * 240 * 3, 0x11);
  platform::AverageScreen(screen, platform::DefaultPalette, 320, 240, 10, 19, rgb);
  EXPECT_EQ(PixelAt(rgb, 320, 0, 10), 0x000000u);
  EXPECT_EQ(PixelAt(rgb, 320, 160, 10), 0x808080u);  // half black, half white
  EXPECT_EQ(PixelAt(rgb, 320, 161, 19), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(rgb, 320, 0, 9), 0x111111u);  // rows not asked for are kept
  EXPECT_EQ(PixelAt(rgb, 320, 0, 20), 0x111111u);

  // Only the columns asked for.
  std::fill(rgb.begin(), rgb.end(), 0x11);
  platform::AverageScreen(screen, platform::DefaultPalette, 320, 240, 10, 10, rgb, 161, 170);
  EXPECT_EQ(PixelAt(rgb, 320, 160, 10), 0x111111u);
  EXPECT_EQ(PixelAt(rgb, 320, 161, 10), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(rgb, 320, 170, 10), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(rgb, 320, 171, 10), 0x111111u);

  // Larger than the screen: each pixel is the screen pixel under it.
  platform::AverageScreen(screen, platform::DefaultPalette, 1280, 960, 0, 959, rgb);
  EXPECT_EQ(PixelAt(rgb, 1280, 641, 0), 0x000000u);
  EXPECT_EQ(PixelAt(rgb, 1280, 642, 959), 0xFFFFFFu);
}

TEST(NearestPresentColour, SnapsBlendsToThePaletteWhenAnyColourMayBeThere) {
  for (int i = 0; i < 16; ++i) {
    const platform::Rgb& c = platform::DefaultPalette[static_cast<std::size_t>(i)];
    const std::uint32_t packed = static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b;
    EXPECT_EQ(platform::NearestPresentColour(packed, 0xFFFF, platform::DefaultPalette), i);
  }
  EXPECT_EQ(platform::NearestPresentColour(0x1A1A1A, 0xFFFF, platform::DefaultPalette), 0);
  EXPECT_EQ(platform::NearestPresentColour(0xF3F360, 0xFFFF, platform::DefaultPalette), 14);
  EXPECT_EQ(platform::NearestPresentColour(0xC1C192, 0xFFFF, platform::DefaultPalette), 7);
}

using platform::CellColours;
using platform::CellSymbols;
using platform::PictureCell;

TEST(ColoursUnderRow, NamesEveryPaletteColourUnderEachCell) {
  platform::Screen screen;
  // 4 x 2 cells of 160 x 240 pixels: a red dot in the first cell, a grey line on
  // the edge of the second and the third.
  screen.At(5, 7) = 4;
  for (int y = 0; y < 240; ++y) screen.At(319, y) = 8;
  screen.At(320, 239) = 14;
  std::vector<std::uint16_t> colours;
  platform::ColoursUnderRow(screen, 4, 2, 0, colours);
  EXPECT_EQ(colours, (std::vector<std::uint16_t>{1 << 0 | 1 << 4, 1 << 0 | 1 << 8, 1 << 0 | 1 << 14,
                                                 1 << 0}));
  platform::ColoursUnderRow(screen, 4, 2, 1, colours);
  EXPECT_EQ(colours, (std::vector<std::uint16_t>{1, 1, 1, 1}));
  // Cells of under two pixels a side still take every pixel under them.
  platform::ColoursUnderRow(screen, 400, 200, 3, colours);  // x 4 and 5, y 7 and 8
  EXPECT_EQ(colours[3], 1 << 0 | 1 << 4);
  EXPECT_EQ(colours[2], 1 << 0);
}

TEST(NearestPresentColour, TakesOnlyColoursThatAreThere) {
  const auto& palette = platform::DefaultPalette;
  constexpr std::uint16_t kRedGreyBlack = 1 << 0 | 1 << 4 | 1 << 7;
  // Mostly red with some light grey: nearest brown in the whole palette.
  EXPECT_EQ(platform::NearestPresentColour(0xAA4040, 0xFFFF, palette), 6);
  EXPECT_EQ(platform::NearestPresentColour(0xAA4040, kRedGreyBlack, palette), 4);
  // Red and black, nearer light red... or black, here.
  EXPECT_EQ(platform::NearestPresentColour(0x550000, 1 << 0 | 1 << 12, palette), 0);
  EXPECT_EQ(platform::NearestPresentColour(0xFFFF55, 1 << 8, palette), 8);
  EXPECT_EQ(platform::NearestPresentColour(0xFFFF55, 0, palette), 14);  // none: all
}

struct ShownCase {
  const char* name;
  PictureCell cell;
  CellColours colours;
  CellSymbols symbols;
  PictureCell expected;
};

void PrintTo(const ShownCase& c, std::ostream* out) {
  *out << c.name;
}

class ShownCell : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownCell, IsWhatTheTerminalCanShowInOneForm) {
  const ShownCase& c = GetParam();
  const PictureCell got = platform::ShownCell(c.cell, c.colours, c.symbols);
  EXPECT_EQ(got, c.expected) << std::hex << static_cast<unsigned>(got.symbol) << " " << int{got.ink}
                             << " on " << int{got.paper};
}

constexpr char32_t kUpper = U'\u2580', kLower = U'\u2584', kLeft = U'\u258C', kFull = U'\u2588';
constexpr auto k16 = CellColours::kIndexed16;
constexpr auto kConsole = CellColours::kIndexed8Background;
constexpr auto k8 = CellColours::kIndexed8;
constexpr auto kSpaces = CellSymbols::kSpaces;

INSTANTIATE_TEST_SUITE_P(
    Cells, ShownCell,
    ::testing::Values(
        ShownCase{"Kept", {kUpper, 4, 8}, k16, CellSymbols::kBlocks, {kUpper, 4, 8}},
        ShownCase{"OneColourIsASpace", {kUpper, 8, 8}, k16, CellSymbols::kBlocks, {U' ', 8, 8}},
        ShownCase{"SpaceInkIgnored", {U' ', 4, 8}, k16, CellSymbols::kBlocks, {U' ', 8, 8}},
        ShownCase{"FullBlockIsASpace", {kFull, 4, 8}, k16, CellSymbols::kBlocks, {U' ', 4, 4}},
        // Two colours one above the other: always the upper half.
        ShownCase{"LowerHalfIsTheUpper", {kLower, 4, 8}, k16, CellSymbols::kBlocks, {kUpper, 8, 4}},
        ShownCase{"ConsoleLowerHalfBrightBelow",
                  {kLower, 14, 0},
                  kConsole,
                  CellSymbols::kHalves,
                  {kLower, 14, 0}},
        // The console: a bright paper goes to the ink of the inverse symbol...
        ShownCase{"ConsoleInverse", {kUpper, 4, 8}, kConsole, CellSymbols::kHalves, {kLower, 8, 4}},
        ShownCase{"ConsoleInverseLeft",
                  {kLeft, 0, 14},
                  kConsole,
                  CellSymbols::kHalves,
                  {U'\u2590', 14, 0}},
        ShownCase{
            "ConsoleDarkPaperKept", {kUpper, 8, 0}, kConsole, CellSymbols::kHalves, {kUpper, 8, 0}},
        // ...a bright space to a full block, two bright colours to the ink's block.
        ShownCase{"ConsoleSpace", {U' ', 0, 8}, kConsole, CellSymbols::kHalves, {kFull, 8, 0}},
        ShownCase{
            "ConsoleBothBright", {kUpper, 14, 8}, kConsole, CellSymbols::kHalves, {kFull, 14, 0}},
        // Spaces only: one colour a cell, its paper, and where the background
        // has only the dark colours the nearest that keeps the picture apart:
        // dark grey stays apart from black, a lit lamp from a dark one.
        ShownCase{"SpacesPaper", {U' ', 0, 8}, k16, kSpaces, {U' ', 8, 8}},
        ShownCase{"SpacesFullBlockInk", {kFull, 14, 0}, k16, kSpaces, {U' ', 14, 14}},
        ShownCase{"SpacesDarkPaper", {U' ', 4, 4}, kConsole, kSpaces, {U' ', 4, 4}},
        ShownCase{"SpacesDarkGrey", {U' ', 8, 8}, kConsole, kSpaces, {U' ', 7, 7}},
        ShownCase{"SpacesYellow", {U' ', 14, 14}, kConsole, kSpaces, {U' ', 6, 6}},
        ShownCase{"SpacesWhite", {U' ', 15, 15}, kConsole, kSpaces, {U' ', 7, 7}},
        ShownCase{"SpacesLightRed", {U' ', 12, 12}, kConsole, kSpaces, {U' ', 4, 4}},
        ShownCase{"SpacesFullBlockBright", {kFull, 14, 0}, kConsole, kSpaces, {U' ', 6, 6}},
        // 8 colours only: both colours as the nearest dark ones, spaces where
        // that makes them one.
        ShownCase{"EightHousingEdge", {kUpper, 0, 8}, k8, CellSymbols::kBlocks, {kUpper, 0, 7}},
        ShownCase{"EightYellowOnGrey", {kLower, 14, 8}, k8, CellSymbols::kBlocks, {kUpper, 7, 6}},
        ShownCase{"EightGreyAndWhite", {kUpper, 15, 8}, k8, CellSymbols::kBlocks, {U' ', 7, 7}},
        ShownCase{"EightSpaces", {U' ', 0, 14}, k8, kSpaces, {U' ', 6, 6}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Nearest256Colour, TakesTheFixedColoursOnly) {
  const auto& p = platform::DefaultPalette;
  EXPECT_EQ(platform::Nearest256Colour(p[0]), 16);    // black
  EXPECT_EQ(platform::Nearest256Colour(p[4]), 124);   // AA0000: AF0000
  EXPECT_EQ(platform::Nearest256Colour(p[8]), 240);   // 555555: the grey 585858
  EXPECT_EQ(platform::Nearest256Colour(p[14]), 227);  // FFFF55: FFFF5F
  EXPECT_EQ(platform::Nearest256Colour(p[15]), 231);
}

struct UpdateCase {
  const char* name;
  CellColours colours;
  std::vector<PictureCell> before;  // empty: nothing shown
  std::vector<PictureCell> after;   // 4 x 2 cells at column 3, row 1
  std::string expected;
};

void PrintTo(const UpdateCase& c, std::ostream* out) {
  *out << c.name;
}

class UpdateCells : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateCells, SendsTheCellsThatDifferWithTheirColours) {
  const UpdateCase& c = GetParam();
  std::vector<PictureCell> shown = c.before;
  const std::string got = platform::UpdateCells(c.after, shown, Rect::FromSize(3, 1, 4, 2),
                                                c.colours, platform::DefaultPalette);
  EXPECT_EQ(got, c.expected);
  EXPECT_EQ(shown, c.after);
  EXPECT_EQ(platform::UpdateCells(c.after, shown, Rect::FromSize(3, 1, 4, 2), c.colours,
                                  platform::DefaultPalette),
            "");
}

const PictureCell kBlack{U' ', 0, 0};
const PictureCell kGrey{U' ', 8, 8};
const PictureCell kRedOverGrey{kUpper, 4, 8};
const std::vector<PictureCell> kBlank(8, kBlack);

std::vector<PictureCell> With(std::vector<PictureCell> cells, std::size_t at, PictureCell cell) {
  cells[at] = cell;
  return cells;
}

// The bytes themselves, once for each colour mode; what other updates show is
// replayed on a model of the terminal in the cells tests.
INSTANTIATE_TEST_SUITE_P(
    Frames, UpdateCells,
    ::testing::Values(
        // Everything when nothing was shown; a space sets its paper alone once
        // both colours are known.
        UpdateCase{"First16",
                   CellColours::kIndexed16,
                   {},
                   With(kBlank, 5, kRedOverGrey),
                   "\x1b[2;4H\x1b[30;40m    \x1b[3;4H \x1b[31;100m\xe2\x96\x80\x1b[40m  "},
        UpdateCase{"One256", CellColours::kIndexed256, kBlank, With(kBlank, 6, kRedOverGrey),
                   "\x1b[3;6H\x1b[38;5;124;48;5;240m\xe2\x96\x80"},
        UpdateCase{"OneDirect", CellColours::kDirect, kBlank, With(kBlank, 1, kGrey),
                   "\x1b[2;5H\x1b[38;2;85;85;85;48;2;85;85;85m "}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
