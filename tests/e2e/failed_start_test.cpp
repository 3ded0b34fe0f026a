// Runs of the real program that cannot show the screen: the not-initialised
// report on standard error alone, and status 1. Standard input and output are not
// a terminal here, so no terminal display is offered either.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "tests/e2e/scratch_directory.h"
#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

constexpr const char* kReport = "BGI Error: Graphics not initialized (use InitGraph)\n";

void ExpectNotInitialisedReport(ChildProcess& program) {
  const std::optional<ExitStatus> status = program.WaitFor(20s);
  ASSERT_TRUE(status) << "still running after 20 s";
  EXPECT_EQ(Describe(*status), "exit status 1");
  EXPECT_EQ(program.StandardError(), kReport);
  EXPECT_EQ(program.StandardOutput(), "");
}

// A copy of the program with no driver file in the current directory, beside it
// or in its data folder, while a display is there to show it.
TEST(FailedStartTest, NoDriverFileAnywhere) {
  const std::filesystem::path data_folder = TRAFFIC_SIGNAL_DATA_FOLDER;
  if (std::filesystem::exists(data_folder / "EGAVGA.BGI")) {
    GTEST_SKIP() << "a driver file is installed in " << data_folder;
  }
  const VirtualDisplay display(800, 600);
  const ScratchDirectory directory;
  const std::filesystem::path copy = directory.Path() / "traffic-signal";
  std::filesystem::copy_file(ProgramPath(), copy);
  ChildOptions options = ProgramOptions(directory.Path(), display.Name());
  options.argv = {copy.string()};
  ChildProcess program(options);
  ExpectNotInitialisedReport(program);
}

struct NoDisplayCase {
  const char* name;
  std::optional<std::string> display;
  friend void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }
};

class NoDisplayTest : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, ReportsNotInitialised) {
  ChildProcess program(ProgramOptions(ProgramDirectory(), GetParam().display));
  ExpectNotInitialisedReport(program);
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplayTest,
                         testing::Values(NoDisplayCase{"Unset", std::nullopt},
                                         NoDisplayCase{"Empty", ""},
                                         NoDisplayCase{"Unreachable", ":65000"}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace e2e
