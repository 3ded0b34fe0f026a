// The real program started as launchers, daemons, other users and odd set-ups
// start it: standard descriptors closed, on a terminal that belongs to another
// user, with a small stack or little address space, with a display named that
// never answers, and on a terminal that sends a long string before the key. Each
// row is started by the shell line a user would type and says how the run must
// end: its status, its message (or none), no crash, no hang, and in a terminal the
// terminal as it was (settings, main screen, cursor).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/posix/unique_fd.h"
#include "tests/e2e/compositor.h"
#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/signal_session.h"
#include "tests/support/fake_terminal.h"

namespace e2e {
namespace {

using platform::UniqueFd;
using testing_support::FakeTerminal;
using testing_support::FakeTerminalOptions;

constexpr const char* kInterrupted = "^C\n";
constexpr const char* kNotInitialised = "BGI Error: Graphics not initialized (use InitGraph)\n";
constexpr const char* kOutOfMemory = "traffic-signal: out of memory\n";
// The loader's own words when it cannot map the program's libraries.
constexpr const char* kLoaderFailed = "error while loading shared libraries";
constexpr std::string_view kLibraryStartFailed =
    "GLib (gthread-posix.c): Unexpected error from C library during 'malloc'";

// The program is "$0" of the shell line that starts it.
constexpr const char* kPlainStart = R"(exec "$0")";

// Starting a display server and the program on a loaded machine can be slow.
constexpr auto kShowTimeout = 20s;
// A start whose display never answers must go on to the next host within a
// couple of seconds; twice that leaves room for the sanitized program on busy
// cores, whose start in a terminal takes a few hundred milliseconds at most.
constexpr auto kFallbackTimeout = 4s;
// How long a start under an address-space limit may take to show the screen:
// the usual start takes some 30 ms; one that shows nothing is a fault.
constexpr auto kProbeShowTimeout = 5s;
// How long an end may take once asked for: generous, since it must come at all.
constexpr auto kEndTimeout = 10s;

enum class Where {
  kX,         // an Xvfb of the row's own
  kWayland,   // a headless sway of the row's own, which tells its windows
  kTerminal,  // a pseudo-terminal played by the test, no display
};

enum class Ending {
  kByItself,           // nothing is shown; the run ends at once
  kInterrupt,          // SIGINT once the screen shows
  kKey,                // `q` typed once the screen shows
  kLongStringThenKey,  // ESC _ and 20,000 bytes, then `q` until the run ends
};

// A display server named in the environment that takes connections and never
// says a word.
enum class Silent { kNone, kX, kWayland };

struct StartCase {
  const char* name;
  Where where;
  // The shell line that starts the program, as a user would type it.
  const char* start = kPlainStart;
  Environment environment = {};
  // The standard descriptors that `start` closes.
  std::vector<int> closed = {};
  Ending ending = Ending::kInterrupt;
  int status = 255;
  // The whole of standard error; in a terminal, what it shows once the program
  // has given the screen back.
  const char* message = kInterrupted;
  Silent silent = Silent::kNone;
  // A tool the start needs root for (the path it is installed at), and whether
  // the program then runs as the user nobody.
  const char* root_tool = nullptr;
  bool as_nobody = false;
  // The smallest address-space limit at which the run goes as usual is looked
  // for, and every limit tried must end the run as usual or cleanly.
  bool address_space_floor = false;
  // A library the program loads as it runs, found by LD_LIBRARY_PATH as an empty
  // file: there, and not a library; or, where `in_its_place` names another
  // library, as a copy of that one: loaded, and without the functions wanted.
  const char* unloadable_library = nullptr;
  const char* in_its_place = nullptr;
  // In a terminal, an Xvfb of the row's own named by DISPLAY too.
  bool x_display = false;
  friend void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }
};

long long MillisecondsSince(SteadyClock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - from).count();
}

