// The real program on the X displays people have: every depth, a window manager
// with a panel, a wide screen split into two monitors, a second screen, screens
// smaller than the picture. Each set-up asserts what a user would see there: the
// window inside the room it has, the picture in exact colours (the nearest ones
// where the display has no exact ones), the lamps stepping, and SIGINT ending the
// run at once.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

enum class Colours { kExact, kNearest565 };
enum class Extra { kNothing, kWindowManagerAndPanel, kTwoMonitors };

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

std::string Describe(const RootArea& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) +
         "+" + std::to_string(a.y);
}

// openbox with a home of its own, where it keeps its log and settings instead of
// the user's; the process ends before its home is removed.
struct WindowManager {
  explicit WindowManager(const std::string& display) : process(Options(display, home.Path())) {}

  static ChildOptions Options(const std::string& display, const std::filesystem::path& home) {
    ChildOptions options;
    options.argv = {"openbox", "--sm-disable"};
    options.directory = "/";
    options.environment = {{"DISPLAY", display},
                           {"HOME", home.string()},
                           {"XDG_CACHE_HOME", (home / ".cache").string()},
                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                           {"XDG_DATA_HOME", (home / ".local/share").string()}};
    return options;
  }

  ScratchDirectory home;
  ChildProcess process;
};

// A window manager with a panel along the top; returns once it keeps the panel's
// rows free.
std::vector<std::shared_ptr<void>> WindowManagerAndPanel(const std::string& display, int width) {
  auto window_manager = std::make_shared<WindowManager>(display);
  ChildProcess* const manager = &window_manager->process;
  auto panel = std::make_shared<XClient>(display);
  panel->AddTopPanel(width, kPanelHeight);
  const auto deadline = SteadyClock::now() + 20s;
  for (;;) {
    const std::optional<RootArea> work = panel->WorkArea();
    if (work && work->y == kPanelHeight) break;
    if (!manager->Running()) {
      throw std::runtime_error("openbox ended (is it installed?): " + manager->StandardError());
    }
    if (SteadyClock::now() > deadline) throw std::runtime_error("openbox never kept the panel");
    std::this_thread::sleep_for(10ms);
  }
  return {window_manager, panel};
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
  } else if (c.extra == Extra::kTwoMonitors) {
    setup.prepare = [&c](const std::string& d) { return TwoMonitors(d, c.width, c.height); };
  }
  SignalSession session(setup);
  XClient& x = session.X();

  // Where it opened: its size, and the whole frame in the room panels leave, on
  // one monitor.
  const std::optional<RootArea> inside = x.PlaceOf(session.Window());
  const std::optional<RootArea> framed = x.FramedPlaceOf(session.Window());
  ASSERT_TRUE(inside && framed);
  EXPECT_EQ(inside->width, c.window.width);
  EXPECT_EQ(inside->height, c.window.height);
  RootArea room{0, 0, c.extra == Extra::kTwoMonitors ? c.width / 2 : c.width, c.height};
  if (c.screen == ".1") room = {0, 0, 1280, 1024};
  if (c.extra == Extra::kWindowManagerAndPanel) room = x.WorkArea().value_or(room);
  const bool on_one_monitor =
      Inside(*framed, room) ||
      (c.extra == Extra::kTwoMonitors && Inside(*framed, {c.width / 2, 0, c.width / 2, c.height}));
  EXPECT_TRUE(on_one_monitor) << "the window with its frame, " << Describe(*framed)
                              << ", is not inside " << Describe(room);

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
