// The lamps of the real program over time, watched from outside: the order of the
// cycle and the pause between changes. Also reports, without judging it, how much
// processor time the program takes while it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

// User plus system time of a process so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

TEST(LampTimingTest, StepsYellowGreenYellowRedAbout800MsApart) {
  SignalSession session(800, 600);
  const long ticks_before = ProcessorTicks(session.Program().Pid());
  const auto watch_start = SteadyClock::now();

  // The first tick lights yellow at once. Its moment is not seen exactly (the
  // window may show before this looks), so the pauses are timed from the changes
  // that follow it.
  ASSERT_TRUE(session.WaitForLamp("yellow", 5s)) << session.DescribeLamps();
  std::vector<LampChange> lit;
  std::string last = "yellow";
  while (lit.size() < 7) {
    const std::optional<LampChange> change = session.WaitForChange(3s);
    ASSERT_TRUE(change) << "no change after " << last;
    // Between the dark and the lit fill of one tick, no lamp is lit.
    if (change->lamp == "dark") continue;
    ASSERT_NE(change->lamp, "several") << session.DescribeLamps();
    ASSERT_NE(change->lamp, "odd") << session.DescribeLamps();
    lit.push_back(*change);
    last = change->lamp;
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - watch_start).count();
  const long ticks = ProcessorTicks(session.Program().Pid()) - ticks_before;

  const std::vector<std::string> expected = {"green", "yellow", "red", "yellow",
                                             "green", "yellow", "red"};
  std::string intervals;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    EXPECT_EQ(lit[i].lamp, expected[i]) << "change " << i + 1 << " after the first yellow";
    if (i == 0) continue;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(lit[i].at - lit[i - 1].at).count();
    intervals.append(" ").append(std::to_string(ms));
    // About 800 ms, with room for a busy machine; a missing or doubled pause is far out.
    EXPECT_GE(ms, 600) << "before " << lit[i].lamp << " (change " << i + 1 << ")";
    EXPECT_LE(ms, 1200) << "before " << lit[i].lamp << " (change " << i + 1 << ")";
  }
  // The process's own accounting counts whole clock ticks; at the end of the run
  // the kernel hands over the exact total, start-up included.
  session.PressKeys("a");
  const std::optional<ExitStatus> end = session.Program().WaitFor(10s);
  ASSERT_TRUE(end);
  const double run_seconds =
      std::chrono::duration<double>(end->at - session.Program().Started()).count();
  const double run_ms = static_cast<double>(end->processor_time.count()) / 1000.0;
  const double watched_ms =
      1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::cout << "[ figures  ] intervals between lamp changes, ms:" << intervals << "\n"
            << "[ figures  ] processor time while the lamps were watched (" << seconds
            << " s): " << watched_ms << " ms, counted in clock ticks of "
            << 1000 / sysconf(_SC_CLK_TCK) << " ms\n"
            << "[ figures  ] processor time of the whole run (" << run_seconds
            << " s, start-up included): " << run_ms << " ms, "
            << 100.0 * run_ms / 1000.0 / run_seconds << " %\n";
  RecordProperty("intervals_ms", intervals);
  RecordProperty("run_processor_ms", std::to_string(run_ms));
}

}  // namespace
}  // namespace e2e
