// One run of the real program in a virtual display of its own, as a user sees it:
// the display, the program started from its build directory, and a client that
// reads its window and drives it. Everything is stopped when the session ends.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/picture_check.h"
#include "tests/e2e/virtual_display.h"
#include "tests/e2e/x_client.h"

namespace e2e {

using namespace std::chrono_literals;

// The program as built, and the directory it must run in (the driver file is there).
std::filesystem::path ProgramPath();
std::filesystem::path ProgramDirectory();

// Starts the program in `directory` with DISPLAY set to `display`, or unset when
// there is none; no other display system is offered to it.
ChildOptions ProgramOptions(const std::filesystem::path& directory,
                            const std::optional<std::string>& display);

// A lamp change as seen from outside: what the centres show now, and when that
// was first seen.
struct LampChange {
  std::string lamp;
  SteadyClock::time_point at;
};

struct WatchedEnd {
  std::optional<ExitStatus> status;
  std::vector<LampChange> changes;  // seen while waiting for the end
};

// A display to run the program on, as a user's might be.
struct XSetup {
  int width = 1280;
  int height = 1024;
  int depth = 24;
  std::vector<std::string> more;  // more Xvfb arguments: screens, extensions
  std::string screen;             // added to the display's name, e.g. ".1"
  // Runs once the server is up, before the program starts (a window manager, a
  // panel, monitors); what it returns is kept until the session ends.
  std::function<std::vector<std::shared_ptr<void>>(const std::string& display)> prepare;
};

class SignalSession {
 public:
  // A display of the set-up; returns once the program's window shows the housing.
  // Throws when it does not within a generous time.
  explicit SignalSession(const XSetup& setup);
  SignalSession(int screen_width, int screen_height);

  ChildProcess& Program() { return program_; }
  XClient& X() { return x_; }
  WindowId Window() const { return window_; }

  // The whole window, recovered to the 640 x 480 screen; nothing once it is gone.
  std::optional<RgbImage> CaptureScreen(Faults& faults);
  // What the three lamp centres show now; nothing once the window is gone.
  std::optional<std::array<std::uint32_t, 3>> Lamps();
  std::string LitLamp();
  // The three centre colours, for failure messages.
  std::string DescribeLamps();

  // Waits until the lamps show something other than they do now.
  std::optional<LampChange> WaitForChange(std::chrono::milliseconds timeout);
  // Waits until `lamp` (a name of LitLampName) is lit.
  bool WaitForLamp(const std::string& lamp, std::chrono::milliseconds timeout);
  // Types `keys` (xdotool's names, e.g. "a", "ctrl+Pause") into the window.
  void PressKeys(const std::string& keys);
  // Waits for the program to end, noting every lamp change on the way.
  WatchedEnd WatchUntilEnd(std::chrono::milliseconds timeout);

 private:
  VirtualDisplay display_;
  std::vector<std::shared_ptr<void>> kept_;
  ChildProcess program_;
  XClient x_;
  WindowId window_ = 0;
};

}  // namespace e2e