void Override(Environment& environment, const Environment& changes) {
  for (const auto& change : changes) {
    std::erase_if(environment, [&](const auto& entry) { return entry.first == change.first; });
    environment.push_back(change);
  }
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What each standard descriptor of `pid` is: a closed one must have become
// /dev/null, open for reading (input) or writing (the others) only; none may be
// one of the program's own pipes or sockets.
void ExpectStandardDescriptors(pid_t pid, const std::vector<int>& closed) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  for (int fd = 0; fd <= 2; ++fd) {
    SCOPED_TRACE("descriptor " + std::to_string(fd));
    std::error_code error;
    const std::string target =
        std::filesystem::read_symlink(proc / "fd" / std::to_string(fd), error);
    ASSERT_FALSE(error) << "not open";
    EXPECT_FALSE(target.starts_with("pipe:") || target.starts_with("socket:") ||
                 target.starts_with("anon_inode:"))
        << target;
    if (std::find(closed.begin(), closed.end(), fd) == closed.end()) continue;
    EXPECT_EQ(target, "/dev/null");
    std::istringstream info(ReadWhole(proc / "fdinfo" / std::to_string(fd)));
    int flags = -1;
    for (std::string line; std::getline(info, line);) {
      if (line.starts_with("flags:")) flags = std::stoi(line.substr(6), nullptr, 8);
    }
    EXPECT_EQ(flags & O_ACCMODE, fd == 0 ? O_RDONLY : O_WRONLY) << "flags " << flags;
  }
}

long VmPeakKiB(pid_t pid) {
  std::istringstream status(ReadWhole("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmPeak:")) return std::stol(line.substr(7));
  }
  return 0;
}

// A listening socket whose connections the kernel completes and nobody reads or
// answers: a display server that hangs before its first word.
class SilentServer {
 public:
  explicit SilentServer(Silent kind) {
    if (kind == Silent::kX) ListenForX();
    if (kind == Silent::kWayland) ListenForWayland();
  }
  // What a client finds in its environment.
  const Environment& ClientEnvironment() const { return environment_; }

 private:
  // X over TCP on this machine, display n at port 6000 + n: the first free one.
  void ListenForX() {
    for (int display = 50; display < 200; ++display) {
      socket_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(6000 + display));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(socket_.get(), 16) == 0) {
        environment_ = {{"DISPLAY", "127.0.0.1:" + std::to_string(display)}};
        return;
      }
    }
    throw std::runtime_error("no free port for a silent X server");
  }

  void ListenForWayland() {
    socket_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (runtime_.Path() / "wayland-silent").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket_.get(), 16) != 0) {
      throw std::runtime_error("cannot listen at " + path);
    }
    environment_ = {{"XDG_RUNTIME_DIR", runtime_.Path().string()},
                    {"WAYLAND_DISPLAY", "wayland-silent"}};
  }

  ScratchDirectory runtime_;
  UniqueFd socket_;
  Environment environment_;
};

constexpr const char* kAlternateOn = "\x1b[?1049h";
constexpr const char* kAlternateOff = "\x1b[?1049l";
constexpr const char* kCursorHidden = "\x1b[?25l";
constexpr const char* kCursorShown = "\x1b[?25h";

// Whether a terminal's output, read to its end, last said `off` of what `on`
// sets (or never set it): the main screen, the cursor shown.
bool LastSays(const std::string& output, const std::string& on, const std::string& off) {
  const std::size_t set = output.rfind(on);
  return set == std::string::npos || output.rfind(off) > set;
}

// Whether the program has shown its first whole picture on the terminal.
bool ShowsPicture(const std::string& output) {
  const std::size_t alternate = output.find(kAlternateOn);
  return alternate != std::string::npos &&
         output.find("\x1b[?2026l", alternate) != std::string::npos;
}

// What the terminal shows once the program has given the screen back, with the
// terminal's CR LF as the program's line end.
std::string MessageOn(const std::string& output) {
  if (!LastSays(output, kAlternateOn, kAlternateOff)) return "(still on the alternate screen)";
  const std::size_t back = output.rfind(kAlternateOff);
  std::string message =
      back == std::string::npos ? output : output.substr(back + std::string(kAlternateOff).size());
  for (std::size_t at = message.find("\r\n"); at != std::string::npos; at = message.find("\r\n")) {
    message.erase(at, 1);
  }
  return message;
}

std::string DescribeWaitStatus(int raw) {
  if (WIFSIGNALED(raw)) return std::string("signal ") + sigabbrev_np(WTERMSIG(raw));
  return "exit status " + std::to_string(WEXITSTATUS(raw));
}

