// The fault-injection library fails exactly the calls it is told to, counts every
// call it sees, and leaves a program alone when told nothing it understands: a
// sweep that relies on it would otherwise pass without having failed anything.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/fault_injection/fault_plan.h"
#include "tests/support/shell_quote.h"

namespace testing_support {
namespace {

struct ProbeRun {
  std::string line;  // what the probe said of its calls
  FaultTally tally;
};

ProbeRun RunProbe(const std::string& faults) {
  // Of this process alone: ctest runs the cases side by side.
  const std::filesystem::path tally_path =
      std::filesystem::path(testing::TempDir()) /
      ("fault_injection_test." + std::to_string(getpid()) + ".tally");
  std::string command = "env";
  for (const auto& [name, value] : FaultEnvironment(faults, tally_path)) {
    command.append(" ").append(ShellQuote(name + "=" + value));
  }
  command.append(" ").append(ShellQuote(TRAFFIC_SIGNAL_FAULT_PROBE));
  ProbeRun run;
  FILE* probe = popen(command.c_str(), "r");
  if (probe == nullptr) return run;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), probe) != nullptr) run.line += buffer.data();
  pclose(probe);
  run.tally = ReadFaultTally(tally_path).value_or(FaultTally{});
  std::error_code ignored;
  std::filesystem::remove(tally_path, ignored);
  return run;
}

constexpr const char* kUntouched =
    "alloc ok ok ok write ok ok ok read ok ok ok poll ok ok ok tcsetattr 25 25 25\n";

TEST(FaultInjection, WithoutFaultsCountsEveryCallAndFailsNone) {
  const ProbeRun run = RunProbe("");
  EXPECT_EQ(run.line, kUntouched);
  EXPECT_GE(run.tally.alloc, 3u);
  EXPECT_GE(run.tally.write, 3u);
  EXPECT_GE(run.tally.read, 3u);
  EXPECT_GE(run.tally.poll, 3u);
  EXPECT_GE(run.tally.tcsetattr, 3u);
  EXPECT_EQ(run.tally.injected, 0u);
}

TEST(FaultInjection, SpecsItDoesNotKnowAreIgnored) {
  EXPECT_EQ(RunProbe("bogus:1,alloc:x,write:0,read:1:ENOSUCH").line, kUntouched);
}

struct FaultCase {
  const char* call;
  int first;           // which of the probe's three calls fails first, from 0
  const char* rest;    // ":errno[:times]", or nothing for the defaults
  const char* expect;  // the probe's words on its three calls of that kind
  std::uint64_t injected;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.call << " from its call " << c.first << c.rest;
}

class FaultInjectionFails : public testing::TestWithParam<FaultCase> {};

// The probe's calls of each kind are the last of the run: the nth is counted
// back from the run's total without faults.
TEST_P(FaultInjectionFails, TheNthCallWithItsErrnoForItsTimes) {
  const FaultCase& c = GetParam();
  const FaultTally total = RunProbe("").tally;
  const std::string call = c.call;
  const std::uint64_t calls = call == "alloc"   ? total.alloc
                              : call == "read"  ? total.read
                              : call == "write" ? total.write
                              : call == "poll"  ? total.poll
                                                : total.tcsetattr;
  ASSERT_GE(calls, 3u);
  const std::uint64_t nth = calls - 3 + static_cast<std::uint64_t>(c.first) + 1;
  const ProbeRun run = RunProbe(call + ":" + std::to_string(nth) + c.rest);
  const std::string words = call + " " + c.expect;
  EXPECT_NE(run.line.find(words), std::string::npos) << run.line;
  EXPECT_EQ(run.tally.injected, c.injected);
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjectionFails,
                         testing::Values(FaultCase{"alloc", 1, "", "ok 12 ok", 1},
                                         FaultCase{"alloc", 0, ":ENOMEM:0", "12 12 12", 3},
                                         FaultCase{"write", 2, ":EAGAIN", "ok ok 11", 1},
                                         FaultCase{"read", 0, ":EIO:2", "5 5 ok", 2},
                                         FaultCase{"poll", 1, "", "ok 4 ok", 1},
                                         FaultCase{"tcsetattr", 0, ":7:0", "7 7 7", 3}),
                         [](const testing::TestParamInfo<FaultCase>& row) {
                           return std::string(row.param.call) + std::to_string(row.index);
                         });

}  // namespace
}  // namespace testing_support
