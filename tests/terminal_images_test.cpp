// The kitty, sixel and iTerm2 images of the screen, read back as a terminal
// would read them: the pixels they leave must be the picture's, in the palette's
// colours, at every size, and a lamp change must cost little.
#include "platform/host/terminal_images.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/sequencer.h"
#include "app/signal_head.h"
#include "platform/graphics/graphics_state.h"
#include "tests/support/open_screen.h"

namespace {

using platform::CellArea;
using platform::DefaultPalette;
using platform::PixelPicture;
using platform::Rect;
using platform::Screen;

// Decodes the bytes sent for three terminal image protocols back into pixels and compares them
// with the same screen rendered by ScreenToRgb. A fixture gathers series of screens; for each
// protocol a Check function sends the first screen whole, then each next one as a change, and
// compares after every step. The decoded state is carried from step to step, so a change is right
// only on top of the screen before it. The kitty reader keeps separate stacked images and flattens
// them for the comparison, while the sixel and iTerm2 readers paint over one flat array. A last
// test holds the bytes of each lamp change to the limit below.
constexpr std::size_t kMostChangeBytes = 8192;

// ---- A kitty terminal's images, as far as these commands go.

// An image placed at a cell of the picture (counted from its top left cell).
struct KittyImage {
  int width = 0;
  int height = 0;
  // Three bytes a pixel, row after row without padding, so width * height * 3 in all; Inflate
  // resizes to exactly that, which keeps the reads in Shown in range.
  std::vector<std::uint8_t> rgb;
  int column = 0;
  int row = 0;
  int z = 0;
};

// Gathers six bits a character and takes a byte off the top whenever eight are there. For "TW" the
// values 19 and 22 make 1238 in 12 bits; shifted right by the 4 left over, that gives 77, the
// letter M. Decoding ends at the first '=', and bits short of a byte are dropped. A character
// outside the alphabet fails the test and gives an empty result.
std::vector<std::uint8_t> FromBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t v = digits.find(c);
    if (v == std::string_view::npos) {
      ADD_FAILURE() << "not base64: " << c;
      return {};
    }
    // Bytes already taken stay in the upper bits and are shifted out in time; the mask below keeps
    // them from the result, and unsigned arithmetic makes the overflow well defined.
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count & 0xFF));
    }
  }
  return out;
}

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& data, std::size_t size) {
  // The spare byte tells data that is one byte too long from data that fits: `got` then comes back
  // as size + 1. Anything longer still makes uncompress return an error instead of Z_OK.
  std::vector<std::uint8_t> out(size + 1);
  uLongf got = static_cast<uLongf>(out.size());
  const int status = uncompress(out.data(), &got, data.data(), static_cast<uLong>(data.size()));
  EXPECT_EQ(status, Z_OK);
  EXPECT_EQ(got, size) << "the data is not the size the keys give";
  // Drops the spare byte, and gives callers the promised length even after a failed expectation.
  out.resize(size);
  return out;
}

class KittyTerminal {
 public:
  // The images now held, by id. Run adds and removes entries; the tests read them to draw the
  // picture and to count what is kept.
  std::map<std::uint32_t, KittyImage> images;

  // The bytes sent with the cursor at `column`, `row` of the picture's cells.
  void Feed(std::string_view bytes, int column, int row) {
    column_ = column;
    row_ = row;
    while (!bytes.empty()) {
      ASSERT_TRUE(bytes.starts_with("\x1b_G")) << "bytes outside a graphics command";
      const std::size_t end = bytes.find("\x1b\\");
      ASSERT_NE(end, std::string_view::npos) << "graphics command without its end";
      // Skips the three bytes that open the command; the two that close it are left out here and
      // removed below.
      Chunk(bytes.substr(3, end - 3));
      bytes.remove_prefix(end + 2);
    }
    // Chunk clears keys_ only after a chunk that announces no more, so anything left here means
    // the last command was still waiting for its next part.
    EXPECT_TRUE(keys_.empty()) << "a command left unfinished";
  }

