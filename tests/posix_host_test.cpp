// The system host's signal pipe: the signals that end a run are handed to the
// console; a terminal resize only wakes the sleep and is noted for the host.
#include "platform/host/posix_host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::Clock;

class Probe : public platform::PosixHost {
 public:
  using PosixHost::SleepUntil;
  using PosixHost::TakeResized;
  using PosixHost::WatchResizes;
};

struct Recorder final : platform::EventSink {
  std::vector<platform::HostEvent> events;
  void Deliver(const platform::HostEvent& event) override { events.push_back(event); }
};

TEST(PosixHostSignals, ResizeWakesTheSleepWithoutEndingTheRun) {
  Probe host;
  host.Arm();
  Probe::WatchResizes();
  EXPECT_FALSE(Probe::TakeResized());
  std::raise(SIGWINCH);
  Recorder sink;
  bool signalled = true;
  const auto start = Clock::now();
  EXPECT_FALSE(Probe::SleepUntil(start + 60s, -1, sink, signalled));
  EXPECT_LT(Clock::now() - start, 30s) << "slept on to the deadline";
  EXPECT_FALSE(signalled);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(Probe::TakeResized());
  EXPECT_FALSE(Probe::TakeResized());
}

TEST(PosixHostSignals, TerminateIsHandedToTheConsole) {
  Probe host;
  host.Arm();
  Probe::WatchResizes();
  std::raise(SIGWINCH);
  std::raise(SIGTERM);
  Recorder sink;
  bool signalled = false;
  EXPECT_FALSE(Probe::SleepUntil(Clock::now() + 60s, -1, sink, signalled));
  EXPECT_TRUE(signalled);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(std::get<platform::SignalEvent>(sink.events[0]).signal, SIGTERM);
  EXPECT_TRUE(Probe::TakeResized());
}

}  // namespace
