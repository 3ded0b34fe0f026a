/*
 * Starts the Windows program under wine, then watches it through single pixels and whole captures
 * of its X window. The constructor brings up the window manager, the X client, the wine prefix,
 * the DPI setting and the program in that order, since each step needs what came before. LitLamp
 * is the base of both waiting methods, which poll it. The sessions share one WinePrefix, and
 * ending a session ends every wine process in it, so sessions must run one after another.
 */
#include "tests/wine/wine_session.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/picture_check.h"

namespace e2e {
namespace {

// Covers both the wait for the window and the wait for its first picture.
constexpr auto kStartTimeout = 60s;  // the first start in a new prefix is the slowest
constexpr auto kSampleInterval = 5ms;
// Where wine keeps the desktop's DPI.
constexpr const char* kDesktopKey = "HKCU\\Control Panel\\Desktop";

// Runs `argv` to its end with `environment`; throws when it fails.
void Run(const std::vector<std::string>& argv, const ChildOptions& like,
         std::chrono::milliseconds timeout) {
  // Directory and environment come from `like`; its argv is replaced.
  ChildOptions options = like;
  options.argv = argv;
  ChildProcess process(options);
  const std::optional<ExitStatus> end = process.WaitFor(timeout);
  // No status means that the time ran out. An end by a signal counts as a failure too, as does any
  // exit code but 0.
  if (!end || !end->exited || end->code != 0) {
    throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " failed (" +
                             (end ? Describe(*end) : "still running") +
                             "): " + process.StandardError());
  }
}

// The wine prefix of the run: made by the first session, on its display; its
// server ended and its folder removed when the test program ends.
class WinePrefix {
 public:
  const std::filesystem::path& Path() const { return folder_.Path(); }

  // Wine's settings for this prefix: quiet, and nothing written to the desktop
  // or asked for (menu entries, the Mono and Gecko installers).
  ChildOptions Options(const std::string& display) const {
    ChildOptions options;
    options.directory = "/";
    options.environment = {{"WINEPREFIX", Path().string()},
                           {"WINEDEBUG", "-all"},
                           {"WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=d;mshtml=d"},
                           {"DISPLAY", display},
                           {"WAYLAND_DISPLAY", std::nullopt}};
    return options;
  }

  void MadeOn(const std::string& display) {
    if (made_) return;
    Run({TRAFFIC_SIGNAL_WINE, "wineboot", "-i"}, Options(display), 120s);
    // Set only after wineboot succeeded, so that after a failure the next session tries again.
    made_ = true;
  }

  // Ends the prefix's server and every wine process of the prefix, and waits
  // until they are gone.
  void EndServer() const {
    if (!made_) return;
    ChildOptions options = Options("");
    options.argv = {"wineserver", "-k"};
    ChildProcess kill(options);
    // The result is ignored here and below: this also runs in destructors, which must not throw.
    kill.WaitFor(20s);
    // -k only tells the server to end; -w returns when it has gone.
    options.argv = {"wineserver", "-w"};
    ChildProcess wait(options);
    wait.WaitFor(20s);
  }

  // The body runs before folder_ is destroyed, so the server ends before its files are removed.
  ~WinePrefix() { EndServer(); }

 private:
  ScratchDirectory folder_;
  bool made_ = false;
};

// Made at the first call and destroyed when the test program exits.
WinePrefix& ThePrefix() {
  static WinePrefix prefix;
  return prefix;
}

ChildOptions WindowManagerOptions(const std::string& display, const std::filesystem::path& home) {
  ChildOptions options;
  options.argv = {"openbox", "--sm-disable"};
  options.directory = "/";
  // HOME and the XDG folders point into the scratch directory, so the settings of the user who
  // runs the tests do not change how openbox behaves.
  options.environment = {{"DISPLAY", display},
                         {"HOME", home.string()},
                         {"XDG_CACHE_HOME", (home / ".cache").string()},
                         {"XDG_CONFIG_HOME", (home / ".config").string()},
                         {"XDG_DATA_HOME", (home / ".local/share").string()}};
  return options;
}

}  // namespace

std::filesystem::path WindowsBuild() {
  return TRAFFIC_SIGNAL_WINDOWS_BUILD;
}

