// The Windows program under wine on Xvfb with openbox, as a Windows user meets
// it: the window's every pixel against the memory host's screens at scales 1 and
// 2 and on a screen smaller than the picture; keys typed into the window against
// the keystrokes the program reads; every way a run ends, with its status and
// message; the lamp steps and the processor time while the program waits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <sstream>
#include <thread>

#include "tests/e2e/picture_check.h"
#include "tests/e2e/scratch_directory.h"
#include "tests/wine/reference_screens.h"
#include "tests/wine/wine_session.h"

namespace e2e {
namespace {

// Every case runs the Windows build's programs. Without a Windows build (a build
// folder tested by hand before `make windows`) the cases are skipped, saying so;
// `make test` sets TRAFFIC_SIGNAL_WINE_REQUIRED, and there a missing build fails.
class WindowsProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::filesystem::exists(WindowsBuild() / "traffic-signal.exe")) return;
    if (std::getenv("TRAFFIC_SIGNAL_WINE_REQUIRED") != nullptr) return;  // and fail there
    GTEST_SKIP() << (WindowsBuild() / "traffic-signal.exe").string()
                 << " is not built: make windows";
  }
};
template <class Param>
class WindowsProgramParamTest : public WindowsProgramTest,
                                public testing::WithParamInterface<Param> {};
using WineResizeTest = WindowsProgramTest;
using WineKeyTest = WindowsProgramTest;
using WineNoDriverTest = WindowsProgramTest;
using WineCostTest = WindowsProgramTest;

WineStart OnDisplay(int width, int height) {
  WineStart start;
  start.width = width;
  start.height = height;
  return start;
}

WineStart Probe(int keystrokes) {
  WineStart start;
  start.program = "key-probe.exe";
  start.arguments = {std::to_string(keystrokes)};
  return start;
}

struct PictureCase {
  const char* name;
  int width;  // the display
  int height;
  WindowSize inside;  // the window's inside it must open with; 0 x 0: shrunk, 4:3
  int dpi = 0;        // the desktop's, when not the default
  friend void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }
};

class WinePictureTest : public WindowsProgramParamTest<PictureCase> {};

