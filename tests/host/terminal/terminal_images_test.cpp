// The kitty, sixel and iTerm2 images of the screen, read back as a terminal
// would read them: the pixels they leave must be the picture's, in the palette's
// colours, at every size, and a lamp change must cost little.
#include "platform/host/terminal/terminal_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/sequencer.h"
#include "app/signal_head.h"
#include "platform/graphics/graphics_state.h"
#include "tests/support/open_screen.h"
#include "tests/support/terminal_image_decoder.h"

namespace {

using platform::DefaultPalette;
using platform::PixelPicture;
using platform::Rect;
using platform::Screen;
using testing_support::FromBase64;
using testing_support::KittyImage;
using testing_support::kUnpainted;
using testing_support::PaintSixel;
using testing_support::PercentOf;
using testing_support::SixelCanvas;

constexpr std::size_t kMostChangeBytes = 8192;

// ---- The pictures expected.

std::vector<std::uint32_t> ExpectedPercent(const Screen& screen, const PixelPicture& picture) {
  std::vector<std::uint8_t> rgb;
  platform::ScreenToRgb(screen, DefaultPalette, picture.image.width, picture.image.height,
                        picture.screen, rgb);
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
      std::snprintf(text, sizeof text, "at %zu,%zu: %06X instead of %06X", i % width, i / width,
                    got[i], want[i]);
      return text;
    }
  }
  return std::nullopt;
}

std::vector<std::uint32_t> Packed(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint32_t> out(rgb.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint32_t>(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
  }
  return out;
}

std::vector<std::uint32_t> ExpectedRgb(const Screen& screen, const PixelPicture& picture) {
  std::vector<std::uint8_t> rgb;
  platform::ScreenToRgb(screen, DefaultPalette, picture.image.width, picture.image.height,
                        picture.screen, rgb);
  return Packed(rgb);
}

// ---- Picture sizes.

struct SizeCase {
  const char* name;
  PixelPicture picture;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.name;
}

// `columns` x `rows` cells of `cw` x `ch` at `left`, `top`, the screen at `at`.
PixelPicture Picture(int left, int top, int columns, int rows, int cw, int ch, Rect at) {
  return {Rect::FromSize(left, top, columns, rows), {columns * cw, rows * ch}, at};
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
    OpenScreen::SetUp();
    DrawSignalHead();
    lamps.push_back(platform::LiveScreen());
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
    std::vector<Screen> screens{pattern};
    Screen s = pattern;
    s.At(0, 0) ^= 0x0F;
    screens.push_back(s);
    s.At(639, 479) ^= 0x0F;
    screens.push_back(s);
    for (int y = 200; y < 217; ++y)
      for (int x = 301; x < 334; ++x) s.At(x, y) = static_cast<std::uint8_t>((x + y) % 16);
    screens.push_back(s);
    return screens;
  }

  std::vector<Screen> lamps;
  Screen pattern;
};

class Images : public Screens, public ::testing::WithParamInterface<SizeCase> {};

// Shows `screens` one after another, the first whole and each next as a change,
// and checks the terminal's picture after each.
// What a kitty terminal shows of the picture: its images by height, each over
// those below it, at its cell.
std::vector<std::uint32_t> Shown(const testing_support::KittyImages& terminal,
                                 const PixelPicture& picture) {
  const std::vector<const KittyImage*> images = terminal.ByHeight();
  const int cw = picture.image.width / picture.cells.Width();
  const int ch = picture.image.height / picture.cells.Height();
  std::vector<std::uint32_t> pixels(
      static_cast<std::size_t>(picture.image.width) * picture.image.height, kUnpainted);
  for (const KittyImage* image : images) {
    const std::vector<std::uint32_t> packed = Packed(image->rgb);
    EXPECT_LE(image->column * cw + image->width, picture.image.width);
    EXPECT_LE(image->row * ch + image->height, picture.image.height);
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        pixels[static_cast<std::size_t>(image->row * ch + y) * picture.image.width +
               image->column * cw + x] = packed[static_cast<std::size_t>(y) * image->width + x];
  }
  return pixels;
}

// Shows `screens` one after another, the first whole and each next as a change,
// then all but the first again, and checks the terminal's picture after each and that it holds
// no more than `most_images` images.
void CheckKitty(const std::vector<Screen>& screens, const PixelPicture& picture,
                std::size_t most_images) {
  testing_support::KittyImages terminal;
  platform::KittyLayers layers;
  terminal.Feed(layers.Picture(screens[0], DefaultPalette, picture), 0, 0);
  std::vector<std::size_t> order(2 * screens.size() - 1);
  for (std::size_t n = 0; n < order.size(); ++n)
    order[n] = n < screens.size() ? n : n - screens.size() + 1;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const std::size_t i = order[n];
    if (n > 0) {
      const platform::KittyTile tile =
          platform::KittyChangeTile(screens[order[n - 1]], screens[i], DefaultPalette, picture);
      terminal.Feed(layers.Place(tile), tile.cells.left, tile.cells.top);
    }
    EXPECT_EQ(terminal.images.size(), layers.Tiles() + 1);
    EXPECT_LE(terminal.images.size(), most_images) << "images are kept that show nothing";
    if (auto diff = FirstDifference(Shown(terminal, picture), ExpectedRgb(screens[i], picture),
                                    picture.image.width)) {
      FAIL() << "screen " << i << " (" << n << "): " << *diff;
    }
  }
}

