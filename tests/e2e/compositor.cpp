// The compositors are started as a desktop would start them, with the smallest
// configuration that keeps their usual look. sway is started as an unprivileged
// user when the tests run as root; its clients (the program, grim, wtype) stay
// root, which may use the unprivileged user's socket.
#include "tests/e2e/compositor.h"

#include <X11/Xlib.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/e2e/output_capture.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Starting a compositor on a loaded machine can be slow.
constexpr auto kStartTimeout = 30s;
constexpr auto kHelperTimeout = 20s;
constexpr auto kPoll = 10ms;

bool OnPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= directories.size();) {
    const std::size_t end = std::min(directories.find(':', start), directories.size());
    const std::filesystem::path candidate =
        std::filesystem::path(directories.substr(start, end - start)) / command;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

void Require(std::initializer_list<const char*> commands, const char* package_hint) {
  for (const char* command : commands) {
    if (!OnPath(command)) {
      throw MissingCommand(std::string(command) + " is not installed (Debian: apt-get install " +
                           package_hint + ")");
    }
  }
}

std::filesystem::path MakeBaseDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "compositor-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  // Others may pass through to the runtime directory they own and read the
  // configuration; the runtime directory itself stays private.
  std::filesystem::permissions(pattern, std::filesystem::perms::owner_all |
                                            std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_exec);
  return pattern;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

bool Accepts(const std::filesystem::path& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

// The one top-level window of a size on the X display, once it is mapped.
std::optional<WindowId> MappedWindowOfSize(const std::string& display_name, int width, int height,
                                           std::chrono::milliseconds timeout) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return std::nullopt;
  std::optional<WindowId> found;
  const auto deadline = SteadyClock::now() + timeout;
  while (!found && SteadyClock::now() < deadline) {
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width == width &&
            attributes.height == height) {
          found = children[i];
        }
      }
      if (children != nullptr) XFree(children);
    }
    if (!found) std::this_thread::sleep_for(kPoll);
  }
  XCloseDisplay(display);
  return found;
}

const char* const kWestonIni =
    "[core]\n"
    "shell=desktop-shell.so\n"
    "idle-time=0\n"
    "[shell]\n"
    "panel-position=top\n"
    "locking=false\n"
    "animation=none\n"
    "close-animation=none\n"
    "startup-animation=none\n";

}  // namespace

Compositor::Compositor(const CompositorSetup& setup) : setup_(setup) {
  switch (setup_.kind) {
    case CompositorKind::kWestonNested:
      Require({"weston", "Xvfb", "xdotool"}, "weston xvfb xdotool");
      break;
    case CompositorKind::kSwayHeadless:
      Require({"sway", "swaymsg", "grim", "wtype"}, "sway grim wtype");
      break;
    case CompositorKind::kWestonHeadless:
      Require({"weston"}, "weston");
      break;
    case CompositorKind::kKWinNested:
      Require({"kwin_wayland", "Xvfb", "xdotool"}, "kwin-wayland xvfb xdotool");
      break;
    case CompositorKind::kMutterNested:
      Require({"mutter", "dbus-run-session", "Xvfb", "xdotool"}, "mutter dbus xvfb xdotool");
      break;
  }
  base_ = MakeBaseDirectory();
  runtime_ = base_ / "runtime";
  try {
    std::filesystem::create_directory(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    switch (setup_.kind) {
      case CompositorKind::kWestonNested:
        StartWestonNested();
        break;
      case CompositorKind::kSwayHeadless:
        StartSway();
        break;
      case CompositorKind::kWestonHeadless:
        StartWestonHeadless();
        break;
      case CompositorKind::kKWinNested:
        StartKWinNested();
        break;
      case CompositorKind::kMutterNested:
        StartMutterNested();
        break;
    }
  } catch (...) {
    StopEverything();
    throw;
  }
}

Compositor::~Compositor() {
  StopEverything();
}

void Compositor::StopEverything() {
  // Clients first, then the compositor, then the X display it runs in.
  if (keyboard_) keyboard_->Stop(2s);
  // mutter runs under a session bus of its own, whose launcher leaves it running
  // when it is ended alone: the whole group is asked to end.
  if (server_ && setup_.kind == CompositorKind::kMutterNested && server_->Running()) {
    kill(-server_->Pid(), SIGTERM);
  }
  if (server_) server_->Stop(5s);
  keyboard_.reset();
  server_.reset();
  x_.reset();
  x_display_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(base_, ignored);
}

std::optional<std::string> Compositor::XDisplay() const {
  if (!x_display_) return std::nullopt;
  return x_display_->Name();
}

Environment Compositor::ClientEnvironment() const {
  return {{"WAYLAND_DISPLAY", wayland_display_},
          {"XDG_RUNTIME_DIR", runtime_.string()},
          {"DISPLAY", XDisplay()}};
}

void Compositor::Fail(const std::string& what) {
  std::string log = server_ ? server_->StandardError() : "";
  if (log.size() > 4000) log = "..." + log.substr(log.size() - 4000);
  throw std::runtime_error(what + "; the compositor's log:\n" + log);
}

void Compositor::WaitForSocket(const std::optional<std::string>& name) {
  const auto deadline = SteadyClock::now() + kStartTimeout;
  for (;;) {
    if (name) {
      if (Accepts(runtime_ / *name)) {
        wayland_display_ = *name;
        return;
      }
    } else {
      // sway names its socket itself: the first free wayland-N.
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("wayland-") && entry.is_socket() && Accepts(entry.path())) {
          wayland_display_ = file;
          return;
        }
      }
    }
    if (!server_->Running())
      Fail("the compositor ended (" + Describe(*server_->WaitFor(0ms)) + ")");
    if (SteadyClock::now() > deadline) Fail("the compositor's socket never accepted a client");
    std::this_thread::sleep_for(kPoll);
  }
}

