/*
 * Runs the program under test in a tmux server of its own, and lets a test drive it and look at
 * the result. The constructor writes a shell script into a scratch directory and starts it in a
 * detached session; from then on the script and this object meet through files there, such as the
 * process id, the terminal settings and the exit status. ParseCapture turns the pane's captured
 * text into coloured cells, and PaletteIndex and VisibleColours express these in the program's
 * palette.
 */
#include "tests/support/tmux_pane.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/base/palette.h"
#include "tests/support/shell_quote.h"

namespace testing_support {
namespace {

std::string Run(const std::string& command) {
  // pclose is the deleter, so the command is waited for on every way out, also if append throws.
  // Its exit status does not reach the caller.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    out.append(buffer.data(), n);
  return out;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// tmux needs a UTF-8 locale for itself, and no display is to be found by the program.
constexpr char kTmux[] = "env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 tmux";

}  // namespace

bool TmuxPane::Available() {
  // The shell returns non-zero as well when there is no tmux to run.
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

TmuxPane::TmuxPane(const PaneOptions& options) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "traffic-signal-e2e-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in `pattern` itself, so dir_ can be taken from it
  // only afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a scratch directory");
  dir_ = pattern;
  socket_ = (dir_ / "tmux.socket").string();

  // Without a status line the pane gets all the rows asked for, and remain-on-exit keeps a pane
  // whose command has ended. The temporary stream closes at the end of the statement, so the file
  // is complete before tmux reads it.
  std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g remain-on-exit on\n";
  // env takes its unsettings before its settings.
  std::string unset = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
  std::string set;
  for (const std::string& setting : options.environment) {
    // An entry such as "-u NAME" stays unquoted so that the shell splits it into two words; a
    // NAME=value is quoted whole, so spaces in the value survive.
    if (setting.starts_with("-u ")) {
      unset += ' ' + setting;
    } else {
      set += ' ' + ShellQuote(setting);
    }
  }
  const std::string environment = unset + set;
  const std::string d = ShellQuote(dir_.string());
  std::ofstream script(dir_ / "run.sh");
  script << "PANE_DIR=" << d << "\n"
         << (options.job_control ? "set -m\n" : "") << "cd " << ShellQuote(TRAFFIC_SIGNAL_DIRECTORY)
         << " || exit 1\n"
         << options.before << "\n"
         << "stty -g > " << d << "/before\n";
  // Holds the program back until the recording is attached; otherwise its first output could be
  // missed.
  if (options.record) script << "while [ ! -e " << d << "/go ]; do sleep 0.05; done\n";
  // The inner sh notes its own process id and then becomes the program by exec, which keeps the
  // id, so Signal reaches the program and not a shell around it. After the -c text, the first word
  // is $0, the program, and the second is $1, the file for the id. The final sleep keeps the
  // pane's command alive after the program ends.
  script << "env " << environment << " sh -c 'echo $$ > \"$1\"; exec \"$0\"' "
         << ShellQuote(TRAFFIC_SIGNAL_PROGRAM) << ' ' << d << "/pid\n"
         << "status=$?\n"
         << options.after << "\n"
         << "echo $status > " << d << "/status.new\n"
         << "stty -g > " << d << "/after\n"
         << "mv " << d << "/status.new " << d << "/status\n"
         << "exec sleep 3600\n";
  // Closed here so that the whole script is in the file before tmux starts the shell that reads
  // it.
  script.close();

  Tmux("new-session -d -s signal -x " + std::to_string(options.columns) + " -y " +
       std::to_string(options.rows) + " " +
       ShellQuote((options.job_control ? "bash " : "sh ") + (dir_ / "run.sh").string()));
  if (options.record) {
    Tmux("pipe-pane -t signal " + ShellQuote("cat > " + (dir_ / "output").string()));
    // Must come after pipe-pane: this file releases the waiting script.
    std::ofstream(dir_ / "go") << "";
  }
}

TmuxPane::~TmuxPane() {
  // The server goes first, so that the script no longer writes into the directory while it is
  // removed. The error code keeps a failed removal from throwing out of the destructor.
  Tmux("kill-server");
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// The socket keeps this server apart from one the user may be running, and -f replaces the user's
// configuration. `arguments` reaches the shell as it stands, so callers quote what needs it. Error
// messages are dropped: a command that fails just gives whatever it printed.
std::string TmuxPane::Tmux(const std::string& arguments) const {
  return Run(std::string(kTmux) + " -S " + ShellQuote(socket_) + " -f " +
             ShellQuote((dir_ / "tmux.conf").string()) + " " + arguments + " 2>/dev/null");
}

// A file that is not there yet reads as empty, which Signal and Status take to mean "not yet".
std::string TmuxPane::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string TmuxPane::Capture(bool escapes) const {
  return Tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t signal");
}

std::string TmuxPane::Display(const std::string& format) const {
  return Trimmed(Tmux("display -p -t signal " + ShellQuote(format)));
}

// `keys` is not quoted, so "Down Enter" is split and sends two keys; a character special to the
// shell must come quoted.
void TmuxPane::SendKeys(const std::string& keys) const {
  Tmux("send-keys -t signal " + keys);
}

void TmuxPane::Resize(int columns, int rows) const {
  Tmux("resize-window -t signal -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void TmuxPane::Signal(int signal) const {
  const std::string pid = Trimmed(ReadFile("pid"));
  // Until the script has noted the process id, this sends nothing and says nothing.
  if (!pid.empty()) kill(static_cast<pid_t>(std::stol(pid)), signal);
}

// Asks `done` at least once, even with a limit of 0, then about every 50 ms. The steady clock
// keeps the limit right when the system's time is changed.
bool TmuxPane::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
  }
  return true;
}

// The script renames a finished file to "status" after it has written "after". A value here
// therefore means that the program has ended, that the number is whole and that SettingsAfter can
// be read.
std::optional<int> TmuxPane::Status() const {
  const std::string status = Trimmed(ReadFile("status"));
  if (status.empty()) return std::nullopt;
  return std::stoi(status);
}

std::optional<int> TmuxPane::WaitForStatus() const {
  // The result can be ignored: after a timeout, Status gives nullopt by itself.
  WaitUntil([&] { return Status().has_value(); });
  return Status();
}

std::string TmuxPane::SettingsBefore() const {
  return Trimmed(ReadFile("before"));
}
std::string TmuxPane::SettingsAfter() const {
  return Trimmed(ReadFile("after"));
}
std::string TmuxPane::Recorded() const {
  return ReadFile("output");
}
std::string TmuxPane::Note(const std::string& name) const {
  return Trimmed(ReadFile(name));
}
void TmuxPane::Touch(const std::string& name) const {
  std::ofstream(dir_ / name) << "";
}

namespace {

// Applies one SGR sequence's parameters to the current colours.
void ApplySgr(const std::vector<int>& p, CellColour& fg, CellColour& bg, bool& reverse,
              bool& bold) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    // Moves the loop's own `i` to the last parameter used: in "38;2;255;0;0;1" it stops on the
    // second 0, and the loop goes on with the 1.
    auto extended = [&](CellColour& target) {
      if (i + 1 < p.size() && p[i + 1] == 5 && i + 2 < p.size()) {
        target = {CellColour::Kind::kIndexed256, static_cast<std::uint32_t>(p[i + 2])};
        i += 2;
      } else if (i + 1 < p.size() && p[i + 1] == 2 && i + 4 < p.size()) {
        target = {CellColour::Kind::kDirect,
                  static_cast<std::uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4])};
        i += 4;
      }
    };
    if (n == 0) {
      fg = bg = {};
      reverse = false;
      bold = false;
    } else if (n == 1 || n == 22) {
      bold = n == 1;
    } else if (n == 7) {
      reverse = true;
    } else if (n == 27) {
      reverse = false;
    } else if (n == 39) {
      fg = {};
    } else if (n == 49) {
      bg = {};
    } else if (n >= 30 && n <= 37) {
      fg = {CellColour::Kind::kIndexed16, static_cast<std::uint32_t>(n - 30)};
    } else if (n >= 90 && n <= 97) {
      fg = {CellColour::Kind::kIndexed16, static_cast<std::uint32_t>(n - 90 + 8)};
    } else if (n >= 40 && n <= 47) {
      bg = {CellColour::Kind::kIndexed16, static_cast<std::uint32_t>(n - 40)};
    } else if (n >= 100 && n <= 107) {
      bg = {CellColour::Kind::kIndexed16, static_cast<std::uint32_t>(n - 100 + 8)};
    } else if (n == 38) {
      extended(fg);
    } else if (n == 48) {
      extended(bg);
    }
  }
}

