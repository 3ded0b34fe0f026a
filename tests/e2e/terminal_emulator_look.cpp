// The cells' judge looks for the picture's area near where the housing puts it
// (two cells either way across, one up and down, in place and size) and takes the area that the
// cells fit best: the housing tells the place only to a part of a cell. Under each cell it allows
// the colours of the screen one pixel beyond the cell's share, since the rims drawn here may lie a
// pixel off the program's.
#include "tests/e2e/terminal_emulator_look.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace e2e {
namespace {

// Indexes into the 16 palette entries, shared by kPalette, Shades and the bit numbers of the
// masks. kLitIndex is read by lamp number, so its order has to follow that of kLamps.
constexpr int kLitIndex[3] = {4, 14, 2};  // red, yellow, green
constexpr int kHousingIndex = 8;
constexpr int kRimIndex = 7;

// The mask drops whatever flag bits a colour carries above its 24 bits of RGB. A colour flagged
// kInexact gets a trailing "~", so that a report does not pass it off as an exact reading.
std::string Hex6(std::uint32_t colour) {
  char text[12];
  std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFF);
  return std::string(text) + (colour & kInexact ? "~" : "");
}

// For each pixel of `window`, the palette colours (a bit each) whose shade it is.
std::vector<std::uint16_t> ShadeMasks(const RgbImage& window, const Shades& shades) {
  std::map<std::uint32_t, std::uint16_t> of;
  // Two palette entries may have the same shade, and the pixel then gets both bits. Matching is
  // exact: a pixel one level off in one channel gets mask 0, which no set of allowed colours can
  // satisfy.
  for (int i = 0; i < 16; ++i) of[shades[static_cast<std::size_t>(i)]] |= 1u << i;
  std::vector<std::uint16_t> masks(window.pixels.size());
  for (std::size_t p = 0; p < masks.size(); ++p) {
    const auto found = of.find(window.pixels[p]);
    masks[p] = found == of.end() ? 0 : found->second;
  }
  return masks;
}

// Gives -1 for an empty mask, which must not be used as an index; JudgeImage asks only for masks
// it has found to be non-zero.
int Lowest(std::uint16_t mask) {
  for (int i = 0; i < 16; ++i) {
    if (mask & (1u << i)) return i;
  }
  return -1;
}

// The screen pixels under cell `n` of `count` along `length` screen pixels, one
// more each side: [first, last).
std::pair<int, int> Under(int n, int count, int length) {
  // The start rounds down and the end rounds up, so a screen pixel shared by two cells counts for
  // both. With 80 cells over 640 pixels, cell 1 covers 8 to 15 and gets [7, 17); cell 0 would
  // start at -1 and is held to 0. With 3 cells, cell 1 gets [212, 428).
  const int first = n * length / count - 1;
  const int last = ((n + 1) * length + count - 1) / count + 1;
  return {std::max(0, first), std::min(length, last)};
}

// Pixels that do not fit, split by whether their cell lies inside the picture's area (stray) or
// outside it (around). The sum of the two is what JudgeCells makes as small as it can.
struct CellCount {
  long stray = 0;
  long around = 0;
};

// The palette colours (a bit each) that each cell of grid row `row` may show: those
// of the screen under it, one pixel beyond, inside the picture at `area`; black
// outside it.
std::vector<std::uint16_t> AllowedInRow(const CellGrid& grid,
                                        const std::vector<std::uint16_t>& screen,
                                        const CellArea& area, int row) {
  // The starting value 1 is bit 0 alone, palette black, so rows and columns outside the area need
  // no further work.
  std::vector<std::uint16_t> allowed(static_cast<std::size_t>(grid.columns), 1);
  const int j = row - area.top;
  if (j < 0 || j >= area.rows) return allowed;
  const auto [y0, y1] = Under(j, area.rows, kScreenHeight);
  for (int i = 0; i < area.columns; ++i) {
    const auto [x0, x1] = Under(i, area.columns, kScreenWidth);
    std::uint16_t bits = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        bits |= screen[static_cast<std::size_t>(y * kScreenWidth + x)];
      }
    }
    // The column is not checked here, so the area must lie within the grid's columns. JudgeCells
    // drops every candidate that does not.
    allowed[static_cast<std::size_t>(area.left + i)] = bits;
  }
  return allowed;
}

