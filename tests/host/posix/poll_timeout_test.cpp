// Long waits must not overshoot their deadline by the slack that Linux allows a
// poll: up to 0.5% of its timeout (0.1% at the default priority), never less than
// the 50 microseconds of the default timer slack. The timeout asked for, plus
// that slack, lands at or before the deadline, or within the default slack of it,
// and a wait of up to the longest Delay takes few sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/host/posix/posix_host.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The latest a poll asked to sleep `timeout` may return: the kernel's slack is
// capped at 100 ms.
nanoseconds LatestWake(nanoseconds timeout) {
  return timeout + std::clamp<nanoseconds>(timeout / 200, 50us, 100ms);
}

TEST(PollTimeout, LongWaitsEndWithinTheDefaultSlackOfTheirDeadline) {
  constexpr nanoseconds kWaits[] = {0ns,   1us,   49us,  1ms,   7ms, 8ms, 9ms,    50ms,
                                    100ms, 799ms, 800ms, 801ms, 1s,  10s, 65535ms};
  for (const nanoseconds wait : kWaits) {
    SCOPED_TRACE(wait.count());
    nanoseconds left = wait;
    int sleeps = 0;
    while (left > 0ns) {
      const nanoseconds timeout = platform::PollTimeout(left);
      ASSERT_GE(timeout, 0ns);
      ASSERT_LE(timeout, left);
      ASSERT_GE(timeout, left / 2) << "too short a sleep: the wait would spin";
      const nanoseconds woke = LatestWake(timeout);
      ASSERT_LE(woke - left, 50us) << "past the deadline by more than the default slack";
      left -= woke;
      ++sleeps;
    }
    EXPECT_LE(sleeps, 3);
  }
}

TEST(PollTimeout, PassedDeadlinesOnlyPoll) {
  EXPECT_EQ(platform::PollTimeout(0ns), 0ns);
  EXPECT_EQ(platform::PollTimeout(-5ms), 0ns);
}

}  // namespace
