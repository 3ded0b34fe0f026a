// kitty images travel as zlib-compressed RGB in base64 chunks; a change is an
// image of the whole cells that hold it, placed above the picture. (Writing over
// the picture's own pixels would be less, but some terminals that show kitty
// images, konsole among them, ignore such edits.) Sixels are encoded by libsixel from
// palette indices with a fixed palette, so that no colour is guessed; a change
// is a sixel of the whole cells that hold it, painted over the cells' old pixels.
// iTerm2 images are indexed PNG, and a change is a PNG of the whole cells that
// hold it, which takes those cells from the image before.
#include "platform/host/terminal/terminal_images.h"

#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/host/owned.h"
#include "platform/host/png/png_encoding.h"

namespace platform {
namespace {

// After the palette's 16 colours, the black around the screen.
constexpr std::uint8_t kBorder = 16;
constexpr int kSixelColours = 17;
// A sixel band's rows. libsixel puts an image of fewer rows one band too low, so
// no image is made smaller than this.
constexpr int kSixelBand = 6;

// The most base64 bytes in one kitty escape sequence.
constexpr std::size_t kKittyChunk = 4096;

long CeilDiv(long a, long b) {
  return (a + b - 1) / b;
}

// The palette indices of `window` of `picture`, kBorder outside the screen.
std::vector<std::uint8_t> Indices(const Screen& screen, const PixelPicture& picture,
                                  const Rect& window) {
  const Rect& at = picture.screen;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(window.Width()) *
                                static_cast<std::size_t>(window.Height()));
  std::vector<int> source_x(static_cast<std::size_t>(window.Width()));
  for (int x = window.left; x <= window.right; ++x) {
    source_x[static_cast<std::size_t>(x - window.left)] =
        at.Contains(x, at.top)
            ? static_cast<int>(static_cast<long>(x - at.left) * ScreenWidth / at.Width())
            : -1;
  }
  std::uint8_t* p = out.data();
  for (int y = window.top; y <= window.bottom; ++y) {
    if (!at.Contains(at.left, y)) {
      p = std::fill_n(p, window.Width(), kBorder);
      continue;
    }
    const std::uint8_t* row =
        screen.Row(static_cast<int>(static_cast<long>(y - at.top) * ScreenHeight / at.Height()));
    for (const int sx : source_x) *p++ = sx < 0 ? kBorder : row[sx] & 0x0F;
  }
  return out;
}

std::vector<std::uint8_t> ToRgb(const std::vector<std::uint8_t>& indices, const Palette& palette) {
  std::vector<std::uint8_t> rgb(indices.size() * 3);
  std::uint8_t* p = rgb.data();
  for (const std::uint8_t index : indices) {
    const Rgb c = index < palette.size() ? palette[index] : Rgb{0, 0, 0};
    *p++ = c.r;
    *p++ = c.g;
    *p++ = c.b;
  }
  return rgb;
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  const int status = compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()),
                               Z_BEST_COMPRESSION);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  assert(status == Z_OK);
  out.resize(size);
  return out;
}

std::string Base64(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[v >> 12 & 63];
    out += kDigits[v >> 6 & 63];
    out += kDigits[v & 63];
  }
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    const unsigned v = data[i] << 16 | (two ? data[i + 1] << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[v >> 12 & 63];
    out += two ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// One kitty command carrying `data` (compressed pixels in base64), in as many
// escape sequences as it takes: the keys go with the first, the later ones say
// only whether more follow.
std::string KittyCommand(const std::string& keys, const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at == 0 || at < data.size(); at += kKittyChunk) {
    const bool more = at + kKittyChunk < data.size();
    out += "\x1b_G";
    if (at == 0) out += keys + ',';
    out += more ? "m=1,q=2;" : "m=0,q=2;";
    out.append(data, at, kKittyChunk);
    out += "\x1b\\";
  }
  return out;
}

std::string Keys(std::initializer_list<std::pair<const char*, std::int64_t>> keys) {
  std::string out;
  for (const auto& [key, value] : keys) {
    if (!out.empty()) out += ',';
    out += key;
    out += '=';
    out += std::to_string(value);
  }
  return out;
}

void Check(SIXELSTATUS status) {
  if (status == SIXEL_BAD_ALLOCATION) throw std::bad_alloc();
  if (SIXEL_FAILED(status)) throw std::runtime_error("sixel encoding failed");
}

int Collect(char* data, int size, void* out) {
  static_cast<std::string*>(out)->append(data, static_cast<std::size_t>(size));
  return size;
}

