// The real program on the X displays people have: every depth, window managers
// with panels (screens the picture and its frame fit exactly, and one pixel short
// of that), a wide screen split into two monitors, a second screen, screens
// smaller than the picture. Each set-up asserts what a user would see there: the
// window with its frame centred in the room it has, the picture in exact colours
// (the nearest ones where the display has no exact ones), the lamps stepping, and
// SIGINT ending the run at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

enum class Colours { kExact, kNearest565 };
enum class Extra {
  kNothing,
  kWindowManagerAndPanel,  // openbox, and a panel of the test's own along the top
  kTint2AtTheBottom,       // openbox, and tint2 along the bottom
  kIcewm,                  // icewm with its own taskbar
  kFluxbox,                // fluxbox with its own toolbar; it does not tell its frame in time
  kXfwm4,                  // xfwm4, with a session bus for its settings
  kSilentWindowManager,    // one that offers to tell its frame and never does
  kTwoMonitors
};

struct DisplayCase {
  const char* name;
  int width;
  int height;
  int depth;
  std::vector<std::string> more;  // Xvfb arguments
  std::string screen;             // DISPLAY's screen part
  Extra extra;
  Colours colours;
  WindowSize window;  // the inside of the window the program must open
  friend void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }
};

constexpr int kPanelHeight = 40;
constexpr int kTint2Height = 30;

// What a 5-6-5 display shows for `rgb`, as the capture reads it back.
std::uint32_t Nearest565(std::uint32_t rgb) {
  const auto channel = [](std::uint32_t v, std::uint32_t max, bool& inexact) {
    const std::uint32_t stored = (v * max + 127) / 255;
    if (stored * 255 % max != 0) inexact = true;
    return (stored * 255 + max / 2) / max;
  };
  bool inexact = false;
  const std::uint32_t back = channel(rgb >> 16 & 0xFF, 31, inexact) << 16 |
                             channel(rgb >> 8 & 0xFF, 63, inexact) << 8 |
                             channel(rgb & 0xFF, 31, inexact);
  return inexact ? back | kInexact : back;
}

// The capture with each colour the display shows for a colour of the picture
// put back to that colour; anything else stays as it is, and is then a fault.
RgbImage AsPictureColours(RgbImage image, Colours colours) {
  if (colours == Colours::kExact) return image;
  std::map<std::uint32_t, std::uint32_t> back;
  for (std::uint32_t c : {kBlack, kDarkGray, kLightGray, kRed, kYellow, kGreen}) {
    back[Nearest565(c)] = c;
  }
  for (std::uint32_t& pixel : image.pixels) {
    if (const auto found = back.find(pixel); found != back.end()) pixel = found->second;
  }
  return image;
}

// The window once two captures in a row agree: not caught half-way through a
// repaint or a lamp change.
std::optional<RgbImage> SteadyCapture(XClient& x, WindowId window) {
  std::optional<RgbImage> last = x.Capture(window);
  for (int i = 0; i < 20 && last; ++i) {
    std::this_thread::sleep_for(20ms);
    std::optional<RgbImage> now = x.Capture(window);
    if (now && now->pixels == last->pixels) return now;
    last = std::move(now);
  }
  return last;
}

bool Inside(const RootArea& inner, const RootArea& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// As much room on each side of `inner` as on the other, to within a pixel.
bool Centred(const RootArea& inner, const RootArea& outer) {
  const int left = inner.x - outer.x;
  const int right = outer.x + outer.width - inner.x - inner.width;
  const int top = inner.y - outer.y;
  const int bottom = outer.y + outer.height - inner.y - inner.height;
  return std::abs(left - right) <= 1 && std::abs(top - bottom) <= 1;
}

std::string Describe(const RootArea& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) +
         "+" + std::to_string(a.y);
}

// A program of the desktop (a window manager, a panel) with a home of its own,
// where it keeps its log and settings instead of the user's; the process ends
// before its home is removed.
struct DesktopProgram {
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

