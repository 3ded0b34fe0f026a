// The real program under a compositor that draws no frame for its clients
// (mutter and weston, nested in a virtual X display): it opens there as a native
// window, shows the signal exactly, and ends on a key with status 0; its own
// frame moves the window when its title bar is dragged, resizes it from a
// corner, and its close button ends the run with status 0, by pointer input
// through the compositor; its border dims while another window is in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "tests/e2e/compositor.h"
#include "tests/e2e/output_capture.h"
#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

// The program, its window and the compositor's start on a loaded machine.
constexpr auto kShowTimeout = 20s;

std::unique_ptr<ChildProcess> StartProgram(const Compositor& compositor) {
  ChildOptions options = ProgramOptions(ProgramDirectory(), compositor.XDisplay());
  for (const auto& setting : compositor.ClientEnvironment()) {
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

// Waits for the signal on the output, shown exactly, at `wanted` if given; its
// place on the output. Fails the test if the program ends or the time runs out.
std::optional<Placement> WaitForSignal(Compositor& compositor, ChildProcess& program,
                                       std::optional<Compositor::Point> wanted = std::nullopt) {
  const auto deadline = SteadyClock::now() + kShowTimeout;
  std::string note;
  for (;;) {
    if (!program.Running()) {
      ADD_FAILURE() << "the program ended before it showed: " << Ending(program);
      return std::nullopt;
    }
    if (compositor.X()->WaitForWindowOf(program.Pid(), 0ms)) {
      ADD_FAILURE() << "the program opened an X window, not a Wayland one";
      return std::nullopt;
    }
    const RgbImage capture = compositor.Capture();
    const ScreenSearch search = FindScreen(capture);
    if (search.at) {
      Faults faults;
      const RgbImage screen = ScreenAt(capture, *search.at, faults);
      CheckSignalHead(screen, faults);
      const bool placed = !wanted || (search.at->left == wanted->x && search.at->top == wanted->y);
      // The first picture may still be on its way, the window still moving; the
      // last one is judged.
      if (faults.Empty() && placed) return search.at;
      note = faults.Empty() ? "the picture is at " + std::to_string(search.at->left) + ", " +
                                  std::to_string(search.at->top) + ", not at " +
                                  std::to_string(wanted->x) + ", " + std::to_string(wanted->y)
                            : faults.Report();
    } else {
      note = search.note;
    }
    if (SteadyClock::now() >= deadline) {
      ADD_FAILURE() << note << "\nthe program: " << Ending(program);
      return std::nullopt;
    }
    std::this_thread::sleep_for(50ms);
  }
}

std::unique_ptr<Compositor> StartCompositor(CompositorKind kind) {
  return std::make_unique<Compositor>(
      CompositorSetup{.kind = kind, .scale = 1, .width = 1024, .height = 768});
}

struct FrameRow {
  const char* name;
  CompositorKind kind;
};

// Each case starts the compositor, then the program under it, and waits for the
// signal's first exact picture.
class UnframedCompositorTest : public testing::TestWithParam<FrameRow> {
 protected:
  void SetUp() override {
    try {
      compositor_ = StartCompositor(GetParam().kind);
    } catch (const MissingCommand& missing) {
      GTEST_SKIP() << missing.what();
    }
    program_ = StartProgram(*compositor_);
    first_ = WaitForSignal(*compositor_, *program_);
    ASSERT_TRUE(first_);
  }

  // A key ends the run with status 0, with nothing on standard error.
  void EndWithAKey() {
    compositor_->TypeKey("a");
    const std::optional<ExitStatus> status = program_->WaitFor(5s);
    ASSERT_TRUE(status) << "still running 5 s after the key";
    EXPECT_EQ(Describe(*status), "exit status 0");
    EXPECT_EQ(program_->StandardError(), "");
  }

  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<ChildProcess> program_;  // ends before the compositor
  std::optional<Placement> first_;
};

TEST_P(UnframedCompositorTest, ShowsTheSignalExactlyAndAKeyEndsIt) {
  EndWithAKey();
  EXPECT_EQ(program_->StandardOutput(), "");
}

// The frame at scale 1 holds the picture exactly: its title bar is the 24 rows
// above the picture's top, less the 1-pixel border, and the close button's middle
// 13 pixels in from the picture's right edge, 12 rows above it.
constexpr int kBarMiddle = 12;
constexpr int kCloseFromRight = 13;

TEST_P(UnframedCompositorTest, TitleBarDraggedMovesTheWindowAndCloseButtonEndsTheRun) {
  ASSERT_EQ(first_->scale, 1);
  // Towards the output's middle, which keeps the window on it wherever it opened.
  const Compositor::Point by{
      first_->left + first_->width / 2 < compositor_->PhysicalWidth() / 2 ? 80 : -80,
      first_->top + first_->height / 2 < compositor_->PhysicalHeight() / 2 ? 60 : -60};
  const Compositor::Point grip{first_->left + 100, first_->top - kBarMiddle};
  compositor_->Drag(grip, {grip.x + by.x, grip.y + by.y});
  const std::optional<Placement> moved = WaitForSignal(
      *compositor_, *program_, Compositor::Point{first_->left + by.x, first_->top + by.y});
  ASSERT_TRUE(moved) << "the drag of the title bar did not move the window by " << by.x << ", "
                     << by.y;
  ASSERT_TRUE(program_->Running()) << Ending(*program_);
  compositor_->Click({moved->left + moved->width - kCloseFromRight, moved->top - kBarMiddle});
  const std::optional<ExitStatus> status = program_->WaitFor(5s);
  ASSERT_TRUE(status) << "still running 5 s after the click on the close button";
  EXPECT_EQ(Describe(*status), "exit status 0");
  EXPECT_EQ(program_->StandardError(), "");
}

// A drag of the window's bottom right corner, 3 pixels inside it, makes the window
// larger by the drag: the picture stays at 1x, centred in the larger window, so it
// moves by half the drag.
TEST_P(UnframedCompositorTest, CornerDraggedResizesTheWindow) {
  ASSERT_EQ(first_->scale, 1);
  const Compositor::Point by{80, 60};
  const Compositor::Point grip{first_->left + first_->width - 2, first_->top + first_->height - 2};
  compositor_->Drag(grip, {grip.x + by.x, grip.y + by.y});
  EXPECT_TRUE(WaitForSignal(*compositor_, *program_,
                            Compositor::Point{first_->left + by.x / 2, first_->top + by.y / 2}))
      << "the drag of the corner did not make the window " << by.x << " x " << by.y << " larger";
  EndWithAKey();
}

// How many pixels of the window's top border row, one pixel above the title bar,
// are the light grey of a window in use.
int LitBorderPixels(const RgbImage& capture, const Placement& at) {
  constexpr std::uint32_t kLightGrey = 0xAAAAAA;
  const int y = at.top - 25;  // the border row: the bar's 24 rows and the border
  int lit = 0;
  for (int x = std::max(0, at.left - 1); x <= at.left + at.width && x < capture.width; ++x) {
    if (y >= 0 && capture.At(x, y) == kLightGrey) ++lit;
  }
  return lit;
}

bool OnPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    if (std::filesystem::exists(std::filesystem::path(rest.substr(0, colon)) / command)) {
      return true;
    }
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  }
  return false;
}