// `indices`, `width` x `height`, as a sixel image whose registers hold the
// palette's colours.
std::string Sixel(std::vector<std::uint8_t>& indices, int width, int height,
                  const Palette& palette) {
  assert(height >= kSixelBand);
  sixel_dither_t* raw_dither = nullptr;
  Check(sixel_dither_new(&raw_dither, kSixelColours, nullptr));
  const Owned<sixel_dither_t, sixel_dither_unref> dither(raw_dither);
  // Black for the border.
  unsigned char colours[kSixelColours * 3] = {};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i * 3] = palette[i].r;
    colours[i * 3 + 1] = palette[i].g;
    colours[i * 3 + 2] = palette[i].b;
  }
  sixel_dither_set_palette(dither.get(), colours);
  sixel_dither_set_pixelformat(dither.get(), SIXEL_PIXELFORMAT_PAL8);

  std::string out;
  sixel_output_t* raw_output = nullptr;
  Check(sixel_output_new(&raw_output, Collect, &out, nullptr));
  const Owned<sixel_output_t, sixel_output_unref> output(raw_output);
  sixel_output_set_encode_policy(output.get(), SIXEL_ENCODEPOLICY_SIZE);
  sixel_output_set_palette_type(output.get(), SIXEL_PALETTETYPE_RGB);
  Check(sixel_encode(indices.data(), width, height, 0, dither.get(), output.get()));

  // The introducer says that pixels not painted stay as they are (the second
  // parameter, 1): otherwise a terminal paints them, and the rows of the last
  // band below the image, with the background.
  assert(out.starts_with("\x1bP"));
  const std::size_t q = out.find('q');
  assert(q != std::string::npos);
  return out.replace(0, q + 1, "\x1bP0;1;0q");
}

// The whole cells of `picture` that hold `changed` (its pixels), at least
// `least_height` pixels high: the cell of their top left, and their pixels.
struct CellWindow {
  int column = 0;
  int row = 0;
  Rect pixels;
};

CellWindow CellsOver(const PixelPicture& picture, const Rect& changed, int least_height) {
  const int cell_width = picture.image.width / picture.cells.Width();
  const int cell_height = picture.image.height / picture.cells.Height();
  const int first_column = changed.left / cell_width;
  int first_row = changed.top / cell_height;
  const int columns = changed.right / cell_width + 1 - first_column;
  int rows = changed.bottom / cell_height + 1 - first_row;
  while (rows * cell_height < least_height && rows < picture.cells.Height()) {
    if (first_row + rows == picture.cells.Height()) --first_row;
    ++rows;
  }
  return {first_column, first_row,
          Rect{first_column * cell_width, first_row * cell_height,
               (first_column + columns) * cell_width - 1, (first_row + rows) * cell_height - 1}};
}

// The colours an image's indices stand for: the palette's, then the border's black.
std::vector<Rgb> ImageColours(const Palette& palette) {
  std::vector<Rgb> colours(palette.begin(), palette.end());
  colours.push_back({0, 0, 0});
  return colours;
}

// An iTerm2 inline image of `window` of `picture`, stretched over its cells
// exactly (they are whole cells), which it takes from whatever was there.
std::string Iterm2Image(const Screen& screen, const Palette& palette, const PixelPicture& picture,
                        const Rect& window) {
  const int cell_width = picture.image.width / picture.cells.Width();
  const int cell_height = picture.image.height / picture.cells.Height();
  const std::vector<std::uint8_t> png = EncodeIndexedPng(
      window.Width(), window.Height(), Indices(screen, picture, window), ImageColours(palette));
  return "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) +
         ";width=" + std::to_string(window.Width() / cell_width) +
         ";height=" + std::to_string(window.Height() / cell_height) +
         ";preserveAspectRatio=0:" + Base64(png) + "\x07";
}

}  // namespace

Rect ChangedPixels(const Screen& shown, const Screen& screen) {
  Rect changed;
  for (int y = 0; y < ScreenHeight; ++y) {
    const std::uint8_t* a = shown.Row(y);
    const std::uint8_t* b = screen.Row(y);
    int first = 0;
    while (first < ScreenWidth && (a[first] & 0x0F) == (b[first] & 0x0F)) ++first;
    if (first == ScreenWidth) continue;
    int last = ScreenWidth - 1;
    while ((a[last] & 0x0F) == (b[last] & 0x0F)) --last;
    changed = Union(changed, Rect{first, y, last, y});
  }
  return changed;
}

Rect PictureArea(const PixelPicture& picture, const Rect& area) {
  const Rect& at = picture.screen;
  if (area.Empty() || at.Empty()) return {};
  // Picture pixel x shows screen column (x - at.left) * ScreenWidth / at.Width().
  const long w = at.Width(), h = at.Height();
  const Rect shown{at.left + static_cast<int>(CeilDiv(area.left * w, ScreenWidth)),
                   at.top + static_cast<int>(CeilDiv(area.top * h, ScreenHeight)),
                   at.left + static_cast<int>(CeilDiv((area.right + 1L) * w, ScreenWidth)) - 1,
                   at.top + static_cast<int>(CeilDiv((area.bottom + 1L) * h, ScreenHeight)) - 1};
  return Intersect(shown, Rect::FromSize(0, 0, picture.image));
}