WineSession::WineSession(const WineStart& start) : display_(start.width, start.height) {
  const std::filesystem::path program = WindowsBuild() / start.program;
  if (!std::filesystem::exists(program)) {
    throw std::runtime_error(program.string() + " is not built: make windows");
  }
  window_manager_ =
      std::make_unique<ChildProcess>(WindowManagerOptions(display_.Name(), home_.Path()));
  x_ = std::make_unique<XClient>(display_.Name());
  // openbox has taken the display when it names itself on the root window.
  const auto managed_by = SteadyClock::now() + 20s;
  while (!x_->WorkArea()) {
    if (!window_manager_->Running() || SteadyClock::now() > managed_by) {
      throw std::runtime_error("openbox did not start: " + window_manager_->StandardError());
    }
    std::this_thread::sleep_for(10ms);
  }
  WinePrefix& prefix = ThePrefix();
  prefix.MadeOn(display_.Name());
  if (start.dpi != 0) {
    dpi_set_ = true;
    // Written before the program starts, so that it starts with this DPI. /f overwrites a value
    // without asking, which would otherwise wait for an answer.
    Run({TRAFFIC_SIGNAL_WINE, "reg", "add", kDesktopKey, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
         std::to_string(start.dpi), "/f"},
        prefix.Options(display_.Name()), 30s);
  }
  ChildOptions options = prefix.Options(display_.Name());
  options.argv = {TRAFFIC_SIGNAL_WINE, program.string()};
  options.argv.insert(options.argv.end(), start.arguments.begin(), start.arguments.end());
  options.directory = start.directory.empty() ? WindowsBuild() : start.directory;
  program_ = std::make_unique<ChildProcess>(options);
  // window_ stays 0 here, so the methods that read or type into the window are of no use in such a
  // session.
  if (!start.expect_window) return;

  const auto deadline = SteadyClock::now() + kStartTimeout;
  std::optional<WindowId> window;
  while (!window) {
    if (!program_->Running() || SteadyClock::now() > deadline) {
      // A wait of 0 ms only fetches the exit status, if there is one.
      const std::optional<ExitStatus> end = program_->WaitFor(0ms);
      throw std::runtime_error("no window appeared (" +
                               (end ? Describe(*end) : std::string("still running")) +
                               "); standard error:\n" + program_->StandardError());
    }
    window = x_->WaitForWindowOf(program_->Pid(), 100ms);
  }
  window_ = *window;
  // The window exists before anything is drawn in it, so a pixel of the housing is read until it
  // is no longer black. The size is read anew each time because the window manager may still
  // change it, and a failed capture just means another try.
  while (SteadyClock::now() < deadline) {
    const std::optional<WindowSize> size = x_->SizeOf(window_);
    if (size) {
      const Placement at = ExpectedPlacement(size->width, size->height);
      const auto pixel = x_->Capture(window_, at.X(kHousingLeft), at.Y(kHousingTop), 1, 1);
      if (pixel && pixel->At(0, 0) != kBlack) return;
    }
    std::this_thread::sleep_for(kSampleInterval);
  }
  throw std::runtime_error("the housing never showed");
}

// The order matters: the client lets go of the window before the program is stopped, and display_,
// as a member, outlives this whole body.
WineSession::~WineSession() {
  x_.reset();
  if (program_) program_->Stop(2s);
  program_.reset();
  ThePrefix().EndServer();
  if (dpi_set_) {
    // Back to the default for the sessions after this one.
    try {
      // This needs the display and starts a wine server again, which is why the server is ended a
      // second time below.
      Run({TRAFFIC_SIGNAL_WINE, "reg", "delete", kDesktopKey, "/v", "LogPixels", "/f"},
          ThePrefix().Options(display_.Name()), 30s);
    } catch (const std::exception&) {
    }
    ThePrefix().EndServer();
  }
  window_manager_.reset();
}

// Takes up to 20 more captures, 20 ms apart, so about 400 ms of waiting. If no two in a row agree,
// the last one is returned; a failed capture ends the loop and gives nothing.
std::optional<RgbImage> WineSession::SteadyCapture() {
  std::optional<RgbImage> last = x_->Capture(window_);
  for (int i = 0; i < 20 && last; ++i) {
    std::this_thread::sleep_for(20ms);
    std::optional<RgbImage> now = x_->Capture(window_);
    if (now && now->pixels == last->pixels) return now;
    last = std::move(now);
  }
  return last;
}

std::string WineSession::LitLamp() {
  const std::optional<WindowSize> size = x_->SizeOf(window_);
  if (!size) return "gone";
  const Placement at = ExpectedPlacement(size->width, size->height);
  // Three separate captures of one pixel each, much cheaper than the whole window when polled
  // every few milliseconds.
  std::array<std::uint32_t, 3> centres{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto pixel = x_->Capture(window_, at.X(kLamps[i].x), at.Y(kLamps[i].y), 1, 1);
    if (!pixel) return "gone";
    centres[i] = pixel->At(0, 0);
  }
  return LitLampName(centres);
}

bool WineSession::WaitForLamp(const std::string& lamp, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  // The lamp is read before the time is checked, so a lamp that is already lit gives true even
  // with a timeout of 0.
  while (LitLamp() != lamp) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(kSampleInterval);
  }
  return true;
}

std::optional<std::pair<std::string, SteadyClock::time_point>> WineSession::WaitForChange(
    std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  const std::string before = LitLamp();
  while (SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(kSampleInterval);
    const std::string now = LitLamp();
    // Any different answer counts as a change, "gone" included. The time is taken after the
    // reading, so it lies behind the real change by up to the sample interval and the time the
    // captures take.
    if (now != before) return std::pair{now, SteadyClock::now()};
  }
  return std::nullopt;
}

void WineSession::PressKeys(const std::vector<std::string>& keys) {
  // xdotool is given no window and types into the focused one, so the focus has to be set first.
  x_->Focus(window_);
  std::vector<std::string> argv = {"xdotool", "key", "--delay", "20"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ChildOptions options;
  options.directory = "/";
  options.environment = {{"DISPLAY", display_.Name()}};
  Run(argv, options, 20s);
}

long ProcessorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The last parenthesis, because the name may itself hold one: in "12 (a) b) S 1" the fields
  // start at S. If the process is gone the line is empty, and the result is 0.
  const std::size_t paren = line.rfind(')');
  if (paren == std::string::npos) return 0;
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(line.substr(paren + 2));
  std::string field;
  long utime = 0;
  // Counting starts at 3 because the process number and the name are already skipped; field 14 is
  // the user time and 15 the system time.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) return utime + std::stol(field);
  }
  return 0;
}

}  // namespace e2e
