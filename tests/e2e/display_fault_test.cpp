// The real program when its display fails under it, or is not what it seems: the
// X server killed or shut down, the program's connection cut, its window destroyed
// or made huge by another client, a Wayland compositor killed, a display server
// that takes the connection and never answers, too little address space, an SDL
// video driver named in the environment, no session bus. Each row
// says how the run must end (status and the one line on standard error), how soon
// after the fault, and how many runs it takes to trust that: the faults that race
// with what the program is doing are repeated, each run at another moment of the
// lamps' pause.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <ostream>
#include <thread>

#include "tests/e2e/compositor.h"
#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/signal_session.h"
#include "tests/e2e/silent_socket.h"
#include "tests/support/folder_entries.h"

namespace e2e {
namespace {

constexpr const char* kConnectionLost = "traffic-signal: the display connection was lost\n";
constexpr const char* kWindowDestroyed = "traffic-signal: the window was destroyed\n";
constexpr const char* kInterrupted = "^C\n";
constexpr const char* kNotInitialised = "BGI Error: Graphics not initialized (use InitGraph)\n";

// A display server and the program starting on a loaded machine can be slow.
constexpr auto kShowTimeout = 20s;
// How soon a signal must end the run: well inside the 800 ms pause, so that an
// end that waited for the pause, or for a display that never answers, fails;
// the ends themselves take a few milliseconds, and 60 where the display is
// frozen, but the sanitized program on two busy cores may take several times that.
constexpr auto kAtOnce = 400ms;

enum class Where {
  kNowhere,         // no display at all
  kX,               // Xvfb, 1280 x 1024: the window at 2x
  kXRefusing,       // Xvfb that lets in only clients with its cookie
  kXGrey,           // Xvfb with a grey visual only: no window can show the palette
  kXSilentTcp,      // DISPLAY names a TCP port that takes connections, never answers
  kWestonHeadless,  // a Wayland compositor
  kSway,            // another one, which tells its windows
  kWaylandSilent,   // WAYLAND_DISPLAY names a socket that takes them, never answers
  kWaylandFull,     // the same, its queue of connections full
  kWaylandSilentX,  // that silent socket, and an Xvfb as kX for the next host
};

enum class Fault {
  kNone,                 // the run ends by itself
  kInterrupt,            // SIGINT once the window shows: only the set-up is at fault
  kKillServer,           // SIGKILL to the display server
  kTerminateServer,      // SIGTERM to it
  kKillClient,           // the program's X connection cut, as xkill does
  kKillClientAtStart,    // the same while its window is not mapped yet
  kDestroyWindow,        // XDestroyWindow from another client
  kHugeWindow,           // resized to 32767 x 32767 by another client, then SIGINT
  kFreezeServer,         // the display server stopped where it stands, then SIGINT
  kFreezeServerAtStart,  // the same before the program starts
  kStoppedServer,        // the X server stopped before the start, and left so
};

struct FaultCase {
  const char* name;
  Where where;
  Fault fault;
  Environment environment = {};  // over the program's usual one
  int status;
  const char* message;              // all of standard error
  std::chrono::milliseconds limit;  // from the fault (the signal, for SIGINT) to the end
  int runs = 1;
  bool address_space_limited = false;  // too little for the window's image at 2x
  bool shows_picture = false;          // the housing at the window's centre, at any scale
  bool traced = false;                 // under strace: no other process may start
  // How soon the window must show after the start, where that is the point.
  std::optional<std::chrono::milliseconds> shows_within = std::nullopt;
  friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

long long MillisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

void Override(ChildOptions& options, const Environment& environment) {
  for (const auto& setting : environment) {
    std::erase_if(options.environment,
                  [&](const auto& entry) { return entry.first == setting.first; });
    options.environment.push_back(setting);
  }
}

// The child of `pid` that runs `program`, once it does (the program under strace,
// which starts children of its own to try the kernel's tracing first).
std::optional<pid_t> ChildRunning(pid_t pid, const std::filesystem::path& program,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  const std::string children =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  do {
    std::ifstream in(children);
    pid_t child = 0;
    while (in >> child) {
      std::error_code error;
      const auto exe =
          std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
      if (!error && std::filesystem::equivalent(exe, program, error)) return child;
    }
    std::this_thread::sleep_for(1ms);
  } while (SteadyClock::now() < deadline);
  return std::nullopt;
}

// Whether `pid` has its own handler for `signal` installed, as the kernel tells.
bool Catches(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("SigCgt:")) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1U) != 0;
    }
  }
  return false;
}

