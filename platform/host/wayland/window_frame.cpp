// The window frame's geometry, hit test and drawing. Colours follow the signal's
// housing: a dark grey bar with a light grey outline, the title white while the
// window has the keyboard and light grey when it has not, and the close button a
// black square like a lamp's visor, holding a cross in the title's colour.
#include "platform/host/wayland/window_frame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/host/wayland/frame_font.h"

namespace platform {
namespace {

constexpr int kBlack = 0;
constexpr int kLightGray = 7;
constexpr int kDarkGray = 8;
constexpr int kWhite = 15;

// The close button's cross, drawn like a glyph.
constexpr Glyph kCross{0xC3, 0xE7, 0x7E, 0x3C, 0x3C, 0x7E, 0xE7, 0xC3};

// A logical length at `scale120`, in buffer pixels, to the nearest.
constexpr int Px(int logical, int scale120) {
  return (logical * scale120 + kFrameScaleUnit / 2) / kFrameScaleUnit;
}

// A glyph pixel's side in buffer pixels: the scale rounded, at least one.
constexpr int Block(int scale120) {
  return std::max(1, (scale120 + kFrameScaleUnit / 2) / kFrameScaleUnit);
}

void Fill(const PixelTarget& target, Rect rect, std::uint32_t colour) {
  rect = Intersect(rect, Rect::FromSize(0, 0, target.size));
  for (int y = rect.top; y <= rect.bottom; ++y) {
    std::byte* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
    for (int x = rect.left; x <= rect.right; ++x) {
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &colour, 4);
    }
  }
}

// Draws the lit pixels of `glyph` with its top left at (left, top), each a block
// of `block` pixels, clipped to `clip`.
void DrawGlyph(const PixelTarget& target, const Glyph& glyph, int left, int top, int block,
               const Rect& clip, std::uint32_t colour) {
  for (int row = 0; row < kGlyphSize; ++row) {
    for (int column = 0; column < kGlyphSize; ++column) {
      if ((glyph[row] & (0x80 >> column)) == 0) continue;
      const Rect pixel = Rect::FromSize(left + column * block, top + row * block, block, block);
      Fill(target, Intersect(pixel, clip), colour);
    }
  }
}

// The close button in buffer pixels: anchored to the window's right edge, as the
// logical box is, so that the two agree however the width rounds.
Rect CloseBoxPixels(Size buffer, int scale120) {
  const int right = buffer.width - Px(kFrameBorder + kFrameCloseInset, scale120);
  const int top = Px(kFrameBorder + kFrameCloseInset, scale120);
  return {buffer.width - Px(kFrameBorder + kFrameCloseInset + kFrameCloseSide, scale120), top,
          right - 1, Px(kFrameBorder + kFrameCloseInset + kFrameCloseSide, scale120) - 1};
}

}  // namespace

Rect FrameContent(Size framed) {
  return Rect::FromSize(kFrameBorder, kFrameBorder + kFrameTitleHeight, ContentSize(framed));
}

Rect FrameCloseBox(Size framed) {
  const int right = framed.width - kFrameBorder - kFrameCloseInset - 1;
  const int top = kFrameBorder + kFrameCloseInset;
  return {right - kFrameCloseSide + 1, top, right, top + kFrameCloseSide - 1};
}

FramePart HitTest(Size framed, int x, int y) {
  const int w = framed.width;
  const int h = framed.height;
  if (x < 0 || y < 0 || x >= w || y >= h) return FramePart::None;
  const bool near_left = x < kFrameGrip;
  const bool near_right = x >= w - kFrameGrip;
  const bool near_top = y < kFrameGrip;
  const bool near_bottom = y >= h - kFrameGrip;
  const bool along_left = x < kFrameCorner;
  const bool along_right = x >= w - kFrameCorner;
  const bool along_top = y < kFrameCorner;
  const bool along_bottom = y >= h - kFrameCorner;
  if ((near_top && along_left) || (near_left && along_top)) return FramePart::TopLeft;
  if ((near_top && along_right) || (near_right && along_top)) return FramePart::TopRight;
  if ((near_bottom && along_left) || (near_left && along_bottom)) return FramePart::BottomLeft;
  if ((near_bottom && along_right) || (near_right && along_bottom)) return FramePart::BottomRight;
  if (near_top) return FramePart::Top;
  if (near_bottom) return FramePart::Bottom;
  if (near_left) return FramePart::Left;
  if (near_right) return FramePart::Right;
  if (FrameCloseBox(framed).Contains(x, y)) return FramePart::Close;
  if (y < kFrameBorder + kFrameTitleHeight) return FramePart::Title;
  return FramePart::None;
}

Rect FrameContentPixels(Size buffer, int scale120) {
  const int border = Px(kFrameBorder, scale120);
  return {border, Px(kFrameBorder + kFrameTitleHeight, scale120), buffer.width - border - 1,
          buffer.height - border - 1};
}

void DrawFrame(const PixelTarget& target, int scale120, std::string_view title, bool focused,
               const TargetColours& colours) {
  scale120 = std::max(1, scale120);
  const Size size = target.size;
  const int border = Px(kFrameBorder, scale120);
  const int bar_bottom = Px(kFrameBorder + kFrameTitleHeight, scale120);  // exclusive
  const std::uint32_t edge = colours[focused ? kLightGray : kDarkGray];
  const std::uint32_t ink = colours[focused ? kWhite : kLightGray];

  Fill(target, {0, 0, size.width - 1, border - 1}, edge);
  Fill(target, {0, size.height - border, size.width - 1, size.height - 1}, edge);
  Fill(target, {0, border, border - 1, size.height - border - 1}, edge);
  Fill(target, {size.width - border, border, size.width - 1, size.height - border - 1}, edge);
  const Rect bar{border, border, size.width - border - 1, bar_bottom - 1};
  Fill(target, bar, colours[kDarkGray]);

  const int block = Block(scale120);
  const Rect close = CloseBoxPixels(size, scale120);
  const Rect close_shown = Intersect(close, bar);
  Fill(target, close_shown, colours[kBlack]);
  const int cross_left = close.left + (close.Width() - kGlyphSize * block) / 2;
  const int cross_top = close.top + (close.Height() - kGlyphSize * block) / 2;
  DrawGlyph(target, kCross, cross_left, cross_top, block, close_shown, ink);

  // The title, a cell at a time, as far as whole cells fit before the button
  // with a gap of the text's inset; the capitals' seven rows centred in the bar.
  const int text_right = close.left - Px(kFrameTextInset, scale120);  // exclusive
  const int text_top = Px(kFrameBorder + (kFrameTitleHeight - 7) / 2, scale120);
  int left = Px(kFrameBorder + kFrameTextInset, scale120);
  for (const char c : title) {
    if (left + kGlyphSize * block > text_right) break;
    DrawGlyph(target, FrameGlyph(c), left, text_top, block, bar, ink);
    left += kGlyphSize * block;
  }
}

}  // namespace platform
