// The emulator is started directly by the test; the script runs in the terminal it
// opens. Emulators put the script in a session of its own, so the emulator's
// process group does not hold it: the script's and the program's noted process
// ids are killed as well when the test lets go, besides the hang-up that the
// terminal's closing sends them.
#include "tests/e2e/terminal_emulator.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/folder_entries.h"
#include "tests/support/shell_quote.h"

namespace e2e {
namespace {

using testing_support::ShellQuote;

// The search goes on behind the inserted text, so a directory whose own name held "$DIR" would not
// be replaced again without end. With "/tmp/x", "$DIR/a:$DIR/b" becomes "/tmp/x/a:/tmp/x/b".
std::string Replaced(std::string text, const std::string& directory) {
  for (std::size_t at = text.find("$DIR"); at != std::string::npos;
       at = text.find("$DIR", at + directory.size())) {
    text.replace(at, 4, directory);
  }
  return text;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A note that is absent or still empty gives nothing, as does text that does not start with a
// number or one too large for an int.
std::optional<int> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Kills each process whose working directory is `directory`; whether there was one.
bool KillWorkingIn(const std::filesystem::path& directory) {
  bool found = false;
  for (const std::filesystem::path& entry : testing_support::FolderEntries("/proc")) {
    const std::string name = entry.filename().string();
    // Only the entries of /proc with all-digit names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    const std::filesystem::path cwd = std::filesystem::read_symlink(entry / "cwd", unreadable);
    // A process that has just ended, or whose link may not be read, is passed over. The match is
    // exact: one working in a subdirectory is left alone.
    if (unreadable || cwd != directory) continue;
    kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
    found = true;
  }
  return found;
}

}  // namespace

// Raw, no echo, and a read that gives up 0.5 s after the last byte.
const char kAskDeviceAttributes[] =
    "saved=$(stty -g); stty raw -echo min 0 time 5; printf '\\033[c'; "
    "dd bs=1 count=64 2>/dev/null > \"$PANE_DIR/attributes\"; stty \"$saved\"";

// Raw, no echo, and a read that gives up 0.1 s after the last byte.
const char kKeepLeftover[] =
    "saved=$(stty -g); stty raw -echo min 0 time 1; "
    "dd bs=1 count=256 2>/dev/null > \"$PANE_DIR/leftover\"; stty \"$saved\"";

// Sets up either a compositor or an X display with its client, and the other methods choose their
// way by whether compositor_ is set. The files and the script must be written before the emulator
// starts, because it reads them from then on.
TerminalEmulator::TerminalEmulator(const EmulatorOptions& options) {
  if (options.server == DisplayServer::kSway) {
    CompositorSetup setup;
    setup.kind = CompositorKind::kSwayHeadless;
    setup.width = options.screen_width;
    setup.height = options.screen_height;
    setup.borders = false;
    compositor_ = std::make_unique<Compositor>(setup);
  } else {
    display_ = std::make_unique<VirtualDisplay>(options.screen_width, options.screen_height);
    client_ = std::make_unique<XClient>(display_->Name());
  }
  const std::string dir = dir_.Path().string();
  for (const auto& [name, text] : options.files) {
    const std::filesystem::path path = dir_.Path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << Replaced(text, dir);
  }

  // The program alone loses these variables; the terminal around it may need them. Removals and
  // settings are gathered apart because env takes its options only before the first assignment:
  // "LANG=C" and "-u TERM" must come out as -u TERM 'LANG=C'.
  std::string environment = "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
  std::string settings;
  for (const std::string& setting : options.program_environment) {
    if (setting.starts_with("-u ")) {
      environment += ' ' + setting;
    } else {
      settings += ' ' + ShellQuote(setting);
    }
  }
  const std::string d = ShellQuote(dir);
  const std::filesystem::path program = TRAFFIC_SIGNAL_PROGRAM;
  std::ofstream script(dir_.Path() / "run.sh");
  // The inner sh notes its process id and then becomes the program by exec, so the number in "pid"
  // is the program's own. The status is written under another name and moved into place last:
  // whoever sees "status" finds it whole, and "after" already written. The final sleep keeps the
  // terminal open for looking at, and its exec keeps the id noted in "shell" valid.
  script << "PANE_DIR=" << d << "\n"
         << "echo $$ > " << d << "/shell\n"
         << "cd " << ShellQuote(program.parent_path().string()) << " || exit 1\n"
         << options.before << "\n"
         << "stty -g > " << d << "/before\n"
         << "env " << environment << settings << " sh -c 'echo $$ > \"$1\"; exec \"$0\"' "
         << ShellQuote(program.string()) << ' ' << d << "/pid\n"
         << "status=$?\n"
         << "echo $status > " << d << "/status.new\n"
         << "stty -g > " << d << "/after\n"
         << "mv " << d << "/status.new " << d << "/status\n"
         << options.after << "\n"
         << "exec sleep 3600\n";
  // Closing writes out what is still buffered, before the emulator can start the script.
  script.close();

  ChildOptions child;
  // The command has to end where the emulator expects the program to run, for instance after its
  // "-e", since "sh" and the script follow directly.
  for (const std::string& word : options.command) child.argv.push_back(Replaced(word, dir));
  child.argv.push_back("sh");
  child.argv.push_back((dir_.Path() / "run.sh").string());
  child.directory = dir_.Path();
  // With its home and settings in the scratch directory, the emulator finds the test's files there
  // and not the user's. TMUX and STY would make tmux or screen believe they run inside another
  // session.
  child.environment = {{"HOME", dir},
                       {"XDG_CONFIG_HOME", dir + "/config"},
                       {"TMUX", std::nullopt},
                       {"STY", std::nullopt},
                       {"LC_ALL", "C.UTF-8"}};
  if (compositor_) {
    for (const auto& [name, value] : compositor_->ClientEnvironment()) {
      child.environment.emplace_back(name, value);
    }
  } else {
    // Without WAYLAND_DISPLAY a Wayland client still tries "wayland-0" in the runtime directory,
    // so that variable has to go as well.
    child.environment.insert(child.environment.end(), {{"DISPLAY", display_->Name()},
                                                       {"WAYLAND_DISPLAY", std::nullopt},
                                                       {"XDG_RUNTIME_DIR", std::nullopt}});
  }
  for (const auto& [name, value] : options.environment) {
    child.environment.emplace_back(name, value ? std::optional(Replaced(*value, dir)) : value);
  }
  window_class_ = options.window_class;
  emulator_ = std::make_unique<ChildProcess>(child);
}

TerminalEmulator::~TerminalEmulator() {
  // The program only while it has not ended, so that its number cannot have gone
  // to another process since.
  if (const std::optional<pid_t> pid = ProgramPid(); pid && !Status()) kill(*pid, SIGKILL);
  // To kill(), 0 means the caller's own process group and -1 every process it may signal, hence
  // the test for more than 1.
  if (const std::optional<int> pid = Number(Note("shell")); pid && *pid > 1) kill(*pid, SIGKILL);
  emulator_->Stop(std::chrono::seconds{2});
  // What the emulator started and left to run on its own (screen's server) still
  // works in the scratch directory, where the emulator was started.
  const auto deadline = SteadyClock::now() + std::chrono::seconds{2};
  // A pass that killed something is followed by another, for processes started meanwhile, until
  // one finds none or 2 s are over.
  while (KillWorkingIn(dir_.Path()) && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
  }
}

bool TerminalEmulator::Installed(const std::string& program) {
  return std::system(("command -v " + ShellQuote(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The condition is tested before the clock, so it is asked at least once even with a limit of
// zero.
bool TerminalEmulator::WaitUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
  const auto until = SteadyClock::now() + limit;
  while (!done()) {
    if (SteadyClock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
  }
  return true;
}

bool TerminalEmulator::WaitForWindow(std::chrono::milliseconds timeout) {
  // Success is remembered: later calls return at once and do not notice that the window has
  // closed.
  if (shown_) return true;
  if (compositor_) {
    shown_ = compositor_->WaitForWindowOf(emulator_->Pid(), timeout);
  } else {
    // A window class, when given, takes the place of the emulator's process id in the search.
    window_ = window_class_.empty() ? client_->WaitForWindowOf(emulator_->Pid(), timeout)
                                    : client_->WaitForWindowOfClass(window_class_, timeout);
    shown_ = window_.has_value();
  }
  return shown_;
}

std::optional<RgbImage> TerminalEmulator::Capture() {
  // Nothing can be captured until WaitForWindow has succeeded, which is also what sets window_ on
  // an X display.
  if (!shown_) return std::nullopt;
  if (!compositor_) return client_->Capture(*window_);
  try {
    return compositor_->Capture();
  } catch (const std::runtime_error&) {
    // A failed capture is reported as no picture, the same as before the window has shown.
    return std::nullopt;
  }
}

void TerminalEmulator::Type(const std::string& keys) {
  if (compositor_) {
    // The only window has the keyboard's focus.
    compositor_->TypeKey(keys);
    return;
  }
  // xdotool types into whatever has the focus, so the window is given it first, if it is known.
  if (window_) client_->Focus(*window_);
  ChildOptions options;
  options.argv = {"xdotool", "key", "--delay", "0", keys};
  options.directory = "/";
  options.environment = {{"DISPLAY", display_->Name()}};
  ChildProcess xdotool(options);
  const std::optional<ExitStatus> status = xdotool.WaitFor(std::chrono::seconds{20});
  if (!status || !status->exited || status->code != 0) {
    throw std::runtime_error("xdotool key " + keys +
                             " failed (is xdotool installed?): " + xdotool.StandardError());
  }
}

void TerminalEmulator::Resize(int width, int height) {
  if (compositor_) {
    // Here the whole output changes its size, while on an X display only the window does, and
    // nothing happens before it has been found.
    compositor_->ResizeOutput(width, height);
  } else if (window_) {
    client_->Resize(*window_, width, height);
  }
}

std::optional<pid_t> TerminalEmulator::ProgramPid() const {
  const std::optional<int> pid = Number(Note("pid"));
  if (!pid || *pid <= 1) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

void TerminalEmulator::SignalProgram(int signal) const {
  // Does nothing before the program has noted its id or after its status is there, when the number
  // may belong to another process.
  if (const std::optional<pid_t> pid = ProgramPid(); pid && !Status()) kill(*pid, signal);
}

std::optional<int> TerminalEmulator::Status() const {
  return Number(Note("status"));
}

std::optional<int> TerminalEmulator::WaitForStatus(std::chrono::milliseconds timeout) const {
  const auto deadline = SteadyClock::now() + timeout;
  while (!Status() && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
  }
  // Reads once more, so a status written during the last sleep still counts.
  return Status();
}

std::string TerminalEmulator::Note(const std::string& name) const {
  return Trimmed(File(name));
}

// A file that does not exist reads as empty text, which lets callers poll for notes the script has
// yet to write.
std::string TerminalEmulator::File(const std::string& name) const {
  std::ifstream in(dir_.Path() / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace e2e