// The screen's colours, a bit each, that a pixel has in any frame: each lamp lit
// and none.
std::vector<std::uint16_t> EverShown() {
  std::vector<std::uint16_t> bits(kScreenWidth * kScreenHeight, 0);
  // -1 matches no lamp and gives the frame with all three dark. The frames are merged by OR, so a
  // pixel inside a lamp ends up with both its lit colour and black.
  for (const int lit : {-1, 0, 1, 2}) {
    const std::vector<std::uint8_t> screen = SignalHeadScreen(lit);
    for (std::size_t p = 0; p < bits.size(); ++p) {
      bits[p] = static_cast<std::uint16_t>(bits[p] | 1u << screen[p]);
    }
  }
  return bits;
}

// How well the cells fit a picture at `area`; with `verdict`, every fault noted.
// A font's glyph may be a pixel wider than its cell (xterm's block elements in
// DejaVu Sans Mono at 10 points) and the terminal draws it over the next cell's
// first column, which it repaints only when that next cell changes: that column
// may show what the cell before it showed in any frame (`ever`).
CellCount Fit(const RgbImage& window, const CellGrid& grid, const std::vector<std::uint16_t>& masks,
              const std::vector<std::uint16_t>& screen, const std::vector<std::uint16_t>& ever,
              const CellArea& area, CellVerdict* verdict,
              long enough = std::numeric_limits<long>::max()) {
  CellCount count;
  // The search passes its best total so far as `enough`, and a worse area is given up at the next
  // row. The partial total returned is already above `enough`, so it cannot win. The test is <= so
  // that an area which may still tie is counted to the end.
  for (int row = 0; row < grid.rows && count.stray + count.around <= enough; ++row) {
    const std::vector<std::uint16_t> allowed = AllowedInRow(grid, screen, area, row);
    const std::vector<std::uint16_t> allowed_ever = AllowedInRow(grid, ever, area, row);
    for (int column = 0; column < grid.columns; ++column) {
      const bool in_picture = column >= area.left && column < area.left + area.columns &&
                              row >= area.top && row < area.top + area.rows;
      const std::uint16_t own = allowed[static_cast<std::size_t>(column)];
      // The first column has no cell to its left, so nothing extra is allowed there.
      const std::uint16_t before =
          column > 0 ? allowed_ever[static_cast<std::size_t>(column - 1)] : std::uint16_t{0};
      long faults = 0;
      std::uint32_t example = 0;
      for (int y = grid.top + row * grid.height; y < grid.top + (row + 1) * grid.height; ++y) {
        for (int dx = 0; dx < grid.width; ++dx) {
          const int x = grid.left + column * grid.width + dx;
          // Neither x nor y is clipped to the window, so the whole grid has to lie inside it.
          const std::size_t p =
              static_cast<std::size_t>(y) * static_cast<std::size_t>(window.width) +
              static_cast<std::size_t>(x);
          // Only the cell's first pixel column may also show the left neighbour's colours. A mask
          // of 0 fails whatever is allowed, so a colour outside the palette is a fault inside the
          // picture and around it.
          if (masks[p] & (dx == 0 ? own | before : own)) continue;
          ++faults;
          example = window.pixels[p];
          if (verdict != nullptr) (in_picture ? verdict->stray : verdict->around).Add(example);
        }
      }
      if (faults == 0) continue;
      (in_picture ? count.stray : count.around) += faults;
      // The search passes no verdict and needs only the totals. Faults around the picture reach
      // the verdict through its tally alone, without a cell count or an example.
      if (verdict == nullptr || !in_picture) continue;
      ++verdict->stray_cells;
      // Four examples keep a failure message readable when the whole picture is off. The colour
      // quoted is that of the last faulty pixel in the cell, since `example` is overwritten at
      // each one.
      if (verdict->examples.size() < 4) {
        std::ostringstream text;
        text << "cell " << column << "," << row << " shows " << Hex6(example)
             << " where the screen has";
        for (int k = 0; k < 16; ++k) {
          if (own & (1u << k)) text << " " << Hex6(kPalette[static_cast<std::size_t>(k)]);
        }
        verdict->examples.push_back(text.str());
      }
    }
  }
  return count;
}

}  // namespace