  DesktopProgram(const std::string& display, std::vector<std::string> argv,
                 const std::string& settings = "", const Environment& more = {})
      : name(argv.at(0)), process(Options(display, home.Path(), std::move(argv), settings, more)) {}

  // `settings` is written to the home's "settings" file; an argument that holds
  // {home} gets the home's path there.
  static ChildOptions Options(const std::string& display, const std::filesystem::path& home,
                              std::vector<std::string> argv, const std::string& settings,
                              const Environment& more) {
    std::ofstream(home / "settings") << settings;
    for (std::string& arg : argv) {
      if (const std::size_t at = arg.find("{home}"); at != std::string::npos) {
        arg.replace(at, 6, home.string());
      }
    }
    ChildOptions options;
    options.argv = std::move(argv);
    options.directory = "/";
    options.environment = {{"DISPLAY", display},
                           {"HOME", home.string()},
                           {"XDG_CACHE_HOME", (home / ".cache").string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                           {"XDG_DATA_HOME", (home / ".local/share").string()}};
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    return options;
  }

  std::string name;
  ScratchDirectory home;
  ChildProcess process;
};

// Waits until the window manager names itself and keeps free what `panel_kept`
// says it must, throwing when `programs` end or it never does. A program started
// before the window manager manages windows has its window framed where it stands.
template <typename Kept>
void WaitForWorkArea(XClient& x, const std::vector<std::shared_ptr<DesktopProgram>>& programs,
                     const Kept& panel_kept) {
  const auto deadline = SteadyClock::now() + 20s;
  for (;;) {
    const std::optional<RootArea> work = x.WorkArea();
    if (work && panel_kept(*work) && x.WindowManagerNamed()) return;
    for (const auto& program : programs) {
      if (!program->process.Running()) {
        throw std::runtime_error(program->name +
                                 " ended (is it installed?): " + program->process.StandardError());
      }
    }
    if (SteadyClock::now() > deadline) throw std::runtime_error("the panel was never kept free");
    std::this_thread::sleep_for(10ms);
  }
}

std::shared_ptr<DesktopProgram> Openbox(const std::string& display) {
  return std::make_shared<DesktopProgram>(display,
                                          std::vector<std::string>{"openbox", "--sm-disable"});
}

// A window manager with a panel along the top; returns once it keeps the panel's
// rows free.
std::vector<std::shared_ptr<void>> WindowManagerAndPanel(const std::string& display, int width) {
  auto window_manager = Openbox(display);
  auto panel = std::make_shared<XClient>(display);
  panel->AddTopPanel(width, kPanelHeight);
  WaitForWorkArea(*panel, {window_manager},
                  [](const RootArea& work) { return work.y == kPanelHeight; });
  return {window_manager, panel};
}

// openbox with tint2 along the bottom, a panel as a desktop has one, whose rows
// the window manager keeps free.
std::vector<std::shared_ptr<void>> Tint2AtTheBottom(const std::string& display, int height) {
  auto window_manager = Openbox(display);
  XClient x(display);
  // Started before the window manager, tint2 waits a second for it.
  WaitForWorkArea(x, {window_manager}, [](const RootArea&) { return true; });
  auto panel = std::make_shared<DesktopProgram>(
      display, std::vector<std::string>{"tint2", "-c", "{home}/settings"},
      "panel_items = T\n"
      "panel_position = bottom center horizontal\n"
      "panel_size = 100% " +
          std::to_string(kTint2Height) +
          "\n"
          "panel_margin = 0 0\n"
          "panel_padding = 0 0 0\n"
          "strut_policy = follow_size\n"
          "panel_layer = top\n"
          "autohide = 0\n");
  WaitForWorkArea(x, {window_manager, panel}, [height](const RootArea& work) {
    return work.y == 0 && work.height == height - kTint2Height;
  });
  return {window_manager, panel};
}

// icewm, whose own taskbar takes rows of the screen.
std::vector<std::shared_ptr<void>> Icewm(const std::string& display, int height) {
  auto window_manager =
      std::make_shared<DesktopProgram>(display, std::vector<std::string>{"icewm"});
  XClient x(display);
  WaitForWorkArea(x, {window_manager},
                  [height](const RootArea& work) { return work.height < height; });
  return {window_manager};
}

// fluxbox, whose own toolbar takes rows of the screen.
std::vector<std::shared_ptr<void>> Fluxbox(const std::string& display, int height) {
  auto window_manager =
      std::make_shared<DesktopProgram>(display, std::vector<std::string>{"fluxbox"});
  XClient x(display);
  WaitForWorkArea(x, {window_manager},
                  [height](const RootArea& work) { return work.height < height; });
  return {window_manager};
}

// xfwm4, which keeps its settings through a session bus: one of its own, whose
// settings service the bus starts in its own process group, so it ends with it.
std::vector<std::shared_ptr<void>> Xfwm4(const std::string& display) {
  auto bus = std::make_shared<DesktopProgram>(
      display, std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                        "--address=unix:path={home}/bus"});
  const std::filesystem::path socket = bus->home.Path() / "bus";
  const auto deadline = SteadyClock::now() + 20s;
  while (!std::filesystem::exists(socket)) {
    if (!bus->process.Running() || SteadyClock::now() > deadline) {
      throw std::runtime_error("dbus-daemon never listened: " + bus->process.StandardError());
    }
    std::this_thread::sleep_for(5ms);
  }
  auto window_manager = std::make_shared<DesktopProgram>(
      display, std::vector<std::string>{"xfwm4", "--compositor=off"}, "",
      DesktopProgram::Environment{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string()}});
  XClient x(display);
  WaitForWorkArea(x, {bus, window_manager}, [](const RootArea&) { return true; });
  return {window_manager, bus};
}