TEST_P(WinePictureTest, ShowsTheMemoryHostsScreenPixelForPixelThroughOneCycle) {
  const PictureCase& c = GetParam();
  WineStart start = OnDisplay(c.width, c.height);
  start.dpi = c.dpi;
  WineSession session(start);
  const std::optional<WindowSize> size = session.X().SizeOf(session.Window());
  ASSERT_TRUE(size);
  if (c.inside.width != 0) {
    EXPECT_EQ(size->width, c.inside.width);
    EXPECT_EQ(size->height, c.inside.height);
  } else {
    // As large as the screen leaves room for, in the screen's shape.
    EXPECT_LT(size->width, kScreenWidth);
    EXPECT_GT(size->width, c.width * 3 / 4);
    EXPECT_EQ(size->width * 3, size->height * 4) << size->width << "x" << size->height;
  }
  for (const char* lit : {"yellow", "green", "red"}) {
    ASSERT_TRUE(session.WaitForLamp(lit, 5s)) << "the " << lit << " lamp never lit";
    const std::optional<RgbImage> window = session.SteadyCapture();
    ASSERT_TRUE(window) << "the window went away";
    Faults faults;
    ComparePixels(*window, ExpectedWindow(ReferenceScreen(lit), window->width, window->height),
                  faults);
    EXPECT_TRUE(faults.Empty()) << "with the " << lit << " lamp lit:\n" << faults.Report();
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, WinePictureTest,
                         testing::Values(PictureCase{"OneToOne", 800, 600, {640, 480}},
                                         PictureCase{"Double", 1400, 1100, {1280, 960}},
                                         PictureCase{"Shrunk", 600, 450, {0, 0}},
                                         // The frame twice as large, the picture
                                         // still the monitor's own pixels.
                                         PictureCase{"Double192Dpi", 1400, 1100, {1280, 960}, 192}),
                         [](const auto& c) { return std::string(c.param.name); });

// The lamp lit in a capture of the window's inside.
std::string LitIn(const RgbImage& window) {
  const Placement at = ExpectedPlacement(window.width, window.height);
  std::array<std::uint32_t, 3> centres{};
  for (std::size_t i = 0; i < 3; ++i) centres[i] = window.At(at.X(kLamps[i].x), at.Y(kLamps[i].y));
  return LitLampName(centres);
}

// Resized, the window shows the largest whole scale that fits, centred on black.
TEST_F(WineResizeTest, ShowsTheLargestWholeScaleThatFitsWithBlackBorders) {
  WineSession session(OnDisplay(1400, 1100));
  for (const WindowSize to : {WindowSize{1000, 800}, WindowSize{1300, 1000}}) {
    session.X().Resize(session.Window(), to.width, to.height);
    const auto deadline = SteadyClock::now() + 5s;
    std::optional<WindowSize> size;
    while (SteadyClock::now() < deadline) {
      size = session.X().SizeOf(session.Window());
      if (size && size->width == to.width && size->height == to.height) break;
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(size && size->width == to.width && size->height == to.height)
        << "not resized to " << to.width << "x" << to.height;
    // The lamp lit now, once the picture shows at the new size.
    std::string lit;
    while (SteadyClock::now() < deadline) {
      lit = session.LitLamp();
      if (lit == "yellow" || lit == "green" || lit == "red") break;
      std::this_thread::sleep_for(10ms);
    }
    const std::optional<RgbImage> window = session.SteadyCapture();
    ASSERT_TRUE(window);
    Faults faults;
    lit = LitIn(*window);
    ASSERT_TRUE(lit == "yellow" || lit == "green" || lit == "red") << lit;
    ComparePixels(*window, ExpectedWindow(ReferenceScreen(lit), to.width, to.height), faults);
    EXPECT_TRUE(faults.Empty()) << "at " << to.width << "x" << to.height << " (" << lit
                                << " lit):\n"
                                << faults.Report();
  }
}

// Resized hundreds of times a second, as a user dragging the frame does, the
// window makes a new picture each time on its own thread: the lamps keep time
// meanwhile, and once the storm is over the last size shows the exact picture.
TEST_F(WineResizeTest, KeepsTimeWhileResizedAllTheTime) {
  WineSession session(OnDisplay(1400, 1100));
  ASSERT_TRUE(session.WaitForLamp("yellow", 5s));
  std::vector<SteadyClock::time_point> changes;
  std::string last = session.LitLamp();
  int resizes = 0;
  SteadyClock::duration slowest_look{};
  const auto until = SteadyClock::now() + 6s;
  while (SteadyClock::now() < until && changes.size() < 5) {
    const auto look = SteadyClock::now();
    const bool wide = resizes++ % 2 == 0;
    session.X().Resize(session.Window(), wide ? 1300 : 1280, wide ? 980 : 960);
    // Caught between a resize and its repaint, the window shows black: only lit
    // lamps count.
    const std::string now = session.LitLamp();
    slowest_look = std::max(slowest_look, SteadyClock::now() - look);
    if ((now == "yellow" || now == "green" || now == "red") && now != last) {
      changes.push_back(SteadyClock::now());
      last = now;
    }
    std::this_thread::sleep_for(4ms);
  }
  ASSERT_GE(changes.size(), 4u) << "the lamps stopped while the window was resized";
  const auto mean =
      std::chrono::duration_cast<std::chrono::milliseconds>(changes.back() - changes.front()) /
      static_cast<long>(changes.size() - 1);
  std::cout << "[ figures  ] " << resizes << " resizes; mean interval between lamp changes "
            << mean.count() << " ms; slowest resize and look "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest_look).count()
            << " ms\n";
  // A pause held up by the repaints would push the mean far out.
  EXPECT_LT(mean, 890ms + slowest_look);
  EXPECT_GT(mean, 700ms);

  // The storm over, the picture at the last size, pixel for pixel.
  std::this_thread::sleep_for(200ms);
  const std::optional<RgbImage> window = session.SteadyCapture();
  ASSERT_TRUE(window);
  const std::string lit = LitIn(*window);
  ASSERT_TRUE(lit == "yellow" || lit == "green" || lit == "red") << lit;
  Faults faults;
  ComparePixels(*window, ExpectedWindow(ReferenceScreen(lit), window->width, window->height),
                faults);
  EXPECT_TRUE(faults.Empty()) << faults.Report();
}

// The key probe's lines for `count` keystrokes, once it has read them all.
std::string ProbeLines(WineSession& session, const std::vector<std::string>& keys) {
  session.PressKeys(keys);
  const std::optional<ExitStatus> end = session.Program().WaitFor(10s);
  if (!end) return "still waiting, having read:\n" + session.Program().StandardOutput();
  EXPECT_EQ(Describe(*end), "exit status 0") << session.Program().StandardError();
  return session.Program().StandardOutput();
}

struct KeyCase {
  std::string keys;  // xdotool's name; a number is an X key code
  std::string read;  // the keystroke's line from the probe; empty: none
};

// Keys of the main block, the grey keys that only the extended bit tells from the
// keypad's (Alt with them gives codes of their own), the keypad, the 102nd key,
// and keys that must not take the window's menu: F10 and Alt alone.
const std::vector<KeyCase> kKeys = {
    {"a", "61"},
    {"shift+a", "41"},
    {"ctrl+a", "01"},
    {"alt+x", "00 2D"},
    {"Return", "0D"},
    {"Escape", "1B"},
    {"BackSpace", "08"},
    {"Tab", "09"},
    {"space", "20"},
    {"ctrl+c", "03"},
    {"F1", "00 3B"},
    {"F10", "00 44"},
    {"alt", ""},
    {"F12", "00 86"},
    {"Up", "00 48"},
    {"alt+Up", "00 98"},
    {"Left", "00 4B"},
    {"Insert", "00 52"},
    {"alt+Insert", "00 A2"},
    {"Delete", "00 53"},
    {"alt+Delete", "00 A3"},
    {"Home", "00 47"},
    {"End", "00 4F"},
    {"Prior", "00 49"},
    {"Next", "00 51"},
    {"KP_Insert", "00 52"},
    {"KP_Enter", "0D"},
    {"KP_Divide", "2F"},
    {"alt+KP_Divide", "00 A4"},
    {"alt+slash", "00 35"},
    {"94", "5C"},  // the 102nd key, left of Z
    {"shift+94", "7C"},
    {"Pause", ""},
    {"shift", ""},
    {"z", "7A"},
};

TEST_F(WineKeyTest, EachKeyIsReadAsThePcKeyboardTypesIt) {
  std::vector<std::string> keys;
  std::string expected;
  int count = 0;
  for (const KeyCase& k : kKeys) {
    keys.push_back(k.keys);
    if (k.read.empty()) continue;
    expected += k.read + "\r\n";
    ++count;
  }
  WineSession session(Probe(count));
  EXPECT_EQ(ProbeLines(session, keys), expected);
}

// A character the US keyboard has no key for comes as its code page 437 code.
// xdotool types it through a key code it binds for the moment, and wine may read
// the new binding only after the first key on it: the key is typed until one
// keystroke comes.
TEST_F(WineKeyTest, ACharacterOffTheUsKeyboardIsReadAsItsCodePageCode) {
  WineSession session(Probe(1));
  for (int attempt = 0; attempt < 3 && session.Program().Running(); ++attempt) {
    session.PressKeys({"eacute"});
    session.Program().WaitFor(1s);
  }
  const std::optional<ExitStatus> end = session.Program().WaitFor(5s);
  ASSERT_TRUE(end) << "no keystroke read for é";
  EXPECT_EQ(session.Program().StandardOutput(), "82\r\n");
}

enum class Cause { kKey, kClose, kAltF4, kCtrlPause, kInterrupt };

struct EndCase {
  const char* name;
  Cause cause;
  std::string status;
  std::string message;  // on standard error
  friend void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }
};