// Both counters move together, so `pixels` stays the sum of the counts in `colours`.
void Tally::Add(std::uint32_t colour) {
  ++colours[colour];
  ++pixels;
}

std::string Tally::Report(const std::string& what) const {
  std::vector<std::pair<long, std::uint32_t>> by_count;
  for (const auto& [colour, n] : colours) by_count.emplace_back(n, colour);
  // Sorting through reverse iterators puts the largest count first, and of equal counts the higher
  // colour value. Two pixels of FF0000 and one of 000000, with `what` as "stray", read "3 stray in
  // 2 colours: FF0000 x2, 000000 x1". The total and the number of colours cover everything, though
  // at most eight colours are listed.
  std::sort(by_count.rbegin(), by_count.rend());
  std::ostringstream out;
  out << pixels << " " << what << " in " << colours.size() << " colours";
  for (std::size_t i = 0; i < by_count.size() && i < 8; ++i) {
    out << (i == 0 ? ": " : ", ") << Hex6(by_count[i].second) << " x" << by_count[i].first;
  }
  return out.str();
}

namespace {

// Where lamp `lamp`'s centre is in a window whose housing is `box`.
std::pair<int, int> LampCentre(const Box& box, int lamp) {
  // Each axis has its own scale, because a picture made of cells need not keep its proportions. A
  // housing 312 pixels wide, against 156 on the screen, gives scale_x 2, so a lamp n screen pixels
  // in from the housing's left edge is looked for 2n window pixels in.
  const double scale_x = box.Width() / static_cast<double>(kHousingRight - kHousingLeft + 1);
  const double scale_y = box.Height() / static_cast<double>(kHousingBottom - kHousingTop + 1);
  const LampPlace& place = kLamps[static_cast<std::size_t>(lamp)];
  return {box.left + static_cast<int>((place.x - kHousingLeft) * scale_x),
          box.top + static_cast<int>((place.y - kHousingTop) * scale_y)};
}

}  // namespace

// Finds the housing by its grey first, then reads one pixel at each lamp's centre, placed from the
// housing's box. Without a housing the lamps are not looked at, and the sighting is returned as it
// was constructed.
Sighting See(const RgbImage& window, const std::vector<Shades>& shades) {
  Sighting sighting;
  const auto housing_grey = [&](std::uint32_t colour) {
    if (colour & kInexact) return false;
    return std::any_of(shades.begin(), shades.end(), [&](const Shades& s) {
      for (const int shift : {0, 8, 16}) {
        // Each channel may be off by up to 4, so 55 in hex takes 51 to 59. The lamps' centres
        // below are compared exactly.
        if (std::abs(static_cast<int>(colour >> shift & 0xFF) -
                     static_cast<int>(s[kHousingIndex] >> shift & 0xFF)) > 4) {
          return false;
        }
      }
      return true;
    });
  };
  // Its box: the rows and columns that hold a quarter as many of its pixels as
  // the fullest do, so that a stray pixel of its grey elsewhere does not widen it.
  std::vector<int> in_column(static_cast<std::size_t>(window.width));
  std::vector<int> in_row(static_cast<std::size_t>(window.height));
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      if (!housing_grey(window.At(x, y))) continue;
      ++in_column[static_cast<std::size_t>(x)];
      ++in_row[static_cast<std::size_t>(y)];
    }
  }
  const auto span = [](const std::vector<int>& counts, int& first, int& last) {
    const int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    first = -1;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
      // If the fullest column holds 400 grey pixels, one with 100 counts and one with 99 does not.
      // Only the first and last that qualify matter, so thinner columns or rows between them leave
      // no gap in the box. With no grey at all `most` is 0, everything is skipped and the span
      // fails.
      if (most == 0 || counts[static_cast<std::size_t>(i)] * 4 < most) continue;
      if (first < 0) first = i;
      last = i;
    }
    return first >= 0;
  };
  Box box;
  if (!span(in_column, box.left, box.right) || !span(in_row, box.top, box.bottom)) return sighting;
  sighting.housing = box;
  for (int lamp = 0; lamp < 3; ++lamp) {
    const auto [x, y] = LampCentre(box, lamp);
    if (x >= window.width || y >= window.height) continue;
    const std::uint32_t centre = window.At(x, y);
    for (const Shades& s : shades) {
      // The first set of shades that knows the colour as lit or as black decides, and a centre
      // that is neither changes nothing. If several lamps are lit the last one stays in `lit`, so
      // exactly one lit lamp shows as `lit` set together with `dark` at 2.
      if (centre == s[static_cast<std::size_t>(kLitIndex[lamp])]) {
        sighting.lit = lamp;
        break;
      }
      if (centre == s[0]) {
        ++sighting.dark;
        break;
      }
    }
  }
  return sighting;
}

