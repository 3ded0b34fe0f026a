// The command line of every tool and script that a person or the Makefile runs:
// --help and -h print the usage on standard output and end with 0; an option the
// tool does not take, a wrong number of arguments or an argument of the wrong kind
// ends with 2, one line saying what is wrong and the usage on standard error,
// nothing on standard output. None of them writes a file where it was started:
// each case runs in an empty directory of its own, which must stay empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/scratch_directory.h"

namespace {

using namespace std::chrono_literals;

struct ToolRow {
  const char* name;
  // The program and what comes before the arguments; an empty program was not
  // built here.
  std::vector<std::string> command;
  // Argument lists that are each refused with status 2 (a wrong count, a value of
  // the wrong kind), before the tool does anything.
  std::vector<std::vector<std::string>> refused;
  // Whether an error message is followed by the usage (Google Benchmark's own
  // flags say only what is wrong).
  bool usage_after_errors = true;
  // The interpreter a script names in its first line, when it may be missing.
  const char* interpreter = nullptr;
};

// The row's name in the test's messages.
void PrintTo(const ToolRow& row, std::ostream* out) {
  *out << row.name;
}

const std::string kSource = TRAFFIC_SIGNAL_SOURCE_DIRECTORY;
const std::string kProgram = TRAFFIC_SIGNAL_PROGRAM;

std::vector<ToolRow> Rows() {
  return {
      {"snapshot",
       {TOOL_SNAPSHOT},
       {{},
        {"out.png", "900", "1", "extra"},
        {"--cycle", "out.png", "1", "extra"},
        {"out.png", "soon"},
        {"out.png", "900", "9"},
        {"--cycle", "out.png", "0"},
        {"--icon", "out.png"},
        {"--icon", "out.png", "7"},
        {"--icon", "--cycle", "out.png", "16"}}},
      {"make_driver_file", {TOOL_MAKE_DRIVER_FILE}, {{}, {"one", "two"}}},
      {"print_keystrokes", {TOOL_PRINT_KEYSTROKES}, {{"extra"}}},
      {"print_web_scan_codes", {TOOL_PRINT_WEB_SCAN_CODES}, {{"extra"}}},
      {"window_watch",
       {TOOL_WINDOW_WATCH},
       {{"cpu", "1"},
        {"cpu", "1", kProgram, "extra"},
        {"sleep", "1", kProgram},
        {"cpu", "0", kProgram},
        {"passes", "many", kProgram},
        {"cpu", "1", "no-such-program"}}},
      {"terminal_bench", {TOOL_TERMINAL_BENCH}, {{"1", "2"}, {"soon"}, {"0"}}},
      {"fill_profile",
       {TOOL_FILL_PROFILE},
       {{"lamp"}, {"lamp", "1", "extra"}, {"square", "1"}, {"r0", "1"}, {"r", "1"}, {"lamp", "0"}}},
      {"traffic_signal_bench", {TOOL_TRAFFIC_SIGNAL_BENCH}, {{"extra"}}, false},
      {"install_packages", {kSource + "/tools/install-packages"}, {{}}},
      {"pkg_config_only", {kSource + "/tools/pkg-config-only"}, {{}, {"folder"}}},
      {"package_footprint", {kSource + "/tools/package-footprint"}, {{}}},
      {"check_work_tree",
       {kSource + "/tools/check-work-tree"},
       {{},
        {"record"},
        {"record", "list", "extra"},
        {"keep", "list"},
        {"compare", "no-such-list"}}},
      {"serve_web",
       {kSource + "/tools/serve-web"},
       {{"."}, {".", "8640", "extra"}, {".", "0"}, {".", "http"}, {"no-such-folder", "8640"}},
       true,
       "python3"},
      {"whole_program", {kSource + "/bench/whole_program.sh"}, {{"build", "extra"}}, true, "bash"},
      {"run_fuzzer",
       {"sh", kSource + "/fuzz/run-fuzzer.sh"},
       // A scratch folder that the script would make in the working directory.
       {{},
        {"/bin/true", kSource + "/fuzz/corpus/driver_file", "scratch"},
        {"/bin/true", kSource + "/fuzz/corpus/driver_file", "scratch", "big"},
        {"/bin/true", "no-such-folder", "scratch", "4097"}}},
      {"web_bench", {"node", kSource + "/bench/web_bench.mjs"}, {{"one", "two"}}},
  };
}

// Whether `program` can be started: a path to a file that can be run, or a
// name found on PATH.
bool Runnable(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path == nullptr ? "" : path;
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct Outcome {
  std::string described;  // how it ended
  std::string out;
  std::string err;
  std::vector<std::string> left;  // files left in the working directory
};

Outcome RunTool(const ToolRow& row, const std::vector<std::string>& arguments) {
  const e2e::ScratchDirectory directory;
  e2e::ChildOptions options;
  options.argv = row.command;
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.directory = directory.Path();
  e2e::ChildProcess child(options);
  Outcome outcome;
  const std::optional<e2e::ExitStatus> status = child.WaitFor(20s);
  outcome.described = status ? e2e::Describe(*status) : "still running after 20 s";
  outcome.out = child.StandardOutput();
  outcome.err = child.StandardError();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.Path())) {
    outcome.left.push_back(std::filesystem::relative(entry.path(), directory.Path()).string());
  }
  return outcome;
}

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& argument : arguments) shown += " '" + argument + "'";
  return shown.empty() ? " (no arguments)" : shown;
}

class ToolArguments : public ::testing::TestWithParam<ToolRow> {};

TEST_P(ToolArguments, HelpAndRefusals) {
  const ToolRow& row = GetParam();
  if (row.command[0].empty()) GTEST_SKIP() << row.name << " is not built here";
  if (!Runnable(row.command[0])) GTEST_SKIP() << row.command[0] << " is not installed";
  if (row.interpreter != nullptr && !Runnable(row.interpreter)) {
    GTEST_SKIP() << row.interpreter << " is not installed";
  }

  std::string usage;
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const Outcome outcome = RunTool(row, {help});
    EXPECT_EQ(outcome.described, "exit status 0");
    EXPECT_TRUE(outcome.out.starts_with("usage: ")) << "standard output: " << outcome.out;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.left, std::vector<std::string>{});
    usage = outcome.out;
  }

  // Each refusal: what is wrong on one line, then the same usage as --help's. An
  // unknown option is named in that line.
  const std::vector<std::vector<std::string>> unknown = {{"--bogus"}, {"-z"}};
  std::vector<std::vector<std::string>> refused = unknown;
  refused.insert(refused.end(), row.refused.begin(), row.refused.end());
  for (const std::vector<std::string>& arguments : refused) {
    SCOPED_TRACE("arguments" + Shown(arguments));
    const Outcome outcome = RunTool(row, arguments);
    EXPECT_EQ(outcome.described, "exit status 2") << "standard error: " << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.left, std::vector<std::string>{});
    const std::size_t line_end = outcome.err.find('\n');
    ASSERT_NE(line_end, std::string::npos) << "standard error: " << outcome.err;
    EXPECT_GT(line_end, 0u) << "an empty first line";
    if (std::find(unknown.begin(), unknown.end(), arguments) != unknown.end()) {
      EXPECT_NE(outcome.err.substr(0, line_end).find(arguments[0]), std::string::npos)
          << "the message does not name the option: " << outcome.err;
    }
    if (row.usage_after_errors) {
      EXPECT_EQ(outcome.err.substr(line_end + 1), usage) << "standard error: " << outcome.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolArguments, ::testing::ValuesIn(Rows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