// Whether `pid` has a socket open: at the start, its connection to the display.
bool HasSocket(pid_t pid) {
  for (const std::filesystem::path& entry :
       testing_support::FolderEntries("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code unread;
    if (std::filesystem::read_symlink(entry, unread).string().starts_with("socket:")) {
      return true;
    }
  }
  return false;
}

long VmPeakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmPeak:")) return std::stol(line.substr(7));
  }
  return 0;
}

// Processes that the traced program started, as strace wrote them: any execve
// but its own, any fork or clone that is not a thread.
std::string StartedProcesses(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  std::string line;
  std::string started;
  int execs = 0;
  while (std::getline(in, line)) {
    const bool exec = line.find("execve(") != std::string::npos;
    const bool fork =
        line.find("fork(") != std::string::npos ||
        ((line.find("clone(") != std::string::npos || line.find("clone3(") != std::string::npos) &&
         line.find("CLONE_THREAD") == std::string::npos);
    if ((exec && ++execs > 1) || fork) started += line + "\n";
  }
  return started;
}

// An authority file with one cookie for any display, in the format Xlib and the
// X server read: family, address, display number, protocol name, data, each
// length-prefixed, big-endian.
void WriteCookieFile(const std::filesystem::path& path) {
  std::string entry;
  const auto field = [&](const std::string& bytes) {
    entry += static_cast<char>(bytes.size() >> 8);
    entry += static_cast<char>(bytes.size() & 0xFF);
    entry += bytes;
  };
  entry += "\xFF\xFF";  // any family
  field("");
  field("");
  field("MIT-MAGIC-COOKIE-1");
  std::string cookie(16, '\0');
  std::ifstream("/dev/urandom").read(cookie.data(), 16);
  field(cookie);
  std::ofstream(path, std::ios::binary) << entry;
}

// The program's run under one row's fault, from the set-up to its end.
class FaultRun {
 public:
  FaultRun(const FaultCase& c, int run) : case_(c), run_(run) {}
  ~FaultRun() {
    // Before the test's own client, whose goodbye waits for the server.
    if (display_) display_->Freeze(false);
  }
  FaultRun(const FaultRun&) = delete;
  FaultRun& operator=(const FaultRun&) = delete;

  // False when the run cannot be set up here (a compositor is not installed).
  bool SetUp() {
#ifdef TRAFFIC_SIGNAL_PROGRAM_SANITIZED
    if (case_.address_space_limited) {
      skipped_ = "an address-space limit leaves the sanitizers no room for their own memory";
      return false;
    }
#endif
    switch (case_.where) {
      case Where::kNowhere:
        break;
      case Where::kX:
        display_ = std::make_unique<VirtualDisplay>(1280, 1024);
        x_ = std::make_unique<XClient>(display_->Name());
        break;
      case Where::kXGrey:
        display_ =
            std::make_unique<VirtualDisplay>(800, 600, 8, std::vector<std::string>{"-cc", "0"});
        break;
      case Where::kXRefusing:
        WriteCookieFile(scratch_.Path() / "cookie");
        display_ = std::make_unique<VirtualDisplay>(
            800, 600, 24, std::vector<std::string>{"-auth", (scratch_.Path() / "cookie").string()});
        break;
      case Where::kXSilentTcp:
        silent_ = std::make_unique<SilentSocket>();
        break;
      case Where::kWaylandSilent:
      case Where::kWaylandFull:
        silent_ = std::make_unique<SilentSocket>(scratch_.Path() / "wayland-silent",
                                                 case_.where == Where::kWaylandFull);
        break;
      case Where::kWaylandSilentX:
        silent_ = std::make_unique<SilentSocket>(scratch_.Path() / "wayland-silent", false);
        display_ = std::make_unique<VirtualDisplay>(1280, 1024);
        x_ = std::make_unique<XClient>(display_->Name());
        break;
      case Where::kWestonHeadless:
      case Where::kSway:
        try {
          compositor_ = std::make_unique<Compositor>(
              CompositorSetup{case_.where == Where::kSway ? CompositorKind::kSwayHeadless
                                                          : CompositorKind::kWestonHeadless});
        } catch (const MissingCommand& missing) {
          skipped_ = missing.what();
          return false;
        }
        break;
    }
    return true;
  }

