// Integer arithmetic throughout, so that a terminal size always gives the same
// area and the same pixels.
#include "platform/host/terminal_picture.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

// Terminals that do not report their cells' pixels mostly have cells twice as
// high as wide; the pixel size is only a guess for the images they scale anyway.
constexpr CellSize kUsualCell{10, 20};

// One bad side discards both: 8 x 0 becomes 10 x 20, while a cell of exactly kLargestCell still
// counts as real.
CellSize Known(CellSize cell) {
  const bool real = cell.width > 0 && cell.height > 0 && cell.width <= kLargestCell.width &&
                    cell.height <= kLargestCell.height;
  return real ? cell : kUsualCell;
}

// Rounds up for a non-negative `a` and a positive `b`: 641 pixels on cells 10 wide need (641 + 9)
// / 10 = 65 cells.
int CeilDiv(int a, int b) {
  return (a + b - 1) / b;
}

}  // namespace

CellArea FitCells(int columns, int rows, CellSize cell) {
  const CellSize c = Known(cell);
  if (columns <= 0 || rows <= 0) return {};
  const long room_columns = std::min(columns, kMostPictureColumns);
  const long room_rows = std::min(rows, kMostPictureRows);
  // Columns x width : rows x height = 4 : 3.
  const long fit_rows = std::min<long>(room_rows, 3L * room_columns * c.width / (4L * c.height));
  if (fit_rows < kFewestPictureRows) return {};
  // 4 * rows * height / (3 * width) rounded to the nearest column, with both sides doubled to keep
  // the half whole. On 80 x 24 cells of 10 x 20, all 24 rows fit, and (3840 + 30) / 60 gives 64
  // columns, leaving 8 free on the left.
  const long fit_columns =
      std::min<long>(room_columns, (8L * fit_rows * c.height + 3L * c.width) / (6L * c.width));
  const int w = static_cast<int>(fit_columns);
  const int h = static_cast<int>(fit_rows);
  // Centred in the real terminal size, not the capped room: 400 columns in a terminal of 1000
  // start at 300.
  return {(columns - w) / 2, (rows - h) / 2, w, h};
}

PixelPicture FitPixels(int columns, int rows, CellSize cell) {
  const CellSize c = Known(cell);
  const int usable_rows = rows - 1;
  // Only a test of size, its area unused: with the bottom row set aside, a terminal needs at least
  // kFewestPictureRows + 1 rows. Passing it also means that the sizes below are positive.
  if (FitCells(columns, usable_rows, c).Empty()) return {};
  const long room_width = std::min(static_cast<long>(columns) * c.width,
                                   static_cast<long>(kMostImageScale) * ScreenWidth);
  const long room_height = std::min(static_cast<long>(usable_rows) * c.height,
                                    static_cast<long>(kMostImageScale) * ScreenHeight);
  const int scale =
      static_cast<int>(std::min(room_width / ScreenWidth, room_height / ScreenHeight));
  int width = ScreenWidth * scale;
  int height = ScreenHeight * scale;
  // Not even scale 1 fits. A room of 300 x 180 gives min(300, 240) = 240 wide and 180 high; taking
  // the height from the width keeps it within the room.
  if (scale == 0) {
    width = static_cast<int>(std::min(room_width, room_height * 4 / 3));
    height = width * 3 / 4;
  }
  PixelPicture picture;
  // Whole cells, rounded up, still fit because the width came from whole columns. A screen 640
  // wide on cells 9 wide takes 72 cells, so the image is 648 wide with the screen at 4 to 643,
  // both edges included.
  picture.cells.columns = CeilDiv(width, c.width);
  picture.cells.rows = CeilDiv(height, c.height);
  picture.cells.left = (columns - picture.cells.columns) / 2;
  picture.cells.top = (usable_rows - picture.cells.rows) / 2;
  picture.width = picture.cells.columns * c.width;
  picture.height = picture.cells.rows * c.height;
  const int left = (picture.width - width) / 2;
  const int top = (picture.height - height) / 2;
  picture.screen = {left, top, left + width - 1, top + height - 1};
  return picture;
}

