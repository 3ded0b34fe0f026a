// The real program under a compositor that draws no frame for its clients
// (mutter, nested in a virtual X display): it opens there as a native window,
// shows the signal exactly, and ends on a key with status 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>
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

TEST(UnframedCompositorTest, MutterShowsTheSignalExactlyAndAKeyEndsIt) {
  std::unique_ptr<Compositor> compositor;
  try {
    compositor =
        std::make_unique<Compositor>(CompositorSetup{CompositorKind::kMutterNested, 1, 1024, 768});
  } catch (const MissingCommand& missing) {
    GTEST_SKIP() << missing.what();
  }
  const std::unique_ptr<ChildProcess> program = StartProgram(*compositor);
  const auto deadline = SteadyClock::now() + kShowTimeout;
  std::string note;
  Faults faults;
  for (;;) {
    ASSERT_TRUE(program->Running()) << "the program ended before it showed: " << Ending(*program);
    ASSERT_FALSE(compositor->X()->WaitForWindowOf(program->Pid(), 0ms))
        << "the program opened an X window, not a Wayland one";
    const RgbImage capture = compositor->Capture();
    const ScreenSearch search = FindScreen(capture);
    if (search.at) {
      faults = Faults{};
      const RgbImage screen = ScreenAt(capture, *search.at, faults);
      CheckSignalHead(screen, faults);
      // The first picture may still be on its way; the last one is judged.
      if (faults.Empty()) break;
      note = faults.Report();
    } else {
      note = search.note;
    }
    ASSERT_LT(SteadyClock::now(), deadline) << note << "\nthe program: " << Ending(*program);
    std::this_thread::sleep_for(50ms);
  }
  compositor->TypeKey("a");
  const std::optional<ExitStatus> status = program->WaitFor(5s);
  ASSERT_TRUE(status) << "still running 5 s after the key";
  EXPECT_EQ(Describe(*status), "exit status 0");
  EXPECT_EQ(program->StandardError(), "");
  EXPECT_EQ(program->StandardOutput(), "");
}

}  // namespace
}  // namespace e2e
