// Integer arithmetic throughout, so that a terminal size always gives the same
// area and the same pixels.
#include "platform/host/terminal/terminal_picture.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// Terminals that do not report their cells' pixels mostly have cells twice as
// high as wide; the pixel size is only a guess for the images they scale anyway.
constexpr Size kUsualCell{10, 20};

Size CellSizeOrUsual(Size cell) {
  const bool real = cell.width > 0 && cell.height > 0 && cell.width <= kLargestCell.width &&
                    cell.height <= kLargestCell.height;
  return real ? cell : kUsualCell;
}

int CeilDiv(int a, int b) {
  return (a + b - 1) / b;
}

// Output pixel i of `out` covers input pixels [first, end) of `in`, at least one.
std::pair<int, int> Span(int i, int out, int in) {
  const int begin = std::min(in - 1, i * in / out);
  return {begin, std::max(begin + 1, (i + 1) * in / out)};
}

}  // namespace

Rect FitCells(int columns, int rows, Size cell) {
  const Size c = CellSizeOrUsual(cell);
  if (columns <= 0 || rows <= 0) return {};
  const long room_columns = std::min(columns, kMostPictureColumns);
  const long room_rows = std::min(rows, kMostPictureRows);
  // Columns x width : rows x height = 4 : 3.
  const long fit_rows = std::min<long>(room_rows, 3L * room_columns * c.width / (4L * c.height));
  if (fit_rows < kFewestPictureRows) return {};
  const long fit_columns =
      std::min<long>(room_columns, (8L * fit_rows * c.height + 3L * c.width) / (6L * c.width));
  const int w = static_cast<int>(fit_columns);
  const int h = static_cast<int>(fit_rows);
  return Rect::FromSize((columns - w) / 2, (rows - h) / 2, w, h);
}

PixelPicture FitPixels(int columns, int rows, Size cell) {
  const Size c = CellSizeOrUsual(cell);
  const int usable_rows = rows - 1;
  if (FitCells(columns, usable_rows, c).Empty()) return {};
  const long room_width = std::min(static_cast<long>(columns) * c.width,
                                   static_cast<long>(kMostImageScale) * ScreenWidth);
  const long room_height = std::min(static_cast<long>(usable_rows) * c.height,
                                    static_cast<long>(kMostImageScale) * ScreenHeight);
  const int scale =
      static_cast<int>(std::min(room_width / ScreenWidth, room_height / ScreenHeight));
  int width = ScreenWidth * scale;
  int height = ScreenHeight * scale;
  if (scale == 0) {
    // The height first, so that the width is the nearest to 4:3 of it.
    height = static_cast<int>(std::min(room_height, room_width * 3 / 4));
    width = height * 4 / 3;
  }
  const int picture_columns = CeilDiv(width, c.width);
  const int picture_rows = CeilDiv(height, c.height);
  PixelPicture picture;
  picture.cells = Rect::FromSize((columns - picture_columns) / 2, (usable_rows - picture_rows) / 2,
                                 picture_columns, picture_rows);
  picture.image = {picture_columns * c.width, picture_rows * c.height};
  picture.screen = Rect::FromSize((picture.image.width - width) / 2,
                                  (picture.image.height - height) / 2, width, height);
  return picture;
}

void ScreenToRgb(const Screen& screen, const Palette& palette, int width, int height,
                 const Rect& at, std::vector<std::uint8_t>& rgb) {
  rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  const Rect inside = Intersect(at, {0, 0, width - 1, height - 1});
  if (inside.Empty() || at.Empty()) return;
  std::vector<int> source_x(static_cast<std::size_t>(inside.Width()));
  for (int x = inside.left; x <= inside.right; ++x) {
    source_x[static_cast<std::size_t>(x - inside.left)] = (x - at.left) * ScreenWidth / at.Width();
  }
  for (int y = inside.top; y <= inside.bottom; ++y) {
    const std::uint8_t* row = screen.Row((y - at.top) * ScreenHeight / at.Height());
    std::uint8_t* out =
        rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(inside.left)) *
                         3;
    for (const int sx : source_x) {
      const Rgb& colour = palette[row[sx] & 0x0F];
      *out++ = colour.r;
      *out++ = colour.g;
      *out++ = colour.b;
    }
  }
}

