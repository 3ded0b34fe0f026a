// Scaling screen memory into a host's pixels: where the picture stands in a
// target, and that every target pixel is exactly its screen pixel's colour,
// with nothing written outside the rectangle asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/desktop/scale_pixels.h"

namespace {

using platform::FitScreen;
using platform::Placement;
using platform::Rect;
using platform::ScaleScreen;
using platform::Screen;

struct FitCase {
  int width, height;
  Placement expected;
  int max_scale = platform::kMaxScale;
};

class FitScreens : public testing::TestWithParam<FitCase> {};

TEST_P(FitScreens, LargestWholeScaleCentred) {
  const FitCase& c = GetParam();
  const Placement got = FitScreen(c.width, c.height, c.max_scale);
  EXPECT_EQ(got.scale, c.expected.scale);
  EXPECT_EQ(got.picture.left, c.expected.picture.left);
  EXPECT_EQ(got.picture.top, c.expected.picture.top);
  EXPECT_EQ(got.picture.Width(), c.expected.picture.Width());
  EXPECT_EQ(got.picture.Height(), c.expected.picture.Height());
  EXPECT_EQ(got.picture.Width() * 3, got.picture.Height() * 4) << "the picture keeps its shape";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FitScreens,
    testing::Values(FitCase{640, 480, Placement::Scaled(1, 0, 0)},
                    FitCase{1280, 1024, Placement::Scaled(2, 0, 32)},
                    FitCase{1920, 1080, Placement::Scaled(2, 320, 60)},
                    FitCase{1280, 960, Placement::Scaled(2, 0, 0)},
                    FitCase{1279, 960, Placement::Scaled(1, 319, 240)},
                    FitCase{2560, 1440, Placement::Scaled(3, 320, 0)},
                    FitCase{3840, 2160, Placement::Scaled(4, 640, 120)},
                    FitCase{641, 481, Placement::Scaled(1, 0, 0)},
                    // Smaller than the screen: the whole picture shrunk, 4:3, centred.
                    FitCase{320, 240, {1, Rect::FromSize(0, 0, 320, 240)}},
                    FitCase{320, 200, {1, Rect::FromSize(28, 1, 264, 198)}},
                    FitCase{639, 480, {1, Rect::FromSize(1, 1, 636, 477)}},
                    FitCase{1280, 479, {1, Rect::FromSize(322, 1, 636, 477)}},
                    FitCase{3, 2, {1, Rect::FromSize(-0, -0, 4, 3)}},
                    FitCase{0, 0, {1, Rect::FromSize(-2, -1, 4, 3)}},
                    // However large the window, the picture is bounded; a host may
                    // bound it further (to what its display can show).
                    FitCase{32767, 32767, Placement::Scaled(9, 13503, 14223)},
                    FitCase{3840, 2160, Placement::Scaled(2, 1280, 600), 2}),
    [](const auto& test) {
      return std::to_string(test.param.width) + "x" + std::to_string(test.param.height) +
             (test.param.max_scale == platform::kMaxScale
                  ? ""
                  : "AtMost" + std::to_string(test.param.max_scale));
    });

// A target with a row pitch wider than its pixels, so that stray writes into the
// padding show too, and a sentinel in every byte.
struct Target {
  Target(int w, int h, int bpp) : width(w), height(h), bytes_per_pixel(bpp), pitch(w * bpp + 12) {
    bytes.assign(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h), kSentinel);
  }
  platform::PixelTarget View() { return {bytes.data(), pitch, bytes_per_pixel, {width, height}}; }
  const std::byte* At(int x, int y) const {
    return bytes.data() + static_cast<std::ptrdiff_t>(y) * pitch +
           static_cast<std::ptrdiff_t>(x) * bytes_per_pixel;
  }

  static constexpr std::byte kSentinel{0xA5};
  int width, height, bytes_per_pixel, pitch;
  std::vector<std::byte> bytes;
};

// Sixteen colours with four distinct bytes each, none of them the sentinel.
platform::TargetColours Colours() {
  platform::TargetColours colours{};
  for (std::uint32_t i = 0; i < 16; ++i) colours[i] = 0x01020304u * (i + 1) + 0x10000000u * i;
  return colours;
}