std::string Compositor::Run(std::vector<std::string> argv, const Environment& environment,
                            const std::filesystem::path& directory) {
  ChildOptions options;
  options.argv = std::move(argv);
  options.directory = directory;
  options.environment = environment;
  ChildProcess helper(options);
  const std::optional<ExitStatus> status = helper.WaitFor(kHelperTimeout);
  if (!status || !status->exited || status->code != 0) {
    throw std::runtime_error(options.argv[0] + " failed (" +
                             (status ? Describe(*status) : std::string("still running")) +
                             "): " + helper.StandardError());
  }
  return helper.StandardOutput();
}

int Compositor::PhysicalWidth() const {
  if (setup_.scale120 > 0) return (setup_.width * setup_.scale120 + 60) / 120;
  return setup_.width * setup_.scale;
}

int Compositor::PhysicalHeight() const {
  if (setup_.scale120 > 0) return (setup_.height * setup_.scale120 + 60) / 120;
  return setup_.height * setup_.scale;
}

void Compositor::StartVirtualDisplay() {
  x_display_ = std::make_unique<VirtualDisplay>(PhysicalWidth(), PhysicalHeight());
  x_ = std::make_unique<XClient>(x_display_->Name());
}

void Compositor::StartWestonNested() {
  StartVirtualDisplay();
  StartWeston("x11-backend.so", "nested", x_display_->Name());
  FindOutputWindow();
}

void Compositor::StartKWinNested() {
  StartVirtualDisplay();
  // The installed binary carries a file capability, which a container may refuse
  // to execute; a copy carries none.
  const std::filesystem::path kwin = base_ / "kwin_wayland";
  std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
  const int scale120 = setup_.scale120 > 0 ? setup_.scale120 : setup_.scale * 120;
  char scale[16];
  std::snprintf(scale, sizeof scale, "%.4g", scale120 / 120.0);
  ChildOptions options;
  options.argv = {kwin.string(),
                  "--x11-display",
                  x_display_->Name(),
                  "--width",
                  std::to_string(setup_.width),
                  "--height",
                  std::to_string(setup_.height),
                  "--scale",
                  scale,
                  "--socket",
                  "kwin",
                  "--no-lockscreen"};
  options.directory = base_;
  options.environment = {{"DISPLAY", x_display_->Name()},
                         {"XDG_RUNTIME_DIR", runtime_.string()},
                         {"HOME", base_.string()},
                         {"XDG_CONFIG_HOME", base_.string()},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"QT_QPA_PLATFORM", std::nullopt},
                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
  server_ = std::make_unique<ChildProcess>(options);
  WaitForSocket("kwin");
  FindOutputWindow();
}