 private:
  // Handles one escape sequence, which may be only part of a command. The keys of the first part
  // are kept in keys_ and the payloads are joined in payload_ until a part comes without m=1; then
  // Run sees the command as a whole. A non-empty keys_ is the sign that a command is under way.
  void Chunk(std::string_view body) {
    const std::size_t semicolon = body.find(';');
    std::map<std::string, std::string> keys;
    // Without a semicolon the position is npos, so substr takes the whole body as keys and the
    // payload below stays empty, as a deletion may have it.
    std::string_view control = body.substr(0, semicolon);
    while (!control.empty()) {
      const std::size_t comma = control.find(',');
      const std::string_view pair = control.substr(0, comma);
      const std::size_t equals = pair.find('=');
      ASSERT_NE(equals, std::string_view::npos) << pair;
      keys[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
      control = comma == std::string_view::npos ? "" : control.substr(comma + 1);
    }
    const std::string_view payload =
        semicolon == std::string_view::npos ? "" : body.substr(semicolon + 1);
    EXPECT_LE(payload.size(), 4096U);
    // Looking the key up with [] also adds it when missing, so `keys` is never empty from here on
    // and can serve as the mark of a started command.
    EXPECT_EQ(keys["q"], "2") << "every part asks for no reply";
    const bool more = keys.count("m") != 0 && keys["m"] == "1";
    if (!keys_.empty()) {
      // A later chunk carries nothing but m and q.
      EXPECT_EQ(keys.size(), 2U);
    } else {
      keys_ = keys;
    }
    if (more) {
      // Four base64 characters make three whole bytes, so parts cut at multiples of 4 can be
      // joined without padding in the middle, where FromBase64 would stop.
      EXPECT_EQ(payload.size() % 4, 0U);
    }
    payload_ += payload;
    if (more) return;
    Run(keys_, payload_);
    keys_.clear();
    payload_.clear();
  }

  // A key that was not sent counts as 0, so an image without z lies at height 0. Takes the map by
  // non-const reference because [] needs it.
  static int Number(std::map<std::string, std::string>& keys, const char* key) {
    return keys.count(key) != 0 ? std::stoi(keys[key]) : 0;
  }

  // Carries out a finished command on `images`: a deletion of everything (d=A) or of one id (d=I),
  // or else the display of a new image. The new image lands at the cell that Feed was given, as
  // the cursor would be there.
  void Run(std::map<std::string, std::string> keys, const std::string& payload) {
    const std::uint32_t id = static_cast<std::uint32_t>(Number(keys, "i"));
    const std::string action = keys["a"];
    if (action == "d") {
      if (keys["d"] == "A") {
        images.clear();
        return;
      }
      ASSERT_EQ(keys["d"], "I");
      EXPECT_EQ(images.count(id), 1U) << "a deletion of an image that is not there";
      images.erase(id);
      return;
    }
    ASSERT_EQ(action, "T") << "only whole images are sent";
    ASSERT_EQ(keys["f"], "24");
    ASSERT_EQ(keys["o"], "z");
    const int width = Number(keys, "s");
    const int height = Number(keys, "v");
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    // An id has to be deleted before it is used again, so the sender's account of what is on the
    // terminal is checked here along with its pixels.
    EXPECT_EQ(images.count(id), 0U) << "an image of that id is still there";
    EXPECT_EQ(keys["C"], "1") << "the cursor would move";
    // The size comes from the s and v keys at three bytes a pixel; 10 x 20 pixels, for instance,
    // must inflate to exactly 600 bytes.
    images[id] = {
        width,   height, Inflate(FromBase64(payload), static_cast<std::size_t>(width) * height * 3),
        column_, row_,   Number(keys, "z")};
  }

  // The cursor's cell for the bytes being fed, set by Feed and used by Run.
  int column_ = 0;
  int row_ = 0;
  std::map<std::string, std::string> keys_;
  std::string payload_;
};

// ---- A sixel terminal's pixels: colours in percent, or not painted.

constexpr std::uint32_t kUnpainted = 0xFFFFFFFF;

// Packs three percentages into one number, a byte each, so that pixels can be compared as
// integers. The largest is 0x646464, which can't be mistaken for kUnpainted.
std::uint32_t Percent(int r, int g, int b) {
  return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

// The colour a sixel register shows for an 8-bit colour: the nearest percent.
std::uint32_t PercentOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Sixel registers hold whole percents, so the expected colours must be rounded the same way:
  // 0x55 is 85, 33.3 percent, and becomes 33; 0xAA is 170, 66.7 percent, and becomes 67.
  auto p = [](std::uint8_t c) { return static_cast<int>(std::lround(c * 100.0 / 255.0)); };
  return Percent(p(r), p(g), p(b));
}

struct SixelCanvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // kUnpainted where nothing was painted
};