// Shows `screens` one after another, the first whole and each next as a change
// of whole cells, each painted by `paint` (bytes, canvas, its left and top pixel,
// the cell's width and height) at its cell, and compares what the terminal shows
// after each with `expected`.
template <typename Whole, typename Change, typename Paint, typename Expected>
void CheckPieces(const std::vector<Screen>& screens, const PixelPicture& picture, Whole whole,
                 Change change, Paint paint, Expected expected) {
  SixelCanvas canvas{
      picture.image.width, picture.image.height,
      std::vector<std::uint32_t>(
          static_cast<std::size_t>(picture.image.width) * picture.image.height, kUnpainted)};
  const int cw = picture.image.width / picture.cells.Width();
  const int ch = picture.image.height / picture.cells.Height();
  auto show = [&](const platform::ImagePiece& piece) {
    if (piece.bytes.empty()) return;
    ASSERT_GE(piece.column, picture.cells.left);
    ASSERT_GE(piece.row, picture.cells.top);
    paint(piece.bytes, canvas, (piece.column - picture.cells.left) * cw,
          (piece.row - picture.cells.top) * ch, cw, ch);
  };
  const platform::ImagePiece first = whole(screens[0], DefaultPalette, picture);
  EXPECT_EQ(first.column, picture.cells.left);
  EXPECT_EQ(first.row, picture.cells.top);
  show(first);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (i > 0) show(change(screens[i - 1], screens[i], DefaultPalette, picture));
    if (auto diff =
            FirstDifference(canvas.pixels, expected(screens[i], picture), picture.image.width)) {
      FAIL() << "screen " << i << ": " << *diff;
    }
  }
}

void CheckSixel(const std::vector<Screen>& screens, const PixelPicture& picture) {
  CheckPieces(
      screens, picture, platform::SixelPicture, platform::SixelChange,
      [](const std::string& bytes, SixelCanvas& canvas, int x, int y, int, int) {
        PaintSixel(bytes, canvas, x, y);
      },
      ExpectedPercent);
}

// ---- An iTerm2 terminal: each image, a PNG (read by libpng), fills the cells
// it names from the cursor's cell on.

void CheckIterm2(const std::vector<Screen>& screens, const PixelPicture& picture) {
  CheckPieces(screens, picture, platform::Iterm2Picture, platform::Iterm2Change,
              testing_support::PaintIterm2, ExpectedRgb);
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
  // A shrunk picture leaves out some screen columns and rows: changing one shows
  // nothing. Which, by nearest neighbour: picture pixel p of the screen's
  // width shows screen column p * 640 / width, and so for the rows.
  const Rect& at = picture.screen;
  std::vector<bool> column_shown(platform::ScreenWidth), row_shown(platform::ScreenHeight);
  for (int p = 0; p < at.Width(); ++p) column_shown[p * platform::ScreenWidth / at.Width()] = true;
  for (int p = 0; p < at.Height(); ++p) row_shown[p * platform::ScreenHeight / at.Height()] = true;
  int checked = 0;
  std::vector<std::string> sent;  // the changes that sent something
  auto check = [&](const std::string& what, const Screen& changed) {
    ++checked;
    if (!platform::KittyChangeTile(pattern, changed, DefaultPalette, picture).data.empty() ||
        !platform::SixelChange(pattern, changed, DefaultPalette, picture).bytes.empty() ||
        !platform::Iterm2Change(pattern, changed, DefaultPalette, picture).bytes.empty()) {
      sent.push_back(what);
    }
  };
  for (int x = 0; x < platform::ScreenWidth; ++x) {
    if (column_shown[x]) continue;
    Screen changed = pattern;
    for (int y = 0; y < platform::ScreenHeight; ++y) changed.At(x, y) ^= 0x0F;
    check("column " + std::to_string(x), changed);
  }
  for (int y = 0; y < platform::ScreenHeight; ++y) {
    if (row_shown[y]) continue;
    Screen changed = pattern;
    for (int x = 0; x < platform::ScreenWidth; ++x) changed.At(x, y) ^= 0x0F;
    check("row " + std::to_string(y), changed);
  }
  if (at.Width() < platform::ScreenWidth || at.Height() < platform::ScreenHeight) {
    EXPECT_GT(checked, 0) << "a shrunk picture that shows every screen pixel";
  }
  EXPECT_TRUE(sent.empty()) << sent.size() << " of " << checked
                            << " changes that do not show sent something, the first "
                            << (sent.empty() ? "" : sent.front());
}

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
    std::cout << c.name << " cells, " << picture.image.width << " x " << picture.image.height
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
