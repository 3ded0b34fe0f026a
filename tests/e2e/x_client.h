// A client of the virtual display that looks at and acts on the program's window
// as a user and a window manager would: finds it, reads its pixels exactly,
// focuses, resizes and asks it to close.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/e2e/rgb_image.h"

struct _XDisplay;

namespace e2e {

using WindowId = unsigned long;

struct WindowSize {
  int width = 0;
  int height = 0;
};

class XClient {
 public:
  // Connects to `display` (a DISPLAY value); throws when it cannot.
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // The mapped top-level window of process `pid`, once it shows; nothing when none
  // shows within `timeout`.
  std::optional<WindowId> WaitForWindowOf(pid_t pid, std::chrono::milliseconds timeout);

  // Nothing once the window is gone.
  std::optional<WindowSize> SizeOf(WindowId window);
  std::optional<RgbImage> Capture(WindowId window, int x, int y, int width, int height);
  std::optional<RgbImage> Capture(WindowId window);

  // Gives the window the keyboard focus; without a window manager nobody else does.
  void Focus(WindowId window);
  void Resize(WindowId window, int width, int height);
  // The WM_DELETE_WINDOW message that a window manager sends when the user closes.
  void RequestClose(WindowId window);

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace e2e