// Takes the digits off the front of `s` and leaves it at the first other character. With no digit
// there it gives 0 and takes nothing, so an omitted parameter reads as 0.
int ReadNumber(std::string_view& s) {
  int n = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
    n = n * 10 + (s.front() - '0');
    s.remove_prefix(1);
  }
  return n;
}

// Paints one sixel image onto `canvas` with its top left at `left`, `top`. It must
// leave unpainted pixels alone, state its size, and paint nothing outside it.
void PaintSixel(std::string_view s, SixelCanvas& canvas, int left, int top) {
  ASSERT_TRUE(s.starts_with("\x1bP"));
  s.remove_prefix(2);
  std::vector<int> params;
  while (!s.empty() && s.front() != 'q') {
    params.push_back(ReadNumber(s));
    if (!s.empty() && s.front() == ';') s.remove_prefix(1);
  }
  ASSERT_FALSE(s.empty());
  s.remove_prefix(1);
  ASSERT_GE(params.size(), 2U);
  EXPECT_EQ(params[1], 1) << "unpainted pixels would take the background";
  ASSERT_TRUE(s.ends_with("\x1b\\"));
  s.remove_suffix(2);

  // Starts empty for each image, so an image that relies on a colour set by an earlier one fails
  // at the register check below.
  std::map<int, std::uint32_t> registers;
  int width = -1, height = -1;
  // The pen: the chosen register, the column, and the top row of the current band of six rows.
  int colour = 0, x = 0, band = 0;
  while (!s.empty()) {
    const char c = s.front();
    s.remove_prefix(1);
    if (c == '"') {
      const int pan = ReadNumber(s);
      s.remove_prefix(1);
      const int pad = ReadNumber(s);
      s.remove_prefix(1);
      width = ReadNumber(s);
      s.remove_prefix(1);
      height = ReadNumber(s);
      EXPECT_EQ(pan, 1);
      EXPECT_EQ(pad, 1);
    } else if (c == '#') {
      // A number alone selects a register; followed by ";2;r;g;b" it also sets it. Either way it
      // is the colour of the sixels that follow.
      colour = ReadNumber(s);
      if (!s.empty() && s.front() == ';') {
        s.remove_prefix(1);
        ASSERT_EQ(ReadNumber(s), 2) << "colours are given as RGB";
        int rgb[3];
        for (int& v : rgb) {
          s.remove_prefix(1);
          v = ReadNumber(s);
        }
        registers[colour] = Percent(rgb[0], rgb[1], rgb[2]);
      }
    } else if (c == '$') {
      // Back to the left edge of the same band, so another colour can be laid over it; '-' goes on
      // to the next band as well.
      x = 0;
    } else if (c == '-') {
      x = 0;
      band += 6;
    } else {
      int count = 1;
      char sixel = c;
      // A repeat: "!5~" stands for five '~' side by side. A sixel without this is a run of one.
      if (c == '!') {
        count = ReadNumber(s);
        sixel = s.front();
        s.remove_prefix(1);
      }
      ASSERT_TRUE(sixel >= '?' && sixel <= '~') << "not a sixel: " << int{sixel};
      // Six bits, the lowest being the top pixel of the column. 'A' is 2 above '?', so only bit 1
      // is set and only the second row of the band is painted.
      const int bits = sixel - '?';
      ASSERT_GE(width, 0) << "no size given before the pixels";
      for (int bit = 0; bit < 6; ++bit) {
        // Clear bits are skipped before the bounds are checked. That lets the last band reach
        // below the image: with 460 rows it starts at row 456, and only its bits 0 to 3 may be
        // set.
        if ((bits >> bit & 1) == 0) continue;
        const int y = band + bit;
        ASSERT_LT(y, height) << "painted below the image";
        ASSERT_LE(x + count, width) << "painted right of the image";
        ASSERT_EQ(registers.count(colour), 1U) << "register " << colour << " not set";
        for (int i = 0; i < count; ++i) {
          const int cx = left + x + i, cy = top + y;
          ASSERT_TRUE(cx < canvas.width && cy < canvas.height) << "off the picture";
          canvas.pixels[static_cast<std::size_t>(cy) * canvas.width + cx] = registers[colour];
        }
      }
      // Moves on even when no bit was set, which is how a run of '?' skips over pixels that must
      // stay as they are.
      x += count;
    }
  }
}

