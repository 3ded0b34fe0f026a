// A real terminal emulator on a display of the test's own (a virtual X display, or
// headless sway for a Wayland terminal), running the program with no display of
// its own, so that it draws in the terminal. A small shell script in the emulator
// notes the terminal settings (stty -g) before and after the program, the
// program's process id and its exit status, then keeps the terminal open for a
// look at what it left. On X the window is found by the emulator's _NET_WM_PID
// (or its WM_CLASS, for an emulator that sets no _NET_WM_PID) and read pixel by pixel, and keys are
// typed into it with XTest; under sway the window is the only one, tiled over the whole output with
// no borders, so the output is read, and keys go through sway's virtual keyboard. Either way as a
// person sees and types. Every process goes with the emulator.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/compositor.h"
#include "tests/e2e/rgb_image.h"
#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/virtual_display.h"
#include "tests/e2e/x_client.h"

namespace e2e {

// Where the emulator shows its window.
enum class DisplayServer {
  kX,     // an Xvfb of its own
  kSway,  // headless sway, the window filling the output
};

struct EmulatorOptions {
  DisplayServer server = DisplayServer::kX;
  // The emulator's command up to the option that takes the command to run (xterm's
  // -e); the script is added after it. "$DIR" in any word is the scratch
  // directory, where the script keeps its notes.
  std::vector<std::string> command;
  // Over the test's environment, for the emulator (and so for the program, which
  // the emulator starts); DISPLAY is the virtual display's, HOME the scratch
  // directory, so that no emulator reads or writes the user's own settings. Under
  // sway, WAYLAND_DISPLAY and XDG_RUNTIME_DIR are sway's and DISPLAY is unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // For the program alone, on top: "NAME=value", or "-u NAME" to unset.
  // DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER are always unset.
  std::vector<std::string> program_environment;
  // Shell lines run by the script before the program, in the terminal; $PANE_DIR
  // is the scratch directory.
  std::string before;
  // Shell lines run by the script once the program has ended and the settings
  // after it and its status are noted, in the terminal, before it is kept open.
  std::string after;
  // Files written into the scratch directory before the emulator starts (its
  // configuration), "$DIR" replaced in their text; a name may hold directories.
  std::vector<std::pair<std::string, std::string>> files;
  // On X, the emulator's window is found by this WM_CLASS class where the
  // emulator does not set _NET_WM_PID (Eterm); empty: by the process id.
  std::string window_class;
  // The display's size; under sway the window's too.
  int screen_width = 1024;
  int screen_height = 768;
};

// Shell lines for `after`: whatever the terminal had sent that nobody read (an
// answer the program asked for and left), kept in $PANE_DIR/leftover.
extern const char kKeepLeftover[];

// Shell lines for `before`: asks the terminal for its primary device attributes
// (CSI c) and keeps the answer in $PANE_DIR/attributes, so that a test can see
// whether the terminal says it takes sixel images (attribute 4).
extern const char kAskDeviceAttributes[];

class TerminalEmulator {
 public:
  // Throws MissingCommand when sway or its tools are missing, and runtime_error
  // when sway cannot start.
  explicit TerminalEmulator(const EmulatorOptions& options);
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  // Whether `program` is on PATH.
  static bool Installed(const std::string& program);
  // Waits until `done` holds, at most `limit`; whether it did.
  static bool WaitUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds{20});

  // Whether the emulator's window shows within `timeout` (see EmulatorRunning and
  // EmulatorError for why not).
  bool WaitForWindow(std::chrono::milliseconds timeout);
  // The whole window, once shown.
  std::optional<RgbImage> Capture();
  // Focuses the window and types `keys`: xdotool's names on X ("q", "ctrl+c"),
  // one keysym under sway ("q", "Up").
  void Type(const std::string& keys);
  // Resizes the window as a window manager would at a user's drag; under sway,
  // the output, which the window fills.
  void Resize(int width, int height);

  bool EmulatorRunning() { return emulator_->Running(); }
  std::string EmulatorError() const { return emulator_->StandardError(); }
  SteadyClock::time_point Started() const { return emulator_->Started(); }

  // The program's process id, once the script has started it.
  std::optional<pid_t> ProgramPid() const;
  void SignalProgram(int signal) const;
  // The program's exit status (128 + n when killed by signal n), once it ended.
  std::optional<int> Status() const;
  std::optional<int> WaitForStatus(std::chrono::milliseconds timeout) const;
  // The terminal settings (stty -g) before the program and after it.
  std::string SettingsBefore() const { return Note("before"); }
  std::string SettingsAfter() const { return Note("after"); }
  // A file of the scratch directory, without its final blanks.
  std::string Note(const std::string& name) const;
  // The same with every byte kept.
  std::string File(const std::string& name) const;
  const std::filesystem::path& Directory() const { return dir_.Path(); }

 private:
  ScratchDirectory dir_;
  // One or the other, as the options say.
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<XClient> client_;
  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<ChildProcess> emulator_;
  std::string window_class_;
  std::optional<WindowId> window_;
  bool shown_ = false;
};

}  // namespace e2e