// Draws the expected screen as one palette index per pixel, row by row; the judges compare the
// window with it. A `lit` that is no lamp's number, such as -1, leaves all three lamps black.
std::vector<std::uint8_t> SignalHeadScreen(int lit) {
  std::vector<std::uint8_t> screen(kScreenWidth * kScreenHeight, 0);
  for (int y = kHousingTop; y <= kHousingBottom; ++y) {
    for (int x = kHousingLeft; x <= kHousingRight; ++x) {
      auto& pixel = screen[static_cast<std::size_t>(y * kScreenWidth + x)];
      pixel = kHousingIndex;
      for (int lamp = 0; lamp < 3; ++lamp) {
        const LampPlace& place = kLamps[static_cast<std::size_t>(lamp)];
        const double d = std::hypot(x - place.x, y - place.y);
        // The rim is a ring one pixel thick around kRimRadius. For a radius of 50, distances from
        // 49.5 up to but not including 50.5 are rim, anything nearer is the lamp's face, and
        // anything farther keeps the housing's colour.
        if (d < kRimRadius - 0.5) pixel = lamp == lit ? kLitIndex[lamp] : 0;
        if (d >= kRimRadius - 0.5 && d < kRimRadius + 0.5) pixel = kRimIndex;
      }
    }
  }
  return screen;
}