// ---- The pictures expected.

std::vector<std::uint32_t> ExpectedPercent(const Screen& screen, const PixelPicture& picture) {
  std::vector<std::uint8_t> rgb;
  platform::ScreenToRgb(screen, DefaultPalette, picture.width, picture.height, picture.screen, rgb);
  std::vector<std::uint32_t> out(rgb.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = PercentOf(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  }
  return out;
}

// Where two pictures first differ, for a readable failure.
std::optional<std::string> FirstDifference(const std::vector<std::uint32_t>& got,
                                           const std::vector<std::uint32_t>& want, int width) {
  if (got.size() != want.size()) return "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      char text[96];
      // The index runs row by row, so in a picture 620 wide index 1300 is reported as 60,2. A
      // pixel that was never painted shows as FFFFFFFF.
      std::snprintf(text, sizeof text, "at %zu,%zu: %06X instead of %06X", i % width, i / width,
                    got[i], want[i]);
      return text;
    }
  }
  return std::nullopt;
}

// Joins each three bytes into 0xRRGGBB. No such value equals kUnpainted, so a pixel left out by
// the first picture is always found as a difference.
std::vector<std::uint32_t> Packed(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint32_t> out(rgb.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint32_t>(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
  }
  return out;
}

std::vector<std::uint32_t> ExpectedRgb(const Screen& screen, const PixelPicture& picture) {
  std::vector<std::uint8_t> rgb;
  platform::ScreenToRgb(screen, DefaultPalette, picture.width, picture.height, picture.screen, rgb);
  return Packed(rgb);
}

// ---- Picture sizes.

struct SizeCase {
  // Also becomes the end of the test's name, so it must be unique and hold only letters and
  // digits.
  const char* name;
  PixelPicture picture;
};

// GoogleTest finds this by the argument's type and prints the name in place of the bytes of the
// struct.
void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.name;
}

// `columns` x `rows` cells of `cw` x `ch` at `left`, `top`, the screen at `at`.
PixelPicture Picture(int left, int top, int columns, int rows, int cw, int ch, Rect at) {
  // The pixel size is the cells times the cell size, so dividing it by the cells gives the cell
  // size back exactly; the painters depend on that. `at` includes its last column and row: {0, 0,
  // 640, 480} is 641 x 481 pixels.
  return {CellArea{left, top, columns, rows}, columns * cw, rows * ch, at};
}