void ScreenToRgb(const Screen& screen, const Palette& palette, int width, int height,
                 const Rect& at, std::vector<std::uint8_t>& rgb) {
  // Clears the whole image on each call, which makes the margins black. Neither size may be
  // negative, since the cast would turn it into a huge count.
  rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  const Rect inside = Intersect(at, {0, 0, width - 1, height - 1});
  if (inside.Empty() || at.Empty()) return;
  std::vector<int> source_x(static_cast<std::size_t>(inside.Width()));
  for (int x = inside.left; x <= inside.right; ++x) {
    // Measured from `at`, not from the clipped edge, so a picture cut off at the left keeps its
    // scale and position.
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
                   int last, std::vector<std::uint8_t>& rgb) {
  // With an unchanged size this keeps the earlier pixels, so a call can redraw a few rows. After a
  // change of width the old bytes no longer line up, and every row needs drawing.
  rgb.resize(static_cast<std::size_t>(std::max(width, 0)) *
             static_cast<std::size_t>(std::max(height, 0)) * 3);
  // Output pixel i covers input pixels [first, end) of `in`, at least one.
  auto span = [](int i, int out, int in) {
    // Taking 10 pixels to 4, output 1 covers 2 to 4 and output 2 starts at 5, without gap or
    // overlap. Taking 2 to 4, outputs 0 and 1 both read pixel 0.
    const int begin = std::min(in - 1, i * in / out);
    return std::pair{begin, std::max(begin + 1, (i + 1) * in / out)};
  };
  std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(std::max(width, 0)));
  for (int x = 0; x < width; ++x)
    columns[static_cast<std::size_t>(x)] = span(x, width, ScreenWidth);
  // Rows outside the picture are clipped, and a `last` before `first` draws nothing.
  for (int oy = std::max(first, 0); oy <= std::min(last, height - 1); ++oy) {
    const auto [y0, y1] = span(oy, height, ScreenHeight);
    std::uint8_t* out =
        rgb.data() + static_cast<std::size_t>(oy) * static_cast<std::size_t>(width) * 3;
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
      // Never zero, as each span holds at least one pixel. Adding half of it rounds to nearest:
      // 255 and 254 average to (509 + 1) / 2 = 255.
      const unsigned area = static_cast<unsigned>((x1 - x0) * (y1 - y0));
      *out++ = static_cast<std::uint8_t>((r + area / 2) / area);
      *out++ = static_cast<std::uint8_t>((g + area / 2) / area);
      *out++ = static_cast<std::uint8_t>((b + area / 2) / area);
    }
  }
}

std::uint32_t NearestPaletteColour(std::uint32_t rgb, const Palette& palette) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF);
  const int g = static_cast<int>(rgb >> 8 & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  std::uint32_t best = 0;
  long best_distance = -1;
  for (const Rgb& c : palette) {
    const long dr = r - c.r, dg = g - c.g, db = b - c.b;
    const long distance = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the earlier of two equally near entries; -1 marks that none has
    // been measured yet.
    if (best_distance < 0 || distance < best_distance) {
      best_distance = distance;
      best = static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
    }
  }
  return best;
}

// The terminal takes the row first and counts from 1, so column 4, row 2 becomes ESC [3;5H.
std::string MoveTo(int column, int row) {
  return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// `area` is not compared with the last call's, so after the picture moves or the terminal is
// cleared, `shown` must be emptied to have every row sent again.
std::string UpdateRows(const std::vector<std::string>& rows, std::vector<std::string>& shown,
                       const CellArea& area) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i < shown.size() && shown[i] == rows[i]) continue;
    out += MoveTo(area.left, area.top + static_cast<int>(i));
    out += rows[i];
  }
  // Must follow the loop: copied earlier, every row would compare equal and nothing would be sent.
  shown = rows;
  return out;
}

}  // namespace platform