std::uint32_t Packed(const platform::Rgb& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
}

}  // namespace

std::vector<std::vector<Cell>> ParseCapture(const std::string& capture) {
  std::vector<std::vector<Cell>> rows(1);
  // The capture carries colours from one line to the next.
  CellColour fg, bg;
  bool reverse = false;
  bool bold = false;  // a basic ink of the 8 shows as its bright twin
  for (std::size_t i = 0; i < capture.size();) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < capture.size() && (std::isdigit(static_cast<unsigned char>(capture[end])) ||
                                      capture[end] == ';' || capture[end] == ':')) {
        ++end;
      }
      // Only sequences ending in 'm' change the colours; another is passed over with its final
      // byte. One that is cut off puts `i` past the end, which stops the loop.
      if (end < capture.size() && capture[end] == 'm') {
        std::vector<int> parameters;
        std::stringstream numbers(capture.substr(i + 2, end - i - 2));
        std::string number;
        while (std::getline(numbers, number, ';'))
          parameters.push_back(number.empty() ? 0 : std::stoi(number));
        // An empty "CSI m" means a reset, which ApplySgr knows as 0.
        if (parameters.empty()) parameters.push_back(0);
        ApplySgr(parameters, fg, bg, reverse, bold);
      }
      i = end + 1;
    } else {
      std::size_t length = 1;
      if (c >= 0xF0) {
        length = 4;
      } else if (c >= 0xE0) {
        length = 3;
      } else if (c >= 0xC0) {
        length = 2;
      }
      CellColour ink = fg;
      if (bold && ink.kind == CellColour::Kind::kIndexed16 && ink.value < 8) ink.value += 8;
      // Bold brightens the foreground before the swap, so a reversed bold cell has the bright
      // colour as its background.
      rows.back().push_back({capture.substr(i, length), reverse ? bg : ink, reverse ? ink : bg});
      i += length;
    }
  }
  // A newline at the end of the capture has opened one row too many. Only that one goes, so other
  // blank lines keep their place; an empty capture gives no rows.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