// Estimates from the housing which cells the picture takes up, tries the areas around that
// estimate with Fit, and runs Fit once more on the best one to write the verdict.
CellVerdict JudgeCells(const RgbImage& window, const CellGrid& grid, const Shades& shades,
                       const Box& housing, int lit) {
  const std::vector<std::uint16_t> masks = ShadeMasks(window, shades);
  std::vector<std::uint16_t> screen(kScreenWidth * kScreenHeight);
  const std::vector<std::uint8_t> drawn = SignalHeadScreen(lit);
  for (std::size_t p = 0; p < screen.size(); ++p)
    screen[p] = static_cast<std::uint16_t>(1u << drawn[p]);
  const std::vector<std::uint16_t> ever = EverShown();
  const double housing_width = kHousingRight - kHousingLeft + 1;
  const double housing_height = kHousingBottom - kHousingTop + 1;
  // The housing's width gives the scale, the scale the whole picture's width, and the cell's width
  // the number of columns. A 312-pixel housing means scale 2, so with cells 8 pixels wide the
  // picture takes kScreenWidth / 4 columns.
  const int columns =
      static_cast<int>(std::lround(housing.Width() * kScreenWidth / (housing_width * grid.width)));
  const int rows = static_cast<int>(
      std::lround(housing.Height() * kScreenHeight / (housing_height * grid.height)));
  // The housing's place in cells, less the cells that the picture has to the left of the housing,
  // gives the picture's own left edge.
  const int left = static_cast<int>(std::lround((housing.left - grid.left) / double(grid.width) -
                                                kHousingLeft * columns / double(kScreenWidth)));
  const int top = static_cast<int>(std::lround((housing.top - grid.top) / double(grid.height) -
                                               kHousingTop * rows / double(kScreenHeight)));
  CellArea best;
  long best_faults = std::numeric_limits<long>::max();
  // At most 5 x 3 x 5 x 3 = 225 areas are tried, which is why Fit is told when to give up.
  for (int dc = -2; dc <= 2; ++dc) {
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dl = -2; dl <= 2; ++dl) {
        for (int dt = -1; dt <= 1; ++dt) {
          const CellArea area{left + dl, top + dt, columns + dc, rows + dr};
          if (area.columns < 1 || area.rows < 1 || area.left < 0 || area.top < 0 ||
              area.left + area.columns > grid.columns || area.top + area.rows > grid.rows) {
            continue;
          }
          const CellCount count =
              Fit(window, grid, masks, screen, ever, area, nullptr, best_faults);
          // Of areas that fit as well, the one nearest the housing's.
          const bool nearer = std::abs(dc) + std::abs(dr) + std::abs(dl) + std::abs(dt) <
                              std::abs(best.columns - columns) + std::abs(best.rows - rows) +
                                  std::abs(best.left - left) + std::abs(best.top - top);
          if (count.stray + count.around < best_faults ||
              (count.stray + count.around == best_faults && nearer)) {
            best_faults = count.stray + count.around;
            best = area;
          }
        }
      }
    }
  }
  CellVerdict verdict;
  verdict.area = best;
  // If no candidate lay inside the grid, `best` is still as constructed and there is nothing to
  // judge. The tallies then stay untouched, so the verdict's area has to be looked at before empty
  // tallies are read as a good fit.
  if (best.columns > 0) Fit(window, grid, masks, screen, ever, best, &verdict);
  return verdict;
}

namespace {

// The screen's colours, a bit each, that each pixel has within a pixel of it.
std::vector<std::uint16_t> NearScreen(int lit) {
  const std::vector<std::uint8_t> screen = SignalHeadScreen(lit);
  std::vector<std::uint16_t> near(screen.size(), 0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      std::uint16_t bits = 0;
      // The neighbourhood is cut off at the screen's edges, so a corner pixel looks at 4 pixels
      // and an inner one at 9.
      for (int ny = std::max(0, y - 1); ny <= std::min(kScreenHeight - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(kScreenWidth - 1, x + 1); ++nx) {
          bits = static_cast<std::uint16_t>(
              bits | 1u << screen[static_cast<std::size_t>(ny * kScreenWidth + nx)]);
        }
      }
      near[static_cast<std::size_t>(y * kScreenWidth + x)] = bits;
    }
  }
  return near;
}

// The pixels of the cells that the screen shrunk into `verdict`'s rectangle does
// not account for; with `tally`, each one counted in the verdict.
long FitShrunk(const RgbImage& window, const CellGrid& grid,
               const std::vector<std::uint16_t>& masks, const std::vector<std::uint16_t>& near,
               ImageVerdict& verdict, bool tally, long enough) {
  long faults = 0;
  const int right = grid.left + grid.columns * grid.width;
  const int bottom = grid.top + grid.rows * grid.height;
  // Gives up after a row that takes the faults above `enough`, as Fit does. Rows and columns of
  // the grid that reach past the window are left out.
  for (int y = grid.top; y < bottom && y < window.height && faults <= enough; ++y) {
    const int sy = y - verdict.top;
    for (int x = grid.left; x < right && x < window.width; ++x) {
      const int sx = x - verdict.left;
      const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(window.width) +
                            static_cast<std::size_t>(x);
      std::uint16_t allowed = 1;
      const bool on_screen = sx >= 0 && sy >= 0 && sx < verdict.width && sy < verdict.height;
      if (on_screen) {
        allowed = 0;
        // The range of screen pixels that were shrunk into this one. At half size, pixel 3 covers
        // screen columns 6 and 7. The max keeps at least one column where rounding would leave
        // none. The divisions are reached only for a pixel inside the rectangle, so the width and
        // height are above zero here.
        const int x0 = sx * kScreenWidth / verdict.width;
        const int x1 = std::max(x0 + 1, (sx + 1) * kScreenWidth / verdict.width);
        const int y0 = sy * kScreenHeight / verdict.height;
        const int y1 = std::max(y0 + 1, (sy + 1) * kScreenHeight / verdict.height);
        for (int ty = y0; ty < y1; ++ty) {
          for (int tx = x0; tx < x1; ++tx) {
            allowed |= near[static_cast<std::size_t>(ty * kScreenWidth + tx)];
          }
        }
      }
      if (masks[p] & allowed) continue;
      ++faults;
      if (tally) (on_screen ? verdict.stray : verdict.around).Add(window.pixels[p]);
    }
  }
  return faults;
}

