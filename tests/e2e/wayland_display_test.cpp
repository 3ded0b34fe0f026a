// The real program under real Wayland compositors, as a user sees it: started
// where a compositor is named, it comes up as a native Wayland window (not as an X
// client, even when a desktop offers an X display too), shows the signal exactly
// at the output's scale, steps its lamps, and ends on a key, on SIGINT and on the
// compositor's close. Under a compositor with no input seat it still shows and
// ends cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <ostream>
#include <thread>

#include "tests/e2e/compositor.h"
#include "tests/e2e/output_capture.h"
#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

// The program, its window and the compositor's start on a loaded machine.
constexpr auto kShowTimeout = 20s;
// A lamp step is 800 ms; a capture of a whole output takes up to a few tenths.
constexpr auto kLampTimeout = 5s;

long long MillisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::unique_ptr<ChildProcess> StartProgram(const Compositor& compositor,
                                           const Environment& more = {}) {
  ChildOptions options = ProgramOptions(ProgramDirectory(), compositor.XDisplay());
  Environment settings = compositor.ClientEnvironment();
  settings.insert(settings.end(), more.begin(), more.end());
  for (const auto& setting : settings) {
    std::erase_if(options.environment,
                  [&](const auto& entry) { return entry.first == setting.first; });
    options.environment.push_back(setting);
  }
  return std::make_unique<ChildProcess>(options);
}

std::string Ending(ChildProcess& program) {
  const std::optional<ExitStatus> end = program.WaitFor(0ms);
  return (end ? Describe(*end) : std::string("still running")) + "; standard error:\n" +
         program.StandardError();
}

// What one capture of the output shows of the program.
struct Sighting {
  Placement at;
  std::string lamp;  // as LitLampName says it
  Faults faults;     // of the blocks and of the signal head
};

std::optional<Sighting> Look(Compositor& compositor, std::string& note) {
  const RgbImage capture = compositor.Capture();
  const ScreenSearch search = FindScreen(capture);
  if (!search.at) {
    note = search.note;
    return std::nullopt;
  }
  Sighting sighting;
  sighting.at = *search.at;
  const RgbImage screen = ScreenAt(capture, sighting.at, sighting.faults);
  CheckSignalHead(screen, sighting.faults);
  sighting.lamp = LitLampName(LampColours(screen));
  return sighting;
}