FakeTerminalOptions TerminalOptions(const std::string& start, const Environment& environment) {
  FakeTerminalOptions options;
  for (const auto& [name, value] : environment) {
    options.environment.push_back(value ? name + "=" + *value : "-" + name);
  }
  // A terminal that says what it is and shows no images.
  options.answers.device_attributes = "\x1b[?62;22c";
  options.command = {"/bin/sh", "-c", start, TRAFFIC_SIGNAL_PROGRAM};
  return options;
}

// The terminal as it was before the program: its settings, the main screen, the
// cursor shown.
void ExpectTerminalRestored(const FakeTerminal& terminal) {
  const std::string output = terminal.Output();
  EXPECT_TRUE(terminal.SettingsRestored()) << "the terminal's settings were left changed";
  EXPECT_TRUE(LastSays(output, kAlternateOn, kAlternateOff)) << "left on the alternate screen";
  EXPECT_TRUE(LastSays(output, kCursorHidden, kCursorShown)) << "the cursor left hidden";
}

// Types ESC _ and a long string with no end, then `q` every second or so until
// the run ends: the string's end never comes, and a key after it must still end
// the run. On a thread of its own, since a program that stops reading would hold
// the writer.
class LongStringTyper {
 public:
  explicit LongStringTyper(FakeTerminal& terminal)
      : thread_([this, &terminal] {
          terminal.SendKeys("\x1b_" + std::string(20'000, 'x'));
          while (!done_) {
            std::this_thread::sleep_for(300ms);
            terminal.SendKeys("q");
            for (int i = 0; i < 7 && !done_; ++i) std::this_thread::sleep_for(100ms);
          }
        }) {}
  // Once the run has ended (or been killed), when the writes fail at once.
  void Finish() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// How an address-space probe ended: as a run without a limit, cleanly (the
// loader's failure, 127, or "out of memory" and 1), or neither.
struct ProbeEnd {
  bool usual = false;
  bool clean = false;
  std::string what;
};

ProbeEnd JudgeProbe(bool shown, const std::string& status, const std::string& message,
                    const std::string& usual_status, const std::string& usual_message) {
  ProbeEnd end;
  end.what = (shown ? "shown, then " : "nothing shown, ") + status + ", \"" +
             message.substr(0, message.find('\n')) + "\"";
  end.usual = shown && status == usual_status && message == usual_message;
  // Just above the loader's floor, GLib's own constructor, which the loader runs
  // before the program's first line, can be the first to find no memory; it
  // aborts, as it does by design. Nothing of the program has run then.
  const bool library_start =
      !shown && status == "signal ABRT" && message.starts_with(kLibraryStartFailed);
  end.clean = (status == "exit status 127" && message.find(kLoaderFailed) != std::string::npos) ||
              (status == "exit status 1" && message == kOutOfMemory) || library_start;
  return end;
}

// Looks for the smallest limit (to 64 KiB) at which `probe` goes as usual, from
// what the run takes without a limit down, then tries a few steps of 128 KiB
// below it. The search stops at the first probe that ends neither way, which
// fails the row; a survey by hand (TRAFFIC_SIGNAL_FLOOR_STEPS=200, 25 MiB below
// the floor) goes on past it and prints every probe.
void SearchFloor(const char* host, long peak_kib, const std::function<ProbeEnd(long)>& probe) {
  const char* survey = std::getenv("TRAFFIC_SIGNAL_FLOOR_STEPS");
  const int steps = survey != nullptr ? std::atoi(survey) : 8;
  bool broken = false;
  const auto tried = [&](long limit) {
    const ProbeEnd end = probe(limit);
    if (!end.usual && !end.clean) {
      ADD_FAILURE() << "ulimit -v " << limit << ": " << end.what;
      broken = survey == nullptr;
    }
    return end;
  };
  long usual = peak_kib;
  const ProbeEnd at_peak = tried(usual);
  ASSERT_TRUE(at_peak.usual) << "not even with the address space a run without a limit takes ("
                             << peak_kib << " KiB): " << at_peak.what;
  long failed = 8 * 1024;  // far too little for the loader to map the libraries
  while (usual - failed > 64 && !broken) {
    const long middle = (usual + failed) / 2 / 4 * 4;
    (tried(middle).usual ? usual : failed) = middle;
  }
  if (broken) return;
  std::cout << "[ figures  ] " << host << ": the run goes as usual from " << usual
            << " KiB of address space; a run without a limit peaks at " << peak_kib << " KiB\n";
  for (int step = 1; step <= steps && usual - step * 128 > 0 && !broken; ++step) {
    const long limit = usual - step * 128;
    const ProbeEnd end = tried(limit);
    std::cout << "[ figures  ] " << host << " at " << limit << " KiB: " << end.what << "\n";
  }
}

// Where the loader finds the library `name` for this process.
std::filesystem::path LibraryPath(const char* name) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  link_map* map = nullptr;
  if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) {
    throw std::runtime_error(std::string("cannot load ") + name);
  }
  return map->l_name;  // left loaded: the test ends soon
}

// A folder named by LD_LIBRARY_PATH that holds `name` as an empty file, or as a
// copy of the library `copy_of`.
class UnloadableLibrary {
 public:
  UnloadableLibrary(const char* name, const char* copy_of) {
    if (copy_of == nullptr) {
      std::ofstream(folder_.Path() / name).flush();
    } else {
      std::filesystem::copy_file(LibraryPath(copy_of), folder_.Path() / name);
    }
  }
  Environment ClientEnvironment() const { return {{"LD_LIBRARY_PATH", folder_.Path().string()}}; }