// For a picture drawn smaller than the screen, where pixels have been merged and the screen cannot
// be read back one for one. It searches for the rectangle that leaves the fewest pixels
// unexplained, then tallies those.
ImageVerdict JudgeShrunk(const RgbImage& window, const CellGrid& grid, const Shades& shades,
                         const Box& housing, int lit) {
  const std::vector<std::uint16_t> masks = ShadeMasks(window, shades);
  const std::vector<std::uint16_t> near = NearScreen(lit);
  const double housing_width = kHousingRight - kHousingLeft + 1;
  const int width = static_cast<int>(std::lround(housing.Width() * kScreenWidth / housing_width));
  ImageVerdict best;
  long best_faults = std::numeric_limits<long>::max();
  int best_distance = 0;
  for (int dw = -2; dw <= 2; ++dw) {
    for (int dh = -1; dh <= 1; ++dh) {
      for (int dl = -1; dl <= 1; ++dl) {
        for (int dt = -1; dt <= 1; ++dt) {
          ImageVerdict verdict;
          verdict.width = width + dw;
          // The height follows from the width at 4:3 and not from the housing's height; `dh` makes
          // up for rounding. A width of 401 gives 300, tried as 299, 300 and 301.
          verdict.height = (width + dw) * 3 / 4 + dh;
          // The housing's offset inside the picture depends on the size being tried, so the corner
          // is worked out anew for each candidate.
          verdict.left = housing.left + dl -
                         static_cast<int>(std::lround(kHousingLeft * verdict.width /
                                                      static_cast<double>(kScreenWidth)));
          verdict.top = housing.top + dt -
                        static_cast<int>(std::lround(kHousingTop * verdict.height /
                                                     static_cast<double>(kScreenHeight)));
          const long faults = FitShrunk(window, grid, masks, near, verdict, false, best_faults);
          // Of places that fit as well, the one nearest the housing's.
          const int distance = std::abs(dw) + std::abs(dh) + std::abs(dl) + std::abs(dt);
          if (faults < best_faults || (faults == best_faults && distance < best_distance)) {
            best_faults = faults;
            best_distance = distance;
            best = verdict;
          }
        }
      }
    }
  }
  // The search ran without a tally and could stop early, so the winner is gone through again with
  // no limit.
  FitShrunk(window, grid, masks, near, best, true, std::numeric_limits<long>::max());
  // Only pixels inside the rectangle become a fault here. Those around it stay in the `around`
  // tally for the caller to judge.
  if (best.stray.pixels > 0) {
    best.faults.Add(std::to_string(best.stray.pixels) +
                    " pixels of the shrunk screen show a colour that the screen has not there");
  }
  return best;
}

}  // namespace