int PaletteIndex(const CellColour& colour) {
  const platform::Palette& palette = platform::DefaultPalette;
  switch (colour.kind) {
    case CellColour::Kind::kDefault:
      return -1;
    case CellColour::Kind::kIndexed16: {
      // Terminal colour order (red before blue) to the palette's.
      constexpr int kFromTerminal[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
      // The table swaps the bits of value 1 and 4: terminal 1 becomes 4, and 3 becomes 6. The mask
      // keeps the index inside it.
      return kFromTerminal[colour.value & 15];
    }
    case CellColour::Kind::kDirect:
      for (std::size_t i = 0; i < palette.size(); ++i) {
        // A direct colour must match exactly; any other gives -1, just as the default colour does.
        if (Packed(palette[i]) == colour.value) return static_cast<int>(i);
      }
      return -1;
    case CellColour::Kind::kIndexed256: {
      const int n = static_cast<int>(colour.value);
      if (n < 16) return PaletteIndex({CellColour::Kind::kIndexed16, colour.value});
      int r, g, b;
      if (n < 232) {
        constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
        r = kLevels[(n - 16) / 36];
        g = kLevels[(n - 16) / 6 % 6];
        b = kLevels[(n - 16) % 6];
      } else {
        r = g = b = 8 + 10 * (n - 232);
      }
      // The 256 colours need not contain the palette's own, so the nearest by squared distance is
      // taken. A distance of -1 marks that none has been measured yet, and the strict comparison
      // keeps the lower index on a tie.
      int best = 0;
      long best_distance = -1;
      for (std::size_t i = 0; i < palette.size(); ++i) {
        const long dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
          best_distance = distance;
          best = static_cast<int>(i);
        }
      }
      return best;
    }
  }
  return -1;
}

// A space shows only its background and a full block only its foreground. Other characters give
// both, foreground first, even if they are the same.
std::vector<int> VisibleColours(const Cell& cell) {
  if (cell.text == " ") return {PaletteIndex(cell.bg)};
  if (cell.text == "\u2588") return {PaletteIndex(cell.fg)};  // full block
  return {PaletteIndex(cell.fg), PaletteIndex(cell.bg)};
}

}  // namespace testing_support