 private:
  ScratchDirectory folder_;
};

// What the row adds to the program's environment: its own, and the folder of
// its unloadable library.
Environment RowEnvironment(const StartCase& c, std::optional<UnloadableLibrary>& library) {
  Environment environment = c.environment;
  if (c.unloadable_library != nullptr) {
    library.emplace(c.unloadable_library, c.in_its_place);
    Override(environment, library->ClientEnvironment());
  }
  return environment;
}

// Where a window row runs: an Xvfb of its own, or a headless sway of its own,
// each of which tells whether a process's window shows.
class WindowServer {
 public:
  // Throws MissingCommand when sway is not installed.
  explicit WindowServer(Where where) {
    if (where == Where::kX) {
      display_ = std::make_unique<VirtualDisplay>(1280, 1024);
      x_ = std::make_unique<XClient>(display_->Name());
    } else {
      compositor_ = std::make_unique<Compositor>(CompositorSetup{CompositorKind::kSwayHeadless});
    }
  }

  // The program started by `start` in the environment a client of this server
  // finds, with `environment` over it.
  ChildOptions Options(const std::string& start, const Environment& environment) const {
    ChildOptions options = ProgramOptions(
        ProgramDirectory(), display_ ? std::optional(display_->Name()) : std::nullopt);
    if (compositor_) Override(options.environment, compositor_->ClientEnvironment());
    Override(options.environment, environment);
    options.argv = {"/bin/sh", "-c", start, ProgramPath().string()};
    return options;
  }

  // Waits until the program's window shows, it ends, or `timeout` has passed.
  bool WaitForWindow(ChildProcess& program, std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    while (program.Running() && SteadyClock::now() < deadline) {
      if (x_ ? x_->WaitForWindowOf(program.Pid(), 50ms).has_value()
             : compositor_->WaitForWindowOf(program.Pid(), 50ms)) {
        return true;
      }
    }
    return false;
  }