// Judges a picture sent as an image and not as cells. A housing narrower than the screen's own
// goes to JudgeShrunk; otherwise the picture should be at a whole scale, and it is cut out of the
// window, turned back into palette colours and checked as a screen.
ImageVerdict JudgeImage(const RgbImage& window, const CellGrid& grid, const Shades& shades,
                        const Box& housing, int lit) {
  const int housing_width = kHousingRight - kHousingLeft + 1;
  const int housing_height = kHousingBottom - kHousingTop + 1;
  if (housing.Width() < housing_width) return JudgeShrunk(window, grid, shades, housing, lit);
  ImageVerdict verdict;
  // Rounds to the nearest whole scale, and the next test reports a housing that does not match it
  // exactly. A width of 300 gives 300 / 156 = 1.92, so scale 2, and is then noted as a fault
  // because 312 was due. Judging goes on after a fault, so one run can report several.
  const int scale = std::max(
      1, static_cast<int>(std::lround(housing.Width() / static_cast<double>(housing_width))));
  verdict.scale = scale;
  if (housing.Width() != housing_width * scale || housing.Height() != housing_height * scale) {
    verdict.faults.Add("the housing is " + std::to_string(housing.Width()) + " x " +
                       std::to_string(housing.Height()) + ", not 156 x 347 at a whole scale");
  }
  verdict.left = housing.left - kHousingLeft * scale;
  verdict.top = housing.top - kHousingTop * scale;
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  verdict.width = width;
  verdict.height = height;
  const int cells_right = grid.left + grid.columns * grid.width;
  const int cells_bottom = grid.top + grid.rows * grid.height;
  if (verdict.left < grid.left || verdict.top < grid.top || verdict.left + width > cells_right ||
      verdict.top + height > cells_bottom) {
    verdict.faults.Add("the screen at " + std::to_string(verdict.left) + "," +
                       std::to_string(verdict.top) + " reaches out of the cells");
  }

  const std::vector<std::uint16_t> masks = ShadeMasks(window, shades);
  // Starts with every pixel marked kNotShown, so parts of the picture that fall outside the cells
  // or the window keep that mark.
  RgbImage crop{width, height,
                std::vector<std::uint32_t>(static_cast<std::size_t>(width * height), kNotShown)};
  for (int y = grid.top; y < cells_bottom && y < window.height; ++y) {
    for (int x = grid.left; x < cells_right && x < window.width; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(window.width) +
                            static_cast<std::size_t>(x);
      const std::uint16_t mask = masks[p];
      const int cx = x - verdict.left;
      const int cy = y - verdict.top;
      if (cx < 0 || cy < 0 || cx >= width || cy >= height) {
        // Bit 0 is black, the one colour accepted in the cells around the picture.
        if ((mask & 1) == 0) verdict.around.Add(window.pixels[p]);
        continue;
      }
      if (mask == 0) verdict.stray.Add(window.pixels[p]);
      // The terminal's shade is replaced by the palette's own colour, the lowest index where
      // several share the shade. A shade outside the palette keeps its colour but is marked
      // kNotShown as well.
      crop.pixels[static_cast<std::size_t>(cy * width + cx)] =
          mask == 0 ? window.pixels[p] | kNotShown
                    : kPalette[static_cast<std::size_t>(Lowest(mask))];
    }
  }
  const RgbImage screen = RecoverScreen(crop, verdict.faults);
  CheckSignalHead(screen, verdict.faults);
  return verdict;
}

// Looks for lines between rows of cells. Where a pixel column has the same colour a little above
// and a little below a meeting of two rows, everything between should have that colour too.
SeamVerdict JudgeSeams(const RgbImage& window, const CellGrid& grid, const CellArea& area) {
  SeamVerdict verdict;
  // For cells 16 pixels high the reach is 4: the pixels 5 above and 4 below the meeting are
  // compared, and the 8 between them are checked. Cells under 12 pixels high use 2.
  const int reach = std::max(2, grid.height / 4);
  const int left = grid.left + area.left * grid.width;
  const int right = std::min(window.width, left + area.columns * grid.width);
  // Starts at the second row because a meeting needs a row above it; an area of one row has none.
  for (int row = area.top + 1; row < area.top + area.rows; ++row) {
    const int meeting = grid.top + row * grid.height;
    if (meeting - reach - 1 < 0 || meeting + reach >= window.height) continue;
    long found = 0;
    for (int x = left; x < right; ++x) {
      const std::uint32_t above = window.At(x, meeting - reach - 1);
      // Different colours at the two ends mean that the picture itself changes here, so this
      // column says nothing about a seam.
      if (window.At(x, meeting + reach) != above) continue;
      for (int y = meeting - reach; y < meeting + reach; ++y) {
        if (window.At(x, y) == above) continue;
        verdict.pixels.Add(window.At(x, y));
        // Only the first odd pixel of a meeting can become an example, so the four places go to
        // different meetings.
        if (found++ == 0 && verdict.examples.size() < 4) {
          std::ostringstream text;
          text << "cell " << (x - grid.left) / grid.width << "," << row - 1 << " into " << row
               << " shows " << Hex6(window.At(x, y)) << " between " << Hex6(above);
          verdict.examples.push_back(text.str());
        }
      }
    }
    if (found > 0) ++verdict.meetings;
  }
  return verdict;
}