KittyTile KittyChangeTile(const Screen& shown, const Screen& screen, const Palette& palette,
                          const PixelPicture& picture) {
  const Rect changed = PictureArea(picture, ChangedPixels(shown, screen));
  if (changed.Empty() || picture.cells.Empty()) return {};
  const CellWindow cells = CellsOver(picture, changed, 0);
  const int cell_width = picture.image.width / picture.cells.Width();
  const int cell_height = picture.image.height / picture.cells.Height();
  KittyTile tile;
  tile.cells = Rect::FromSize(cells.column, cells.row, cells.pixels.Width() / cell_width,
                              cells.pixels.Height() / cell_height);
  tile.image = cells.pixels.Extent();
  tile.data = Base64(Deflate(ToRgb(Indices(screen, picture, cells.pixels), palette)));
  return tile;
}

std::string KittyLayers::Picture(const Screen& screen, const Palette& palette,
                                 const PixelPicture& picture) {
  layers_.clear();
  std::string out(DeleteAll());
  if (picture.cells.Empty()) return out;
  const Rect whole = Rect::FromSize(0, 0, picture.image);
  out += KittyCommand("a=T," +
                          Keys({{"i", kPictureId},
                                {"f", 24},
                                {"s", picture.image.width},
                                {"v", picture.image.height},
                                {"C", 1},
                                {"z", 0}}) +
                          ",o=z",
                      Base64(Deflate(ToRgb(Indices(screen, picture, whole), palette))));
  next_ = 1;
  return out;
}

std::string KittyLayers::Place(const KittyTile& tile) {
  if (tile.data.empty()) return {};
  // Ids and heights go up by one a change: at a change each 0.8 s, for 54 years.
  const std::uint32_t id = kPictureId + next_;
  const std::int64_t z = next_;
  ++next_;
  std::string out = KittyCommand("a=T," +
                                     Keys({{"i", id},
                                           {"f", 24},
                                           {"s", tile.image.width},
                                           {"v", tile.image.height},
                                           {"C", 1},
                                           {"z", z}}) +
                                     ",o=z",
                                 tile.data);
  // What the new tile covers whole can show nothing any more.
  const Rect& c = tile.cells;
  std::erase_if(layers_, [&](const Layer& layer) {
    const Rect& l = layer.cells;
    const bool covered =
        l.left >= c.left && l.top >= c.top && l.right <= c.right && l.bottom <= c.bottom;
    if (covered) out += "\x1b_Ga=d,d=I,i=" + std::to_string(layer.id) + ",q=2\x1b\\";
    return covered;
  });
  layers_.push_back({id, c});
  return out;
}

ImagePiece SixelPicture(const Screen& screen, const Palette& palette, const PixelPicture& picture) {
  const Rect whole = Rect::FromSize(0, 0, picture.image);
  if (whole.Empty()) return {};
  std::vector<std::uint8_t> indices = Indices(screen, picture, whole);
  return {picture.cells.left, picture.cells.top,
          Sixel(indices, picture.image.width, picture.image.height, palette)};
}

ImagePiece SixelChange(const Screen& shown, const Screen& screen, const Palette& palette,
                       const PixelPicture& picture) {
  const Rect changed = PictureArea(picture, ChangedPixels(shown, screen));
  if (changed.Empty() || picture.cells.Empty()) return {};
  const CellWindow cells = CellsOver(picture, changed, kSixelBand);
  std::vector<std::uint8_t> indices = Indices(screen, picture, cells.pixels);
  return {picture.cells.left + cells.column, picture.cells.top + cells.row,
          Sixel(indices, cells.pixels.Width(), cells.pixels.Height(), palette)};
}

ImagePiece Iterm2Picture(const Screen& screen, const Palette& palette,
                         const PixelPicture& picture) {
  if (picture.cells.Empty()) return {};
  return {picture.cells.left, picture.cells.top,
          Iterm2Image(screen, palette, picture, Rect::FromSize(0, 0, picture.image))};
}

ImagePiece Iterm2Change(const Screen& shown, const Screen& screen, const Palette& palette,
                        const PixelPicture& picture) {
  const Rect changed = PictureArea(picture, ChangedPixels(shown, screen));
  if (changed.Empty() || picture.cells.Empty()) return {};
  const CellWindow cells = CellsOver(picture, changed, 0);
  return {picture.cells.left + cells.column, picture.cells.top + cells.row,
          Iterm2Image(screen, palette, picture, cells.pixels)};
}

}  // namespace platform
