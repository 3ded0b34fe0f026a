// The cells sent for the picture, replayed on a model of a terminal: what the
// terminal then shows must be the picture, and the bytes stay few. Which bytes
// they are is the point only of one case for each colour mode, in the picture
// tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/terminal/terminal_picture.h"
#include "tests/support/terminal_screen.h"

namespace {

using platform::CellColours;
using platform::PictureCell;
using platform::Rect;
using testing_support::ScreenCell;
using testing_support::TerminalScreen;

constexpr char32_t kUpper = U'\u2580', kFull = U'\u2588';

std::uint32_t Rgb(int index) {
  const platform::Rgb& c = platform::DefaultPalette[static_cast<std::size_t>(index)];
  return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
}

// What a cell shows: its character, the colour of its strokes unless it is a
// space, and of the rest unless it is a full block (0 where nothing shows).
struct Seen {
  std::string text;
  std::uint32_t ink = 0, paper = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  char colours[32];
  std::snprintf(colours, sizeof colours, " %06X on %06X", seen.ink, seen.paper);
  *out << '\'' << seen.text << '\'' << colours;
}

Seen SeenOn(const TerminalScreen& terminal, int column, int row) {
  const ScreenCell& cell = terminal.At(column, row);
  Seen seen{cell.text};
  if (cell.text != " ") seen.ink = testing_support::ShownRgb(cell.ink, true);
  if (cell.text != "\u2588") seen.paper = testing_support::ShownRgb(cell.paper, false);
  return seen;
}

// What a picture cell must show, in the palette's own colours.
Seen Expected(const PictureCell& cell) {
  std::string text;
  const char32_t c = cell.symbol;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  Seen seen{text};
  if (c != U' ') seen.ink = Rgb(cell.ink);
  if (c != kFull) seen.paper = Rgb(cell.paper);
  return seen;
}

// A terminal of 8 x 4 cells, the picture's 4 x 2 cells at column 3, row 1.
constexpr int kColumns = 8, kRows = 4;
constexpr Rect kArea = Rect::FromSize(3, 1, 4, 2);

struct UpdateCase {
  const char* name;
  CellColours colours;
  std::vector<PictureCell> before;  // empty: nothing shown
  std::vector<PictureCell> after;
  std::size_t most_bytes;  // for the update to `after`
};

void PrintTo(const UpdateCase& c, std::ostream* out) {
  *out << c.name;
}

class UpdateCells : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateCells, BringTheTerminalToThePictureInFewBytes) {
  const UpdateCase& c = GetParam();
  TerminalScreen terminal(kColumns, kRows, 2, 4);
  std::vector<PictureCell> shown;
  if (!c.before.empty()) {
    terminal.Feed(
        platform::UpdateCells(c.before, shown, kArea, c.colours, platform::DefaultPalette));
  }
  const std::string update =
      platform::UpdateCells(c.after, shown, kArea, c.colours, platform::DefaultPalette);
  terminal.Feed(update);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
      const int x = column - kArea.left, y = row - kArea.top;
      if (x < 0 || y < 0 || x >= kArea.Width() || y >= kArea.Height()) {
        // Outside the picture nothing is written.
        EXPECT_EQ(SeenOn(terminal, column, row), (Seen{" ", 0, testing_support::kDefaultPaper}));
      } else {
        EXPECT_EQ(SeenOn(terminal, column, row),
                  Expected(c.after[static_cast<std::size_t>(y * kArea.Width() + x)]));
      }
    }
  }
  EXPECT_LE(update.size(), c.most_bytes);
  EXPECT_EQ(shown, c.after);
  EXPECT_EQ(platform::UpdateCells(c.after, shown, kArea, c.colours, platform::DefaultPalette), "");
}

const PictureCell kBlack{U' ', 0, 0};
const PictureCell kGrey{U' ', 8, 8};
const std::vector<PictureCell> kBlank(8, kBlack);

std::vector<PictureCell> With(std::vector<PictureCell> cells, std::size_t at, PictureCell cell) {
  cells[at] = cell;
  return cells;
}