// Reads the signal head without knowing the terminal's shades: the commonest colour in the cells
// other than black is taken for the housing. Cells that are all black give an empty sighting.
ShownSighting SeeShown(const RgbImage& window, const CellGrid& grid) {
  ShownSighting shown;
  std::map<std::uint32_t, long> counts;
  for (int y = grid.top; y < grid.top + grid.rows * grid.height && y < window.height; ++y) {
    for (int x = grid.left; x < grid.left + grid.columns * grid.width && x < window.width; ++x) {
      if (window.At(x, y) != kBlack) ++counts[window.At(x, y)];
    }
  }
  if (counts.empty()) return shown;
  shown.housing_colour =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  // As See does, with the housing's shade the one found and the lamps' whatever
  // is not black or it.
  Shades housing{};
  // See needs only this entry to find the housing's box. The other entries are not real shades, so
  // what it says of the lamps is reset below and worked out again.
  housing[kHousingIndex] = shown.housing_colour;
  Sighting sighting = See(window, {housing});
  if (sighting.housing) {
    const Box& box = *sighting.housing;
    sighting.lit = -1;
    sighting.dark = 0;
    for (int lamp = 0; lamp < 3; ++lamp) {
      const auto [x, y] = LampCentre(box, lamp);
      if (x >= window.width || y >= window.height) continue;
      const std::uint32_t centre = window.At(x, y);
      if (centre == kBlack) {
        ++sighting.dark;
      } else if (centre != shown.housing_colour) {
        sighting.lit = lamp;
        shown.lit_colour = centre;
      }
    }
  }
  shown.sighting = sighting;
  return shown;
}

// Lists, as "column,row", the cells whose pattern is too complex for a block element, such as text
// left on the screen. Cells that reach past the window are skipped.
std::vector<std::string> LetterCells(const RgbImage& window, const CellGrid& grid) {
  std::vector<std::string> letters;
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const int x0 = grid.left + column * grid.width;
      const int y0 = grid.top + row * grid.height;
      if (x0 + grid.width > window.width || y0 + grid.height > window.height) continue;
      std::vector<std::vector<std::uint32_t>> kinds;
      bool letter = false;
      for (int y = y0; y < y0 + grid.height && !letter; ++y) {
        std::vector<std::uint32_t> line;
        int runs = 1;
        for (int x = x0; x < x0 + grid.width; ++x) {
          line.push_back(window.At(x, y));
          if (x > x0 && window.At(x, y) != window.At(x - 1, y)) ++runs;
        }
        if (std::find(kinds.begin(), kinds.end(), line) == kinds.end()) kinds.push_back(line);
        // Half and quarter blocks have at most two runs of colour in a pixel line and at most two
        // different lines: a diagonal pair of quarters has lines AB and BA, two kinds of two runs
        // each. An H has five runs where its stems stand clear of the cell's sides, so its first
        // such line settles it and the loop ends.
        letter = runs > 2 || kinds.size() > 2;
      }
      if (letter) letters.push_back(std::to_string(column) + "," + std::to_string(row));
    }
  }
  return letters;
}

}  // namespace e2e