void AverageScreen(const Screen& screen, const Palette& palette, int width, int height, int first,
                   int last, std::vector<std::uint8_t>& rgb, int left, int right) {
  rgb.resize(static_cast<std::size_t>(std::max(width, 0)) *
             static_cast<std::size_t>(std::max(height, 0)) * 3);
  left = std::max(left, 0);
  right = std::min(right, width - 1);
  std::vector<std::pair<int, int>> columns;
  for (int x = left; x <= right; ++x) columns.push_back(Span(x, width, ScreenWidth));
  for (int oy = std::max(first, 0); oy <= std::min(last, height - 1); ++oy) {
    const auto [y0, y1] = Span(oy, height, ScreenHeight);
    std::uint8_t* out =
        rgb.data() + (static_cast<std::size_t>(oy) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(left)) *
                         3;
    for (const auto& [x0, x1] : columns) {
      unsigned r = 0, g = 0, b = 0;
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = screen.Row(y);
        for (int x = x0; x < x1; ++x) {
          const Rgb& c = palette[src[x] & 0x0F];
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      const unsigned area = static_cast<unsigned>((x1 - x0) * (y1 - y0));
      *out++ = static_cast<std::uint8_t>((r + area / 2) / area);
      *out++ = static_cast<std::uint8_t>((g + area / 2) / area);
      *out++ = static_cast<std::uint8_t>((b + area / 2) / area);
    }
  }
}

std::string MoveTo(int column, int row) {
  return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

void ColoursUnderRow(const Screen& screen, int columns, int rows, int row,
                     std::vector<std::uint16_t>& colours) {
  colours.assign(static_cast<std::size_t>(std::max(columns, 0)), 0);
  if (columns <= 0 || rows <= 0) return;
  const auto [y0, y1] = Span(row, rows, ScreenHeight);
  std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(columns));
  for (int x = 0; x < columns; ++x)
    spans[static_cast<std::size_t>(x)] = Span(x, columns, ScreenWidth);
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* src = screen.Row(y);
    for (int x = 0; x < columns; ++x) {
      const auto [x0, x1] = spans[static_cast<std::size_t>(x)];
      std::uint16_t bits = 0;
      for (int sx = x0; sx < x1; ++sx)
        bits = static_cast<std::uint16_t>(bits | 1u << (src[sx] & 0x0F));
      colours[static_cast<std::size_t>(x)] |= bits;
    }
  }
}