// Waits until the output shows the program's screen with `lamp` lit ("" for any).
// Fails the test when the program ends first, opens an X window on the display a
// nested compositor runs in, or the time runs out.
std::optional<Sighting> WaitToSee(Compositor& compositor, ChildProcess& program,
                                  const std::string& lamp, std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  std::string note;
  for (;;) {
    if (!program.Running()) {
      ADD_FAILURE() << "the program ended before the output showed "
                    << (lamp.empty() ? std::string("its screen") : "the " + lamp + " lamp") << ": "
                    << Ending(program);
      return std::nullopt;
    }
    if (compositor.X() != nullptr && compositor.X()->WaitForWindowOf(program.Pid(), 0ms)) {
      ADD_FAILURE() << "the program opened an X window, not a Wayland one";
      return std::nullopt;
    }
    std::optional<Sighting> sighting = Look(compositor, note);
    if (sighting && (lamp.empty() || sighting->lamp == lamp)) return sighting;
    if (sighting) note = "the lamps show " + sighting->lamp;
    if (SteadyClock::now() > deadline) {
      ADD_FAILURE() << "after " << timeout.count() << " ms: " << note
                    << "\nthe program: " << Ending(program);
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
}

void ExpectInterruptEndsAtOnce(ChildProcess& program) {
  const auto sent = SteadyClock::now();
  program.Signal(SIGINT);
  const std::optional<ExitStatus> status = program.WaitFor(5s);
  ASSERT_TRUE(status) << "still running 5 s after SIGINT; standard error:\n"
                      << program.StandardError();
  std::cout << "[ figures  ] SIGINT ended the run in " << MillisecondsBetween(sent, status->at)
            << " ms\n";
  EXPECT_EQ(Describe(*status), "exit status 255");
  EXPECT_LT(MillisecondsBetween(sent, status->at), 200);
  EXPECT_EQ(program.StandardError(), "^C\n");
  EXPECT_EQ(program.StandardOutput(), "");
}

struct SetupCase {
  const char* name;
  CompositorSetup setup;
  // The scale the picture must open at, where it is not the output's whole scale.
  int picture_scale = 0;
  friend void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }
};

class WaylandDisplayTest : public testing::TestWithParam<SetupCase> {};

TEST_P(WaylandDisplayTest, ShowsTheSignalNativelyAtTheOutputScaleAndEndsCleanly) {
  const CompositorSetup& setup = GetParam().setup;
  std::unique_ptr<Compositor> compositor;
  try {
    compositor = std::make_unique<Compositor>(setup);
  } catch (const MissingCommand& missing) {
    GTEST_SKIP() << missing.what();
  }

  // weston 10's screenshooter reads back a blank output on its headless backend,
  // so there the picture cannot be seen from outside (the same host's picture is
  // checked under the other compositors): the run must live through several lamp
  // steps without a seat, and end on SIGINT.
  if (setup.kind == CompositorKind::kWestonHeadless) {
    const std::unique_ptr<ChildProcess> program = StartProgram(*compositor);
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(program->Running()) << "the program ended without a seat: " << Ending(*program);
    ExpectInterruptEndsAtOnce(*program);
    return;
  }

  {
    const std::unique_ptr<ChildProcess> program = StartProgram(*compositor);
    const std::optional<Sighting> first = WaitToSee(*compositor, *program, "", kShowTimeout);
    ASSERT_TRUE(first);
    const int want = GetParam().picture_scale > 0 ? GetParam().picture_scale : setup.scale;
    EXPECT_EQ(first->at.scale, want)
        << "the screen shows at scale " << first->at.scale << " where it fits at scale " << want;
    for (const char* lamp : {"yellow", "green", "yellow", "red"}) {
      const std::optional<Sighting> seen = WaitToSee(*compositor, *program, lamp, kLampTimeout);
      ASSERT_TRUE(seen);
      EXPECT_EQ(seen->at.scale, first->at.scale);
      EXPECT_TRUE(seen->faults.Empty())
          << "with the " << lamp << " lamp lit, at scale " << seen->at.scale << ":\n"
          << seen->faults.Report();
    }

    if (!compositor->HasKeyboard()) {
      ExpectInterruptEndsAtOnce(*program);
      return;
    }
    compositor->TypeKey("a");
    const auto typed = SteadyClock::now();
    const std::optional<ExitStatus> status = program->WaitFor(5s);
    ASSERT_TRUE(status) << "still running 5 s after the key";
    EXPECT_EQ(Describe(*status), "exit status 0");
    EXPECT_LT(MillisecondsBetween(typed, status->at), 2000) << "a pause is 800 ms";
    EXPECT_EQ(program->StandardError(), "");
    EXPECT_EQ(program->StandardOutput(), "");
  }

  // A second run on the same compositor, interrupted as soon as it shows.
  const std::unique_ptr<ChildProcess> program = StartProgram(*compositor);
  ASSERT_TRUE(WaitToSee(*compositor, *program, "", kShowTimeout));
  ExpectInterruptEndsAtOnce(*program);
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, WaylandDisplayTest,
    testing::Values(
        SetupCase{"WestonNestedScale1", {CompositorKind::kWestonNested, 1}},
        SetupCase{"WestonNestedScale2", {CompositorKind::kWestonNested, 2}},
        SetupCase{"SwayHeadlessScale1", {CompositorKind::kSwayHeadless, 1}},
        SetupCase{"SwayHeadlessScale2", {CompositorKind::kSwayHeadless, 2}},
        SetupCase{"WestonHeadlessNoSeat", {CompositorKind::kWestonHeadless, 1}},
        // 950 x 590 logical: the picture at 2x wholly on the output.
        SetupCase{"WestonNestedScale2Tight",
                  {.kind = CompositorKind::kWestonNested, .scale = 2, .width = 950, .height = 590}},
        // The output less a tenth takes 2x at each of these scales.
        SetupCase{
            "KWinNestedScale1_25",
            {.kind = CompositorKind::kKWinNested, .scale120 = 150, .width = 1280, .height = 960},
            2},
        SetupCase{
            "KWinNestedScale1_5",
            {.kind = CompositorKind::kKWinNested, .scale120 = 180, .width = 1280, .height = 800},
            2},
        SetupCase{"KWinNestedScale2",
                  {.kind = CompositorKind::kKWinNested, .scale = 2, .width = 800, .height = 600},
                  2},
        // 2240 x 1680 physical: 3x fits the output less a tenth, and each screen
        // pixel is 3 physical ones although the scale is not a whole number.
        SetupCase{
            "KWinNestedScale1_75",
            {.kind = CompositorKind::kKWinNested, .scale120 = 210, .width = 1280, .height = 960},
            3},
        SetupCase{"KWinNestedScale3",
                  {.kind = CompositorKind::kKWinNested, .scale = 3, .width = 800, .height = 600},
                  3}),
    [](const auto& c) { return std::string(c.param.name); });

// The compositor's own close (sway's kill sends an xdg_toplevel close) ends the run
// at once.
TEST(WaylandCloseTest, CompositorCloseEndsWithStatusZeroAtOnce) {
  std::unique_ptr<Compositor> compositor;
  try {
    compositor = std::make_unique<Compositor>(CompositorSetup{CompositorKind::kSwayHeadless, 1});
  } catch (const MissingCommand& missing) {
    GTEST_SKIP() << missing.what();
  }
  const std::unique_ptr<ChildProcess> program = StartProgram(*compositor);
  ASSERT_TRUE(WaitToSee(*compositor, *program, "", kShowTimeout));
  const auto sent = SteadyClock::now();
  compositor->CloseWindowOf(program->Pid());

  const std::optional<ExitStatus> status = program->WaitFor(5s);
  ASSERT_TRUE(status) << "still running 5 s after the close";
  EXPECT_EQ(Describe(*status), "exit status 0");
  EXPECT_LT(MillisecondsBetween(sent, status->at), 400) << "a pause is 800 ms";
  EXPECT_EQ(program->StandardError(), "");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

std::unique_ptr<Compositor> StartCompositor(const CompositorSetup& setup) {
  try {
    return std::make_unique<Compositor>(setup);
  } catch (const MissingCommand& missing) {
    std::cout << "[ skipped  ] " << missing.what() << "\n";
    return nullptr;
  }
}

// A new output scale while the program runs: the picture follows it, exact. On
// 1920 x 1440 physical pixels the window shows 2x at scale 1, and still 2x at
// scale 3, where its buffer is drawn at 3 times its size; a buffer left at scale
// 1 there would hold a shrunk picture that the compositor blows up. sway's frame
// grows with the scale, so the picture moves when the change has come.
TEST(WaylandOutputChangeTest, PictureFollowsANewOutputScale) {
  const std::unique_ptr<Compositor> compositor =
      StartCompositor({.kind = CompositorKind::kSwayHeadless, .width = 1920, .height = 1440});
  if (!compositor) GTEST_SKIP();
  const std::unique_ptr<ChildProcess> program = StartProgram(*compositor);
  const std::optional<Sighting> first = WaitToSee(*compositor, *program, "", kShowTimeout);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->at.scale, 2);
  compositor->SetOutputScale(3);
  const auto deadline = SteadyClock::now() + kLampTimeout;
  for (;;) {
    const std::optional<Sighting> seen = WaitToSee(*compositor, *program, "", kShowTimeout);
    ASSERT_TRUE(seen);
    if (seen->at.top != first->at.top || seen->at.left != first->at.left) {
      EXPECT_EQ(seen->at.scale, 2);
      EXPECT_TRUE(seen->faults.Empty()) << seen->faults.Report();
      break;
    }
    ASSERT_LT(SteadyClock::now(), deadline) << "the picture never moved after the new scale";
    std::this_thread::sleep_for(20ms);
  }
  ExpectInterruptEndsAtOnce(*program);
}

// WAYLAND_DEBUG asks the client library for a trace of the protocol on standard
// error; the start must let it through.
TEST(WaylandDebugTest, ProtocolTraceReachesStandardError) {
  const std::unique_ptr<Compositor> compositor =
      StartCompositor({.kind = CompositorKind::kWestonHeadless});
  if (!compositor) GTEST_SKIP();
  const std::unique_ptr<ChildProcess> program = StartProgram(*compositor, {{"WAYLAND_DEBUG", "1"}});
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(program->Running()) << Ending(*program);
  program->Signal(SIGINT);
  ASSERT_TRUE(program->WaitFor(5s));
  const std::string error = program->StandardError();
  for (const char* line : {"wl_display@1.get_registry", "xdg_wm_base", "wl_surface@3.commit()"}) {
    EXPECT_NE(error.find(line), std::string::npos) << "no " << line << " in:\n"
                                                   << error.substr(0, 2000);
  }
}

}  // namespace
}  // namespace e2e