void Compositor::FindOutputWindow() {
  const int width = PhysicalWidth();
  const int height = PhysicalHeight();
  const std::optional<WindowId> window =
      MappedWindowOfSize(x_display_->Name(), width, height, kStartTimeout);
  if (!window) Fail("the compositor's window never showed on the X display");
  output_window_ = *window;
  // The compositor draws its own pointer into the output: park it in the far
  // corner, off any window it places.
  Run({"xdotool", "mousemove", std::to_string(width - 1), std::to_string(height - 1)},
      {{"DISPLAY", x_display_->Name()}});
  // The keyboard focus stays on the compositor's window from now on. The first key
  // typed through XTest switches the X server to XTest's keyboard and its keymap,
  // which the compositor then passes on to its clients as a new keymap; a key that
  // arrives in the middle of that is lost. So one key with no effect (Shift) goes first, before
  // any client runs.
  x_->Focus(output_window_);
  Run({"xdotool", "key", "--delay", "0", "shift"}, {{"DISPLAY", x_display_->Name()}});
}

void Compositor::StartSway() {
  WriteFile(base_ / "sway.conf", "output HEADLESS-1 resolution " +
                                     std::to_string(setup_.width * setup_.scale) + "x" +
                                     std::to_string(setup_.height * setup_.scale) + " scale " +
                                     std::to_string(setup_.scale) + "\n" + "xwayland disable\n" +
                                     (setup_.borders ? "" : "default_border none\n"));
  sway_socket_ = runtime_ / "sway-ipc.sock";

  ChildOptions options;
  if (geteuid() == 0) {
    // sway is a desktop user's program; as root it would also be everybody's.
    Require({"setpriv"}, "util-linux");
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("there is no user nobody to run sway as");
    const group* nogroup = getgrnam("nogroup");
    const gid_t gid = nogroup != nullptr ? nogroup->gr_gid : nobody->pw_gid;
    if (chown(runtime_.c_str(), nobody->pw_uid, gid) != 0) {
      throw std::runtime_error(std::string("chown of the runtime directory: ") +
                               std::strerror(errno));
    }
    // setpriv keeps the parent-death signal, which a change of user clears.
    options.argv = {"setpriv",
                    "--reuid=" + std::to_string(nobody->pw_uid),
                    "--regid=" + std::to_string(gid),
                    "--clear-groups",
                    "--pdeathsig=keep",
                    "--"};
  }
  options.argv.insert(options.argv.end(), {"sway", "-c", (base_ / "sway.conf").string()});
  options.directory = base_;
  options.environment = {{"WLR_BACKENDS", "headless"},
                         {"WLR_RENDERER", "pixman"},
                         {"WLR_LIBINPUT_NO_DEVICES", "1"},
                         {"XDG_RUNTIME_DIR", runtime_.string()},
                         {"SWAYSOCK", sway_socket_.string()},
                         {"HOME", base_.string()},
                         {"XDG_CONFIG_HOME", base_.string()},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"DISPLAY", std::nullopt}};
  server_ = std::make_unique<ChildProcess>(options);
  WaitForSocket(std::nullopt);

  // The output takes its configured scale once sway has read its configuration.
  const std::string scale = "\"scale\": " + std::to_string(setup_.scale) + ".0";
  const auto deadline = SteadyClock::now() + kStartTimeout;
  while (!Accepts(sway_socket_) ||
         Run({"swaymsg", "-s", sway_socket_.string(), "-t", "get_outputs"}, {}).find(scale) ==
             std::string::npos) {
    if (SteadyClock::now() > deadline)
      Fail("sway's output never took scale " + std::to_string(setup_.scale));
    std::this_thread::sleep_for(kPoll);
  }

  ChildOptions holder;
  holder.argv = {"wtype", "-s", "3600000"};
  holder.directory = "/";
  holder.environment = ClientEnvironment();
  keyboard_ = std::make_unique<ChildProcess>(holder);
}

void Compositor::StartWestonHeadless() {
  StartWeston("headless-backend.so", "headless", std::nullopt);
}