  const std::string& Skipped() const {
    return skipped_;
  }

  // Starts the program, lets the fault happen and waits for the end; the
  // failures on the way are the test's.
  void Run() {
    ChildOptions options =
        ProgramOptions(ProgramDirectory(), display_      ? std::optional(display_->Name())
                                           : compositor_ ? compositor_->XDisplay()
                                                         : std::nullopt);
    if (compositor_) Override(options, compositor_->ClientEnvironment());
    if (case_.where == Where::kXRefusing) {
      Override(options, {{"XAUTHORITY", (scratch_.Path() / "no-cookie").string()}});
    }
    if (case_.where == Where::kXSilentTcp) {
      Override(options, {{"DISPLAY", "127.0.0.1:" + std::to_string(silent_->XDisplayNumber())}});
    }
    if (case_.where == Where::kWaylandSilent || case_.where == Where::kWaylandFull ||
        case_.where == Where::kWaylandSilentX) {
      Override(options, {{"WAYLAND_DISPLAY", "wayland-silent"},
                         {"XDG_RUNTIME_DIR", scratch_.Path().string()}});
    }
    Override(options, case_.environment);
    if (case_.address_space_limited) options.address_space_limit = AddressSpaceTooSmallFor2x();
    if (case_.traced) {
      if (access("/usr/bin/strace", X_OK) != 0) {
        skipped_ = "strace is not installed (Debian: apt-get install strace)";
        return;
      }
      options.argv.insert(options.argv.begin(),
                          {"strace", "-f", "-qq", "-o", (scratch_.Path() / "trace").string(), "-e",
                           "trace=execve,execveat,fork,vfork,clone,clone3", "--"});
    }
    if (case_.fault == Fault::kKillClientAtStart) x_->PretendSilentWindowManager();
    if (case_.fault == Fault::kFreezeServerAtStart || case_.fault == Fault::kStoppedServer) {
      display_->Freeze(true);
    }

    program_ = std::make_unique<ChildProcess>(options);
    pid_ = program_->Pid();
    if (case_.traced) {
      const std::optional<pid_t> traced = ChildRunning(pid_, ProgramPath(), kShowTimeout);
      ASSERT_TRUE(traced) << "strace started nothing: " << program_->StandardError();
      pid_ = *traced;
    }
    ASSERT_NO_FATAL_FAILURE(Fail());
    end_ = program_->WaitFor(case_.limit + 3s);
  }

  // Judges the end: how, what it wrote, and how soon after the fault.
  void Judge() {
    ASSERT_TRUE(end_) << "still running " << (case_.limit + 3s).count() << " ms after the fault";
    const long long took = MillisecondsBetween(fault_at_, end_->at);
    std::cout << "[ figures  ] run " << run_ + 1 << ": ended " << took << " ms after the fault\n";
    EXPECT_EQ(Describe(*end_), Expected());
    EXPECT_EQ(program_->StandardError(), case_.message);
    EXPECT_EQ(program_->StandardOutput(), "");
    if (case_.traced) {
      EXPECT_EQ(StartedProcesses(scratch_.Path() / "trace"), "")
          << "the program started these processes";
    }
    EXPECT_LE(took, case_.limit.count()) << "ms from the fault to the end";
  }

 private:
  std::string Expected() const {
    return "exit status " + std::to_string(case_.status);
  }

  // Some time into the pause, another for each run.
  std::chrono::milliseconds Moment() const {
    return std::chrono::milliseconds{100 + run_ * 173 % 800};
  }

