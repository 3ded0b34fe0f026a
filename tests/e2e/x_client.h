// A client of the virtual display that looks at and acts on the program's window
// as a user and a window manager would: finds it, reads its pixels exactly,
// focuses, resizes and asks it to close.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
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

// A rectangle in the root window's coordinates.
struct RootArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A captured pixel whose channels are not exactly 8-bit values (a 5- or 6-bit
// channel, or a 10-bit one between two 8-bit values) carries this flag on top of
// its nearest 0xRRGGBB, so that it never passes for an exact colour.
inline constexpr std::uint32_t kInexact = 0x01000000;

class XClient {
 public:
  // Connects to `display` (a DISPLAY value); throws when it cannot.
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // The mapped top-level window of process `pid` (inside a window manager's frame
  // or not), once it shows; nothing when none shows within `timeout`.
  std::optional<WindowId> WaitForWindowOf(pid_t pid, std::chrono::milliseconds timeout);
  // The same for a window that is not mapped yet, as soon as it exists.
  std::optional<WindowId> WaitForAnyWindowOf(pid_t pid, std::chrono::milliseconds timeout);
  // The mapped top-level window whose WM_CLASS class is `name`, for a client that
  // does not say its process id.
  std::optional<WindowId> WaitForWindowOfClass(const std::string& name,
                                               std::chrono::milliseconds timeout);

  // Nothing once the window is gone.
  std::optional<WindowSize> SizeOf(WindowId window);
  bool Mapped(WindowId window);
  std::optional<RgbImage> Capture(WindowId window, int x, int y, int width, int height);
  std::optional<RgbImage> Capture(WindowId window);

  // Where the inside of the window is on the screen, and with the frame that a
  // window manager put around it.
  std::optional<RootArea> PlaceOf(WindowId window);
  std::optional<RootArea> FramedPlaceOf(WindowId window);
  // Where the outermost window that holds `window` below the root is, borders
  // included: the window manager's frame, or the window itself.
  std::optional<RootArea> OutermostPlaceOf(WindowId window);
  // What the window manager says panels leave free; nothing without one.
  std::optional<RootArea> WorkArea();
  // A window manager names itself on the root window, as window managers do once
  // they manage windows.
  bool WindowManagerNamed();
  // A panel along the top of the screen, `height` pixels tall, that a window
  // manager keeps free of windows; it stays while this client is connected.
  void AddTopPanel(int width, int height);
  // A monitor of the screen, as a user splits a wide screen by hand; it stays
  // while this client is connected.
  void AddMonitor(const std::string& name, const RootArea& area);

  // Gives the window the keyboard focus; without a window manager nobody else does.
  void Focus(WindowId window);
  void Resize(WindowId window, int width, int height);
  // The WM_DELETE_WINDOW message that a window manager sends when the user closes.
  void RequestClose(WindowId window);
  // Cuts the connection of the client that made `window`, as xkill does.
  void KillClientOf(WindowId window);
  // Destroys `window` from this client, as any client may.
  void Destroy(WindowId window);
  // Makes the display look as if a window manager ran that never answers: it
  // names itself on the root and offers frame extents, but tells none. It stays
  // while this client is connected.
  void PretendSilentWindowManager();

 private:
  // Polls every `every` for the window of `pid` (a mapped one, when `mapped`).
  std::optional<WindowId> WaitForWindow(pid_t pid, std::chrono::milliseconds timeout, bool mapped,
                                        std::chrono::milliseconds every);
  _XDisplay* display_ = nullptr;
};

}  // namespace e2e
