// The window's own frame: which part of the window a point is, what the drawing
// leaves alone, that it stays sharp at whole scales, and the title kept clear of
// the close button.
#include "platform/host/wayland/window_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/palette.h"
#include "platform/host/wayland/frame_font.h"

namespace {

using platform::FramePart;
using platform::HitTest;
using platform::Rect;
using platform::Size;

constexpr Size kWindow = platform::FramedSize({640, 480});  // 642 x 506
constexpr std::uint32_t kUntouched = 0xDEADBEEF;

platform::TargetColours Colours() {
  platform::TargetColours colours{};
  for (int i = 0; i < 16; ++i) {
    const platform::Rgb c = platform::DefaultPalette[i];
    colours[i] = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
  }
  return colours;
}

// A window's buffer inside a margin of untouched pixels on every side, so that
// a write outside the window shows.
struct Buffer {
  static constexpr int kPad = 3;
  explicit Buffer(Size extent)
      : size(extent),
        pitch(extent.width + 2 * kPad),
        pixels(pitch * (extent.height + 2 * kPad), kUntouched) {}
  platform::PixelTarget Target() {
    return {reinterpret_cast<std::byte*>(&pixels[kPad * pitch + kPad]), pitch * 4, 4, size};
  }
  std::uint32_t At(int x, int y) const { return pixels[(y + kPad) * pitch + x + kPad]; }
  bool PadUntouched() const {
    for (int y = -kPad; y < size.height + kPad; ++y) {
      for (int x = -kPad; x < size.width + kPad; ++x) {
        const bool outside = x < 0 || y < 0 || x >= size.width || y >= size.height;
        if (outside && At(x, y) != kUntouched) return false;
      }
    }
    return true;
  }
  // Only the window's own pixels, for comparing two drawings.
  std::vector<std::uint32_t> Window() const {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) out.push_back(At(x, y));
    }
    return out;
  }
  Size size;
  int pitch;
  std::vector<std::uint32_t> pixels;
};

Buffer Drawn(Size logical, int scale120, std::string_view title, bool focused = true) {
  Buffer buffer({(logical.width * scale120 + 60) / 120, (logical.height * scale120 + 60) / 120});
  platform::DrawFrame(buffer.Target(), scale120, title, focused, Colours());
  return buffer;
}

struct HitCase {
  int x, y;
  FramePart part;
};

TEST(WindowFrame, HitTestAtEdgesCornersAndTheCloseButton) {
  // In a 642 x 506 window: the resizing band is 4 wide, a corner reaches 16
  // along each edge, the close button spans x 620..637, y 4..21, the bar ends
  // at y 24, the picture takes y 25..504.
  const HitCase cases[] = {
      {0, 0, FramePart::TopLeft},
      {15, 0, FramePart::TopLeft},
      {16, 0, FramePart::Top},
      {3, 15, FramePart::TopLeft},
      {3, 16, FramePart::Left},
      {4, 16, FramePart::Title},
      {641, 0, FramePart::TopRight},
      {626, 3, FramePart::TopRight},
      {625, 3, FramePart::Top},
      {638, 15, FramePart::TopRight},
      {638, 16, FramePart::Right},
      {0, 505, FramePart::BottomLeft},
      {641, 505, FramePart::BottomRight},
      {320, 505, FramePart::Bottom},
      {320, 502, FramePart::Bottom},
      {320, 501, FramePart::None},
      {3, 300, FramePart::Left},
      {4, 300, FramePart::None},
      {638, 300, FramePart::Right},
      {637, 300, FramePart::None},
      {100, 4, FramePart::Title},
      {100, 24, FramePart::Title},
      {100, 25, FramePart::None},
      {620, 4, FramePart::Close},
      {637, 21, FramePart::Close},
      {619, 10, FramePart::Title},
      {637, 22, FramePart::Title},
      {-1, 0, FramePart::None},
      {642, 10, FramePart::None},
      {10, 506, FramePart::None},
  };
  for (const HitCase& c : cases) {
    EXPECT_EQ(HitTest(kWindow, c.x, c.y), c.part) << "at " << c.x << "," << c.y;
  }
  EXPECT_EQ(platform::FrameCloseBox(kWindow), (Rect{620, 4, 637, 21}));
  EXPECT_EQ(platform::FrameContent(kWindow), Rect::FromSize(1, 25, 640, 480));
}

TEST(WindowFrame, CloseButtonInTheSmallestWindow) {
  const Size smallest = platform::kFrameMinimum;
  const Rect close = platform::FrameCloseBox(smallest);
  const int x = (close.left + close.right) / 2;
  const int y = (close.top + close.bottom) / 2;
  EXPECT_EQ(HitTest(smallest, x, y), FramePart::Close);
  EXPECT_GE(close.left, platform::kFrameBorder);
  EXPECT_EQ(platform::ContentSize(smallest), (Size{smallest.width - 2, 1}));
}

struct ScaleCase {
  Size logical;
  int scale120;
};

class FrameAtScales : public testing::TestWithParam<ScaleCase> {};