class WineRunEndTest : public WindowsProgramParamTest<EndCase> {};

TEST_P(WineRunEndTest, EndsWithItsStatusAndMessage) {
  const EndCase& c = GetParam();
  WineSession session(WineStart{});
  ASSERT_TRUE(session.WaitForLamp("yellow", 5s));
  switch (c.cause) {
    case Cause::kKey:
      session.PressKeys({"a"});
      break;
    case Cause::kClose:
      session.X().RequestClose(session.Window());
      break;
    case Cause::kAltF4:
      session.PressKeys({"alt+F4"});
      break;
    case Cause::kCtrlPause:
      session.PressKeys({"ctrl+Pause"});
      break;
    case Cause::kInterrupt:
      // What wine makes of the console's Ctrl+C.
      session.Program().Signal(SIGINT);
      break;
  }
  const std::optional<ExitStatus> end = session.Program().WaitFor(10s);
  ASSERT_TRUE(end) << "still running 10 s after the cause";
  EXPECT_EQ(Describe(*end), c.status);
  EXPECT_EQ(session.Program().StandardError(), c.message);
  EXPECT_EQ(session.Program().StandardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, WineRunEndTest,
    testing::Values(EndCase{"Key", Cause::kKey, "exit status 0", ""},
                    EndCase{"Close", Cause::kClose, "exit status 0", ""},
                    EndCase{"AltF4", Cause::kAltF4, "exit status 0", ""},
                    EndCase{"CtrlPause", Cause::kCtrlPause, "exit status 255", "^C\r\n"},
                    EndCase{"Interrupt", Cause::kInterrupt, "exit status 255", "^C\r\n"}),
    [](const auto& c) { return std::string(c.param.name); });

// Without the driver file in the current directory or beside the program, the
// first drawing call reports that graphics were never opened.
TEST_F(WineNoDriverTest, WithoutTheDriverFileSaysGraphicsAreNotInitialised) {
  const ScratchDirectory folder;
  std::filesystem::copy_file(WindowsBuild() / "traffic-signal.exe",
                             folder.Path() / "traffic-signal.exe");
  WineStart start;
  start.program = (folder.Path() / "traffic-signal.exe").string();
  start.directory = folder.Path();
  start.expect_window = false;
  WineSession session(start);
  const std::optional<ExitStatus> end = session.Program().WaitFor(20s);
  ASSERT_TRUE(end) << "still running";
  EXPECT_EQ(Describe(*end), "exit status 1");
  EXPECT_EQ(session.Program().StandardError(),
            "BGI Error: Graphics not initialized (use InitGraph)\r\n");
}

// The lamps step about 800 ms apart, and the program sleeps between the steps:
// a wait that spun would take a whole core.
TEST_F(WineCostTest, StepsAbout800MsApartAndSleepsBetween) {
  WineSession session(WineStart{});
  ASSERT_TRUE(session.WaitForLamp("yellow", 5s));
  const long ticks_before = ProcessorTicks(session.Program().Pid());
  const auto watch_start = SteadyClock::now();
  std::vector<SteadyClock::time_point> lit;
  while (lit.size() < 5) {
    const auto change = session.WaitForChange(3s);
    ASSERT_TRUE(change) << "the lamps stopped";
    if (change->first != "dark") lit.push_back(change->second);
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - watch_start).count();
  const double processor_seconds =
      static_cast<double>(ProcessorTicks(session.Program().Pid()) - ticks_before) /
      static_cast<double>(sysconf(_SC_CLK_TCK));
  std::string intervals;
  for (std::size_t i = 1; i < lit.size(); ++i) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lit[i] - lit[i - 1]);
    intervals += " " + std::to_string(ms.count());
    // About 800 ms, with room for a busy machine; a missing or doubled pause is far out.
    EXPECT_GE(ms.count(), 600);
    EXPECT_LE(ms.count(), 1200);
  }
  const double share = 100.0 * processor_seconds / seconds;
  std::cout << "[ figures  ] intervals between lamp changes under wine, ms:" << intervals << "\n"
            << "[ figures  ] processor time while watched (" << seconds
            << " s): " << 1000.0 * processor_seconds << " ms, " << share << " % of a core\n";
  EXPECT_LT(share, 5.0) << "the program does not sleep while it waits";
}

}  // namespace
}  // namespace e2e
