// The window's first place and its least size, from the work area and the frame.
#include "platform/host/windows_window/window_layout.h"

#include <algorithm>

#include "platform/base/screen.h"
#include "platform/host/desktop/scale_pixels.h"

namespace platform {

WindowPlace PlaceWindow(const Rect& work, const FrameInsets& frame) {
  const int room_width = work.Width() - frame.left - frame.right;
  const int room_height = work.Height() - frame.top - frame.bottom;
  const Size inside = FitWindow(room_width, room_height).picture.Extent();
  const int outer_width = inside.width + frame.left + frame.right;
  const int outer_height = inside.height + frame.top + frame.bottom;
  // Centred; a frame larger than the work area starts at its top left, so that
  // the title bar stays reachable.
  const int left = work.left + std::max(0, (work.Width() - outer_width) / 2);
  const int top = work.top + std::max(0, (work.Height() - outer_height) / 2);
  return {Rect::FromSize(left, top, outer_width, outer_height), inside};
}

WindowPlace RefitWindow(const Rect& suggested, const FrameInsets& frame) {
  const Size inside = FitWindow(suggested.Width() - frame.left - frame.right,
                                suggested.Height() - frame.top - frame.bottom)
                          .picture.Extent();
  return {Rect::FromSize(suggested.left, suggested.top, inside.width + frame.left + frame.right,
                         inside.height + frame.top + frame.bottom),
          inside};
}

Size SmallestInside(const Size& first_inside) {
  return {std::min(ScreenWidth, first_inside.width), std::min(ScreenHeight, first_inside.height)};
}

}  // namespace platform