std::unique_ptr<Screen> Picture() {
  auto screen = std::make_unique<Screen>();
  for (int y = 0; y < platform::ScreenHeight; ++y)
    for (int x = 0; x < platform::ScreenWidth; ++x)
      screen->At(x, y) = static_cast<std::uint8_t>((x * 7 + y * 3 + x / 5) % 16);
  return screen;
}

// Every target pixel inside `written` holds the colour of the screen pixel it
// scales; every byte outside it is untouched.
void ExpectScaled(const Target& target, const Screen& screen, const Placement& at,
                  const Rect& written) {
  const platform::TargetColours colours = Colours();
  const auto bpp = static_cast<std::size_t>(target.bytes_per_pixel);
  for (int y = 0; y < target.height; ++y) {
    for (int x = 0; x < target.width; ++x) {
      const std::byte* pixel = target.At(x, y);
      if (written.Contains(x, y)) {
        const int sx = (x - at.picture.left) * platform::ScreenWidth / at.picture.Width();
        const int sy = (y - at.picture.top) * platform::ScreenHeight / at.picture.Height();
        const std::uint32_t want = colours[screen.At(sx, sy)];
        ASSERT_EQ(std::memcmp(pixel, &want, bpp), 0) << "pixel " << x << "," << y;
      } else {
        for (std::size_t b = 0; b < bpp; ++b)
          ASSERT_EQ(pixel[b], Target::kSentinel) << "stray write at " << x << "," << y;
      }
    }
    for (int pad = target.width * target.bytes_per_pixel; pad < target.pitch; ++pad)
      ASSERT_EQ(target.bytes[static_cast<std::size_t>(y * target.pitch + pad)], Target::kSentinel)
          << "write into the padding of row " << y;
  }
}

struct ScaleCase {
  const char* name;
  int scale;
  int bytes_per_pixel;
  Rect rect;               // of the screen
  int target_w, target_h;  // the target, exactly the picture's size when 0
  int left, top;           // the placement's offset
  Rect expected;           // what is written, in target pixels
};

class ScaleScreens : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleScreens, WriteExactlyTheScaledRectangle) {
  const ScaleCase& c = GetParam();
  const int w = c.target_w != 0 ? c.target_w : 640 * c.scale + 2 * c.left;
  const int h = c.target_h != 0 ? c.target_h : 480 * c.scale + 2 * c.top;
  Target target(w, h, c.bytes_per_pixel);
  const auto screen = Picture();
  const Placement at = Placement::Scaled(c.scale, c.left, c.top);
  const Rect written = ScaleScreen(*screen, c.rect, Colours(), at, target.View());
  EXPECT_EQ(written.Empty(), c.expected.Empty());
  if (!c.expected.Empty()) {
    EXPECT_EQ(written, c.expected);
  }
  ExpectScaled(target, *screen, at, c.expected);
}