 private:
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<Compositor> compositor_;
};

class HostileStartTest : public testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    const StartCase& c = GetParam();
#ifdef TRAFFIC_SIGNAL_PROGRAM_SANITIZED
    if (c.address_space_floor) {
      GTEST_SKIP() << "an address-space limit leaves the sanitizers no room for their own memory";
    }
#endif
#ifndef TRAFFIC_SIGNAL_HOST_X11
    if (c.where == Where::kX) GTEST_SKIP() << "the program was built without its X11 host";
#endif
#ifndef TRAFFIC_SIGNAL_HOST_WAYLAND
    if (c.where == Where::kWayland) {
      GTEST_SKIP() << "the program was built without its Wayland host";
    }
#endif
#ifndef TRAFFIC_SIGNAL_HOST_TERMINAL
    if (c.where == Where::kTerminal) {
      GTEST_SKIP() << "the program was built without its terminal host";
    }
#endif
    if (c.root_tool != nullptr) {
      if (geteuid() != 0) GTEST_SKIP() << "only root can start the program so";
      if (access(c.root_tool, X_OK) != 0) {
        GTEST_SKIP() << c.root_tool << " is not installed (Debian: util-linux)";
      }
    }
    if (c.as_nobody) {
      if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "there is no user nobody";
      if (!NobodyCanRunTheProgram()) {
        GTEST_SKIP() << "the user nobody cannot read the program or its driver file here";
      }
    }
  }

  static bool NobodyCanRunTheProgram() {
    ChildOptions options;
    options.argv = {"setpriv",
                    "--reuid=nobody",
                    "--regid=" + std::to_string(getpwnam("nobody")->pw_gid),
                    "--clear-groups",
                    "test",
                    "-r",
                    "EGAVGA.BGI",
                    "-a",
                    "-x",
                    ProgramPath().string()};
    options.directory = ProgramDirectory();
    ChildProcess check(options);
    const std::optional<ExitStatus> end = check.WaitFor(kEndTimeout);
    return end && end->exited && end->code == 0;
  }

  void RunInWindow(const StartCase& c);
  void RunInTerminal(const StartCase& c);
  void FindWindowFloor(const StartCase& c);
  void FindTerminalFloor(const StartCase& c);
};

// A window on an X display or under sway: the program started by the row's
// shell line, judged once its window shows and SIGINT has ended it.
void HostileStartTest::RunInWindow(const StartCase& c) {
  std::optional<WindowServer> server;
  try {
    server.emplace(c.where);
  } catch (const MissingCommand& missing) {
    GTEST_SKIP() << missing.what();
  }
  std::optional<UnloadableLibrary> library;
  ChildProcess program(server->Options(c.start, RowEnvironment(c, library)));
  if (c.ending == Ending::kByItself) {
    const std::optional<ExitStatus> end = program.WaitFor(kShowTimeout);
    ASSERT_TRUE(end) << "still running " << kShowTimeout.count() << " s after the start";
    EXPECT_EQ(Describe(*end), "exit status " + std::to_string(c.status));
    EXPECT_EQ(program.StandardError(), c.message);
    return;
  }
  const bool shown = server->WaitForWindow(program, kShowTimeout);
  const std::optional<ExitStatus> early = program.WaitFor(0ms);
  ASSERT_TRUE(shown) << "no window appeared ("
                     << (early ? Describe(*early) : std::string("still running"))
                     << "); standard error:\n"
                     << program.StandardError();
  std::cout << "[ figures  ] the window appeared " << MillisecondsSince(program.Started())
            << " ms after the start\n";
  ExpectStandardDescriptors(program.Pid(), c.closed);
  // A lamp change or two, for whatever a library has to say meanwhile.
  std::this_thread::sleep_for(1s);
  const std::optional<ExitStatus> meanwhile = program.WaitFor(0ms);
  ASSERT_FALSE(meanwhile) << "the run ended by itself: " << Describe(*meanwhile)
                          << "; standard error:\n"
                          << program.StandardError();
  program.Signal(SIGINT);
  const std::optional<ExitStatus> end = program.WaitFor(kEndTimeout);
  ASSERT_TRUE(end) << "still running " << kEndTimeout.count() << " s after SIGINT";
  EXPECT_EQ(Describe(*end), "exit status " + std::to_string(c.status));
  EXPECT_EQ(program.StandardError(), c.message);
  EXPECT_EQ(program.StandardOutput(), "");
}

