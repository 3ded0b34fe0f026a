// Where the window opens and how large: the screen at the largest whole multiple
// that fits the monitor's work area once the frame is added, centred there; and
// the least the window may be made. Pure; the window host asks Windows for the
// work area and the frame at the monitor's DPI, and these decide.
#pragma once

#include "platform/base/rect.h"

namespace platform {

// What the frame adds on each side of the window's inside (the title bar in
// `top`), in the monitor's pixels.
struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct WindowPlace {
  Rect outer;   // the window with its frame, in desktop pixels
  Size inside;  // its inside, where the picture is shown
};

// The window for a monitor whose work area (what the taskbar leaves) is `work`:
// the picture as large as fits the room the frame leaves, whole multiples of the
// screen (or the screen shrunk to 4:3 where even one does not fit), the frame
// around it, centred in the work area.
WindowPlace PlaceWindow(const Rect& work, const FrameInsets& frame);

// The window moved to a monitor of another DPI, for which Windows suggests
// `suggested` (the same size in that monitor's units): the largest whole
// multiple of the screen that fits inside it with the frame at the new DPI, at the
// suggested top left, so that the picture gets no black border from the move.
WindowPlace RefitWindow(const Rect& suggested, const FrameInsets& frame);

// The least inside the window may be resized to: the screen itself, or the first
// inside where the screen did not fit.
Size SmallestInside(const Size& first_inside);

}  // namespace platform
