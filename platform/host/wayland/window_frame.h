// The window's own frame, for compositors that draw none: a title bar holding
// the title and a close button, a thin border, and a band along the outer edge
// that resizes the window (over the border, the bar and the picture's edge
// alike, since the picture takes no pointer input). Sizes are in the
// compositor's logical pixels; drawing is into a 32-bit buffer at the surface's
// scale, in 120ths as fractional scaling counts it (240 is a scale of 2). Pure:
// no window system.
#pragma once

#include <algorithm>
#include <string_view>

#include "platform/base/rect.h"
#include "platform/host/desktop/scale_pixels.h"

namespace platform {

// Logical pixels.
inline constexpr int kFrameBorder = 1;        // around the whole window
inline constexpr int kFrameTitleHeight = 24;  // below the top border
inline constexpr int kFrameGrip = 4;          // the resizing band along the outer edge
inline constexpr int kFrameCorner = 16;       // how far along an edge a corner reaches
inline constexpr int kFrameCloseSide = 18;    // the close button, a square
inline constexpr int kFrameCloseInset = 3;    // from the bar's top and right edges
inline constexpr int kFrameTextInset = 8;     // the title from the bar's left edge

// One whole scale, in 120ths.
inline constexpr int kFrameScaleUnit = 120;

// Where a point of the window is. The resize edges carry xdg_toplevel's
// resize_edge values, so that they are passed to the compositor as they are.
enum class FramePart {
  None = 0,  // the picture, or outside the window
  Top = 1,
  Bottom = 2,
  Left = 4,
  TopLeft = 5,
  BottomLeft = 6,
  Right = 8,
  TopRight = 9,
  BottomRight = 10,
  Title = 16,  // moves the window
  Close = 17,
};

constexpr bool IsResizeEdge(FramePart part) {
  return part != FramePart::None && part != FramePart::Title && part != FramePart::Close;
}

// The window around a picture area of `content`, and back; the content is never
// smaller than nothing.
constexpr Size FramedSize(Size content) {
  return {content.width + 2 * kFrameBorder, content.height + 2 * kFrameBorder + kFrameTitleHeight};
}
constexpr Size ContentSize(Size framed) {
  return {std::max(0, framed.width - 2 * kFrameBorder),
          std::max(0, framed.height - 2 * kFrameBorder - kFrameTitleHeight)};
}
// The smallest window whose bar still holds the close button and whose picture
// area is at least a pixel.
inline constexpr Size kFrameMinimum{2 * kFrameBorder + 2 * kFrameCloseInset + kFrameCloseSide,
                                    2 * kFrameBorder + kFrameTitleHeight + 1};

// In the window's logical pixels: the picture area and the close button.
Rect FrameContent(Size framed);
Rect FrameCloseBox(Size framed);

// The part of a `framed` window at logical (x, y): a corner or an edge within
// the resizing band, else the close button, the title bar, or none.
FramePart HitTest(Size framed, int x, int y);

// The picture area of a window drawn as `buffer` pixels at `scale120`.
Rect FrameContentPixels(Size buffer, int scale120);

// Draws the border and the title bar (title, close button) into `target`, a
// whole window's buffer at `scale120`, in `colours` (the palette as the buffer
// stores it); the picture area is left as it is. Text and the button's cross
// are drawn in whole blocks of pixels, a scale's worth each (rounded), so they
// stay sharp at every scale; title letters that would reach the close button
// are left out whole.
void DrawFrame(const PixelTarget& target, int scale120, std::string_view title, bool focused,
               const TargetColours& colours);

}  // namespace platform