// A terminal: the program started on it by the row's shell line, keyed as the
// row says once its picture shows, judged with the terminal after the end.
void HostileStartTest::RunInTerminal(const StartCase& c) {
  std::optional<SilentServer> silent;
  std::optional<UnloadableLibrary> library;
  Environment environment = RowEnvironment(c, library);
  if (c.silent != Silent::kNone) {
    silent.emplace(c.silent);
    Override(environment, silent->ClientEnvironment());
  }
  std::optional<VirtualDisplay> display;
  if (c.x_display) {
    try {
      display.emplace(1280, 1024);
    } catch (const MissingCommand& missing) {
      GTEST_SKIP() << missing.what();
    }
    Override(environment, {{"DISPLAY", display->Name()}});
  }
  FakeTerminal terminal(TerminalOptions(c.start, environment));
  ASSERT_TRUE(terminal.Started());
  if (c.ending == Ending::kByItself) {
    ASSERT_TRUE(terminal.WaitForStatus(kShowTimeout)) << "still running: " << terminal.Output();
  } else {
    const bool shown = terminal.WaitForOutput(
        ShowsPicture, c.silent != Silent::kNone ? kFallbackTimeout : kShowTimeout);
    const long long shown_after = MillisecondsSince(terminal.StartTime());
    if (!shown) {
      const std::optional<int> end = terminal.WaitForStatus(0ms);
      FAIL() << "no picture on the terminal after " << shown_after << " ms ("
             << (end ? DescribeWaitStatus(*end) : std::string("still running")) << "); it shows:\n"
             << MessageOn(terminal.Output());
    }
    std::cout << "[ figures  ] the picture showed " << shown_after << " ms after the start\n";
    ExpectStandardDescriptors(terminal.Pid(), c.closed);
    std::optional<LongStringTyper> typer;
    if (c.ending == Ending::kLongStringThenKey) {
      typer.emplace(terminal);
    } else {
      terminal.SendKeys("q");
    }
    const std::optional<int> end = terminal.WaitForStatus(kEndTimeout);
    // A run that never ends is ended here, so that the typer's writes fail.
    if (!end) kill(terminal.Pid(), SIGKILL);
    if (typer) typer->Finish();
    ASSERT_TRUE(end) << "still running " << kEndTimeout.count() << " s after the key";
  }
  EXPECT_EQ(DescribeWaitStatus(terminal.Status()), "exit status " + std::to_string(c.status));
  EXPECT_EQ(MessageOn(terminal.Output()), c.message);
  ExpectTerminalRestored(terminal);
}

void HostileStartTest::FindWindowFloor(const StartCase& c) {
  std::optional<WindowServer> server;
  try {
    server.emplace(c.where);
  } catch (const MissingCommand& missing) {
    GTEST_SKIP() << missing.what();
  }
  // A run is usual once its window shows and SIGINT ends it; else it must have
  // ended cleanly before.
  const auto probe = [&](std::optional<long> limit_kib, long* peak_kib) {
    SCOPED_TRACE(limit_kib ? "ulimit -v " + std::to_string(*limit_kib) : "no limit");
    const std::string limit = limit_kib ? "ulimit -v " + std::to_string(*limit_kib) + "; " : "";
    ChildProcess program(server->Options(limit + c.start, c.environment));
    const bool shown = server->WaitForWindow(program, kProbeShowTimeout);
    if (shown) {
      // A lamp change, for whatever the run needs once it has started.
      std::this_thread::sleep_for(1s);
      if (peak_kib != nullptr) *peak_kib = VmPeakKiB(program.Pid());
    }
    program.Signal(SIGINT);
    const std::optional<ExitStatus> end = program.WaitFor(kEndTimeout);
    if (!end)
      return ProbeEnd{.what = "still running " + std::to_string(kEndTimeout.count()) +
                              " s after SIGINT"};
    EXPECT_EQ(program.StandardOutput(), "");
    return JudgeProbe(shown, Describe(*end), program.StandardError(), "exit status 255",
                      kInterrupted);
  };
  long peak_kib = 0;
  ASSERT_TRUE(probe(std::nullopt, &peak_kib).usual);
  SearchFloor(c.where == Where::kX ? "the X window" : "the Wayland window", peak_kib,
              [&](long limit) { return probe(limit, nullptr); });
}

