// A real Wayland compositor of one test's own, for the program to open its window
// on: weston, KWin or mutter nested in a virtual X display, sway with no screen at
// all, or weston with no screen and no input seat. Each runs in a private runtime directory with
// a socket of its own and a configuration written here, so nothing of the user's
// desktop leaks in. The fixture reads what the output shows, in physical pixels,
// and types keys and, nested, clicks and drags the pointer as a user would. Everything it started
// is stopped, and its directories removed, when the test lets go of it; the kernel kills the
// servers if the test process dies first.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/rgb_image.h"
#include "tests/e2e/virtual_display.h"
#include "tests/e2e/x_client.h"

namespace e2e {

enum class CompositorKind {
  kWestonNested,    // weston's X11 backend in an Xvfb of its own; keyboard through X
  kSwayHeadless,    // sway's headless backend; keyboard through a virtual keyboard
  kWestonHeadless,  // weston's headless backend: no input seat at all
  kKWinNested,      // KWin's X11 backend in an Xvfb of its own, fractional scales offered
  kMutterNested,    // mutter nested in an Xvfb of its own (draws no frame); input through X
};

struct CompositorSetup {
  CompositorKind kind = CompositorKind::kWestonNested;
  int scale = 1;
  // KWin: the output's scale in 120ths (150 is 1.25), in place of `scale`.
  int scale120 = 0;
  // The output's size in logical pixels; it shows scale times as many.
  int width = 800;
  int height = 600;
  // sway: windows framed with a title bar and borders, as by default; without,
  // a lone window fills the output to its edges.
  bool borders = true;
};

// A command that the set-up needs is not installed.
class MissingCommand : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Compositor {
 public:
  // Returns once the compositor accepts clients and shows its output; throws
  // MissingCommand, or a runtime_error with the compositor's log.
  explicit Compositor(const CompositorSetup& setup);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  const CompositorSetup& Setup() const { return setup_; }
  const std::string& WaylandDisplay() const { return wayland_display_; }
  const std::filesystem::path& RuntimeDirectory() const { return runtime_; }
  // The X display the compositor runs in, when nested; a desktop offers it too.
  std::optional<std::string> XDisplay() const;
  // A client of that X display; only when nested.
  XClient* X() { return x_.get(); }

  // What a client of this compositor finds in its environment.
  Environment ClientEnvironment() const;

  // The whole output as it shows now, in physical pixels; throws when the capture
  // fails.
  RgbImage Capture();

  bool HasKeyboard() const { return setup_.kind != CompositorKind::kWestonHeadless; }
  // The output's size in physical pixels.
  int PhysicalWidth() const;
  int PhysicalHeight() const;
  // Presses and releases the key of X keysym `keysym` (e.g. "a", "Return") in the
  // window that has the keyboard focus.
  void TypeKey(const std::string& keysym);
  // Pointer input through the nested compositor's X window, at physical pixels of
  // the output: a left click at `at`, and a left drag from `from` to `to` in a few
  // steps, as a hand would make it. Nested kinds only.
  struct Point {
    int x = 0;
    int y = 0;
  };
  void Click(Point at);
  void Drag(Point from, Point to);
  // Closes the window of process `pid` the way the compositor's own close does
  // (an xdg_toplevel close); sway only.
  void CloseWindowOf(pid_t pid);
  // Whether sway shows a window of process `pid` within `timeout`; sway only.
  bool WaitForWindowOf(pid_t pid, std::chrono::milliseconds timeout);
  // Gives the output a new size in logical pixels, as a change of screen mode
  // would; its windows are laid out again. sway only.
  void ResizeOutput(int width, int height);
  // Gives the output a new whole scale, its physical size kept; sway only.
  void SetOutputScale(int scale);
  // Ends the compositor with `signal`, as a crash or a shutdown would, and waits
  // for it; its clients are left to find out.
  void Kill(int signal);

 private:
  void StartWestonNested();
  void StartSway();
  void StartWestonHeadless();
  void StartKWinNested();
  // Starts an Xvfb of the output's physical size, waits for the compositor's
  // window of that size on it, and parks the pointer in its far corner.
  void StartVirtualDisplay();
  void FindOutputWindow();
  void StartMutterNested();
  // weston with `backend`, its socket named `socket`, on `x_display` if any.
  void StartWeston(const std::string& backend, const std::string& socket,
                   const std::optional<std::string>& x_display);
  // The start of an xdotool command that brings the compositor's pointer to
  // where the X pointer is; the pointer actions follow it.
  std::vector<std::string> PointerCommand() const;
  void StopEverything();
  // Waits until the socket `name` accepts a client; nothing: any wayland-N.
  void WaitForSocket(const std::optional<std::string>& name);
  // Runs a helper command to its end; throws with its standard error on failure.
  std::string Run(std::vector<std::string> argv, const Environment& environment,
                  const std::filesystem::path& directory = "/");
  [[noreturn]] void Fail(const std::string& what);

  CompositorSetup setup_;
  std::filesystem::path base_;     // everything of this compositor's, removed at the end
  std::filesystem::path runtime_;  // its XDG_RUNTIME_DIR
  std::string wayland_display_;
  std::filesystem::path sway_socket_;
  std::unique_ptr<VirtualDisplay> x_display_;
  std::unique_ptr<XClient> x_;
  WindowId output_window_ = 0;  // the nested compositor's window on the X display
  std::unique_ptr<ChildProcess> server_;
  // sway: a virtual keyboard kept for the whole run, so that the seat always has a
  // keyboard and the program's keyboard exists before a key is typed.
  std::unique_ptr<ChildProcess> keyboard_;
};

}  // namespace e2e
