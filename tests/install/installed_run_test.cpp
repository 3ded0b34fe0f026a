// The installed program as a user starts it: by its name, from a directory that
// holds no driver file, with the installed tree laid over its prefix (see
// run_installed.sh). It must find its driver file where it was installed and
// show the signal, in a terminal and in an X11 window. The tree comes from
// INSTALLED_ROOT; its prefix is the build's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/picture_check.h"
#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/virtual_display.h"
#include "tests/e2e/x_client.h"
#include "tests/support/fake_terminal.h"

namespace {

using namespace std::chrono_literals;

// The words of the report a run gives when it found no driver file.
constexpr char kNotInitialised[] = "Graphics not initialized";
// How run_installed.sh says that this machine cannot lay the tree over.
constexpr int kCannotOverlay = 77;

struct Installed {
  std::string root;
  std::string prefix;
};

std::optional<Installed> FromEnvironment() {
  const char* root = std::getenv("INSTALLED_ROOT");
  if (root == nullptr) return std::nullopt;
  return Installed{root, TRAFFIC_SIGNAL_INSTALL_PREFIX};
}

// The installed command by its name, run in `directory`.
std::vector<std::string> Command(const Installed& installed,
                                 const std::filesystem::path& directory) {
  return {"/bin/sh",        TRAFFIC_SIGNAL_RUN_INSTALLED, installed.root,
          installed.prefix, directory.string(),           "traffic-signal"};
}

class InstalledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<Installed> found = FromEnvironment();
    if (!found) GTEST_SKIP() << "INSTALLED_ROOT names no installed tree";
    installed_ = *found;
    ASSERT_TRUE(
        std::filesystem::exists(installed_.root + installed_.prefix + "/bin/traffic-signal"))
        << "nothing installed under " << installed_.root;
    e2e::ChildOptions probe;
    probe.argv = Command(installed_, elsewhere_.Path());
    probe.argv.back() = "true";
    e2e::ChildProcess child(probe);
    const std::optional<e2e::ExitStatus> end = child.WaitFor(20s);
    ASSERT_TRUE(end && end->exited) << "the probe did not end";
    if (end->code == kCannotOverlay) GTEST_SKIP() << "no mount namespace or overlay here";
    ASSERT_EQ(end->code, 0) << child.StandardError();
  }

  Installed installed_;
  e2e::ScratchDirectory elsewhere_;  // empty: no driver file
};

TEST_F(InstalledRun, InATerminalFromAnotherDirectory) {
#ifndef TRAFFIC_SIGNAL_HOST_TERMINAL
  GTEST_SKIP() << "the program is built without the terminal host";
#endif
  testing_support::FakeTerminalOptions options;
  options.command = Command(installed_, elsewhere_.Path());
  options.environment = {"COLORTERM=truecolor", "-DISPLAY", "-WAYLAND_DISPLAY"};
  testing_support::FakeTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  // The housing's dark grey and the first lamp's yellow, as 24-bit cells.
  const bool shown = terminal.WaitForOutput(
      [](const std::string& out) {
        return out.find("2;85;85;85") != std::string::npos &&
               out.find("2;255;255;85") != std::string::npos;
      },
      20s);
  terminal.SendKeys("q");
  const std::optional<int> status = terminal.WaitForStatus(20s);
  const std::string output = terminal.Output();
  EXPECT_TRUE(shown) << "no signal in the terminal; it showed:\n" << output.substr(0, 400);
  EXPECT_EQ(output.find(kNotInitialised), std::string::npos) << output.substr(0, 400);
  ASSERT_TRUE(status.has_value()) << "the run did not end after a key";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(terminal.SettingsRestored());
}

TEST_F(InstalledRun, InAnXWindowFromAnotherDirectory) {
#ifndef TRAFFIC_SIGNAL_HOST_X11
  GTEST_SKIP() << "the program is built without the X11 host";
#endif
  e2e::VirtualDisplay display(1280, 1024);
  e2e::ChildOptions options;
  options.argv = Command(installed_, elsewhere_.Path());
  options.environment = {{"DISPLAY", display.Name()},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"SDL_VIDEODRIVER", std::nullopt}};
  e2e::ChildProcess program(options);
  e2e::XClient x(display.Name());
  std::optional<e2e::WindowId> window;
  const auto deadline = e2e::SteadyClock::now() + 30s;
  while (!window && program.Running() && e2e::SteadyClock::now() < deadline) {
    window = x.WaitForWindowOf(program.Pid(), 100ms);
  }
  ASSERT_TRUE(window) << "no window; standard error:\n" << program.StandardError();
  // The housing is drawn after the window is mapped.
  std::optional<e2e::RgbImage> screen;
  e2e::Faults faults;
  while (e2e::SteadyClock::now() < deadline) {
    e2e::Faults attempt;
    const std::optional<e2e::RgbImage> capture = x.Capture(*window);
    if (capture) screen = e2e::RecoverScreen(*capture, attempt);
    if (screen && screen->At(e2e::kHousingLeft, e2e::kHousingTop) == e2e::kDarkGray) {
      faults = attempt;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(screen) << "the window could not be read";
  e2e::CheckSignalHead(*screen, faults);
  EXPECT_TRUE(faults.Empty()) << faults.Report();
  program.Signal(SIGINT);
  const std::optional<e2e::ExitStatus> end = program.WaitFor(20s);
  ASSERT_TRUE(end) << "the run did not end on SIGINT";
  EXPECT_TRUE(end->exited && end->code == 255) << e2e::Describe(*end);
  EXPECT_EQ(program.StandardError().find(kNotInitialised), std::string::npos);
}

}  // namespace