std::vector<std::shared_ptr<void>> SilentWindowManager(const std::string& display) {
  auto client = std::make_shared<XClient>(display);
  client->PretendSilentWindowManager();
  return {client};
}

std::vector<std::shared_ptr<void>> TwoMonitors(const std::string& display, int width, int height) {
  auto client = std::make_shared<XClient>(display);
  client->AddMonitor("LEFT", {0, 0, width / 2, height});
  client->AddMonitor("RIGHT", {width / 2, 0, width / 2, height});
  return {client};
}

class XDisplayTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(XDisplayTest, ShowsTheWholeSignalInTheRoomItHasAndEndsOnInterrupt) {
  const DisplayCase& c = GetParam();
  XSetup setup;
  setup.width = c.width;
  setup.height = c.height;
  setup.depth = c.depth;
  setup.more = c.more;
  setup.screen = c.screen;
  if (c.extra == Extra::kWindowManagerAndPanel) {
    setup.prepare = [&c](const std::string& d) { return WindowManagerAndPanel(d, c.width); };
  } else if (c.extra == Extra::kTint2AtTheBottom) {
    setup.prepare = [&c](const std::string& d) { return Tint2AtTheBottom(d, c.height); };
  } else if (c.extra == Extra::kIcewm) {
    setup.prepare = [&c](const std::string& d) { return Icewm(d, c.height); };
  } else if (c.extra == Extra::kFluxbox) {
    setup.prepare = [&c](const std::string& d) { return Fluxbox(d, c.height); };
  } else if (c.extra == Extra::kXfwm4) {
    setup.prepare = [](const std::string& d) { return Xfwm4(d); };
  } else if (c.extra == Extra::kSilentWindowManager) {
    setup.prepare = [](const std::string& d) { return SilentWindowManager(d); };
  } else if (c.extra == Extra::kTwoMonitors) {
    setup.prepare = [&c](const std::string& d) { return TwoMonitors(d, c.width, c.height); };
  }
  SignalSession session(setup);
  XClient& x = session.X();