const SizeCase kSizes[] = {
    // 620 x 460: the screen shrunk, 460 rows not a whole number of sixel bands.
    {"Shrunk80x24", platform::FitPixels(80, 24, {10, 20})},
    {"Scale1", platform::FitPixels(80, 24, {16, 32})},
    // Rows of 1923 bytes: no multiple of 4. One row and column shown twice.
    {"Odd641x481", Picture(0, 0, 641, 481, 1, 1, {0, 0, 640, 480})},
    // 1295 x 975 with the screen at twice its size in the middle, black around.
    {"Scale2Odd", Picture(2, 1, 185, 75, 7, 13, {7, 7, 1286, 966})},
    // 477 x 407, the screen at 472 x 354 off centre.
    {"ShrunkOdd", Picture(3, 1, 53, 37, 9, 11, {2, 24, 473, 377})},
    {"Scale4", platform::FitPixels(300, 100, {10, 20})},
};

// ---- Screens: the signal head through its lamp changes, and a pattern of every
// colour whose edges show any pixel out of place.

class Screens : public testing_support::OpenScreen {
 protected:
  void SetUp() override {
    // The base class has to set up first, before anything is drawn or the live screen is read.
    OpenScreen::SetUp();
    DrawSignalHead();
    lamps.push_back(platform::LiveScreen());
    // With the screen stored before the loop this makes six, so there are five changes between
    // neighbours.
    for (int tick = 0; tick < 5; ++tick) {
      SequencerTick();
      lamps.push_back(platform::LiveScreen());
    }
    for (int y = 0; y < platform::ScreenHeight; ++y)
      for (int x = 0; x < platform::ScreenWidth; ++x)
        pattern.At(x, y) = static_cast<std::uint8_t>((x / 3 + y / 5 * 7 + (x == y)) % 16);
  }

  // The pattern, and then changes to it: a pixel in each corner, a block.
  std::vector<Screen> PatternChanges() const {
    // Each screen is a copy that keeps the changes before it, so two neighbours differ only by the
    // latest one. There are four in all, the first being the plain pattern.
    std::vector<Screen> screens{pattern};
    Screen s = pattern;
    // Flipping all four bits turns index c into 15 - c, which is never c itself, so the pixel is
    // sure to change.
    s.At(0, 0) ^= 0x0F;
    screens.push_back(s);
    s.At(639, 479) ^= 0x0F;
    screens.push_back(s);
    for (int y = 200; y < 217; ++y)
      for (int x = 301; x < 334; ++x) s.At(x, y) = static_cast<std::uint8_t>((x + y) % 16);
    screens.push_back(s);
    return screens;
  }

  // The signal head before the first tick and after each one, in order; neighbours are used as
  // before and after of a change.
  std::vector<Screen> lamps;
  Screen pattern;
};

class Images : public Screens, public ::testing::WithParamInterface<SizeCase> {};

// Shows `screens` one after another, the first whole and each next as a change,
// and checks the terminal's picture after each.
// What a kitty terminal shows of the picture: its images by height, each over
// those below it, at its cell.
std::vector<std::uint32_t> Shown(const KittyTerminal& terminal, const PixelPicture& picture) {
  std::vector<const KittyImage*> images;
  for (const auto& [id, image] : terminal.images) images.push_back(&image);
  std::stable_sort(images.begin(), images.end(),
                   [](const KittyImage* a, const KittyImage* b) { return a->z < b->z; });
  const int cw = picture.width / picture.cells.columns;
  const int ch = picture.height / picture.cells.rows;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(picture.width) * picture.height,
                                    kUnpainted);
  for (const KittyImage* image : images) {
    const std::vector<std::uint32_t> packed = Packed(image->rgb);
    EXPECT_LE(image->column * cw + image->width, picture.width);
    EXPECT_LE(image->row * ch + image->height, picture.height);
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        pixels[static_cast<std::size_t>(image->row * ch + y) * picture.width + image->column * cw +
               x] = packed[static_cast<std::size_t>(y) * image->width + x];
  }
  return pixels;
}

