// What a terminal emulator's window shows, judged against the screen the program
// draws. A picture in character cells may show at each cell only colours that
// the screen has under that cell, in the shades the terminal shows them; an image
// must be the screen pixel for pixel at a whole scale, or shrunk by nearest
// pixels where the terminal is smaller than the screen. Around either, the cells
// must be black. Pure: works on captured pixels only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/picture_check.h"
#include "tests/e2e/rgb_image.h"
#include "tests/e2e/terminal_emulator_shades.h"
#include "tests/e2e/x_client.h"

namespace e2e {

// A captured pixel that is none of the colours the terminal shows for the
// palette's carries this flag, so that it never passes for one.
inline constexpr std::uint32_t kNotShown = 0x02000000;

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// Colours counted, and how many pixels in all.
struct Tally {
  std::map<std::uint32_t, long> colours;
  long pixels = 0;
  void Add(std::uint32_t colour);
  // "N what in K colours: C xN, ...", the commonest first.
  std::string Report(const std::string& what) const;
};

// The housing and the lamps, found in any of `shades` (the grey within 4 of the
// housing's, as a terminal's rounding of sixel percents may have it).
struct Sighting {
  std::optional<Box> housing;
  int lit = -1;  // the lamp whose centre shows its lit colour
  int dark = 0;  // lamps whose centre is black
};
Sighting See(const RgbImage& window, const std::vector<Shades>& shades);

// The screen as the program draws it with lamp `lit` lit (none for -1), a
// palette index a pixel.
std::vector<std::uint8_t> SignalHeadScreen(int lit);

// A picture of `columns` x `rows` cells with its top left at cell `left`, `top`.
struct CellArea {
  int left = 0, top = 0, columns = 0, rows = 0;
};

struct CellVerdict {
  CellArea area;  // where the picture fits what the cells show best
  Tally stray;    // pixels of a colour that the screen has not under their cell
  long stray_cells = 0;
  std::vector<std::string> examples;  // the first few such cells
  Tally around;                       // pixels of the cells outside the picture that are not black
};

// The picture in cells, with lamp `lit` lit, its area found near the place that
// the housing gives.
CellVerdict JudgeCells(const RgbImage& window, const CellGrid& grid, const Shades& shades,
                       const Box& housing, int lit);

// Lines where cell rows meet: in each pixel column of the picture at `area`, a
// band across the meeting of two cell rows, a quarter of a cell high each side
// (two pixels at least), that is not all the colour found just above and just
// below it, where those two agree. A terminal that draws its block glyphs short
// of the cell shows the paper there: a line across the picture at every cell
// row, a notch in every round edge. A picture in whole and half cells has no
// such band: its every colour runs half a cell high at least.
struct SeamVerdict {
  Tally pixels;                       // the band's pixels of another colour
  int meetings = 0;                   // the meetings of cell rows with any
  std::vector<std::string> examples;  // the first few, with where
};
SeamVerdict JudgeSeams(const RgbImage& window, const CellGrid& grid, const CellArea& area);

// The housing in whatever colour the terminal shows it, for a terminal whose
// colours are not known beforehand: the commonest colour but black in the
// window, its box as See finds one; the lamp lit, whose centre shows neither
// black nor the housing's colour, and the dark ones, black there.
struct ShownSighting {
  Sighting sighting;
  std::uint32_t housing_colour = 0;
  std::uint32_t lit_colour = 0;
};
ShownSighting SeeShown(const RgbImage& window, const CellGrid& grid);

// The cells of `grid` whose pixels are no block: a block element shows at most
// two kinds of pixel row (a quadrant's top half and bottom half), each at most
// two runs of colour; a letter shows more. By place, "column,row".
std::vector<std::string> LetterCells(const RgbImage& window, const CellGrid& grid);

struct ImageVerdict {
  int scale = 0;              // 0: shrunk to fit a terminal smaller than the screen
  int left = 0, top = 0;      // the screen's top left in the window
  int width = 0, height = 0;  // and its size there
  Faults faults;              // not at a whole scale, a block not solid, the signal head wrong; or,
                              // shrunk, a pixel of a colour that the screen has not there
  Tally stray;   // pixels of none of the shown colours on the screen (shrunk: not there)
  Tally around;  // pixels of the cells outside the screen that are not black
};

// The picture as an image, its place and scale given by the housing. Where the
// housing is smaller than the screen's, the screen shrunk by nearest pixels is
// looked for near there (two pixels either way across, one up and down), with
// lamp `lit` lit: each pixel may show a colour of the screen within a pixel of
// where it takes its colour from, nothing blended.
ImageVerdict JudgeImage(const RgbImage& window, const CellGrid& grid, const Shades& shades,
                        const Box& housing, int lit);

}  // namespace e2e