void HostileStartTest::FindTerminalFloor(const StartCase& c) {
  // A run is usual once its picture shows and `q` ends it with 0; else it must
  // have ended cleanly. The terminal is as it was after every one.
  const auto probe = [&](std::optional<long> limit_kib, long* peak_kib) {
    SCOPED_TRACE(limit_kib ? "ulimit -v " + std::to_string(*limit_kib) : "no limit");
    const std::string limit = limit_kib ? "ulimit -v " + std::to_string(*limit_kib) + "; " : "";
    FakeTerminal terminal(TerminalOptions(limit + c.start, c.environment));
    if (!terminal.Started()) return ProbeEnd{.what = "no pseudo-terminal"};
    const bool shown = terminal.WaitForOutput(ShowsPicture, kProbeShowTimeout);
    if (shown) {
      // A lamp change, for whatever the run needs once it has started.
      std::this_thread::sleep_for(1s);
      if (peak_kib != nullptr) *peak_kib = VmPeakKiB(terminal.Pid());
      terminal.SendKeys("q");
    }
    if (!terminal.WaitForStatus(kEndTimeout)) {
      return ProbeEnd{.what = "still running " + std::to_string(kEndTimeout.count()) +
                              " s after the key"};
    }
    ExpectTerminalRestored(terminal);
    return JudgeProbe(shown, DescribeWaitStatus(terminal.Status()), MessageOn(terminal.Output()),
                      "exit status 0", "");
  };
  long peak_kib = 0;
  ASSERT_TRUE(probe(std::nullopt, &peak_kib).usual);
  SearchFloor("the terminal", peak_kib, [&](long limit) { return probe(limit, nullptr); });
}