// Everything outside the picture area is the frame's, nothing inside is, and
// nothing is written beyond the buffer, at whole and fractional scales and in
// windows too small for the frame.
TEST_P(FrameAtScales, DrawsTheFrameAndLeavesThePicture) {
  const ScaleCase& c = GetParam();
  const Buffer buffer = Drawn(c.logical, c.scale120, "traffic-signal");
  const Rect content = platform::FrameContentPixels(buffer.size, c.scale120);
  for (int y = 0; y < buffer.size.height; ++y) {
    for (int x = 0; x < buffer.size.width; ++x) {
      ASSERT_EQ(buffer.At(x, y) == kUntouched, content.Contains(x, y)) << "at " << x << "," << y;
    }
  }
  EXPECT_TRUE(buffer.PadUntouched());
  if (c.scale120 % 120 == 0 && !content.Empty()) {
    const int scale = c.scale120 / 120;
    const Rect logical = platform::FrameContent(c.logical);
    EXPECT_EQ(content, (Rect{logical.left * scale, logical.top * scale,
                             (logical.right + 1) * scale - 1, (logical.bottom + 1) * scale - 1}));
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, FrameAtScales,
                         testing::Values(ScaleCase{kWindow, 120}, ScaleCase{kWindow, 240},
                                         ScaleCase{kWindow, 360}, ScaleCase{kWindow, 150},
                                         ScaleCase{kWindow, 180}, ScaleCase{kWindow, 210},
                                         ScaleCase{{200, 60}, 240}, ScaleCase{{10, 10}, 120},
                                         ScaleCase{{1, 1}, 360}));

// At a whole scale the drawing is the one at scale 1 with each pixel a solid
// block: the letters and the cross as sharp as the rest.
TEST(WindowFrame, WholeScalesAreBlocksOfScaleOne) {
  const Size logical{300, 40};
  const Buffer one = Drawn(logical, 120, "traffic-signal");
  for (const int scale : {2, 3}) {
    const Buffer big = Drawn(logical, scale * 120, "traffic-signal");
    ASSERT_EQ(big.size, (Size{logical.width * scale, logical.height * scale}));
    for (int y = 0; y < big.size.height; ++y) {
      for (int x = 0; x < big.size.width; ++x) {
        ASSERT_EQ(big.At(x, y), one.At(x / scale, y / scale))
            << "scale " << scale << " at " << x << "," << y;
      }
    }
  }
}

struct ClipCase {
  int width;  // logical
  std::size_t letters_shown;
};

// Whole letters up to the text's inset before the close button, the rest left
// out: the title as drawn is its first letters drawn alone, and one letter
// fewer would differ.
TEST(WindowFrame, TitleClippedToWholeLettersBeforeTheButton) {
  const std::string title = "traffic-signal";
  // Letters start at x 9, 8 apart; the close button's left edge is the width
  // less 22 and the text stops 8 before it.
  const ClipCase cases[] = {{642, 14}, {151, 14}, {150, 13}, {100, 7}, {47, 1}, {46, 0}, {26, 0}};
  for (const ClipCase& c : cases) {
    const Size logical{c.width, 40};
    const auto whole = Drawn(logical, 240, title).Window();
    EXPECT_EQ(whole, Drawn(logical, 240, title.substr(0, c.letters_shown)).Window())
        << "width " << c.width;
    if (c.letters_shown > 0) {
      EXPECT_NE(whole, Drawn(logical, 240, title.substr(0, c.letters_shown - 1)).Window())
          << "width " << c.width;
    }
  }
}

TEST(WindowFrame, TitleInkFollowsTheKeyboardFocus) {
  const auto colours = Colours();
  for (const bool focused : {true, false}) {
    const Buffer buffer = Drawn({200, 40}, 120, "traffic-signal", focused);
    std::set<std::uint32_t> seen;
    for (int y = 1; y < 25; ++y) {
      for (int x = 1; x < 150; ++x) seen.insert(buffer.At(x, y));
    }
    const std::set<std::uint32_t> expected{colours[8], colours[focused ? 15 : 7]};
    EXPECT_EQ(seen, expected) << (focused ? "focused" : "not focused");
  }
}

// Each glyph the font has is its own, and keeps a clear column on each side so
// that letters never touch; what it lacks is shown as a box.
TEST(FrameFont, GlyphsDistinctAndApart) {
  std::string drawn = " -.:_";
  for (char c = 'a'; c <= 'z'; ++c) drawn += c;
  for (char c = 'A'; c <= 'Z'; ++c) drawn += c;
  for (char c = '0'; c <= '9'; ++c) drawn += c;
  const platform::Glyph box = platform::FrameGlyph('\x7F');
  std::set<platform::Glyph> seen{box};
  for (const char c : drawn) {
    const platform::Glyph glyph = platform::FrameGlyph(c);
    EXPECT_TRUE(seen.insert(glyph).second) << "'" << c << "' looks like another glyph";
    for (const std::uint8_t row : glyph) EXPECT_EQ(row & 0x83, 0) << "'" << c << "' touches";
  }
  EXPECT_EQ(platform::FrameGlyph('~'), box);
  EXPECT_EQ(platform::FrameGlyph('\0'), box);
}

}  // namespace