  void Fail() {
    switch (case_.fault) {
      case Fault::kNone:
      case Fault::kStoppedServer:
        fault_at_ = program_->Started();
        return;
      case Fault::kKillClientAtStart:
        return KillClientAtStart();
      case Fault::kFreezeServerAtStart: {
        // Held in its first call to the display, which will never answer: once
        // it has its handler for SIGINT and its connection. How long the start
        // takes to get there is the machine's: on two busy cores the sanitized
        // program was not there yet 100 ms after it was started.
        const auto deadline = SteadyClock::now() + kShowTimeout;
        while (!(Catches(pid_, SIGINT) && HasSocket(pid_)) && SteadyClock::now() < deadline) {
          std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(Catches(pid_, SIGINT) && HasSocket(pid_))
            << "the program never reached the display" << State();
        std::this_thread::sleep_for(Moment() - 100ms);
        fault_at_ = SteadyClock::now();
        kill(pid_, SIGINT);
        return;
      }
      default:
        break;
    }
    ASSERT_NO_FATAL_FAILURE(WaitForWindow());
    std::this_thread::sleep_for(Moment());
    ASSERT_TRUE(program_->Running()) << "the run ended early: " << program_->StandardError();
    if (case_.shows_picture) ExpectHousingAtTheCentre();
    fault_at_ = SteadyClock::now();
    switch (case_.fault) {
      case Fault::kInterrupt:
        kill(pid_, SIGINT);
        break;
      case Fault::kKillServer:
      case Fault::kTerminateServer: {
        const int signal = case_.fault == Fault::kKillServer ? SIGKILL : SIGTERM;
        x_.reset();  // it would go down with the server
        fault_at_ = SteadyClock::now();
        if (display_) display_->Kill(signal);
        if (compositor_) compositor_->Kill(signal);
        break;
      }
      case Fault::kKillClient:
        x_->KillClientOf(window_);
        break;
      case Fault::kDestroyWindow:
        x_->Destroy(window_);
        break;
      case Fault::kHugeWindow:
        x_->Resize(window_, 32767, 32767);
        std::this_thread::sleep_for(Moment() - 100ms);
        fault_at_ = SteadyClock::now();
        kill(pid_, SIGINT);
        break;
      case Fault::kFreezeServer:
        // Through a lamp change or two, which the display never takes.
        display_->Freeze(true);
        std::this_thread::sleep_for(Moment() + 800ms);
        fault_at_ = SteadyClock::now();
        kill(pid_, SIGINT);
        break;
      case Fault::kNone:
      case Fault::kKillClientAtStart:
      case Fault::kFreezeServerAtStart:
      case Fault::kStoppedServer:
        break;
    }
  }

  void WaitForWindow() {
    if (x_) {
      const std::optional<WindowId> window = x_->WaitForWindowOf(pid_, kShowTimeout);
      ASSERT_TRUE(window) << "no window appeared: " << program_->StandardError() << State();
      window_ = *window;
      const long long shown = MillisecondsBetween(program_->Started(), SteadyClock::now());
      std::cout << "[ figures  ] run " << run_ + 1 << ": the window appeared " << shown
                << " ms after the start\n";
      if (case_.shows_within) {
        EXPECT_LT(shown, case_.shows_within->count()) << "the window was slow to appear";
      }
    } else if (case_.where == Where::kSway) {
      ASSERT_TRUE(compositor_->WaitForWindowOf(pid_, kShowTimeout))
          << "no window appeared: " << program_->StandardError();
    } else {
      // weston tells no one of its windows; the window is long up by then.
      std::this_thread::sleep_for(1500ms);
    }
  }

  // What the program is doing, and what it ran, for a failure message.
  std::string State() const {
    const auto read = [](const std::filesystem::path& path) {
      std::ifstream in(path);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string proc = "/proc/" + std::to_string(pid_);
    std::string state = "\nstat: " + read(proc + "/stat") + "\nwchan: " + read(proc + "/wchan");
    if (case_.traced) state += "\ntrace:\n" + read(scratch_.Path() / "trace");
    return state;
  }

  // The screen's middle is the housing's, at whatever scale the picture is drawn
  // centred in the window.
  void ExpectHousingAtTheCentre() {
    const std::optional<WindowSize> size = x_->SizeOf(window_);
    ASSERT_TRUE(size);
    const std::optional<RgbImage> centre =
        x_->Capture(window_, size->width / 2, size->height / 2, 1, 1);
    ASSERT_TRUE(centre);
    EXPECT_EQ(Hex(centre->At(0, 0)), Hex(kDarkGray)) << "no picture at the window's centre";
  }

  // The fake window manager holds the window unmapped for a quarter of a second
  // while the program waits for frame extents that never come.
  void KillClientAtStart() {
    const std::optional<WindowId> window = x_->WaitForAnyWindowOf(pid_, kShowTimeout);
    ASSERT_TRUE(window) << "no window was made: " << program_->StandardError();
    const bool mapped = x_->Mapped(*window);
    fault_at_ = SteadyClock::now();
    x_->KillClientOf(*window);
    EXPECT_FALSE(mapped) << "the window was mapped already";
  }

  // 2 MiB less address space than the same program takes with its window at 2x:
  // too little for the 2x image (4.7 MiB), room enough for the 1x one (1.2 MiB).
  unsigned long AddressSpaceTooSmallFor2x() {
    ChildProcess full(ProgramOptions(ProgramDirectory(), display_->Name()));
    const std::optional<WindowId> window = x_->WaitForWindowOf(full.Pid(), kShowTimeout);
    if (!window) throw std::runtime_error("no window appeared: " + full.StandardError());
    std::this_thread::sleep_for(300ms);
    const long peak = VmPeakKiB(full.Pid());
    full.Signal(SIGINT);
    full.WaitFor(5s);
    const long limit = peak - 2048;
    std::cout << "[ figures  ] the run at 2x peaks at " << peak << " KiB; limited to " << limit
              << " KiB\n";
    return static_cast<unsigned long>(limit) * 1024;
  }

  const FaultCase& case_;
  int run_;
  std::string skipped_;
  ScratchDirectory scratch_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<SilentSocket> silent_;
  std::unique_ptr<ChildProcess> program_;
  pid_t pid_ = -1;  // the program's own, under strace too
  WindowId window_ = 0;
  SteadyClock::time_point fault_at_;
  std::optional<ExitStatus> end_;
};

class DisplayFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(DisplayFaultTest, EndsAsTheRowSays) {
  const FaultCase& c = GetParam();
#ifndef TRAFFIC_SIGNAL_HOST_WAYLAND
  if (c.where == Where::kWestonHeadless || c.where == Where::kSway ||
      c.where == Where::kWaylandSilent || c.where == Where::kWaylandFull ||
      c.where == Where::kWaylandSilentX) {
    GTEST_SKIP() << "the program was built without its Wayland host";
  }
#endif
  for (int run = 0; run < c.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1) + " of " + std::to_string(c.runs));
    FaultRun fault_run(c, run);
    if (!fault_run.SetUp()) GTEST_SKIP() << fault_run.Skipped();
    ASSERT_NO_FATAL_FAILURE(fault_run.Run());
    if (!fault_run.Skipped().empty()) GTEST_SKIP() << fault_run.Skipped();
    ASSERT_NO_FATAL_FAILURE(fault_run.Judge());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DisplayFaultTest,
    testing::Values(FaultCase{.name = "XServerKilled",
                              .where = Where::kX,
                              .fault = Fault::kKillServer,
                              .status = 2,
                              .message = kConnectionLost,
                              .limit = 1000ms,
                              .runs = 10},
                    FaultCase{.name = "XServerTerminated",
                              .where = Where::kX,
                              .fault = Fault::kTerminateServer,
                              .status = 2,
                              .message = kConnectionLost,
                              .limit = 1000ms,
                              .runs = 5},
                    FaultCase{.name = "ConnectionKilled",
                              .where = Where::kX,
                              .fault = Fault::kKillClient,
                              .status = 2,
                              .message = kConnectionLost,
                              .limit = 1000ms,
                              .runs = 10},
                    FaultCase{.name = "ConnectionKilledBeforeTheWindowMaps",
                              .where = Where::kX,
                              .fault = Fault::kKillClientAtStart,
                              .status = 2,
                              .message = kConnectionLost,
                              .limit = 1000ms,
                              .runs = 3},
                    FaultCase{.name = "WindowDestroyedByAnotherClient",
                              .where = Where::kX,
                              .fault = Fault::kDestroyWindow,
                              .status = 2,
                              .message = kWindowDestroyed,
                              .limit = 1000ms,
                              .runs = 3},
                    FaultCase{.name = "HugeWindowThenInterrupt",
                              .where = Where::kX,
                              .fault = Fault::kHugeWindow,
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce,
                              .runs = 3},
                    FaultCase{.name = "FrozenServerThenInterrupt",
                              .where = Where::kX,
                              .fault = Fault::kFreezeServer,
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce,
                              .runs = 3},
                    FaultCase{.name = "FrozenServerAtStartThenInterrupt",
                              .where = Where::kX,
                              .fault = Fault::kFreezeServerAtStart,
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce,
                              .runs = 3},
                    FaultCase{.name = "AddressSpaceLimitThenInterrupt",
                              .where = Where::kX,
                              .fault = Fault::kInterrupt,
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce,
                              .address_space_limited = true,
                              .shows_picture = true},
                    FaultCase{.name = "VideoDriverEmpty",
                              .where = Where::kX,
                              .fault = Fault::kInterrupt,
                              .environment = {{"SDL_VIDEODRIVER", ""}},
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce},
                    FaultCase{.name = "VideoDriverOffscreen",
                              .where = Where::kX,
                              .fault = Fault::kInterrupt,
                              .environment = {{"SDL_VIDEODRIVER", "offscreen"}},
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce},
                    FaultCase{.name = "VideoDriverDummy",
                              .where = Where::kX,
                              .fault = Fault::kInterrupt,
                              .environment = {{"SDL_VIDEODRIVER", "dummy"}},
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce},
                    // Displays that cannot be had: the hosts say no without a word of their
                    // libraries', and the run ends as without a display.
                    FaultCase{.name = "XDisplayRefusesTheConnection",
                              .where = Where::kXRefusing,
                              .fault = Fault::kNone,
                              .status = 1,
                              .message = kNotInitialised,
                              .limit = 5000ms},
                    // The window host gets as far as a window, then finds it cannot show the
                    // palette and gives everything back.
                    FaultCase{.name = "XDisplayOfGreysOnly",
                              .where = Where::kXGrey,
                              .fault = Fault::kNone,
                              .status = 1,
                              .message = kNotInitialised,
                              .limit = 5000ms},
                    FaultCase{.name = "WaylandDisplayNotThere",
                              .where = Where::kNowhere,
                              .fault = Fault::kNone,
                              .environment = {{"WAYLAND_DISPLAY", "wayland-not-there"},
                                              {"XDG_RUNTIME_DIR", std::nullopt}},
                              .status = 1,
                              .message = kNotInitialised,
                              .limit = 5000ms},
                    // Without a display, the off-screen driver must not serve an invisible run.
                    FaultCase{.name = "VideoDriverOffscreenWithoutDisplay",
                              .where = Where::kNowhere,
                              .fault = Fault::kNone,
                              .environment = {{"SDL_VIDEODRIVER", "offscreen"}},
                              .status = 1,
                              .message = kNotInitialised,
                              .limit = 5000ms},
                    // Servers that take the connection and never answer: each host waits
                    // about two seconds for its first answers, then the next is tried.
                    FaultCase{.name = "SilentXServerOverTcp",
                              .where = Where::kXSilentTcp,
                              .fault = Fault::kNone,
                              .status = 1,
                              .message = kNotInitialised,
                              .limit = 5000ms},
                    FaultCase{.name = "StoppedXServer",
                              .where = Where::kX,
                              .fault = Fault::kStoppedServer,
                              .status = 1,
                              .message = kNotInitialised,
                              .limit = 5000ms},
                    FaultCase{.name = "SilentWaylandSocket",
                              .where = Where::kWaylandSilent,
                              .fault = Fault::kNone,
                              .status = 1,
                              .message = kNotInitialised,
                              .limit = 5000ms},
                    // connect() itself waits for room in the queue.
                    FaultCase{.name = "WaylandSocketQueueFull",
                              .where = Where::kWaylandFull,
                              .fault = Fault::kNone,
                              .status = 1,
                              .message = kNotInitialised,
                              .limit = 5000ms},
                    FaultCase{.name = "SilentWaylandSocketThenX",
                              .where = Where::kWaylandSilentX,
                              .fault = Fault::kInterrupt,
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce,
                              .shows_within = 6000ms},
                    FaultCase{.name = "NoSessionBus",
                              .where = Where::kX,
                              .fault = Fault::kInterrupt,
                              .environment = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                              {"XDG_RUNTIME_DIR", std::nullopt}},
                              .status = 255,
                              .message = kInterrupted,
                              .limit = kAtOnce,
                              .traced = true,
                              // Starting a bus, or waiting for one, held the window up 3 s.
                              // It takes about 100 ms; the sanitized program under strace
                              // took up to 1 s on two cores that were building too.
                              .shows_within = 2000ms},
                    FaultCase{.name = "WaylandCompositorKilled",
                              .where = Where::kWestonHeadless,
                              .fault = Fault::kKillServer,
                              .status = 2,
                              .message = kConnectionLost,
                              .limit = 1000ms,
                              .runs = 3},
                    FaultCase{.name = "SwayKilled",
                              .where = Where::kSway,
                              .fault = Fault::kKillServer,
                              .status = 2,
                              .message = kConnectionLost,
                              .limit = 1000ms,
                              .runs = 2}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