// mutter's nested backend opens one X window of the output's size, set through its
// debugging variable for a dummy monitor; a session bus of its own holds its
// services. It draws no frame for its clients.
void Compositor::StartMutterNested() {
  const int width = setup_.width * setup_.scale;
  const int height = setup_.height * setup_.scale;
  x_display_ = std::make_unique<VirtualDisplay>(width, height);
  x_ = std::make_unique<XClient>(x_display_->Name());
  ChildOptions options;
  options.argv = {"dbus-run-session",  "--",    "mutter", "--nested", "--wayland", "--no-x11",
                  "--wayland-display", "nested"};
  options.directory = base_;
  options.environment = {
      {"DISPLAY", x_display_->Name()},
      {"XDG_RUNTIME_DIR", runtime_.string()},
      {"HOME", base_.string()},
      {"XDG_CONFIG_HOME", base_.string()},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"MUTTER_DEBUG_DUMMY_MODE_SPECS", std::to_string(width) + "x" + std::to_string(height)},
      {"MUTTER_DEBUG_DUMMY_MONITOR_SCALES", std::to_string(setup_.scale)}};
  server_ = std::make_unique<ChildProcess>(options);
  WaitForSocket("nested");
  const std::optional<WindowId> window =
      MappedWindowOfSize(x_display_->Name(), width, height, kStartTimeout);
  if (!window) Fail("mutter's window never showed on the X display");
  output_window_ = *window;
  Run({"xdotool", "mousemove", std::to_string(width - 1), std::to_string(height - 1)},
      {{"DISPLAY", x_display_->Name()}});
  x_->Focus(output_window_);
  Run({"xdotool", "key", "--delay", "0", "shift"}, {{"DISPLAY", x_display_->Name()}});
}

void Compositor::StartWeston(const std::string& backend, const std::string& socket,
                             const std::optional<std::string>& x_display) {
  WriteFile(base_ / "weston.ini", kWestonIni);
  ChildOptions options;
  options.argv = {"weston",
                  "--backend=" + backend,
                  "--use-pixman",
                  "--width=" + std::to_string(setup_.width),
                  "--height=" + std::to_string(setup_.height),
                  "--scale=" + std::to_string(setup_.scale),
                  "--socket=" + socket,
                  "--config=" + (base_ / "weston.ini").string()};
  options.directory = base_;
  options.environment = {{"DISPLAY", x_display},
                         {"XDG_RUNTIME_DIR", runtime_.string()},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"XDG_CONFIG_HOME", base_.string()}};
  server_ = std::make_unique<ChildProcess>(options);
  WaitForSocket(socket);
}

RgbImage Compositor::Capture() {
  switch (setup_.kind) {
    case CompositorKind::kWestonNested:
    case CompositorKind::kKWinNested:
    case CompositorKind::kMutterNested: {
      std::optional<RgbImage> image = x_->Capture(output_window_);
      if (!image) Fail("the compositor's window on the X display is gone");
      return *std::move(image);
    }
    case CompositorKind::kSwayHeadless: {
      std::string error;
      std::optional<RgbImage> image =
          ParsePpm(Run({"grim", "-t", "ppm", "-"}, ClientEnvironment()), error);
      if (!image) throw std::runtime_error("grim wrote " + error);
      return *std::move(image);
    }
    case CompositorKind::kWestonHeadless:
      // weston 10's screenshooter reads back a blank output on this backend.
      throw std::logic_error("weston's headless output cannot be captured");
  }
  throw std::logic_error("unknown compositor");
}

void Compositor::TypeKey(const std::string& keysym) {
  switch (setup_.kind) {
    case CompositorKind::kWestonNested:
    case CompositorKind::kKWinNested:
    case CompositorKind::kMutterNested:
      // The compositor passes on the keys its X window receives, to the focused
      // surface.
      Run({"xdotool", "key", "--delay", "0", keysym}, {{"DISPLAY", x_display_->Name()}});
      return;
    case CompositorKind::kSwayHeadless:
      Run({"wtype", "-k", keysym}, ClientEnvironment());
      return;
    case CompositorKind::kWestonHeadless:
      break;
  }
  throw std::logic_error("this compositor has no keyboard");
}

namespace {

// An xdotool command's words for putting the pointer at `at` of `window`.
std::vector<std::string> PointerTo(WindowId window, Compositor::Point at) {
  return {"mousemove", "--window", std::to_string(window), std::to_string(at.x),
          std::to_string(at.y)};
}

// Appends `more` to `argv`.
void Append(std::vector<std::string>& argv, const std::vector<std::string>& more) {
  argv.insert(argv.end(), more.begin(), more.end());
}

}  // namespace

