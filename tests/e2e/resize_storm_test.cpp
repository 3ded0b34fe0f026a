// The lamps keep time while the window is resized hundreds of times a second.
// Run alone: the virtual display's own load under other tests in parallel would
// delay what the test sees, not what the program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/signal_session.h"

namespace e2e {
namespace {

// Hundreds of resizes a second (another client, or a user dragging the frame)
// repaint the window again and again; the pauses must still end on time. A pause
// may run over by the one repaint that is going on at its deadline, which on two
// cores that compilers hold takes a sanitized program 100 ms and more: the bound
// allows the slowest round of the test's own resize and look at the window, a peer
// of a repaint on the same display at the same time. A pause that waits for the
// storm to end does not end while it lasts.
TEST(LampTimingTest, KeepsTimeWhileTheWindowIsResizedAllTheTime) {
  SignalSession session(1400, 1100);
  ASSERT_TRUE(session.WaitForLamp("yellow", 5s)) << session.DescribeLamps();
  std::vector<SteadyClock::time_point> changes;
  std::string last = session.LitLamp();
  int resizes = 0;
  constexpr auto kStorm = 6s;
  const auto until = SteadyClock::now() + kStorm;
  SteadyClock::duration slowest_look{};
  while (SteadyClock::now() < until && changes.size() < 6) {
    const auto look = SteadyClock::now();
    const bool wide = resizes++ % 2 == 0;
    session.X().Resize(session.Window(), wide ? 1300 : 1280, wide ? 980 : 960);
    // A window caught between a resize and its repaint shows black: only lit
    // lamps count.
    const std::string now = session.LitLamp();
    const bool lit = now == "yellow" || now == "green" || now == "red";
    slowest_look = std::max(slowest_look, SteadyClock::now() - look);
    if (lit && now != last) {
      changes.push_back(SteadyClock::now());
      last = now;
    }
    std::this_thread::sleep_for(4ms);
  }
  ASSERT_GE(changes.size(), 4u) << "the lamps stopped while the window was resized";
  const auto mean =
      std::chrono::duration_cast<std::chrono::milliseconds>(changes.back() - changes.front()) /
      static_cast<long>(changes.size() - 1);
  std::cout << "[ figures  ] " << resizes << " resizes in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - until +
                                                                     kStorm)
                   .count()
            << " ms; mean interval between lamp changes " << mean.count()
            << " ms; slowest resize and look "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest_look).count()
            << " ms\n";
  // One pause that waits for a repaint storm to end would push the mean far out.
  EXPECT_LT(mean, 890ms + slowest_look);
  EXPECT_GT(mean, 700ms);
}

}  // namespace
}  // namespace e2e