// Every palette colour as ink and as paper: ink i over paper 15 - i.
std::vector<PictureCell> EveryColour() {
  std::vector<PictureCell> cells;
  for (int i = 0; i < 8; ++i) {
    cells.push_back({kUpper, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(15 - i)});
  }
  return cells;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, UpdateCells,
    ::testing::Values(UpdateCase{"EveryColourDirect", CellColours::kDirect, {}, EveryColour(), 320},
                      UpdateCase{"EveryColour16", CellColours::kIndexed16, {}, EveryColour(), 124},
                      UpdateCase{"EveryColourRedrawn16", CellColours::kIndexed16, kBlank,
                                 EveryColour(), 124},
                      // Two changes a cell apart, and far apart.
                      UpdateCase{"NearChanges", CellColours::kIndexed16, kBlank,
                                 With(With(kBlank, 0, kGrey), 2, kGrey), 34},
                      UpdateCase{"FarChanges", CellColours::kIndexed16, kBlank,
                                 With(With(kBlank, 0, kGrey), 7, kGrey), 28},
                      // A change back to black after a picture.
                      UpdateCase{"BackToBlack", CellColours::kDirect, EveryColour(), kBlank, 52},
                      // The console's full blocks, bright ink on dark paper.
                      UpdateCase{"ConsoleBlocks", CellColours::kIndexed8Background, kBlank,
                                 With(With(kBlank, 0, {kFull, 8, 0}), 1, {kFull, 14, 0}), 30}),
    [](const auto& test) { return std::string(test.param.name); });

struct AroundCase {
  const char* name;
  int columns, rows;
  Rect area;
  CellColours colours;
  std::size_t most_bytes;
};

void PrintTo(const AroundCase& c, std::ostream* out) {
  *out << c.name;
}

class BlackAround : public ::testing::TestWithParam<AroundCase> {};

// Spaces on black outside the picture, within a band of half the largest
// picture around it; nothing written inside it or past the band.
TEST_P(BlackAround, PaintsBlackOutsideThePicture) {
  const AroundCase& c = GetParam();
  TerminalScreen terminal(c.columns, c.rows, 1, 1);
  const std::string bytes = platform::BlackAround(c.columns, c.rows, c.area, c.colours);
  terminal.Feed(bytes);
  const Rect& a = c.area;
  const int band_columns = platform::kMostPictureColumns / 2;
  const int band_rows = platform::kMostPictureRows / 2;
  int wrong = 0;
  std::string first;
  for (int row = 0; row < c.rows; ++row) {
    for (int column = 0; column < c.columns; ++column) {
      const bool inside = !a.Empty() && column >= a.left && column < a.left + a.Width() &&
                          row >= a.top && row < a.top + a.Height();
      const bool in_band =
          a.Empty()
              ? column < platform::kMostPictureColumns && row < platform::kMostPictureRows
              : column >= a.left - band_columns && column < a.left + a.Width() + band_columns &&
                    row >= a.top - band_rows && row < a.top + a.Height() + band_rows;
      const Seen want{" ", 0, !inside && in_band ? 0u : testing_support::kDefaultPaper};
      const Seen got = SeenOn(terminal, column, row);
      if (got != want && wrong++ == 0) {
        first = "column " + std::to_string(column) + " row " + std::to_string(row) + ": " +
                ::testing::PrintToString(got) + ", not " + ::testing::PrintToString(want);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "cells wrong, the first at " << first;
  EXPECT_LE(bytes.size(), c.most_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, BlackAround,
    ::testing::Values(AroundCase{"Small16", 6, 3, Rect::FromSize(2, 1, 3, 1),
                                 CellColours::kIndexed16, 50},
                      AroundCase{"NoPictureDirect", 2, 1, {}, CellColours::kDirect, 24},
                      AroundCase{"Standard256", 80, 24, platform::FitCells(80, 24, {}),
                                 CellColours::kIndexed256, 800},
                      AroundCase{"Console", 80, 25, platform::FitCells(80, 25, {8, 16}),
                                 CellColours::kIndexed8Background, 760},
                      // Wider and higher than the band around the largest picture.
                      AroundCase{"PastTheBand", 1000, 400, platform::FitCells(1000, 400, {}),
                                 CellColours::kIndexed16, 240000}),
    [](const auto& test) { return std::string(test.param.name); });

// However large a terminal says it is, the black is a band around the picture,
// not every cell: a megabyte at most.
TEST(BlackAroundHugeTerminal, StaysWithinABand) {
  const Rect huge = platform::FitCells(65535, 65535, {});
  EXPECT_LT(platform::BlackAround(65535, 65535, huge, CellColours::kIndexed16).size(), 1u << 20);
}

}  // namespace