// weston's X11 backend moves its pointer by the X pointer's steps, from wherever
// it was when the X pointer last entered its window, and the X pointer has been
// inside that window since before weston started: the two disagree by an unknown
// offset. Pushing the pointer into two opposite corners clamps weston's pointer
// there too, and from then on the two agree. Then a move inside the window, with
// the client mapped, so that the compositor sends it the pointer's enter before
// any press.
std::vector<std::string> Compositor::PointerCommand() const {
  const int right = PhysicalWidth() - 1;
  const int bottom = PhysicalHeight() - 1;
  std::vector<std::string> argv{"xdotool"};
  Append(argv, PointerTo(output_window_, {0, 0}));
  Append(argv, {"sleep", "0.05"});
  Append(argv, PointerTo(output_window_, {right, bottom}));
  Append(argv, {"sleep", "0.05"});
  Append(argv, PointerTo(output_window_, {0, 0}));
  Append(argv, {"sleep", "0.05"});
  return argv;
}

void Compositor::Click(Point at) {
  if (!x_) throw std::logic_error("only a nested compositor takes pointer input");
  std::vector<std::string> argv = PointerCommand();
  Append(argv, PointerTo(output_window_, {at.x - 1, at.y}));
  Append(argv, {"sleep", "0.1"});
  Append(argv, PointerTo(output_window_, at));
  Append(argv, {"sleep", "0.1", "click", "1"});
  Run(argv, {{"DISPLAY", x_display_->Name()}});
}

void Compositor::Drag(Point from, Point to) {
  if (!x_) throw std::logic_error("only a nested compositor takes pointer input");
  constexpr int kSteps = 4;
  std::vector<std::string> argv = PointerCommand();
  Append(argv, PointerTo(output_window_, {from.x - 1, from.y}));
  Append(argv, {"sleep", "0.1"});
  Append(argv, PointerTo(output_window_, from));
  Append(argv, {"sleep", "0.1", "mousedown", "1", "sleep", "0.1"});
  for (int step = 1; step <= kSteps; ++step) {
    Append(argv, PointerTo(output_window_, {from.x + (to.x - from.x) * step / kSteps,
                                            from.y + (to.y - from.y) * step / kSteps}));
    Append(argv, {"sleep", "0.05"});
  }
  Append(argv, {"sleep", "0.1", "mouseup", "1"});
  Run(argv, {{"DISPLAY", x_display_->Name()}});
}

void Compositor::CloseWindowOf(pid_t pid) {
  if (setup_.kind != CompositorKind::kSwayHeadless) {
    throw std::logic_error("only sway is asked to close a window");
  }
  Run({"swaymsg", "-s", sway_socket_.string(), "[pid=" + std::to_string(pid) + "] kill"}, {});
}

bool Compositor::WaitForWindowOf(pid_t pid, std::chrono::milliseconds timeout) {
  if (setup_.kind != CompositorKind::kSwayHeadless) {
    throw std::logic_error("only sway is asked about its windows");
  }
  const std::string wanted = "\"pid\": " + std::to_string(pid) + ",";
  const auto deadline = SteadyClock::now() + timeout;
  do {
    if (Run({"swaymsg", "-s", sway_socket_.string(), "-t", "get_tree"}, {}).find(wanted) !=
        std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(kPoll);
  } while (SteadyClock::now() < deadline);
  return false;
}

void Compositor::ResizeOutput(int width, int height) {
  if (setup_.kind != CompositorKind::kSwayHeadless) {
    throw std::logic_error("only sway's output is resized");
  }
  Run({"swaymsg", "-s", sway_socket_.string(), "output", "HEADLESS-1", "resolution",
       std::to_string(width * setup_.scale) + "x" + std::to_string(height * setup_.scale)},
      {});
}

void Compositor::SetOutputScale(int scale) {
  if (setup_.kind != CompositorKind::kSwayHeadless) {
    throw std::logic_error("only sway's output scale is changed");
  }
  Run({"swaymsg", "-s", sway_socket_.string(), "output", "HEADLESS-1", "scale",
       std::to_string(scale)},
      {});
}

void Compositor::Kill(int signal) {
  server_->Signal(signal);
  if (!server_->WaitFor(5s)) {
    server_->Signal(SIGKILL);
    server_->WaitFor(5s);
  }
}

}  // namespace e2e
