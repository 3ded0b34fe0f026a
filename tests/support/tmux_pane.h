// The program run in a tmux pane for end-to-end tests: a tmux server of its own
// (its socket in a scratch directory, no status line, no display), the program
// started by a small shell script that notes the terminal settings before and
// after it, its process id and its exit status, then keeps the pane open for a
// look at what it left. The server and everything in it go with the pane.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct PaneOptions {
  int columns = 80;
  int rows = 24;
  // Settings for the program's environment: "NAME=value", or "-u NAME" to unset.
  std::vector<std::string> environment;
  // Record every byte the program writes (see Recorded).
  bool record = false;
  // Shell lines run before the program and after it has ended or stopped, by
  // bash with job control when `job_control`, else by sh. $PANE_DIR is the
  // pane's scratch directory (see Note and Touch); $status is the program's exit
  // status, and what it holds after them is the one noted.
  std::string before{};
  std::string after{};
  bool job_control = false;
};

class TmuxPane {
 public:
  explicit TmuxPane(const PaneOptions& options);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Whether tmux can be run here at all.
  static bool Available();

  // What the pane shows, one line a row; with `escapes`, with its colours.
  std::string Capture(bool escapes = true) const;
  // A tmux format about the pane, e.g. "#{alternate_on}".
  std::string Display(const std::string& format) const;
  // Keys by tmux's names ("q", "C-c", "Escape", "F1").
  void SendKeys(const std::string& keys) const;
  void Resize(int columns, int rows) const;
  // Sends `signal` to the program itself.
  void Signal(int signal) const;

  // Waits until `done` holds, at most `limit`; whether it did.
  static bool WaitUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds{30});
  // The program's exit status (128 + n when killed by signal n), once it ended.
  std::optional<int> Status() const;
  std::optional<int> WaitForStatus() const;
  // The terminal settings (stty -g) before the program and after it.
  std::string SettingsBefore() const;
  std::string SettingsAfter() const;
  // Everything the program wrote, when recording.
  std::string Recorded() const;
  // A file in the scratch directory, as the shell lines wrote it; and one made
  // there for them to wait on.
  std::string Note(const std::string& name) const;
  void Touch(const std::string& name) const;

 private:
  std::string Tmux(const std::string& arguments) const;
  std::string ReadFile(const std::string& name) const;

  std::filesystem::path dir_;
  std::string socket_;
};

// A colour as a terminal cell holds it.
struct CellColour {
  enum class Kind { kDefault, kIndexed16, kIndexed256, kDirect };
  Kind kind = Kind::kDefault;
  std::uint32_t value = 0;  // the index, or 0xRRGGBB
  friend bool operator==(const CellColour&, const CellColour&) = default;
};

struct Cell {
  std::string text;  // one character, UTF-8
  CellColour fg;
  CellColour bg;
};

// A capture with escapes, as rows of cells.
std::vector<std::vector<Cell>> ParseCapture(const std::string& capture);

// The index of the 16-colour palette that a cell colour shows: exact for direct
// colours (-1 when not a palette colour), the nearest for 256 colours, the
// palette's order for the 16 terminal colours; -1 for the default colour.
int PaletteIndex(const CellColour& colour);

// The palette indices a cell shows: its background, and its foreground unless it
// is a space.
std::vector<int> VisibleColours(const Cell& cell);

}  // namespace testing_support