// The frame shows whether the window is the one in use: its border is light grey
// while it has the keyboard, dark grey once another window takes it, and light
// grey again when that window goes.
TEST_P(UnframedCompositorTest, FrameDimsWhileAnotherWindowIsInUse) {
  if (!OnPath("weston-simple-shm")) GTEST_SKIP() << "weston-simple-shm is not installed";
  const int whole = first_->width + 2;
  const auto wait_for_border = [&](bool lit) {
    const auto deadline = SteadyClock::now() + kShowTimeout;
    int seen = 0;
    do {
      seen = LitBorderPixels(compositor_->Capture(), *first_);
      if (lit ? seen == whole : seen == 0) return true;
      std::this_thread::sleep_for(50ms);
    } while (SteadyClock::now() < deadline);
    ADD_FAILURE() << seen << " of the border's " << whole << " pixels light grey; wanted "
                  << (lit ? "all" : "none");
    return false;
  };
  ASSERT_TRUE(wait_for_border(true)) << "the window in use";
  {
    ChildOptions other;
    other.argv = {"weston-simple-shm"};
    other.directory = "/";
    other.environment = compositor_->ClientEnvironment();
    const ChildProcess another(other);
    EXPECT_TRUE(wait_for_border(false)) << "with another window in use";
  }
  EXPECT_TRUE(wait_for_border(true)) << "once the other window has gone";
  EndWithAKey();
}

INSTANTIATE_TEST_SUITE_P(Compositors, UnframedCompositorTest,
                         testing::Values(FrameRow{"MutterNested", CompositorKind::kMutterNested},
                                         FrameRow{"WestonNested", CompositorKind::kWestonNested}),
                         [](const testing::TestParamInfo<FrameRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace e2e