// Shows `screens` one after another, the first whole and each next as a change,
// then all but the first again, and checks the terminal's picture after each and that it holds
// no more than `most_images` images.
void CheckKitty(const std::vector<Screen>& screens, const PixelPicture& picture,
                std::size_t most_images) {
  KittyTerminal terminal;
  platform::KittyLayers layers;
  terminal.Feed(layers.Picture(screens[0], DefaultPalette, picture), 0, 0);
  // For four screens the order is 0, 1, 2, 3, 1, 2, 3. The step from 3 back to 1 undoes changes,
  // and the second round shows whether tiles that have been covered are removed or pile up.
  std::vector<std::size_t> order(2 * screens.size() - 1);
  for (std::size_t n = 0; n < order.size(); ++n)
    order[n] = n < screens.size() ? n : n - screens.size() + 1;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const std::size_t i = order[n];
    if (n > 0) {
      // The change is worked out against the screen shown just before, not the one before it in
      // `screens`; the two differ at the jump back to 1.
      const platform::KittyTile tile =
          platform::KittyChangeTile(screens[order[n - 1]], screens[i], DefaultPalette, picture);
      // One `layers` and one `terminal` last through the whole run, since the deletions Place
      // sends refer to tiles it placed earlier. The tile's cells count from the picture's corner,
      // as Feed expects.
      terminal.Feed(layers.Place(tile), tile.cells.left, tile.cells.top);
    }
    // The whole picture is one image and each tile another, so the sender's count must match what
    // the terminal really holds.
    EXPECT_EQ(terminal.images.size(), layers.Tiles() + 1);
    EXPECT_LE(terminal.images.size(), most_images) << "images are kept that show nothing";
    if (auto diff = FirstDifference(Shown(terminal, picture), ExpectedRgb(screens[i], picture),
                                    picture.width)) {
      FAIL() << "screen " << i << " (" << n << "): " << *diff;
    }
  }
}

// Turns the piece's terminal cell into a pixel of the canvas. With the picture at cell 2,1 and
// cells of 7 x 13, a piece at column 5, row 3 starts at pixel 21,26. A piece without bytes paints
// nothing, which is right only if nothing visible changed; the comparison after it tells.
void PaintPiece(const platform::ImagePiece& piece, const PixelPicture& picture,
                SixelCanvas& canvas) {
  if (piece.bytes.empty()) return;
  const int cw = picture.width / picture.cells.columns;
  const int ch = picture.height / picture.cells.rows;
  ASSERT_GE(piece.column, picture.cells.left);
  ASSERT_GE(piece.row, picture.cells.top);
  PaintSixel(piece.bytes, canvas, (piece.column - picture.cells.left) * cw,
             (piece.row - picture.cells.top) * ch);
}

void CheckSixel(const std::vector<Screen>& screens, const PixelPicture& picture) {
  // Never cleared between screens, so whatever a change fails to repaint keeps its old colour and
  // shows up as a difference.
  SixelCanvas canvas{picture.width, picture.height,
                     std::vector<std::uint32_t>(
                         static_cast<std::size_t>(picture.width) * picture.height, kUnpainted)};
  const platform::ImagePiece whole = platform::SixelPicture(screens[0], DefaultPalette, picture);
  EXPECT_EQ(whole.column, picture.cells.left);
  EXPECT_EQ(whole.row, picture.cells.top);
  PaintPiece(whole, picture, canvas);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (i > 0) {
      PaintPiece(platform::SixelChange(screens[i - 1], screens[i], DefaultPalette, picture),
                 picture, canvas);
    }
    if (auto diff =
            FirstDifference(canvas.pixels, ExpectedPercent(screens[i], picture), picture.width)) {
      FAIL() << "screen " << i << ": " << *diff;
    }
  }
}

// ---- An iTerm2 terminal: each image, a PNG (read by libpng), fills the cells
// it names from the cursor's cell on.