constexpr Rect kAll = platform::WholeScreen;
constexpr Rect kPart{100, 50, 130, 91};

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleScreens,
    testing::Values(
        ScaleCase{"Whole1x4", 1, 4, kAll, 0, 0, 0, 0, {0, 0, 639, 479}},
        ScaleCase{"Whole2x4", 2, 4, kAll, 0, 0, 3, 5, {3, 5, 1282, 964}},
        ScaleCase{"Whole3x4", 3, 4, kAll, 0, 0, 0, 0, {0, 0, 1919, 1439}},
        ScaleCase{"Whole1x3", 1, 3, kAll, 0, 0, 2, 1, {2, 1, 641, 480}},
        ScaleCase{"Whole2x3", 2, 3, kAll, 0, 0, 0, 0, {0, 0, 1279, 959}},
        ScaleCase{"Whole3x3", 3, 3, kAll, 0, 0, 1, 1, {1, 1, 1920, 1440}},
        ScaleCase{"Part1x4", 1, 4, kPart, 0, 0, 0, 0, {100, 50, 130, 91}},
        // 1x rows go eight pixels at a time, then pairs, then one: every remainder.
        ScaleCase{"Width10At1x4", 1, 4, {3, 0, 12, 1}, 0, 0, 0, 0, {3, 0, 12, 1}},
        ScaleCase{"Width13At1x4", 1, 4, {5, 7, 17, 7}, 0, 0, 0, 0, {5, 7, 17, 7}},
        ScaleCase{"CutAllRound1x4", 1, 4, kAll, 600, 401, -17, -3, {0, 0, 599, 400}},
        ScaleCase{"Part3x4", 3, 4, kPart, 0, 0, 4, 2, {304, 152, 396, 277}},
        ScaleCase{"Part2x3", 2, 3, kPart, 0, 0, 7, 0, {207, 100, 268, 183}},
        ScaleCase{"OnePixel3x3", 3, 3, {639, 479, 639, 479}, 0, 0, 0, 0, {1917, 1437, 1919, 1439}},
        // Targets smaller than the picture: cut at every edge, blocks cut part way.
        ScaleCase{"CutAllRound2x4", 2, 4, kAll, 701, 503, -289, -229, {0, 0, 700, 502}},
        ScaleCase{"CutRight3x3", 3, 3, kAll, 1000, 300, 0, 0, {0, 0, 999, 299}},
        ScaleCase{"CutPart3x4", 3, 4, kPart, 320, 200, -1, 0, {299, 150, 319, 199}},
        ScaleCase{"PartOutsideTarget2x4", 2, 4, kPart, 150, 90, 0, 0, {}},
        ScaleCase{"EmptyRect1x4", 1, 4, Rect{}, 0, 0, 0, 0, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// Targets smaller than the screen: each target pixel shows the screen pixel it
// maps to, and a part of the screen redraws exactly the target pixels that map
// into it, so that redrawing a changed part never leaves a seam.
struct ShrinkCase {
  const char* name;
  int target_w, target_h, bytes_per_pixel;
  Rect rect;      // of the screen
  Rect expected;  // what is written, in target pixels
};

class ShrinkScreens : public testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkScreens, WriteExactlyTheNearestPixels) {
  const ShrinkCase& c = GetParam();
  Target target(c.target_w, c.target_h, c.bytes_per_pixel);
  const auto screen = Picture();
  const Placement at = FitScreen(c.target_w, c.target_h);
  ASSERT_TRUE(at.Shrunk());
  const Rect written = ScaleScreen(*screen, c.rect, Colours(), at, target.View());
  EXPECT_EQ(written, c.expected);
  ExpectScaled(target, *screen, at, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShrinkScreens,
    testing::Values(ShrinkCase{"Half4", 320, 240, 4, kAll, {0, 0, 319, 239}},
                    ShrinkCase{"Letterboxed2", 320, 200, 2, kAll, {28, 1, 291, 198}},
                    ShrinkCase{"OddSize1", 637, 478, 1, kAll, {0, 0, 635, 476}},
                    ShrinkCase{"PartHalf4", 320, 240, 4, kPart, {50, 25, 65, 45}},
                    // A screen pixel that no target pixel shows: nothing to draw.
                    ShrinkCase{"UnsampledPixel4", 320, 240, 4, {1, 1, 1, 1}, {}},
                    ShrinkCase{
                        "LastPixels3", 320, 240, 3, {638, 478, 639, 479}, {319, 239, 319, 239}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ShrinkScreens, PartsDrawnOneByOneMatchTheWhole) {
  const auto screen = Picture();
  const Placement at = FitScreen(333, 250);
  Target whole(333, 250, 4);
  Target parts(333, 250, 4);
  ScaleScreen(*screen, kAll, Colours(), at, whole.View());
  for (int top = 0; top < platform::ScreenHeight; top += 7) {
    for (int left = 0; left < platform::ScreenWidth; left += 13) {
      const Rect part{left, top, std::min(left + 12, 639), std::min(top + 6, 479)};
      ScaleScreen(*screen, part, Colours(), at, parts.View());
    }
  }
  EXPECT_EQ(whole.bytes, parts.bytes);
}

}  // namespace
