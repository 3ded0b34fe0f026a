// The Windows program under wine on a virtual X display of its own, with openbox
// as a user's desktop would have a window manager: the display, the window
// manager, the program started by wine in a wine prefix shared by the run's
// sessions, and a client that reads the program's window and drives it. The
// prefix is made once per test run (wineboot takes about ten seconds) and removed
// when the run ends; each session ends its prefix's wine server, since a server
// keeps the monitors of the first display it saw.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/rgb_image.h"
#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/virtual_display.h"
#include "tests/e2e/x_client.h"

namespace e2e {

using namespace std::chrono_literals;

// The Windows build's folder: the program, the key probe and the driver file.
std::filesystem::path WindowsBuild();

struct WineStart {
  int width = 800;  // the display's size
  int height = 600;
  std::string program = "traffic-signal.exe";  // in the Windows build
  std::vector<std::string> arguments;
  // Where the program runs: the Windows build (which holds the driver file) when
  // empty.
  std::filesystem::path directory;
  // The DPI the desktop is set to (wine's LogPixels) for this session; 0: the
  // default, 96.
  int dpi = 0;
  // Whether the program opens a window: the session starts only once it shows.
  bool expect_window = true;
};

class WineSession {
 public:
  // Returns once the program's window shows something other than black; throws
  // when it does not within a generous time, saying what the program wrote.
  explicit WineSession(const WineStart& start);
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  ChildProcess& Program() { return *program_; }
  XClient& X() { return *x_; }
  WindowId Window() const { return window_; }
  const std::string& Display() const { return display_.Name(); }

  // The window's inside, once two captures in a row agree (not caught half-way
  // through a lamp change); nothing once it is gone.
  std::optional<RgbImage> SteadyCapture();
  // "dark", a lamp name, "several" or "odd", from the lamp centres where the
  // window shows them; "gone" once the window is.
  std::string LitLamp();
  bool WaitForLamp(const std::string& lamp, std::chrono::milliseconds timeout);
  // The next lamp change and when it was seen; nothing within `timeout`.
  std::optional<std::pair<std::string, SteadyClock::time_point>> WaitForChange(
      std::chrono::milliseconds timeout);
  // Types `keys` (xdotool's names, or a number for a key code) into the window.
  void PressKeys(const std::vector<std::string>& keys);

 private:
  VirtualDisplay display_;
  ScratchDirectory home_;  // openbox's settings and log
  std::unique_ptr<ChildProcess> window_manager_;
  std::unique_ptr<ChildProcess> program_;
  std::unique_ptr<XClient> x_;
  WindowId window_ = 0;
  bool dpi_set_ = false;
};

// User plus system time of process `pid` so far, in clock ticks.
long ProcessorTicks(pid_t pid);

}  // namespace e2e