int NearestPresentColour(std::uint32_t rgb, std::uint16_t present, const Palette& palette) {
  if (present == 0) present = 0xFFFF;
  const int r = static_cast<int>(rgb >> 16 & 0xFF);
  const int g = static_cast<int>(rgb >> 8 & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < static_cast<int>(palette.size()); ++i) {
    if ((present >> i & 1) == 0) continue;
    const Rgb& c = palette[static_cast<std::size_t>(i)];
    const long dr = r - c.r, dg = g - c.g, db = b - c.b;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

namespace {

// The symbol with ink and paper swapped, or 0 where the set has none.
char32_t Inverse(char32_t symbol) {
  constexpr std::pair<char32_t, char32_t> kPairs[] = {
      {U'\u2580', U'\u2584'},  // upper and lower half
      {U'\u258C', U'\u2590'},  // left and right half
      {U'\u2598', U'\u259F'}, {U'\u259D', U'\u2599'}, {U'\u2596', U'\u259C'},
      {U'\u2597', U'\u259B'}, {U'\u259A', U'\u259E'},  // quadrants
  };
  for (const auto& [a, b] : kPairs) {
    if (symbol == a) return b;
    if (symbol == b) return a;
  }
  return 0;
}

bool Bright(int colour) {
  return colour >= 8;
}

// The dark colour a background shows for bright `colour` where it has only the 8
// dark ones: its dark twin, but light grey for dark grey, which must stay apart
// from black, and for white.
std::uint8_t DarkBackground(std::uint8_t colour) {
  if (colour == 8 || colour == 15) return 7;
  return static_cast<std::uint8_t>(colour & 7);
}

}  // namespace

PictureCell ShownCell(PictureCell cell, CellColours colours, CellSymbols symbols) {
  if (symbols == CellSymbols::kSpaces) {
    std::uint8_t colour = cell.symbol == kFullBlock ? cell.ink : cell.paper;
    if ((colours == CellColours::kIndexed8Background || colours == CellColours::kIndexed8) &&
        Bright(colour)) {
      colour = DarkBackground(colour);
    }
    return {U' ', colour, colour};
  }
  if (colours == CellColours::kIndexed8) {
    if (Bright(cell.ink)) cell.ink = DarkBackground(cell.ink);
    if (Bright(cell.paper)) cell.paper = DarkBackground(cell.paper);
  }
  if (cell.ink == cell.paper) cell.symbol = U' ';
  if (cell.symbol == kFullBlock) cell = {U' ', cell.ink, cell.ink};
  // Two colours one above the other as the upper half: where a font's glyph
  // stops short of the cell's bottom, what shows there is the paper, the lower
  // colour anyway.
  if (cell.symbol == kLowerHalf) cell = {kUpperHalf, cell.paper, cell.ink};
  if (colours == CellColours::kIndexed8Background && Bright(cell.paper)) {
    const char32_t inverse = Inverse(cell.symbol);
    if (inverse != 0 && !Bright(cell.ink)) {
      cell = {inverse, cell.paper, cell.ink};
    } else {
      // Both bright: the ink's shape is lost, its colour is not.
      const std::uint8_t colour = cell.symbol == U' ' || !Bright(cell.ink) ? cell.paper : cell.ink;
      cell = {kFullBlock, colour, 0};
    }
  }
  if (cell.symbol == U' ') cell.ink = cell.paper;
  return cell;
}

int Nearest256Colour(const Rgb& colour) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto distance = [&](int r, int g, int b) {
    const long dr = r - colour.r, dg = g - colour.g, db = b - colour.b;
    return dr * dr + dg * dg + db * db;
  };
  int best = 16;
  long best_distance = -1;
  for (int i = 16; i < 256; ++i) {
    const long d =
        i < 232 ? distance(kLevels[(i - 16) / 36], kLevels[(i - 16) / 6 % 6], kLevels[(i - 16) % 6])
                : distance(8 + 10 * (i - 232), 8 + 10 * (i - 232), 8 + 10 * (i - 232));
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

namespace {

// The palette's order (blue before red) to the terminal's basic colours.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The parameters that set the text (`ink`) or the background colour.
void AddColour(std::string& out, bool ink, int colour, CellColours colours,
               const Palette& palette) {
  const Rgb& c = palette[static_cast<std::size_t>(colour & 0x0F)];
  switch (colours) {
    case CellColours::kDirect:
      out += ink ? "38;2;" : "48;2;";
      out += std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b);
      return;
    case CellColours::kIndexed256:
      out += ink ? "38;5;" : "48;5;";
      out += std::to_string(Nearest256Colour(c));
      return;
    case CellColours::kIndexed8Background:
      // Terminals of 8 colours show bright ink for bold, not for 90 to 97.
      if (ink) {
        out += Bright(colour) ? "1;" : "22;";
        out += std::to_string(30 + kTerminalColour[colour & 7]);
        return;
      }
      [[fallthrough]];
    case CellColours::kIndexed8:
    case CellColours::kIndexed16: {
      const int base = (ink ? 30 : 40) + (Bright(colour) ? 60 : 0);
      out += std::to_string(base + kTerminalColour[colour & 7]);
      return;
    }
  }
}

void AddUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Unchanged cells up to this many between two changed ones are sent again: a
// cursor move costs more.
constexpr int kLongestResent = 2;

}  // namespace

std::string UpdateCells(const std::vector<PictureCell>& cells, std::vector<PictureCell>& shown,
                        const Rect& area, CellColours colours, const Palette& palette) {
  std::string out;
  const bool fresh = shown.size() != cells.size();
  int ink = -1, paper = -1;  // as last set; -1 unknown
  auto put = [&](const PictureCell& cell) {
    // A space shows only its paper, a full block only its ink; what is not yet
    // known is set anyway, so that every cell sent has both colours of its mode.
    const bool set_ink = cell.ink != ink && (cell.symbol != U' ' || ink < 0);
    const bool set_paper = cell.paper != paper && (cell.symbol != kFullBlock || paper < 0);
    if (set_ink || set_paper) {
      out += "\x1b[";
      if (set_ink) AddColour(out, true, cell.ink, colours, palette);
      if (set_ink && set_paper) out += ';';
      if (set_paper) AddColour(out, false, cell.paper, colours, palette);
      out += 'm';
      if (set_ink) ink = cell.ink;
      if (set_paper) paper = cell.paper;
    }
    AddUtf8(out, cell.symbol);
  };
  const int columns = area.Width();
  for (int row = 0; row < area.Height(); ++row) {
    const std::size_t base = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
    if (base + static_cast<std::size_t>(columns) > cells.size()) break;
    auto changed = [&](int x) {
      const std::size_t i = base + static_cast<std::size_t>(x);
      return fresh || !(cells[i] == shown[i]);
    };
    for (int x = 0; x < columns;) {
      if (!changed(x)) {
        ++x;
        continue;
      }
      out += MoveTo(area.left + x, area.top + row);
      for (;;) {
        put(cells[base + static_cast<std::size_t>(x)]);
        ++x;
        int gap = 0;
        while (x + gap < columns && gap <= kLongestResent && !changed(x + gap)) ++gap;
        if (x + gap >= columns || gap > kLongestResent) break;
        for (; gap > 0; --gap, ++x) put(cells[base + static_cast<std::size_t>(x)]);
      }
    }
  }
  shown = cells;
  return out;
}

std::string BlackBackground(CellColours colours) {
  std::string out = "\x1b[";
  AddColour(out, false, 0, colours, DefaultPalette);
  return out + 'm';
}

std::string BlackAround(int columns, int rows, const Rect& area, CellColours colours) {
  std::string out = BlackBackground(colours);
  // However large the terminal says it is, only a band around the picture.
  const int left = area.Empty() ? 0 : std::max(0, area.left - kMostPictureColumns / 2);
  const int top = area.Empty() ? 0 : std::max(0, area.top - kMostPictureRows / 2);
  const int right = std::min(
      columns, area.Empty() ? kMostPictureColumns : area.right + 1 + kMostPictureColumns / 2);
  const int bottom =
      std::min(rows, area.Empty() ? kMostPictureRows : area.bottom + 1 + kMostPictureRows / 2);
  auto spaces = [&](int from, int row, int to) {
    if (to <= from) return;
    out += MoveTo(from, row);
    out.append(static_cast<std::size_t>(to - from), ' ');
  };
  for (int row = top; row < bottom; ++row) {
    if (area.Empty() || row < area.top || row > area.bottom) {
      spaces(left, row, right);
    } else {
      spaces(left, row, area.left);
      spaces(area.right + 1, row, right);
    }
  }
  return out;
}

}  // namespace platform