void PaintIterm2(const platform::ImagePiece& piece, const PixelPicture& picture,
                 std::vector<std::uint32_t>& pixels) {
  if (piece.bytes.empty()) return;
  const std::string_view prefix = "\x1b]1337;File=inline=1;";
  ASSERT_TRUE(piece.bytes.starts_with(prefix));
  ASSERT_TRUE(piece.bytes.ends_with("\x07"));
  const std::size_t colon = piece.bytes.find(':');
  ASSERT_NE(colon, std::string::npos);
  std::map<std::string, int> keys;
  for (std::string_view rest(piece.bytes.data() + prefix.size(), colon - prefix.size());
       !rest.empty();) {
    // The last pair has no semicolon after it; the smaller of npos and the size then ends it at
    // the end of the text, and the same care is needed when removing it.
    const std::size_t end = std::min(rest.find(';'), rest.size());
    const std::string_view pair = rest.substr(0, end);
    const std::size_t equals = pair.find('=');
    ASSERT_NE(equals, std::string_view::npos);
    keys[std::string(pair.substr(0, equals))] = std::stoi(std::string(pair.substr(equals + 1)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  EXPECT_EQ(keys["preserveAspectRatio"], 0);
  std::vector<std::uint8_t> png = FromBase64(
      std::string_view(piece.bytes).substr(colon + 1).substr(0, piece.bytes.size() - colon - 2));
  // The size key counts the bytes of the PNG itself, not of its base64 text.
  EXPECT_EQ(static_cast<std::size_t>(keys["size"]), png.size());

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
  // Must be set between the two read calls: it picks the layout libpng converts to, and
  // PNG_IMAGE_SIZE on the next line is worked out from it.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows without padding, which is what Packed needs.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  const int cw = picture.width / picture.cells.columns;
  const int ch = picture.height / picture.cells.rows;
  // Stretched over the cells it names, which are whole cells of the picture.
  ASSERT_EQ(static_cast<int>(image.width), keys["width"] * cw);
  ASSERT_EQ(static_cast<int>(image.height), keys["height"] * ch);
  const int left = (piece.column - picture.cells.left) * cw;
  const int top = (piece.row - picture.cells.top) * ch;
  ASSERT_GE(left, 0);
  ASSERT_GE(top, 0);
  ASSERT_LE(left + static_cast<int>(image.width), picture.width);
  ASSERT_LE(top + static_cast<int>(image.height), picture.height);
  const std::vector<std::uint32_t> packed = Packed(rgb);
  for (int y = 0; y < static_cast<int>(image.height); ++y)
    for (int x = 0; x < static_cast<int>(image.width); ++x)
      pixels[static_cast<std::size_t>(top + y) * picture.width + left + x] =
          packed[static_cast<std::size_t>(y) * image.width + x];
}

void CheckIterm2(const std::vector<Screen>& screens, const PixelPicture& picture) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(picture.width) * picture.height,
                                    kUnpainted);
  const platform::ImagePiece whole = platform::Iterm2Picture(screens[0], DefaultPalette, picture);
  EXPECT_EQ(whole.column, picture.cells.left);
  EXPECT_EQ(whole.row, picture.cells.top);
  PaintIterm2(whole, picture, pixels);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (i > 0) {
      PaintIterm2(platform::Iterm2Change(screens[i - 1], screens[i], DefaultPalette, picture),
                  picture, pixels);
    }
    // Compares full 8-bit colours, unlike the sixel check, because a PNG carries them without
    // rounding.
    if (auto diff = FirstDifference(pixels, ExpectedRgb(screens[i], picture), picture.width)) {
      FAIL() << "screen " << i << ": " << *diff;
    }
  }
}

TEST_P(Images, Iterm2ShowsThePictureAndEachChange) {
  const PixelPicture& picture = GetParam().picture;
  CheckIterm2(PatternChanges(), picture);
  CheckIterm2(lamps, picture);
}

TEST_P(Images, KittyShowsThePictureAndEachChange) {
  const PixelPicture& picture = GetParam().picture;
  // The pattern's changes are apart, and then all of it.
  CheckKitty(PatternChanges(), picture, 5);
  // The picture and a tile for the top two lamps and one for the lower two.
  CheckKitty(lamps, picture, 3);
}

TEST_P(Images, SixelShowsThePictureAndEachChangeInPercentOfThePalette) {
  const PixelPicture& picture = GetParam().picture;
  CheckSixel(PatternChanges(), picture);
  CheckSixel(lamps, picture);
}