TEST_P(HostileStartTest, EndsAsTheRowSays) {
  const StartCase& c = GetParam();
  if (c.address_space_floor) {
    if (c.where == Where::kTerminal) {
      FindTerminalFloor(c);
    } else {
      FindWindowFloor(c);
    }
  } else if (c.where == Where::kTerminal) {
    RunInTerminal(c);
  } else {
    RunInWindow(c);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, HostileStartTest,
    testing::Values(
        // Standard descriptors closed, as some launchers and daemons start programs.
        // Nothing of the program's own may take their numbers: the signal pipe on 2
        // read a library's word as a signal; the display's socket on 2 was
        // silenced with standard error during the start and the connection lost.
        StartCase{.name = "XInputClosed",
                  .where = Where::kX,
                  .start = R"(exec "$0" 0<&-)",
                  .closed = {0}},
        StartCase{.name = "XOutputClosed",
                  .where = Where::kX,
                  .start = R"(exec "$0" 1>&-)",
                  .closed = {1}},
        StartCase{.name = "XErrorClosed",
                  .where = Where::kX,
                  .start = R"(exec "$0" 2>&-)",
                  .closed = {2},
                  .message = ""},
        StartCase{.name = "XOutputAndErrorClosedWithLibraryLogging",
                  .where = Where::kX,
                  .start = R"(exec "$0" 1>&- 2>&-)",
                  .environment = {{"SDL_EVENT_LOGGING", "1"}},
                  .closed = {1, 2},
                  .message = ""},
        StartCase{.name = "XAllClosed",
                  .where = Where::kX,
                  .start = R"(exec "$0" 0<&- 1>&- 2>&-)",
                  .closed = {0, 1, 2},
                  .message = ""},
        StartCase{.name = "WaylandOutputAndErrorClosedWithLibraryLogging",
                  .where = Where::kWayland,
                  .start = R"(exec "$0" 1>&- 2>&-)",
                  .environment = {{"WAYLAND_DEBUG", "1"}},
                  .closed = {1, 2},
                  .message = ""},
        StartCase{.name = "WaylandAllClosed",
                  .where = Where::kWayland,
                  .start = R"(exec "$0" 0<&- 1>&- 2>&-)",
                  .closed = {0, 1, 2},
                  .message = ""},
        // In a terminal the screen needs standard input and output; without
        // standard error it runs as usual, and what glib has to say goes nowhere.
        StartCase{.name = "TerminalErrorClosed",
                  .where = Where::kTerminal,
                  .start = R"(exec "$0" 2>&-)",
                  .environment = {{"G_MESSAGES_DEBUG", "all"}},
                  .closed = {2},
                  .ending = Ending::kKey,
                  .status = 0,
                  .message = ""},
        StartCase{.name = "TerminalInputClosed",
                  .where = Where::kTerminal,
                  .start = R"(exec "$0" 0<&-)",
                  .closed = {0},
                  .ending = Ending::kByItself,
                  .status = 1,
                  .message = kNotInitialised},
        StartCase{.name = "TerminalOutputClosed",
                  .where = Where::kTerminal,
                  .start = R"(exec "$0" 1>&-)",
                  .closed = {1},
                  .ending = Ending::kByItself,
                  .status = 1,
                  .message = kNotInitialised},
        // A closed descriptor that cannot be filled (no /dev/null, as in a bare
        // chroot) ends the run before anything else: it would be the program's own.
        StartCase{.name = "NoDeviceToFillAClosedDescriptor",
                  .where = Where::kTerminal,
                  .start = R"sh(exec unshare --mount sh -c 'mount -t tmpfs tmpfs /dev &&
                      exec "$0" 1>&-' "$0")sh",
                  .closed = {1},
                  .ending = Ending::kByItself,
                  .status = 1,
                  .message = "traffic-signal: standard output is closed and /dev/null cannot be "
                             "opened\n",
                  .root_tool = "/usr/bin/unshare"},
        // su or runuser to another user on one's own terminal (a root's, mode
        // 620): the terminal cannot be opened anew, the descriptors inherited serve.
        StartCase{.name = "AnotherUsersTerminal",
                  .where = Where::kTerminal,
                  .start = R"sh(tty=$(tty); chown root:tty "$tty"; chmod 620 "$tty" &&
                      exec setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$0")sh",
                  .ending = Ending::kKey,
                  .status = 0,
                  .message = "",
                  .root_tool = "/usr/bin/setpriv",
                  .as_nobody = true},
        StartCase{.name = "SmallStack",
                  .where = Where::kTerminal,
                  .start = R"(ulimit -s 64; exec "$0")",
                  .ending = Ending::kKey,
                  .status = 0,
                  .message = ""},
        // Under a window the same limit holds for the threads that libraries
        // start; none of them may die of it.
        StartCase{.name = "SmallStackX", .where = Where::kX, .start = R"(ulimit -s 64; exec "$0")"},
        StartCase{.name = "SmallStackWayland",
                  .where = Where::kWayland,
                  .start = R"(ulimit -s 64; exec "$0")"},
        // A display named that takes the connection and never answers: the
        // terminal serves within a couple of seconds.
        StartCase{.name = "SilentXServer",
                  .where = Where::kTerminal,
                  .ending = Ending::kKey,
                  .status = 0,
                  .message = "",
                  .silent = Silent::kX},
        StartCase{.name = "SilentWaylandServer",
                  .where = Where::kTerminal,
                  .ending = Ending::kKey,
                  .status = 0,
                  .message = "",
                  .silent = Silent::kWayland},
        // An X display whose window library cannot be loaded (an empty file in
        // its place): the X window says no and the next host serves; where none
        // can, the run ends with the not-initialised report.
        StartCase{.name = "UnloadableSdlTerminal",
                  .where = Where::kTerminal,
                  .ending = Ending::kKey,
                  .status = 0,
                  .message = "",
                  .unloadable_library = "libSDL2-2.0.so.0",
                  .x_display = true},
        StartCase{.name = "UnloadableSdlX",
                  .where = Where::kX,
                  .ending = Ending::kByItself,
                  .status = 1,
                  .message = kNotInitialised,
                  .unloadable_library = "libSDL2-2.0.so.0"},
        StartCase{.name = "SdlWithoutItsFunctionsX",
                  .where = Where::kX,
                  .ending = Ending::kByItself,
                  .status = 1,
                  .message = kNotInitialised,
                  .unloadable_library = "libSDL2-2.0.so.0",
                  .in_its_place = "libz.so.1"},
        // A string the terminal never ends (Alt+_ then a fast paste): a key after
        // it still ends the run.
        StartCase{.name = "LongStringThenKey",
                  .where = Where::kTerminal,
                  .ending = Ending::kLongStringThenKey,
                  .status = 0,
                  .message = ""},
        // The least address space that a run needs, and a little less: the
        // loader's failure (127) or "out of memory" (1), never a crash, the
        // terminal restored.
        StartCase{.name = "AddressSpaceFloorX", .where = Where::kX, .address_space_floor = true},
        StartCase{.name = "AddressSpaceFloorWayland",
                  .where = Where::kWayland,
                  .address_space_floor = true},
        StartCase{.name = "AddressSpaceFloorTerminal",
                  .where = Where::kTerminal,
                  .address_space_floor = true}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
