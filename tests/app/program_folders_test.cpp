// A copy of the program started from another directory, on a terminal that the
// test plays, as an installed program is run: it finds its driver file beside
// itself or in its data folder, and without one anywhere it reports as it would
// with none in the current directory. The answers to the command line leave the
// terminal alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/scratch_directory.h"
#include "tests/support/fake_terminal.h"

namespace {

using namespace std::chrono_literals;

using testing_support::FakeTerminal;
using testing_support::FakeTerminalOptions;

// Runs the built program under a fake terminal and judges it by its output and exit status. In the
// parameterised cases a scratch directory gets a copy of the program and, depending on the case, a
// driver file; a shell then starts the copy from a sibling directory. A run that finds its driver
// must show a frame before a key is sent to end it, while a run without one must report and exit
// by itself. The help case starts the built program directly.
constexpr std::string_view kFrameEnd = "\x1b[?2026l";
constexpr std::string_view kNotInitialised = "BGI Error: Graphics not initialized (use InitGraph)";

FakeTerminalOptions OnATerminal(std::vector<std::string> command) {
  FakeTerminalOptions options;
  options.environment = {"-DISPLAY", "-WAYLAND_DISPLAY"};
  // A plain VT100-style reply: attribute 4, which would announce sixel graphics, is not in it.
  options.answers.device_attributes = "\x1b[?1;2c";
  options.command = std::move(command);
  return options;
}

enum class Driver { kBesideTheProgram, kInTheDataFolder, kNowhere };

struct FolderCase {
  const char* name;
  Driver driver;
};

void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << c.name;
}

class InstalledCopy : public testing::TestWithParam<FolderCase> {};

TEST_P(InstalledCopy, RunsFromAnotherDirectory) {
  const FolderCase& c = GetParam();
  const std::filesystem::path data_folder = TRAFFIC_SIGNAL_DATA_FOLDER;
  // A driver already in the installed data folder could be found by the copy, which would then not
  // fail as this case expects.
  if (c.driver == Driver::kNowhere && std::filesystem::exists(data_folder / "EGAVGA.BGI")) {
    GTEST_SKIP() << "a driver file is installed in " << data_folder;
  }
  const e2e::ScratchDirectory scratch;
  const std::filesystem::path bin = scratch.Path() / "bin";
  const std::filesystem::path elsewhere = scratch.Path() / "elsewhere";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(elsewhere);
  const std::filesystem::path program = bin / "traffic-signal";
  std::filesystem::copy_file(TRAFFIC_SIGNAL_PROGRAM, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::filesystem::path built_driver =
      std::filesystem::path(TRAFFIC_SIGNAL_DIRECTORY) / "EGAVGA.BGI";
  if (c.driver == Driver::kBesideTheProgram) {
    std::filesystem::copy_file(built_driver, bin / "EGAVGA.BGI");
  } else if (c.driver == Driver::kInTheDataFolder) {
    // Joined to the folder of the copy, not to the current directory, so the driver lies where a
    // lookup relative to the program leads.
    const std::filesystem::path data = bin / TRAFFIC_SIGNAL_DATA_FROM_PROGRAM;
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(built_driver, data / "EGAVGA.BGI");
  }

  // After the script, sh takes the next argument as $0 and the one after it as $1, here the
  // program and the directory. exec puts the program in place of the shell, so the status waited
  // for is the program's own; a failed cd stops the run before it.
  FakeTerminal terminal(OnATerminal(
      {"/bin/sh", "-c", R"(cd "$1" && exec "$0")", program.string(), elsewhere.string()}));
  ASSERT_TRUE(terminal.Started());
  if (c.driver == Driver::kNowhere) {
    // No key is sent here: the program has to end without input.
    const std::optional<int> status = terminal.WaitForStatus(20s);
    ASSERT_TRUE(status) << "still running after 20 s";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    EXPECT_NE(terminal.Output().find(kNotInitialised), std::string::npos) << terminal.Output();
  } else {
    // The end of a synchronized update (mode 2026) marks a complete frame. Waiting for it proves
    // that graphics came up before the key is sent.
    ASSERT_TRUE(terminal.WaitForOutput(
        [](const std::string& out) { return out.find(kFrameEnd) != std::string::npos; }, 20s))
        << terminal.Output();
    terminal.SendKeys("x");
    const std::optional<int> status = terminal.WaitForStatus(20s);
    ASSERT_TRUE(status) << "still running 20 s after the key";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(terminal.Output().find(kNotInitialised), std::string::npos);
  }
  EXPECT_TRUE(terminal.SettingsRestored());
}

INSTANTIATE_TEST_SUITE_P(Places, InstalledCopy,
                         testing::Values(FolderCase{"BesideTheProgram", Driver::kBesideTheProgram},
                                         FolderCase{"InTheDataFolder", Driver::kInTheDataFolder},
                                         FolderCase{"Nowhere", Driver::kNowhere}),
                         [](const auto& test) { return std::string(test.param.name); });

// The usage is all that reaches the terminal: no screen is set up for it.
TEST(CommandLineOnATerminal, HelpSendsTheTerminalNothingElse) {
  FakeTerminal terminal(OnATerminal({TRAFFIC_SIGNAL_PROGRAM, "--help"}));
  ASSERT_TRUE(terminal.Started());
  const std::optional<int> status = terminal.WaitForStatus(20s);
  ASSERT_TRUE(status) << "still running after 20 s";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  const std::string output = terminal.Output();
  EXPECT_TRUE(output.starts_with("Usage: traffic-signal ")) << output;
  // Terminal control sequences start with the escape character, so its absence shows that only
  // plain text was sent.
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_TRUE(terminal.SettingsRestored());
}

}  // namespace
