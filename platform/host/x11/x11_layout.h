// Where the window opens and how its pixels are made: the monitor, the room left
// by panels and the window manager's frame, and the pixel value of each palette
// colour in the display's visual. Pure; the X11 host asks the window system
// for the facts and these decide.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/base/palette.h"
#include "platform/base/rect.h"

namespace platform {

struct Monitor {
  Rect area;  // in the root window's pixels
  bool primary = false;
};

// What the window manager's frame adds on each side of the window.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The monitor the window opens on: the one holding the pointer (the smallest, if
// several overlap there), else the primary, else the first; nothing when there is
// none.
std::optional<Rect> ChooseMonitor(std::span<const Monitor> monitors, int pointer_x, int pointer_y);

// The part of `monitor` that panels leave free: its overlap with the desktop's
// work area, or the whole monitor when they do not overlap.
Rect UsableArea(const Rect& monitor, const std::optional<Rect>& work_area);

// The window's inside: the screen as large as fits in `usable` once the frame is
// added, the whole frame centred there.
Rect PlaceWindow(const Rect& usable, const FrameExtents& frame);

// The window with its frame around it.
Rect Framed(const Rect& inside, const FrameExtents& frame);

// The frame that the window manager's outermost window for the window, `outer`,
// adds around `inside`; none where it does not hold the inside whole.
FrameExtents FrameBetween(const Rect& inside, const Rect& outer);

// Where a window is asked to go: its top left as the window manager reads it, and
// its size. A window manager puts the frame's corner where a window of north-west
// gravity asks, so the inside lands the frame's left and top further on.
struct WindowRequest {
  int x = 0;
  int y = 0;
  Size size;
  friend constexpr bool operator==(const WindowRequest&, const WindowRequest&) = default;
};

// The first request for a window whose inside is to be at `inside` in `frame`.
WindowRequest FirstRequest(const Rect& inside, const FrameExtents& frame);

// The request that moves a window in `frame`, which landed at `landed` when
// `asked`, to `wanted`; nothing when it is there already. A window manager that
// put the inside where the frame's corner was asked is taken to read positions so
// again; any other is asked as the conventions say, for the frame's corner (the
// window may have been framed where it stood, by one that started after it).
std::optional<WindowRequest> AskAgain(const WindowRequest& asked, const Rect& landed,
                                      const Rect& wanted, const FrameExtents& frame);

// A visual that keeps each colour channel in its own bits (X's TrueColor).
struct ChannelMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
};

// The pixel value of `rgb` in that visual: each channel scaled to its bits and
// rounded to the nearest, so that 10-bit channels hold the exact value.
std::uint32_t PixelValue(const Rgb& rgb, const ChannelMasks& masks);

}  // namespace platform
