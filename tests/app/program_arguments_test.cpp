// The program's command line, run from outside: the usage and the version on
// standard output with status 0, anything else refused on standard error with
// status 2, and none of it opens a screen. Run without a display or a terminal,
// so that an argument taken for the run ends with the not-initialised report.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/scratch_directory.h"

namespace {

using namespace std::chrono_literals;

struct Outcome {
  std::string described;
  std::string out;
  std::string err;
};

Outcome RunCommand(std::vector<std::string> argv) {
  const e2e::ScratchDirectory directory;
  e2e::ChildOptions options;
  options.argv = std::move(argv);
  options.directory = directory.Path();
  options.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  e2e::ChildProcess child(options);
  const std::optional<e2e::ExitStatus> status = child.WaitFor(20s);
  return {status ? e2e::Describe(*status) : "still running after 20 s", child.StandardOutput(),
          child.StandardError()};
}

Outcome RunProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {TRAFFIC_SIGNAL_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv);
}

enum class Says { kUsage, kVersion, kRefused };

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
  Says says;
  std::string refused = "";  // as the refusal shows it
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) {
  *out << c.name;
}

class ProgramArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ProgramArguments, AnswerAndStatus) {
  const ArgumentsCase& c = GetParam();
  const Outcome got = RunProgram(c.arguments);
  switch (c.says) {
    case Says::kUsage:
      EXPECT_EQ(got.described, "exit status 0");
      EXPECT_EQ(got.err, "");
      EXPECT_TRUE(got.out.starts_with("Usage: traffic-signal ")) << got.out;
      // What a user needs to know before a run: the keys, the statuses, the driver
      // file's places and what picks the screen.
      for (const char* word : {"any key", "255", "EGAVGA.BGI", "current directory",
                               TRAFFIC_SIGNAL_DATA_FOLDER, "WAYLAND_DISPLAY", "DISPLAY", "TERM"}) {
        EXPECT_NE(got.out.find(word), std::string::npos) << "no " << word << " in\n" << got.out;
      }
      EXPECT_EQ(got.out, RunProgram({"--help"}).out) << "-h and --help differ";
      break;
    case Says::kVersion:
      EXPECT_EQ(got.described, "exit status 0");
      EXPECT_EQ(got.out, "traffic-signal " TRAFFIC_SIGNAL_VERSION "\n");
      EXPECT_EQ(got.err, "");
      break;
    case Says::kRefused:
      EXPECT_EQ(got.described, "exit status 2");
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.err, "traffic-signal: unknown argument '" + c.refused +
                             "'\nTry 'traffic-signal --help' for more information.\n");
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgramArguments,
    testing::Values(ArgumentsCase{"Help", {"--help"}, Says::kUsage},
                    ArgumentsCase{"ShortHelp", {"-h"}, Says::kUsage},
                    ArgumentsCase{"Version", {"--version"}, Says::kVersion},
                    // Of two understood, the first decides.
                    ArgumentsCase{"HelpThenVersion", {"--help", "--version"}, Says::kUsage},
                    ArgumentsCase{"UnknownOption", {"--bogus"}, Says::kRefused, "--bogus"},
                    ArgumentsCase{"UnknownShortOption", {"-x"}, Says::kRefused, "-x"},
                    ArgumentsCase{"WordWithoutDashes", {"help"}, Says::kRefused, "help"},
                    ArgumentsCase{"Empty", {""}, Says::kRefused, ""},
                    ArgumentsCase{"PrefixOfAnOption", {"--vers"}, Says::kRefused, "--vers"},
                    // One not understood refuses the line, wherever it stands.
                    ArgumentsCase{
                        "VersionThenExtra", {"--version", "extra"}, Says::kRefused, "extra"},
                    ArgumentsCase{"ExtraThenHelp", {"extra", "--help"}, Says::kRefused, "extra"},
                    // Control bytes are not sent to the user's terminal as they are.
                    ArgumentsCase{"ControlBytes", {"\x1b[2J\n"}, Says::kRefused, "\\x1B[2J\\x0A"}),
    [](const auto& test) { return std::string(test.param.name); });

// An answer that cannot be written is a failure, said on standard error.
TEST(ProgramArguments, UnwritableOutputIsAFailure) {
  const Outcome got =
      RunCommand({"/bin/sh", "-c", R"(exec "$0" --version > /dev/full)", TRAFFIC_SIGNAL_PROGRAM});
  EXPECT_EQ(got.described, "exit status 1");
  EXPECT_TRUE(got.err.starts_with("traffic-signal: cannot write to standard output")) << got.err;
}

}  // namespace