  // Where it opened: its size, and the whole frame centred in the room panels
  // leave on its monitor. A window manager places the window, and the program may
  // place it again, after its first picture shows: what is looked at is where it is
  // once it has the size it must have, centred, or after a while.
  const auto room_around = [&](const RootArea& framed) {
    RootArea room{0, 0, c.extra == Extra::kTwoMonitors ? c.width / 2 : c.width, c.height};
    if (c.screen == ".1") room = {0, 0, 1280, 1024};
    if (c.extra == Extra::kTwoMonitors && framed.x >= c.width / 2) {
      room = {c.width / 2, 0, c.width / 2, c.height};
    }
    if (x.WorkArea() && c.extra != Extra::kTwoMonitors) room = *x.WorkArea();
    return room;
  };
  std::optional<RootArea> inside;
  std::optional<RootArea> framed;
  const auto placed_by = SteadyClock::now() + 2s;
  for (;;) {
    inside = x.PlaceOf(session.Window());
    framed = x.FramedPlaceOf(session.Window());
    if (!inside || !framed || SteadyClock::now() > placed_by) break;
    if (inside->width == c.window.width && inside->height == c.window.height &&
        Centred(*framed, room_around(*framed))) {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  const std::optional<RootArea> outermost = x.OutermostPlaceOf(session.Window());
  ASSERT_TRUE(inside && framed && outermost);
  EXPECT_EQ(inside->width, c.window.width);
  EXPECT_EQ(inside->height, c.window.height);
  const RootArea room = room_around(*framed);
  EXPECT_TRUE(Inside(*framed, room))
      << "the window with its frame, " << Describe(*framed) << ", is not inside " << Describe(room);
  EXPECT_TRUE(Inside(*outermost, room))
      << "the frame's window, " << Describe(*outermost) << ", is not inside " << Describe(room);
  EXPECT_TRUE(Centred(*framed, room)) << "the window with its frame, " << Describe(*framed)
                                      << ", is not centred in " << Describe(room);

  // What it shows, pixel by pixel where the picture is at full size or larger.
  const Placement at = ExpectedPlacement(inside->width, inside->height);
  if (at.width >= kScreenWidth) {
    const std::optional<RgbImage> window = SteadyCapture(x, session.Window());
    ASSERT_TRUE(window);
    Faults faults;
    const RgbImage screen = RecoverScreen(AsPictureColours(*window, c.colours), faults);
    CheckSignalHead(screen, faults);
    EXPECT_TRUE(faults.Empty()) << faults.Report();
    EXPECT_NE(LitLampName(LampColours(screen)), "odd");
  } else {
    // Shrunk: the lamps are still there, in the picture's colours only.
    const std::optional<RgbImage> window = SteadyCapture(x, session.Window());
    ASSERT_TRUE(window);
    std::map<std::uint32_t, int> seen;
    for (std::uint32_t pixel : window->pixels) ++seen[pixel];
    for (const auto& [colour, count] : seen) {
      EXPECT_TRUE(colour == kBlack || colour == kDarkGray || colour == kLightGray ||
                  colour == kRed || colour == kYellow || colour == kGreen)
          << count << " pixels of " << Hex(colour);
    }
    const std::string lit = session.LitLamp();
    EXPECT_TRUE(lit == "dark" || lit == "yellow" || lit == "green" || lit == "red")
        << session.DescribeLamps();
  }

  // The lamps step, and SIGINT ends the run at once.
  const auto before = session.Lamps();
  const auto changed_by = SteadyClock::now() + 3s;
  while (session.Lamps() == before && SteadyClock::now() < changed_by) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_NE(session.Lamps(), before) << "the lamps did not change";
  session.Program().Signal(SIGINT);
  const auto sent = SteadyClock::now();
  const std::optional<ExitStatus> end = session.Program().WaitFor(2s);
  ASSERT_TRUE(end) << "still running 2 s after SIGINT";
  EXPECT_EQ(Describe(*end), "exit status 255");
  EXPECT_LT(end->at - sent, 200ms);
  EXPECT_EQ(session.Program().StandardError(), "^C\n");
}

INSTANTIATE_TEST_SUITE_P(
    Setups, XDisplayTest,
    testing::Values(
        DisplayCase{"Depth8ColourMapped",
                    1280,
                    1024,
                    8,
                    {},
                    "",
                    Extra::kNothing,
                    Colours::kExact,
                    {1280, 960}},
        DisplayCase{
            "Depth16", 1280, 1024, 16, {}, "", Extra::kNothing, Colours::kNearest565, {1280, 960}},
        DisplayCase{
            "Depth30", 1280, 1024, 30, {}, "", Extra::kNothing, Colours::kExact, {1280, 960}},
        DisplayCase{"WindowManagerAndPanel",
                    1280,
                    1024,
                    24,
                    {},
                    "",
                    Extra::kWindowManagerAndPanel,
                    Colours::kExact,
                    {640, 480}},
        // The picture at twice its size and openbox's frame fill the room that
        // tint2 leaves exactly; a row or a column less leaves room for its own
        // size only, and less than its own size with the frame shrinks it.
        DisplayCase{"Tint2ExactFit",
                    1282,
                    985 + kTint2Height,
                    24,
                    {},
                    "",
                    Extra::kTint2AtTheBottom,
                    Colours::kExact,
                    {1280, 960}},
        DisplayCase{"Tint2OneRowShort",
                    1282,
                    984 + kTint2Height,
                    24,
                    {},
                    "",
                    Extra::kTint2AtTheBottom,
                    Colours::kExact,
                    {640, 480}},
        DisplayCase{"Tint2OneColumnShort",
                    1281,
                    985 + kTint2Height,
                    24,
                    {},
                    "",
                    Extra::kTint2AtTheBottom,
                    Colours::kExact,
                    {640, 480}},
        DisplayCase{"Tint2ShortOfThePictureAndFrame",
                    642,
                    504 + kTint2Height,
                    24,
                    {},
                    "",
                    Extra::kTint2AtTheBottom,
                    Colours::kExact,
                    {636, 477}},
        DisplayCase{"Icewm", 1280, 1024, 24, {}, "", Extra::kIcewm, Colours::kExact, {640, 480}},
        // fluxbox's frame (1, 1, 20, 4) is not told in time, and the room kept for
        // one leaves 1x; with the real frame, twice the picture fits exactly above
        // its 20-pixel toolbar, and the window is made so once it shows.
        DisplayCase{
            "Fluxbox", 1280, 1024, 24, {}, "", Extra::kFluxbox, Colours::kExact, {640, 480}},
        DisplayCase{"FluxboxExactFit",
                    1282,
                    1004,
                    24,
                    {},
                    "",
                    Extra::kFluxbox,
                    Colours::kExact,
                    {1280, 960}},
        // Twice the picture in xfwm4's frame (5, 5, 29, 5), with 10 pixels to spare
        // (one that fills the screen exactly, xfwm4 maximises).
        DisplayCase{"Xfwm4", 1300, 1000, 24, {}, "", Extra::kXfwm4, Colours::kExact, {1280, 960}},
        // Room kept for a frame that never comes is given back once the window shows.
        DisplayCase{"SilentWindowManager",
                    1280,
                    1024,
                    24,
                    {},
                    "",
                    Extra::kSilentWindowManager,
                    Colours::kExact,
                    {1280, 960}},
        DisplayCase{"TwoMonitors",
                    2560,
                    1024,
                    24,
                    {},
                    "",
                    Extra::kTwoMonitors,
                    Colours::kExact,
                    {1280, 960}},
        DisplayCase{"SecondScreen",
                    800,
                    600,
                    24,
                    {"-screen", "1", "1280x1024x24"},
                    ".1",
                    Extra::kNothing,
                    Colours::kExact,
                    {1280, 960}},
        DisplayCase{"SmallerThanThePicture",
                    640,
                    400,
                    24,
                    {},
                    "",
                    Extra::kNothing,
                    Colours::kExact,
                    {532, 399}},
        DisplayCase{"QuarterOfThePicture",
                    320,
                    240,
                    24,
                    {},
                    "",
                    Extra::kNothing,
                    Colours::kExact,
                    {320, 240}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