TEST_P(Images, NothingIsSentForAChangeThatDoesNotShow) {
  const PixelPicture& picture = GetParam().picture;
  EXPECT_EQ(platform::KittyChangeTile(pattern, pattern, DefaultPalette, picture).data, "");
  EXPECT_EQ(platform::SixelChange(pattern, pattern, DefaultPalette, picture).bytes, "");
  EXPECT_EQ(platform::Iterm2Change(pattern, pattern, DefaultPalette, picture).bytes, "");
  // A shrunk picture leaves out some screen columns: changing one shows nothing.
  for (int x = 0; x < platform::ScreenWidth; ++x) {
    // Looks for the first column with no pixel in the picture and tries only that one. Sizes that
    // show every column pass through the loop without a check.
    if (!platform::PictureArea(picture, {x, 0, x, 479}).Empty()) continue;
    Screen changed = pattern;
    for (int y = 0; y < platform::ScreenHeight; ++y) changed.At(x, y) ^= 0x0F;
    EXPECT_EQ(platform::KittyChangeTile(pattern, changed, DefaultPalette, picture).data, "");
    EXPECT_EQ(platform::SixelChange(pattern, changed, DefaultPalette, picture).bytes, "");
    EXPECT_EQ(platform::Iterm2Change(pattern, changed, DefaultPalette, picture).bytes, "");
    break;
  }
}

// Runs every Images test once for each size, with the size's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Sizes, Images, ::testing::ValuesIn(kSizes),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- What a lamp change costs on the wire.

struct BudgetCase {
  const char* name;
  int columns, rows;
};

using LampChangeBytes = Screens;

TEST_F(LampChangeBytes, StayWithin8KiBUpTo300x100Cells) {
  for (const BudgetCase& c : {BudgetCase{"80x24", 80, 24}, BudgetCase{"300x100", 300, 100}}) {
    const PixelPicture picture = platform::FitPixels(c.columns, c.rows, {10, 20});
    std::size_t most_kitty = 0, most_sixel = 0, most_iterm2 = 0;
    for (std::size_t i = 1; i < lamps.size(); ++i) {
      // Fresh for each change, so the size measured is that of one tile placed alone and doesn't
      // depend on the changes before it.
      platform::KittyLayers layers;
      const std::size_t kitty =
          layers.Place(platform::KittyChangeTile(lamps[i - 1], lamps[i], DefaultPalette, picture))
              .size();
      const std::size_t sixel =
          platform::SixelChange(lamps[i - 1], lamps[i], DefaultPalette, picture).bytes.size();
      const std::size_t iterm2 =
          platform::Iterm2Change(lamps[i - 1], lamps[i], DefaultPalette, picture).bytes.size();
      EXPECT_LE(kitty, kMostChangeBytes) << c.name << " change " << i;
      EXPECT_LE(sixel, kMostChangeBytes) << c.name << " change " << i;
      EXPECT_LE(iterm2, kMostChangeBytes) << c.name << " change " << i;
      most_kitty = std::max(most_kitty, kitty);
      most_sixel = std::max(most_sixel, sixel);
      most_iterm2 = std::max(most_iterm2, iterm2);
    }
    // Printed for information only; the whole pictures have no limit here, just the changes above.
    std::cout << c.name << " cells, " << picture.width << " x " << picture.height
              << " pixels: whole picture kitty "
              << platform::KittyLayers().Picture(lamps.back(), DefaultPalette, picture).size()
              << ", sixel "
              << platform::SixelPicture(lamps.back(), DefaultPalette, picture).bytes.size()
              << ", iTerm2 "
              << platform::Iterm2Picture(lamps.back(), DefaultPalette, picture).bytes.size()
              << " bytes; most for a lamp change kitty " << most_kitty << ", sixel " << most_sixel
              << ", iTerm2 " << most_iterm2 << "\n";
  }
}

}  // namespace
